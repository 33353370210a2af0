/*
 * Runs the notification service against a fake forge that answers from canned routes and records
 * each request. The tests therefore check two sides: the values that come back and the method,
 * path and parameters that were sent. Where a call must stop early, the recorded requests are the
 * evidence. The watch tests script a sequence of replies closed by a 500, because Watch returns
 * only with an error and would otherwise keep polling.
 */
#include "internal/services/notifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "internal/services/errors.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// Builds the JSON of one issue thread in o/r. The ID also ends the subject's API link, so the
// converted Number equals the ID, while html_url stays fixed at issues/1. The title goes in
// unescaped and must not contain quotes or backslashes.
std::string thread(int id, const std::string& title, const std::string& updated = "2024-05-01T10:00:00Z",
                   bool unread = true) {
  return R"({"id":)" + std::to_string(id) + R"(,"unread":)" + (unread ? "true" : "false") +
         R"(,"repository":{"full_name":"o/r"},"updated_at":")" + updated + R"(","subject":{"type":"Issue","title":")" +
         title + R"(","url":"http://x/api/v1/repos/o/r/issues/)" + std::to_string(id) +
         R"(","html_url":"http://x/o/r/issues/1","state":"open"}})";
}

// Member order matters: the client's initialiser needs the forge's URL, and both services are
// built from the client. The inbox has no repository selected; repo selects the one that thread()
// writes.
struct NotificationService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Notifications inbox{client, ""};
  Notifications repo{client, "o/r"};
  void SetUp() override {
    // The page sizes live outside the fixture, so a fresh fixture alone would not reset them
    // between tests.
    resetPageSizes();
    forge.Route("GET", "/api/v1/settings/api",
                Reply::Json(200, R"({"max_response_items":50,"default_paging_num":30})"));
  }
};

// A number needs both the exact API spelling of the type and a positive number at the end of the
// link. Lower-case "issue" therefore yields none although its Type comes out the same, and neither
// does /issues/0.
TEST(NotificationFrom, NumbersOnlyForIssuesAndPullsAndLowerCasesTheType) {
  struct Case {
    const char* type;
    const char* url;
    std::optional<std::int64_t> number;
    const char* kind;
  } cases[] = {
      {"Issue", "http://x/api/v1/repos/o/r/issues/12", 12, "issue"},
      {"Pull", "http://x/api/v1/repos/o/r/pulls/7", 7, "pull"},
      {"Commit", "http://x/api/v1/repos/o/r/commits/abc", std::nullopt, "commit"},
      {"issue", "http://x/api/v1/repos/o/r/issues/12", std::nullopt, "issue"},
      {"Issue", "http://x/api/v1/repos/o/r/issues/0", std::nullopt, "issue"},
  };
  for (const auto& c : cases) {
    sdk::NotificationThread t;
    t.ID = 3;
    t.Subject = sdk::NotificationSubject{};
    t.Subject->Type = c.type;
    t.Subject->URL = c.url;
    auto n = notificationFrom(t);
    EXPECT_EQ(n.Number, c.number) << c.type << " " << c.url;
    EXPECT_EQ(n.Type, c.kind);
  }
  // A thread with no subject and no update time must still convert, with the missing parts absent
  // or empty.
  sdk::NotificationThread bare;
  bare.ID = 4;
  auto n = notificationFrom(bare);
  EXPECT_EQ(n.UpdatedAt, std::nullopt);
  EXPECT_EQ(n.Type, "");
  EXPECT_EQ(n.Number, std::nullopt);
}

TEST_F(NotificationService, ListSendsTheFiltersAndSkipsNullEntries) {
  // The null entry must be dropped, not turned into a blank notification, so one item is expected
  // from two.
  forge.Route("GET", "/api/v1/repos/o/r/notifications", Reply::Json(200, "[" + thread(3, "Bug") + ",null]"));
  NotificationOptions o;
  o.Statuses = {"unread", "pinned"};
  o.Types = {"Pull", "Issue"};
  o.Since = data::ParseTime("2024-01-02T03:04:05Z");
  auto page = repo.List(ctx, o);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 1u);
  EXPECT_EQ(page->Items[0].Number, 3);
  EXPECT_EQ(page->Items[0].UpdatedAt, "2024-05-01T10:00:00Z");
  auto reqs = forge.Requests();
  const auto& r = reqs.back();
  EXPECT_EQ(r.path, "/api/v1/repos/o/r/notifications");
  // Two values give two parameters of the same name; they are not joined into one.
  EXPECT_EQ(r.params.count("status-types"), 2u);
  EXPECT_EQ(r.params.count("subject-type"), 2u);
  EXPECT_EQ(r.Param("since"), "2024-01-02T03:04:05Z");
  // The test sets no limit, so 30 is the default of NotificationOptions.
  EXPECT_EQ(r.Param("limit"), "30");

  auto missing = Notifications{client, "o/gone"}.List(ctx, o);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errors::As<NotFoundError>(missing.error()) != nullptr) << missing.error().Message();
}

TEST_F(NotificationService, ViewAndMarkCheckTheSelectedRepository) {
  forge.Route("GET", "/api/v1/notifications/threads/3", Reply::Json(200, thread(3, "Bug")));
  forge.Route("PATCH", "/api/v1/notifications/threads/3",
              Reply::Json(205, thread(3, "Bug", "2024-05-01T10:00:00Z", false)));
  // The selected repository is compared without regard to case: O/R accepts a thread of o/r.
  auto cased = Notifications{client, "O/R"}.View(ctx, 3);
  EXPECT_TRUE(cased) << cased.error().Message();

  auto other = Notifications{client, "o/other"}.Mark(ctx, 3, "read");
  ASSERT_FALSE(other);
  auto* elsewhere = errors::As<ElsewhereError>(other.error());
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_EQ(other.error().Message(), "notification 3 belongs to o/r, not selected repository o/other");
  // A GET as the last request proves that the mismatch was found before any status was changed.
  EXPECT_EQ(forge.Requests().back().method, "GET");

  const auto before = forge.Requests().size();
  auto marked = repo.Mark(ctx, 3, "read");
  ASSERT_TRUE(marked) << marked.error().Message();
  // The GET reply says unread and the PATCH reply says read, so this shows that the result comes
  // from the PATCH.
  EXPECT_FALSE(marked->Unread);
  auto reqs = forge.Requests();
  // With a repository selected, marking costs two requests: the lookup that checks ownership, then
  // the change.
  ASSERT_EQ(reqs.size(), before + 2);
  EXPECT_EQ(reqs[before].method, "GET");
  EXPECT_EQ(reqs[before + 1].Param("to-status"), "read");

  auto gone = inbox.Mark(ctx, 9, "read");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(errors::As<NotFoundError>(gone.error()) != nullptr);
  // The inbox has no repository to compare with, and the failed PATCH is the last request: no
  // lookup follows it.
  EXPECT_EQ(forge.Requests().back().method, "PATCH");
}

TEST_F(NotificationService, MarkAllSendsALastReadLimitOnlyWhenSet) {
  forge.Route("PUT", "/api/v1/notifications", Reply::Json(205, "[" + thread(3, "Bug") + "]"));
  // A zero time stands for no limit, so the parameter must be left out instead of being sent as a
  // date.
  auto none = inbox.MarkAll(ctx, "pinned", {"unread"}, data::Time{});
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(none->size(), 1u);
  auto r = forge.Requests().back();
  EXPECT_EQ(r.params.count("last_read_at"), 0u);
  EXPECT_EQ(r.Param("status-types"), "unread");
  EXPECT_EQ(r.Param("to-status"), "pinned");

  ASSERT_TRUE(inbox.MarkAll(ctx, "read", {}, data::ParseTime("2024-02-03T04:05:06Z")));
  EXPECT_EQ(forge.Requests().back().Param("last_read_at"), "2024-02-03T04:05:06Z");
}

TEST_F(NotificationService, LatestCommentNeedsANumberedLink) {
  Notification n;
  n.Repository = "o/r";
  // An empty link and one that does not end in a number both mean "no comment": a success with
  // false, reached without a request.
  for (const char* link : {"", "http://x/api/v1/repos/o/r/issues/comments/abc"}) {
    n.LatestCommentURL = link;
    auto c = inbox.LatestComment(ctx, n);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->second);
  }
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(NotificationService, WatchEmitsTheStartPageThenOnlyWhatChanged) {
  // The interval is checked first: no request goes out, and the null callback is not reached.
  EXPECT_EQ(inbox.Watch(ctx, Clock::duration::zero(), nullptr, {}).Message(),
            "notification polling interval must be positive");
  EXPECT_TRUE(forge.Requests().empty());

  const std::string a = thread(1, "A", "2024-05-01T10:00:00Z", false), b = thread(2, "B");
  // Poll one emits 1 and 2, although 1 is already read. Poll two is identical and emits nothing.
  // The 503 is survived. Poll four emits only 2, whose title changed under the same update time,
  // while the new order of the entries does not count as a change. The 500 ends the watch.
  forge.RouteSequence("GET", "/api/v1/notifications",
                      {Reply::Json(200, "[" + a + "," + b + "]"), Reply::Json(200, "[" + a + "," + b + "]"),
                       Reply::Json(503, R"({"message":"down"})"),
                       Reply::Json(200, "[" + thread(2, "B renamed") + "," + a + "]"), Reply::Json(500, "{}")});
  std::vector<std::vector<std::int64_t>> batches;
  Error err = inbox.Watch(ctx, std::chrono::milliseconds(1),
                          [&](const std::vector<Notification>& batch) {
                            std::vector<std::int64_t> ids;
                            for (const auto& n : batch) ids.push_back(n.ID);
                            batches.push_back(ids);
                            return Error();
                          },
                          {});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("500"), std::string::npos) << err.Message();
  EXPECT_EQ(batches, (std::vector<std::vector<std::int64_t>>{{1, 2}, {2}}));
}

// The 503 that a running watch survives is final on the first poll, before anything was emitted.
TEST_F(NotificationService, WatchEndsOnAFailingFirstPoll) {
  forge.Route("GET", "/api/v1/notifications", Reply::Json(503, R"({"message":"down"})"));
  bool emitted = false;
  Error err = inbox.Watch(ctx, std::chrono::milliseconds(1),
                          [&](const std::vector<Notification>&) {
                            emitted = true;
                            return Error();
                          },
                          {});
  EXPECT_TRUE(err);
  EXPECT_FALSE(emitted);
}

TEST_F(NotificationService, APrimedCycleReadsOnWhileWholePagesAreNew) {
  // Page 2 holds one new and then an old notification: the cycle stops there.
  auto more = [](std::string body) {
    // The Link header is what tells the client that a further page exists.
    return Reply::Json(200, body).Header("Link", "<http://x/api/v1/notifications?page=2&limit=2>; rel=\"next\"");
  };
  const std::string one = thread(1, "A", "2024-05-01T10:00:00Z");
  // The first cycle emits the start page alone, {1}, despite its next link. In the second, page 1
  // holds only the new 5, so page 2 is read too. It adds 4, and 3 is left out because its update
  // time lies before that of 1. Both pages arrive as one batch, {5, 4}.
  forge.RouteSequence(
      "GET", "/api/v1/notifications?page=1",
      {more("[" + one + "]"), more("[" + thread(5, "E", "2024-05-03T10:00:00Z") + "]"), Reply::Json(500, "{}")});
  forge.Route("GET", "/api/v1/notifications?page=2",
              Reply::Json(200, "[" + thread(4, "D", "2024-05-02T10:00:00Z") + "," +
                                   thread(3, "C", "2024-04-01T10:00:00Z") + "]"));
  std::vector<std::vector<std::int64_t>> batches;
  NotificationOptions o;
  o.Limit = 1;
  (void)inbox.Watch(
      ctx, std::chrono::milliseconds(1),
      [&](const std::vector<Notification>& batch) {
        std::vector<std::int64_t> ids;
        for (const auto& n : batch) ids.push_back(n.ID);
        batches.push_back(ids);
        return Error();
      },
      o);
  EXPECT_EQ(batches, (std::vector<std::vector<std::int64_t>>{{1}, {5, 4}}));
}

}  // namespace
}  // namespace vn::services

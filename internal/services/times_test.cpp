/*
 * Runs Times against a fake forge whose routes hold canned replies, then checks the returned
 * values, the error texts and, in places, the requests that reached the forge. A route is
 * registered before the call that needs it, and registering the same method and path again
 * replaces the earlier reply, which the stopwatch tests use to change the server's mind halfway.
 * Much of the checking is about wording: similar refusals have to become different messages
 * depending on the status, the body and the state of the repository.
 */
#include "internal/services/times.h"

#include <gtest/gtest.h>

#include "internal/services/helpers.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// Members are initialised in the order declared, so forge must come first for client to take its
// URL, and client must come before times.
struct TimesService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Times times{client, "o/r"};
  // The page sizes are kept outside the fixture, so they are reset before each test to stop one
  // listing from affecting the next.
  void SetUp() override { resetPageSizes(); }
};

// All the routes are set up first. One listing succeeds for the account and one for an issue, and
// the other two fail, each in its own way.
TEST_F(TimesService, ListsChooseTheirEndpointAndWordTheirErrors) {
  forge.Route("GET", "/api/v1/user/times",
              Reply::Json(200, R"([{"id":1,"time":60,"user_name":"ann",)"
                               R"("created":"2024-05-01T10:00:00+02:00","issue":{"number":3,)"
                               R"("title":"T","html_url":"u","repository":{"full_name":"x/y"}}}])"));
  // The null element has to be dropped: the reply holds two elements and the page must have one
  // item.
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/times", Reply::Json(200, R"([{"id":2,"time":30},null])"));
  forge.Route("GET", "/api/v1/repos/o/r/times", Reply::Json(400, R"({"message":"time tracking disabled"})"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/13/times", Reply::Json(404, R"({"message":"issue does not exist"})"));

  // Mine wins over Issue. Issue 12 has a route of its own here, yet the request must go to the
  // account's times, with Username sent as the "user" parameter.
  auto mine = times.ListPage(ctx, {.Mine = true, .Issue = 12, .Username = "ann"});
  ASSERT_TRUE(mine) << mine.error().Message();
  ASSERT_EQ(mine->Items.size(), 1u);
  const auto& t = mine->Items[0];
  EXPECT_EQ(t.Repository, "x/y");
  EXPECT_EQ(t.IssueNumber, 3);
  // 10:00 at an offset of +02:00 is reported in UTC, as 08:00.
  EXPECT_EQ(t.CreatedAt, "2024-05-01T08:00:00Z");
  EXPECT_EQ(forge.Requests("GET", "/api/v1/user/times")[0].Param("user"), "ann");

  auto issue = times.ListPage(ctx, {.Issue = 12});
  ASSERT_TRUE(issue);
  ASSERT_EQ(issue->Items.size(), 1u);
  // The record names no issue, so the repository comes from the service while the number stays 0
  // and the creation time stays unset.
  EXPECT_EQ(issue->Items[0].Repository, "o/r");
  EXPECT_EQ(issue->Items[0].IssueNumber, 0);
  EXPECT_FALSE(issue->Items[0].CreatedAt);

  // Empty options list the repository's time, whose 400 reply is recognised by its message as
  // tracking being off.
  EXPECT_EQ(times.ListPage(ctx, {}).error().Message(), "time tracking is disabled in o/r");
  EXPECT_EQ(times.ListPage(ctx, {.Issue = 13}).error().Message(), "issue #13 not found in o/r");
}

TEST_F(TimesService, RecordsAreFoundAmongAllOfTheIssues) {
  // One record per page with a total of 2, so a search that stopped after the first page would
  // miss record 8.
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/times", [](const testing::RecordedRequest& r) {
    if (r.Param("page") == "1") return Reply::Json(200, R"([{"id":7,"time":1}])").Header("X-Total-Count", "2");
    if (r.Param("page") == "2") return Reply::Json(200, R"([{"id":8,"time":2}])").Header("X-Total-Count", "2");
    return Reply::Json(200, "[]").Header("X-Total-Count", "2");
  });
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/times", Reply::Json(200, R"({"id":9,"time":5100})"));
  // Without an ID the delete is a reset, and this refusal means there was nothing to delete: Reset
  // must answer false and not an error. The same message for a single record, below, is an error
  // that names the record.
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/12/times",
              Reply::Json(400, R"({"message":"tracked_time does not exist"})"));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/12/times/8",
              Reply::Json(404, R"({"message":"tracked_time does not exist"})"));

  auto found = times.Find(ctx, 12, 7);
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_GE(forge.Count("GET", "/api/v1/repos/o/r/issues/12/times"), 2u);  // past the page that has it
  EXPECT_EQ(found->Seconds, 1);
  EXPECT_EQ(times.Find(ctx, 12, 5).error().Message(), "tracked time 5 not found in o/r#12");

  auto made = times.Create(ctx, 12, 5100);
  ASSERT_TRUE(made);
  // The reply carries no issue, so the number has to come from the argument.
  EXPECT_EQ(made->IssueNumber, 12);
  EXPECT_NE(forge.Requests("POST", "/api/v1/repos/o/r/issues/12/times")[0].body.find(R"("time":5100)"),
            std::string::npos);

  auto reset = times.Reset(ctx, 12);
  ASSERT_TRUE(reset);
  EXPECT_FALSE(*reset);
  EXPECT_EQ(times.Delete(ctx, 12, 8).Message(), "tracked time 8 not found in o/r#12");
}

// The first two cases share status 409 and are told apart by their message. The two 403 cases
// differ in whether the server gave a message: an empty body gets the service's own explanation,
// while a message is kept.
TEST_F(TimesService, StopwatchRefusalsSayWhatIsWrong) {
  struct Case {
    std::string name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"already", Reply::Json(409, R"({"message":"Cannot start a stopwatch again if it already exists"})"),
       "a stopwatch is already running on o/r#12"},
      {"none", Reply::Json(409, R"({"message":"cannot stop a non-existent stopwatch"})"),
       "no stopwatch is running on o/r#12"},
      {"refused", Reply::Json(403, ""), "a stopwatch on o/r#12 requires write access to the issue or pull request"},
      {"worded", Reply::Json(403, R"({"message":"token lacks scope"})"), "token lacks scope"},
  };
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"full_name":"o/r"})"));
  for (auto& c : cases) {
    forge.Route("POST", "/api/v1/repos/o/r/issues/12/stopwatch/stop", c.reply);
    Error err = times.Stop(ctx, 12);
    EXPECT_NE(err.Message().find(c.want), std::string::npos) << c.name << ": " << err.Message();
    // The sentinel must be found in the "none" case and in no other, because callers compare by
    // identity and not by text.
    EXPECT_EQ(errors::Is(err, ErrNoStopwatch), c.name == "none") << c.name;
  }
  // The same empty 403 now gives another message, because the repository says its time tracker is
  // off.
  forge.Route("GET", "/api/v1/repos/o/r",
              Reply::Json(200, R"({"full_name":"o/r","internal_tracker":{"enable_time_tracker":false}})"));
  forge.Route("POST", "/api/v1/repos/o/r/issues/12/stopwatch/stop", Reply::Json(403, ""));
  EXPECT_EQ(times.Stop(ctx, 12).Message(), "time tracking is disabled in o/r");
}

TEST_F(TimesService, RunningOnMatchesTheRepositoryIgnoringCase) {
  Times other{client, "O/Repo"};
  // The plain route answers the pages after the first with an empty list, and the route with
  // page=1 in its query holds the single stopwatch.
  forge.Route("GET", "/api/v1/user/stopwatches", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/user/stopwatches?page=1",
              Reply::Json(200, R"([{"repo_owner_name":"o","repo_name":"repo","issue_index":12,"seconds":90,)"
                               R"("issue_title":"T","created":"2024-05-01T10:00:00Z"}])"));
  auto on = other.RunningOn(ctx, 12);
  EXPECT_TRUE(on.found);
  EXPECT_EQ(on.stopwatch.Seconds, 90);
  EXPECT_EQ(on.stopwatch.StartedAt, "2024-05-01T10:00:00Z");
  on = times.RunningOn(ctx, 12);  // 12 of another repository
  EXPECT_FALSE(on.found);
  // Number 12 does have a stopwatch, though in o/repo, so the absence is not certain. For 13 below
  // no repository has one, and it is.
  EXPECT_FALSE(on.certainlyNone);
  on = times.RunningOn(ctx, 13);
  EXPECT_TRUE(on.certainlyNone);
  // After a failed read nothing is found and nothing is certain, although the same question had a
  // certain answer just before.
  forge.Route("GET", "/api/v1/user/stopwatches?page=1", Reply::Json(500, "{}"));
  on = times.RunningOn(ctx, 13);
  EXPECT_FALSE(on.found);
  EXPECT_FALSE(on.certainlyNone);
}

}  // namespace
}  // namespace vn::services

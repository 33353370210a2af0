/*
 * Runs the comment service against a fake forge and checks converted fields, paging, error texts
 * and the requests sent. Each test routes the answers it needs and then calls the shared service
 * for "o/r". Recorded requests show how often the service asked and with which query, which the
 * returned comments alone could not tell.
 */
#include "internal/services/comments.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/platform/data/encode.h"
#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

struct CommentService : ::testing::Test {
  // Declared before the client, which needs the forge's URL when it is initialized.
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Comments svc{client, "o/r"};
};

// The creation time has a +02:00 offset, so 05:04:05 here must come out as 03:04:05Z.
std::string commentJSON(std::int64_t id) {
  return fmt::format(
      R"({{"id":{},"body":"c{}","html_url":"https://h/o/r/issues/3#issuecomment-{}","user":{{"login":"bob"}},)"
      R"("issue_url":"https://h/api/v1/repos/o/r/issues/3","created_at":"2024-01-02T05:04:05+02:00"}})",
      id, id, id);
}

TEST_F(CommentService, ListConvertsTheWholeThread) {
  // The list holds a null entry, which must vanish, and a comment with a zero time, no user and a
  // pull request address that ends in a slash.
  forge.Route("GET", "/api/v1/repos/o/r/issues/3/comments", testing::Reply::Json(200, "[" + commentJSON(1) + R"(,null,
                {"id":2,"body":"x","pull_request_url":"https://h/o/r/pulls/7/","created_at":"0001-01-01T00:00:00Z"}])"));
  auto list = svc.List(ctx, 3);
  ASSERT_TRUE(list) << list.error().Message();
  ASSERT_EQ(list->size(), 2u);
  const Comment& plain = (*list)[0];
  EXPECT_EQ(plain.Author, "bob");
  EXPECT_EQ(plain.IssueNumber, 3);
  EXPECT_EQ(plain.CreatedAt, "2024-01-02T03:04:05Z");
  const Comment& onPull = (*list)[1];
  EXPECT_TRUE(onPull.Pull);
  EXPECT_EQ(onPull.IssueNumber, 7);
  EXPECT_EQ(onPull.Author, "");
  // The year 1 timestamp counts as no time at all.
  EXPECT_EQ(onPull.CreatedAt, std::nullopt);
  auto json = data::ToValue(onPull);
  ASSERT_TRUE(json);
  std::string text;
  ASSERT_FALSE(data::AppendJSON(text, *json, false));
  // Keys come out in alphabetical order, missing times as null, and Pull not at all, since its
  // field is tagged "-".
  EXPECT_EQ(text, R"({"author":"","body":"x","created_at":null,"id":2,"issue_number":7,"updated_at":null,"url":""})");
  auto reqs = forge.Requests("GET", "/api/v1/repos/o/r/issues/3/comments");
  ASSERT_EQ(reqs.size(), 1u);
  // No count header was sent, so one request must do. The page of -1 that List passes goes out as
  // page=0.
  EXPECT_EQ(reqs[0].raw_query, "limit=0&page=0");
}

TEST_F(CommentService, ListReadsOnWhenTheServerCountsMore) {
  // The instance answers at most 2 per request but counts all 5.
  forge.Route("GET", "/api/v1/repos/o/r/issues/3/comments", [](const testing::RecordedRequest& r) {
    // The first request carries page=0, which is served as page 1.
    std::int64_t page = std::max<std::int64_t>(1, std::stoll(r.Param("page")));
    std::string body = "[";
    // Page 3 starts at (3 - 1) * 2 + 1 = 5 and stops at min(5, 6) = 5, so it holds a single
    // comment.
    for (std::int64_t id = (page - 1) * 2 + 1; id <= std::min<std::int64_t>(5, page * 2); ++id) {
      body += (body.size() > 1 ? "," : "") + commentJSON(id);
    }
    return testing::Reply::Json(200, body + "]").Header("X-Total-Count", "5");
  });
  auto list = svc.List(ctx, 3);
  ASSERT_TRUE(list) << list.error().Message();
  std::vector<std::int64_t> ids;
  for (const auto& c : *list) ids.push_back(c.ID);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  auto reqs = forge.Requests("GET", "/api/v1/repos/o/r/issues/3/comments");
  ASSERT_EQ(reqs.size(), 3u);
  // The limit of 2 is the size of the first answer, not a number the caller chose.
  EXPECT_EQ(reqs[2].raw_query, "limit=2&page=3");

  struct Case {
    std::int64_t limit, page;
    std::vector<std::int64_t> ids;
    bool more;
  } cases[] = {{2, 1, {1, 2}, true}, {2, 3, {5}, false}, {2, 4, {}, false}};
  // Page 4 lies past the end and still succeeds: no items, no more pages, and a total of 5.
  for (const auto& c : cases) {
    auto p = svc.Page(ctx, 3, c.limit, c.page);
    ASSERT_TRUE(p);
    std::vector<std::int64_t> got;
    for (const auto& e : p->Items) got.push_back(e.ID);
    EXPECT_EQ(got, c.ids) << "page " << c.page;
    EXPECT_EQ(p->More, c.more) << "page " << c.page;
    EXPECT_EQ(p->Total, 5);
  }
  EXPECT_EQ(svc.Page(ctx, 3, 0, 1).error().Message(), "limit and page must be positive");
}

TEST_F(CommentService, EntriesThatAreNoPlainComments) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/comments/8", testing::Reply::Text(204, ""));
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/comments/8", testing::Reply::Text(204, ""));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/comments/8", testing::Reply::Json(400, R"({"message":"bad"})"));
  // Lets the service see that the repository exists, so the missing comment 9 is blamed on the
  // comment. "o/gone" has no such route, and the repository itself is reported.
  forge.Route("GET", "/api/v1/repos/o/r", testing::Reply::Json(200, R"({"id":1})"));
  auto viewed = svc.View(ctx, 8);
  ASSERT_FALSE(viewed);
  EXPECT_NE(errors::As<NotPlainCommentError>(viewed.error()), nullptr);
  EXPECT_EQ(
      viewed.error().Message(),
      "comment 8 in o/r is not a plain comment, such as an inline review comment, which this command cannot show");
  EXPECT_EQ(svc.Edit(ctx, 8, "x").error().Message(),
            "comment 8 in o/r is a timeline event, such as a label or title change, which cannot be edited");
  EXPECT_EQ(svc.Delete(ctx, 8).Message(),
            "comment 8 in o/r is a timeline event, such as a label or title change, which cannot be deleted");
  EXPECT_EQ(svc.View(ctx, 9).error().Message(), "comment 9 not found in o/r");
  EXPECT_EQ((Comments{client, "o/gone"}).Delete(ctx, 9).Message(), "repository o/gone not found");

  // The issue is named by the number asked for, 4, not by the "id: 0" in the server's message.
  forge.Route("GET", "/api/v1/repos/o/r/issues/4/comments",
              testing::Reply::Json(404, R"({"message":"issue does not exist [id: 0, repo_id: 1, index: 4]"})"));
  EXPECT_EQ(svc.List(ctx, 4).error().Message(), "issue #4 not found in o/r");
}

TEST_F(CommentService, CreateAndDelete) {
  forge.Route("POST", "/api/v1/repos/o/r/issues/3/comments", testing::Reply::Json(201, commentJSON(11)));
  forge.Route("DELETE", "/api/v1/repos/o/r/issues/comments/11", testing::Reply::Text(204, ""));
  auto made = svc.Create(ctx, 3, "Done");
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->ID, 11);
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/issues/3/comments")[0].body, R"({"body":"Done"})");
  // An Error converts to true when it holds a failure, so false means the delete went through;
  // here 204 is success.
  EXPECT_FALSE(svc.Delete(ctx, 11));
  // Forgets the earlier traffic, so the last check proves that an empty body is refused before any
  // request is sent.
  forge.ClearRequests();
  EXPECT_EQ(svc.Create(ctx, 3, "").error().Message(), "body is empty");
  EXPECT_TRUE(forge.Requests().empty());
}

}  // namespace
}  // namespace vn::services

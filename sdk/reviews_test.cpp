// Pull request review endpoints.
#include <gtest/gtest.h>

#include "internal/platform/data/time.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

std::string reviewSummary(const PullReview& r) {
  return std::to_string(r.ID) + " " + r.State + " by=" + (r.Reviewer ? r.Reviewer->UserName : "-") +
         " team=" + (r.ReviewerTeam ? r.ReviewerTeam->Name : "-") + " commit=" + r.CommitID +
         (r.Stale ? " stale" : "") + (r.Official ? " official" : "") + (r.Dismissed ? " dismissed" : "") +
         " comments=" + std::to_string(r.CodeCommentsCount) +
         " at=" + (r.Submitted.IsZero() ? "-" : data::Timestamp(r.Submitted));
}

std::string commentSummary(const PullReviewComment& c) {
  return std::to_string(c.ID) + " review=" + std::to_string(c.ReviewID) + " " + c.Path +
         " new=" + std::to_string(c.LineNum) + " old=" + std::to_string(c.OldLineNum) +
         " resolver=" + (c.Resolver ? c.Resolver->UserName : "-") + " " + c.Body;
}

TEST(Reviews, Reading) {
  // clang-format off
  test::runCases({
      {"list", [](Client& c, const Context& x) {
         auto a = c.ListPullReviews(x, "o", "r", 7, ListPullReviewsOptions{{0, 10}});
         return out(a, a.Value.size() == 1 ? reviewSummary(a.Value[0]) : "?"); },
       "GET /api/v1/repos/o/r/pulls/7/reviews?limit=10&page=1", "",
       Reply::Json(200, R"([{"id":3,"state":"REQUEST_CHANGES","user":{"login":"u"},"team":null,"commit_id":"c1",
         "stale":true,"official":true,"comments_count":2,"submitted_at":"2024-05-01T10:00:00+02:00","extra":1}])"),
       {"3 REQUEST_CHANGES by=u team=- commit=c1 stale official comments=2 at=2024-05-01T08:00:00Z", "", 200}},
      {"list, negative page", [](Client& c, const Context& x) { return out(c.ListPullReviews(x, "o", "r", 7, ListPullReviewsOptions{{-1, 10}})); },
       "GET /api/v1/repos/o/r/pulls/7/reviews?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"read, a state the module does not know is kept", [](Client& c, const Context& x) {
         auto a = c.GetPullReview(x, "o", "r", 7, 3); return out(a, a.Value ? reviewSummary(*a.Value) : "none"); },
       "GET /api/v1/repos/o/r/pulls/7/reviews/3", "",
       Reply::Json(200, R"({"id":3,"state":"SOMETHING_NEW","team":{"name":"core"},"dismissed":true})"),
       {"3 SOMETHING_NEW by=- team=core commit= dismissed comments=0 at=-", "", 200}},
      {"read, answered null", [](Client& c, const Context& x) {
         auto a = c.GetPullReview(x, "o", "r", 7, 3); return out(a, a.Value ? reviewSummary(*a.Value) : "none"); },
       "GET /api/v1/repos/o/r/pulls/7/reviews/3", "", Reply::Json(200, "null"), {"none", "", 200}},
      {"read, not found", [](Client& c, const Context& x) { return out(c.GetPullReview(x, "o", "r", 7, 3)); },
       "GET /api/v1/repos/o/r/pulls/7/reviews/3", "", Reply::Json(404, R"({"message":"no review"})"),
       {"", "no review", 404}},
      {"line comments, not paged, unsigned line numbers", [](Client& c, const Context& x) {
         auto a = c.ListPullReviewComments(x, "o", "r", 7, 3);
         return out(a, a.Value.size() == 1 ? commentSummary(a.Value[0]) : "?"); },
       "GET /api/v1/repos/o/r/pulls/7/reviews/3/comments", "",
       Reply::Json(200, R"([{"id":5,"pull_request_review_id":3,"path":"a.c","position":18446744073709551615,
         "original_position":2,"resolver":{"login":"z"},"body":"fix"}])"),
       {"5 review=3 a.c new=18446744073709551615 old=2 resolver=z fix", "", 200}},
      {"line comments, no owner", [](Client& c, const Context& x) { return out(c.ListPullReviewComments(x, "", "r", 7, 3)); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
  });
  // clang-format on
}

TEST(Reviews, CreateAndSubmit) {
  auto created = [](const Answer<PullReview>& a) { return out(a, std::to_string(a.Value.ID)); };
  // clang-format off
  test::runCases({
      {"an approval needs no body", [&](Client& c, const Context& x) {
         CreatePullReviewOptions o; o.State = "APPROVED"; o.CommitID = "c1";
         return created(c.CreatePullReview(x, "o", "r", 7, o)); },
       "POST /api/v1/repos/o/r/pulls/7/reviews", R"({"event":"APPROVED","body":"","commit_id":"c1","comments":null})",
       Reply::Json(200, R"({"id":4})"), {"4", "", 200}},
      {"a comment review does", [&](Client& c, const Context& x) {
         CreatePullReviewOptions o; o.State = "COMMENT"; o.Body = " \n";
         return created(c.CreatePullReview(x, "o", "r", 7, o)); },
       "", "", {}, {"0", "body is empty", 0}},
      {"a line comment stands in for the body", [&](Client& c, const Context& x) {
         CreatePullReviewOptions o; o.State = "REQUEST_CHANGES"; o.Body = " ";
         o.Comments = std::vector<CreatePullReviewComment>{{"a.c", "why?", 0, 12}, {"b.c", "old", 3, 0}};
         return created(c.CreatePullReview(x, "o", "r", 7, o)); },
       "POST /api/v1/repos/o/r/pulls/7/reviews",
       R"({"event":"REQUEST_CHANGES","body":" ","commit_id":"","comments":[{"path":"a.c","body":"why?","old_position":0,)"
       R"("new_position":12},{"path":"b.c","body":"old","old_position":3,"new_position":0}]})",
       Reply::Json(200, R"({"id":5})"), {"5", "", 200}},
      {"every line comment needs its own body", [&](Client& c, const Context& x) {
         CreatePullReviewOptions o; o.State = "APPROVED"; o.Comments = std::vector<CreatePullReviewComment>{{"a.c", "\t", 0, 1}};
         return created(c.CreatePullReview(x, "o", "r", 7, o)); },
       "", "", {}, {"0", "body is empty", 0}},
      {"both line numbers, after a valid comment", [&](Client& c, const Context& x) {
         CreatePullReviewOptions o; o.State = "COMMENT"; o.Body = "b"; o.Comments = std::vector<CreatePullReviewComment>{{"a.c", "ok", 0, 1}, {"b.c", "x", 2, 3}};
         return created(c.CreatePullReview(x, "o", "r", 7, o)); },
       "", "", {}, {"0", "old and new line num are set, cant identify the code comment position", 0}},
      {"a blank body is named before both line numbers", [&](Client& c, const Context& x) {
         CreatePullReviewOptions o; o.State = "COMMENT"; o.Body = "b"; o.Comments = std::vector<CreatePullReviewComment>{{"b.c", "", 2, 3}};
         return created(c.CreatePullReview(x, "o", "r", 7, o)); },
       "", "", {}, {"0", "body is empty", 0}},
      {"the repository is checked before the review", [&](Client& c, const Context& x) {
         return created(c.CreatePullReview(x, "o", "", 7, CreatePullReviewOptions{})); },
       "", "", {}, {"0", "path segment [1] is empty", 0}},
      {"submit is not checked", [&](Client& c, const Context& x) {
         return created(c.SubmitPullReview(x, "o", "r", 7, 4, SubmitPullReviewOptions{"COMMENT", ""})); },
       "POST /api/v1/repos/o/r/pulls/7/reviews/4", R"({"event":"COMMENT","body":""})", Reply::Json(200, R"({"id":4})"),
       {"4", "", 200}},
      {"submit refused", [&](Client& c, const Context& x) {
         return created(c.SubmitPullReview(x, "o", "r", 7, 4, SubmitPullReviewOptions{"APPROVED", "ok"})); },
       "POST /api/v1/repos/o/r/pulls/7/reviews/4", "-", Reply::Json(422, R"({"message":"not pending"})"),
       {"0", "not pending", 422}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeletePullReview(x, "o", "r", 7, 4)); },
       "DELETE /api/v1/repos/o/r/pulls/7/reviews/4", "", Reply::Json(204, ""), {"", "", 204}},
  });
  // clang-format on
}

TEST(Reviews, DismissalsRequestsAndThreads) {
  // clang-format off
  test::runCases({
      {"dismiss", [](Client& c, const Context& x) {
         return out(c.DismissPullReview(x, "o", "r", 7, 4, DismissPullReviewOptions{"outdated"})); },
       "POST /api/v1/repos/o/r/pulls/7/reviews/4/dismissals", R"({"message":"outdated"})", Reply::Json(200, "{}"),
       {"", "", 200}},
      {"dismiss, forbidden", [](Client& c, const Context& x) {
         return out(c.DismissPullReview(x, "o", "r", 7, 4, DismissPullReviewOptions{})); },
       "POST /api/v1/repos/o/r/pulls/7/reviews/4/dismissals", R"({"message":""})", Reply::Json(403, R"({"message":"no"})"),
       {"", "no", 403}},
      {"take the dismissal back", [](Client& c, const Context& x) { return out(c.UnDismissPullReview(x, "o", "r", 7, 4)); },
       "POST /api/v1/repos/o/r/pulls/7/reviews/4/undismissals", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"ask for reviews", [](Client& c, const Context& x) {
         PullReviewRequestOptions o; o.Reviewers = std::vector<std::string>{"a", "b"};
         return out(c.CreateReviewRequests(x, "o", "r", 7, o)); },
       "POST /api/v1/repos/o/r/pulls/7/requested_reviewers", R"({"reviewers":["a","b"],"team_reviewers":null})",
       Reply::Json(201, "[]"), {"", "", 201}},
      {"withdraw, the body goes with the DELETE", [](Client& c, const Context& x) {
         PullReviewRequestOptions o; o.TeamReviewers = std::vector<std::string>{};
         return out(c.DeleteReviewRequests(x, "o", "r", 7, o)); },
       "DELETE /api/v1/repos/o/r/pulls/7/requested_reviewers", R"({"reviewers":null,"team_reviewers":[]})",
       Reply::Json(204, ""), {"", "", 204}},
      {"withdraw, no owner", [](Client& c, const Context& x) {
         return out(c.DeleteReviewRequests(x, "", "r", 7, PullReviewRequestOptions{})); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"reply", [](Client& c, const Context& x) {
         auto a = c.CreatePullReviewCommentReply(x, "o", "r", 7, 5, CreatePullReviewCommentReplyOptions{"done"});
         return out(a, std::to_string(a.Value.ID)); },
       "POST /api/v1/repos/o/r/pulls/7/comments/5/replies", R"({"body":"done"})", Reply::Json(201, R"({"id":6})"),
       {"6", "", 201}},
      {"reply, blank", [](Client& c, const Context& x) {
         return out(c.CreatePullReviewCommentReply(x, "o", "r", 7, 5, CreatePullReviewCommentReplyOptions{"  "})); },
       "", "", {}, {"", "body is empty", 0}},
      {"resolve names no pull request", [](Client& c, const Context& x) { return out(c.ResolvePullReviewComment(x, "o", "r", 5)); },
       "POST /api/v1/repos/o/r/pulls/comments/5/resolve", "", Reply::Json(200, ""), {"", "", 200}},
      {"unresolve", [](Client& c, const Context& x) { return out(c.UnresolvePullReviewComment(x, "o", "r", 5)); },
       "POST /api/v1/repos/o/r/pulls/comments/5/unresolve", "", Reply::Json(204, ""), {"", "", 204}},
      {"unresolve, not found", [](Client& c, const Context& x) { return out(c.UnresolvePullReviewComment(x, "o", "r", 5)); },
       "POST /api/v1/repos/o/r/pulls/comments/5/unresolve", "", Reply::Json(404, R"({"message":"gone"})"),
       {"", "gone", 404}},
  });
  // clang-format on
}

// Which bodiless review requests still name JSON as their content type.
TEST(Reviews, JSONHeaderWithoutBody) {
  testing::FakeForge forge;
  forge.Fallback([](const testing::RecordedRequest& r) {
    if (r.method != "GET") return Reply::Json(204, "");
    return Reply::Json(200, r.path.ends_with("s") ? "[]" : "{}");
  });
  auto c = test::newTestClient(forge);
  Context x;
  struct Want {
    std::string what;
    std::function<Error()> call;
    bool json;
  };
  std::vector<Want> wants = {
      {"list", [&] { return c->ListPullReviews(x, "o", "r", 7, ListPullReviewsOptions{}).Err; }, true},
      {"read", [&] { return c->GetPullReview(x, "o", "r", 7, 3).Err; }, true},
      {"line comments", [&] { return c->ListPullReviewComments(x, "o", "r", 7, 3).Err; }, true},
      {"delete", [&] { return c->DeletePullReview(x, "o", "r", 7, 3).Err; }, true},
      {"undismiss", [&] { return c->UnDismissPullReview(x, "o", "r", 7, 3).Err; }, true},
      {"resolve", [&] { return c->ResolvePullReviewComment(x, "o", "r", 5).Err; }, false},
      {"unresolve", [&] { return c->UnresolvePullReviewComment(x, "o", "r", 5).Err; }, false},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.what);
    forge.ClearRequests();
    auto err = w.call();
    EXPECT_FALSE(err) << err.Message();
    auto reqs = forge.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Header("Content-Type"), w.json ? "application/json" : "");
  }
}

}  // namespace
}  // namespace vn::sdk

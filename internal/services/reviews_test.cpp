/*
 * Checks the review records and the review service in two layers. The first tests call the pure
 * functions on hand-built reviews, with no server. The later ones run the service against a fake
 * forge whose routes hold canned JSON, then look at the results, the error texts and the requests
 * the forge recorded. A route has to be registered before the call that needs it, and a path with
 * a query can have a route of its own beside the bare path.
 */
#include "internal/services/reviews.h"

#include <gtest/gtest.h>

#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

// Official is set here so that an approval counts in OfficialApprovals unless a test clears the
// flag. Team stays empty, which keeps the entry a person's.
Review rv(std::int64_t id, std::string author, std::string state, bool dismissed = false) {
  Review r;
  r.ID = id;
  r.Author = std::move(author);
  r.State = std::move(state);
  r.Dismissed = dismissed;
  r.Official = true;
  return r;
}

// The name goes into Team and Author stays empty, so Reviewer() answers "team core" for a team
// called core.
Review team(std::int64_t id, std::string name) {
  Review r;
  r.ID = id;
  r.Team = std::move(name);
  r.State = "REQUEST_REVIEW";
  return r;
}

std::vector<std::int64_t> idsOf(const std::vector<Review>& rs) {
  std::vector<std::int64_t> out;
  for (const auto& r : rs) out.push_back(r.ID);
  return out;
}

// Runs each list through all three functions, because the decision follows the effective reviews
// and not the latest ones. With approval 5 and comment 9 by the same author, the latest is 9, the
// effective one is 5, and the decision stays "approved". A dismissed review still takes its
// author's place: approval 2 does not come back when the later approval 6 is dismissed. IDs decide
// what is later, not positions, so 9 wins even when listed before 3.
TEST(ReviewStates, Decisions) {
  struct Case {
    const char* name;
    std::vector<Review> reviews;
    bool teams;
    std::string decision;
    std::vector<std::int64_t> latest, effective;
  };
  // clang-format off
  const Case cases[] = {
      {"empty", {}, false, "", {}, {}},
      {"empty with teams", {}, true, "review_required", {}, {}},
      {"comment after approval", {rv(5, "a", "APPROVED"), rv(9, "a", "COMMENT")}, false, "approved", {9}, {5}},
      {"approval after change request", {rv(3, "a", "REQUEST_CHANGES"), rv(8, "a", "APPROVED")}, false, "approved",
       {8}, {8}},
      {"request renewed after approval", {rv(4, "a", "APPROVED"), rv(7, "a", "REQUEST_REVIEW")}, false,
       "review_required", {7}, {7}},
      {"renewed request beside another approval",
       {rv(4, "a", "APPROVED"), rv(7, "a", "REQUEST_REVIEW"), rv(8, "b", "APPROVED")}, false, "approved", {7, 8},
       {7, 8}},
      {"dismissed latest approval counts for nothing",
       {rv(2, "a", "APPROVED"), rv(6, "a", "APPROVED", true)}, false, "", {6}, {6}},
      {"change request beats approvals",
       {rv(1, "a", "APPROVED"), rv(2, "b", "APPROVED"), rv(3, "c", "REQUEST_CHANGES")}, false, "changes_requested",
       {1, 2, 3}, {1, 2, 3}},
      {"dismissed change request",
       {rv(1, "a", "APPROVED"), rv(2, "b", "APPROVED"), rv(3, "c", "REQUEST_CHANGES", true)}, false, "approved",
       {1, 2, 3}, {1, 2, 3}},
      {"pending never counts", {rv(1, "a", "PENDING"), rv(2, "b", "REQUEST_REVIEW")}, false, "review_required", {2},
       {2}},
      {"authors compared exactly", {rv(1, "Dev", "REQUEST_CHANGES"), rv(2, "dev", "APPROVED")}, false,
       "changes_requested", {1, 2}, {1, 2}},
      {"out of order answer", {rv(9, "a", "REQUEST_CHANGES"), rv(3, "a", "APPROVED")}, false, "changes_requested",
       {9}, {9}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // All rows share these lines, so the name is streamed to tell which row failed.
    EXPECT_EQ(ReviewDecision(c.reviews, c.teams), c.decision) << c.name;
    EXPECT_EQ(idsOf(LatestReviews(c.reviews)), c.latest) << c.name;
    EXPECT_EQ(idsOf(EffectiveReviews(c.reviews)), c.effective) << c.name;
  }
}

// User b drops out because comment 3 is newer than request 2, the team requested twice is listed
// once, and c has only a pending review. That leaves a and core.
TEST(ReviewStates, RequestedReviewersAndApprovals) {
  std::vector<Review> reviews{rv(1, "a", "REQUEST_REVIEW"),
                              rv(2, "b", "REQUEST_REVIEW"),
                              rv(3, "b", "COMMENT"),
                              team(4, "core"),
                              team(5, "core"),
                              rv(6, "c", "PENDING")};
  auto [users, teams] = RequestedReviewers(reviews);
  EXPECT_EQ(users, (std::vector<std::string>{"a"}));
  EXPECT_EQ(teams, (std::vector<std::string>{"core"}));
  auto [noUsers, noTeams] = RequestedReviewers({});
  EXPECT_TRUE(noUsers.empty());
  EXPECT_TRUE(noTeams.empty());

  // Three approvals, one stale and one unofficial. The unofficial one is left out both times,
  // which gives 2, and leaving out stale ones as well gives 1.
  Review stale = rv(1, "a", "APPROVED");
  stale.Stale = true;
  Review unofficial = rv(2, "b", "APPROVED");
  unofficial.Official = false;
  std::vector<Review> approvals{stale, unofficial, rv(3, "c", "APPROVED")};
  EXPECT_EQ(OfficialApprovals(approvals, false), 2);
  EXPECT_EQ(OfficialApprovals(approvals, true), 1);
  EXPECT_EQ(OfficialApprovals({}, false), 0);
}

// A line of 0 means no line on that side, so clearing the fields one after the other walks through
// the three forms of a location.
TEST(ReviewRecords, LocationsAndValidation) {
  ReviewComment c;
  c.Path = "docs/guide.md";
  c.Line = 42;
  EXPECT_EQ(c.Location(), "docs/guide.md:42");
  c.Line = 0;
  c.OldLine = 40;
  EXPECT_EQ(c.Location(), "docs/guide.md:40 (old)");
  c.OldLine = 0;
  EXPECT_EQ(c.Location(), "docs/guide.md");

  struct Case {
    InlineComment c;
    bool ok;
  };
  const Case cases[] = {
      {{"a", "b", 3, 0}, true},   {{"a", "b", 0, 0}, false},  {{"a", "b", 1, 1}, false},
      {{"a", "b", -1, 2}, false}, {{"a", "  ", 0, 2}, false}, {{" ", "b", 0, 2}, false},
  };
  // Validate() returns an error that tests false when the comment is valid, hence the negation.
  for (const auto& k : cases) EXPECT_EQ(!k.c.Validate(), k.ok) << k.c.Path << "|" << k.c.Body << k.c.OldLine;
  EXPECT_EQ(team(1, "core").Reviewer(), "team core");
}

// Members are built in the order declared: the client needs the forge's URL, and the service needs
// the client. Each test gets a new fixture, so routes and recorded requests do not carry over.
struct ReviewService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Reviews reviews{client, "o/r"};
};

// The same status 404 must lead to different errors, depending on the message sent and on what the
// number turns out to be.
TEST_F(ReviewService, ErrorsNameTheReviewOrPullRequest) {
  forge.Route("GET", "/api/v1/repos/o/r", testing::Reply::Json(200, R"({"id":1,"has_pull_requests":true})"));
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13/reviews/21",
              testing::Reply::Json(404, R"({"message":"review does not exist [id: 21]"})"));
  EXPECT_EQ(reviews.View(ctx, 13, 21).error().Message(), "review 21 not found in pull request #13");

  // A bare 404 on an issue number names the issue.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/12/reviews/21", testing::Reply::Json(404, R"({"message":""})"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/12", testing::Reply::Json(200, R"({"id":3,"number":12})"));
  Error err = reviews.View(ctx, 12, 21).error();
  EXPECT_EQ(err.Message(), "#12 in o/r is an issue, not a pull request");
  // The type survives as well as the text, so callers can tell this case without comparing
  // messages.
  EXPECT_NE(errors::As<NotPullError>(err), nullptr);

  // ... and on a number nothing has, the pull request.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/14/reviews/21", testing::Reply::Json(404, R"({"message":""})"));
  EXPECT_EQ(reviews.View(ctx, 14, 21).error().Message(), "pull request #14 not found in o/r");

  // The server's message speaks of id 0, yet the error must name 15, the number asked for.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/15/reviews",
              testing::Reply::Json(404, R"({"message":"pull request does not exist [id: 0]"})"));
  forge.Route("GET", "/api/v1/repos/o/r/issues/15", testing::Reply::Json(200, R"({"id":3,"number":15})"));
  EXPECT_EQ(reviews.All(ctx, 15).error().Message(), "#15 in o/r is an issue, not a pull request");
}

TEST_F(ReviewService, ClosedPullRequestRefusalsAndSubmitKeepsBody) {
  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/reviews",
              testing::Reply::Json(422, R"({"message":"reviewing closed or merged PR is not allowed"})"));
  // The refusal says "closed or merged"; the "merged" flag in this answer is what lets the error
  // say "already merged".
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", testing::Reply::Json(200, R"({"id":1,"number":13,"merged":true})"));
  ReviewOptions opts;
  opts.Event = "APPROVED";
  EXPECT_EQ(reviews.Create(ctx, 13, opts).error().Message(),
            "pull request #13 is already merged; only comment reviews can be submitted");

  // Submit gets no body below, so it reads the review first and takes "draft text" from this
  // answer.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13/reviews/4",
              testing::Reply::Json(200, R"({"id":4,"state":"PENDING","body":"draft text","user":{"login":"me"}})"));
  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/reviews/4",
              testing::Reply::Json(200, R"({"id":4,"state":"APPROVED","body":"draft text","html_url":""})"));
  auto r = reviews.Submit(ctx, 13, 4, "APPROVED", std::nullopt);
  ASSERT_TRUE(r) << r.error().Message();
  // An empty html_url becomes no URL at all, not an empty string.
  EXPECT_EQ(r->URL, std::nullopt);
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/pulls/13/reviews/4");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"event":"APPROVED","body":"draft text"})");
  // An empty string is a body, unlike nullopt: it is sent as it is and the draft text is not put
  // back.
  ASSERT_TRUE(reviews.Submit(ctx, 13, 4, "COMMENT", std::string()));
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/pulls/13/reviews/4").back().body,
            R"({"event":"COMMENT","body":""})");
}

// Reviews 1 and 4 yield comments 30, 10 and 20, which sort by ID to 10, 20, 30. Page 1 of size 2
// is therefore 10 and 20, and More is true because 30 remains. Cutting before sorting would give
// 30 and 10.
TEST_F(ReviewService, CommentsArePagedFromTheSortedWhole) {
  std::string reviewsBody = R"([{"id":1,"state":"COMMENT","comments_count":2,"user":{"login":"a"}},
    {"id":2,"state":"PENDING","comments_count":5,"user":{"login":"b"}},
    {"id":3,"state":"APPROVED","comments_count":0,"user":{"login":"c"}},
    {"id":4,"state":"COMMENT","comments_count":1,"user":{"login":"d"}}])";
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13/reviews", testing::Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13/reviews?page=1", testing::Reply::Json(200, reviewsBody));
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13/reviews/1/comments",
              testing::Reply::Json(200, R"([{"id":30,"path":"a"},{"id":10,"path":"b"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13/reviews/4/comments",
              testing::Reply::Json(200, R"([{"id":20,"path":"c","position":7}])"));
  auto page = reviews.Comments(ctx, 13, 0, 2, 1);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 2u);
  EXPECT_EQ(page->Items[0].ID, 10);
  EXPECT_EQ(page->Items[1].ID, 20);
  // The JSON key "position" ends up in Line.
  EXPECT_EQ(page->Items[1].Line, 7);
  EXPECT_TRUE(page->More);
  // Review 2 is pending and review 3 has no comments, so neither may cost a request.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/pulls/13/reviews/2/comments"), 0u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/pulls/13/reviews/3/comments"), 0u);
}

// A null entry of an answer is no review and no comment; the page keeps
// the answer's own facts.
TEST_F(ReviewService, NullEntriesAreNoRecords) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13/reviews", testing::Reply::Json(200, "[]"));
  // The header counts two entries, the null included.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13/reviews?page=1",
              testing::Reply::Json(200, R"([null,{"id":5,"state":"COMMENT","comments_count":1,"user":{"login":"a"}}])")
                  .Header("X-Total-Count", "2"));
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13/reviews/5/comments",
              testing::Reply::Json(200, R"([null,{"id":30,"path":"a"},null])"));
  auto page = reviews.ListPage(ctx, 13, 30, 1);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 1u);
  EXPECT_EQ(page->Items[0].ID, 5);
  // Total stays at the header's 2 although only one record is left.
  EXPECT_EQ(page->Total, 2);
  // With id 0 the reviews are listed again from the same route; the null one must be skipped there
  // too, and so must the nulls around comment 30.
  auto comments = reviews.Comments(ctx, 13, 0, 30, 1);
  ASSERT_TRUE(comments) << comments.error().Message();
  ASSERT_EQ(comments->Items.size(), 1u);
  EXPECT_EQ(comments->Items[0].ID, 30);
}

}  // namespace
}  // namespace vn::services

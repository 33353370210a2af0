/*
 * Runs the request and cancel-request commands through the harness against a fake forge and checks
 * exit codes, messages and the writes sent. The fixture serves pull request 13 of o/r with one
 * request pending, for Carol, and each test adds its own arguments through run(). writes() reduces
 * the recorded traffic to what changes the server, which lets a test tell a refusal before the
 * write from one that came too late. The fake does not apply writes to its routes, so Carol's
 * request stays pending throughout a test.
 */
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

struct PullReviewRequest : ::testing::Test {
  Harness h;
  const std::string pull = "/api/v1/repos/o/r/pulls/13";
  const std::string requested = pull + "/requested_reviewers";

  void SetUp() override {
    serveRepository(h.forge(), h);
    h.forge().Route("GET", pull, Reply::Json(200, R"({"number":13,"title":"Fix","state":"open",
                                                      "user":{"login":"bob"},"base":{"ref":"main"}})"));
    // carol has a pending request already.
    h.forge().Route("GET", pull + "/reviews", Reply::Json(200, "[]"));
    // The login is capitalised on purpose: the tests pass "carol", so the warnings appear only if
    // the comparison ignores case.
    h.forge().Route("GET", pull + "/reviews?page=1",
                    Reply::Json(200, R"([{"id":1,"state":"REQUEST_REVIEW","user":{"login":"Carol"}}])"));
    for (const char* user : {"alice", "carol", "dave"}) {
      h.forge().Route("GET", std::string("/api/v1/users/") + user, Reply::Json(200, R"({"login":"x"})"));
    }
    h.forge().Route("POST", requested, Reply::Json(201, "[]"));
    h.forge().Route("DELETE", requested, Reply::Json(204, ""));
  }
  // Puts the command path in front and the repository behind, so tests pass just the subcommand
  // and its own arguments.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"pr", "review"});
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(args);
  }
  // Keeps the method and body of each request that is not a GET, in recorded order, such as
  // "DELETE {...}". The path is left out.
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (const auto& r : h.forge().Requests())
      if (r.method != "GET") out.push_back(r.method + " " + r.body);
    return out;
  }
};

// Usage errors exit with 2. The check after the loop covers all the cases at once, since the
// recorded requests are not cleared between runs.
TEST_F(PullReviewRequest, RefusesBadReviewersBeforeAnyRequest) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"request", "13"}, "supply at least one reviewer or team"},
      {{"request", "13", "-r", "alice,"}, "reviewer names cannot be empty or have surrounding whitespace"},
      {{"request", "13", "-r", "alice,Alice"}, "reviewer \"Alice\" is duplicated or present in both add and remove"},
      {{"cancel-request", "13", "-r", "a/b/c"}, "--reviewer \"a/b/c\" must be a username or ORG/TEAM"},
  };
  for (const auto& [args, text] : cases) {
    auto got = run(args);
    EXPECT_EQ(got.code, 2) << text;
    EXPECT_NE(got.err.find(text), std::string::npos) << got.err;
  }
  EXPECT_TRUE(h.forge().Requests().empty());
}

// The duplicate shows up only once @me has become alice, so reads may have happened by then; the
// test therefore asks for no writes rather than no requests.
TEST_F(PullReviewRequest, MeTurnsIntoADuplicateAfterExpansion) {
  auto got = run({"request", "13", "-r", "@me,alice"});
  EXPECT_EQ(got.code, 2);
  EXPECT_NE(got.err.find("reviewer \"alice\" is duplicated"), std::string::npos) << got.err;
  EXPECT_TRUE(writes().empty());
}

// Carol is sent in the POST although she already has a request: the warning does not filter the
// names. The last request has to be a GET of the pull request, because the result is built from a
// fresh read after the write.
TEST_F(PullReviewRequest, RequestSendsThenReadsAgainAndWarnsForAnExistingRequest) {
  h.errTTY = h.outTTY = true;
  auto got = run({"request", "13", "-r", "alice,carol"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(writes(), (std::vector<std::string>{R"(POST {"reviewers":["alice","carol"],"team_reviewers":[]})"}));
  const auto all = h.forge().Requests();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().method + " " + all.back().path, "GET " + pull);
  EXPECT_NE(got.err.find("carol already has a review request on o/r#13 (Fix)"), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("Requested review from alice on o/r#13 (Fix)"), std::string::npos) << got.err;

  // With carol alone nothing is newly requested, so the success line must be missing while the
  // command still succeeds.
  auto only = run({"request", "13", "-r", "carol"});
  ASSERT_EQ(only.code, 0) << only.err;
  EXPECT_EQ(only.err.find("Requested review from"), std::string::npos) << only.err;
}

// Nobody asked dave, so he gets a warning, yet he is still part of the DELETE. The email address
// cannot be matched against logins and is therefore listed beside carol as withdrawn.
TEST_F(PullReviewRequest, CancelListsRequestedAndEmailNames) {
  h.errTTY = h.outTTY = true;
  auto got = run({"cancel-request", "13", "-r", "carol,dave,x@example.com"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(writes(),
            (std::vector<std::string>{R"(DELETE {"reviewers":["carol","dave","x@example.com"],"team_reviewers":[]})"}));
  EXPECT_NE(got.err.find("dave has no review request on o/r#13 (Fix)"), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("Withdrew review request from carol, x@example.com on o/r#13 (Fix)"), std::string::npos)
      << got.err;
}

TEST_F(PullReviewRequest, MachineOutputIsThePullRequest) {
  auto got = run({"request", "13", "-r", "alice", "--json", "number,title"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, "{\"number\":13,\"title\":\"Fix\"}\n");
}

}  // namespace
}  // namespace vn::app

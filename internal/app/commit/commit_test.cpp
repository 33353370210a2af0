/*
 * Runs whole vn commit command lines against a fake server and checks the exit code, both output
 * streams and, in places, the requests that the server received. The fixture holds the harness,
 * and its helpers register canned JSON replies, which must be in place before the run that needs
 * them. The last test needs no server and calls the text helpers directly.
 */
#include "internal/app/commit/commit.h"

#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// GoogleTest builds a new fixture for each test, so routes, requests and terminal settings do not
// carry over from one test to the next.
struct CommitCommands : ::testing::Test {
  Harness h;
  void SetUp() override { serveRepository(h.forge(), h); }
  // Answers the lookup of one ref. In the status test it turns "main" into the SHA "abc", under
  // which the statuses are then served.
  void commit(const std::string& ref, const std::string& json) {
    h.forge().Route("GET", "/api/v1/repos/o/r/git/commits/" + ref, Reply::Json(200, json));
  }
  // A listing that holds `body` on page 1 and nothing after.
  void listing(const std::string& path, const std::string& body) {
    h.forge().Route("GET", path, Reply::Json(200, "[]"));
    h.forge().Route("GET", path + "?page=1", Reply::Json(200, body));
  }
};

TEST_F(CommitCommands, StatusExitsByTheWorstCheck) {
  commit("main", R"({"sha":"abc"})");
  struct Case {
    std::string statuses;
    int code;
  };
  // The first case mixes a failed and a pending check and expects 1, so failure outranks pending.
  // Pending alone gives 8, success 0.
  const Case cases[] = {
      {R"([{"id":1,"status":"failure","context":"ci"},{"id":2,"status":"pending","context":"lint"}])", 1},
      {R"([{"id":2,"status":"pending","context":"lint"}])", 8},
      {R"([{"id":1,"status":"success","context":"ci"}])", 0},
  };
  for (const auto& c : cases) {
    // Registers the same paths again on every pass, so the test needs a later route to replace an
    // earlier one.
    listing("/api/v1/repos/o/r/statuses/abc", c.statuses);
    auto got = h.run({"commit", "status", "main", "-R", "o/r"});
    EXPECT_EQ(got.code, c.code) << c.statuses << got.err;
    EXPECT_NE(got.out.find(c.code == 8 ? "lint" : "ci"), std::string::npos) << got.out;
  }
  // Without statuses the notice goes to stderr and stdout stays empty, while --json still prints
  // an empty array. Both exit with 0.
  listing("/api/v1/repos/o/r/statuses/abc", "[]");
  auto none = h.run({"commit", "status", "main", "-R", "o/r"});
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("no statuses reported for main"), std::string::npos) << none.err;
  auto json = h.run({"commit", "status", "main", "-R", "o/r", "--json", "name"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "[]\n");
  EXPECT_GE(h.forge().Count("GET", "/api/v1/repos/o/r/git/commits/main"), 1u);
}

TEST_F(CommitCommands, UsageErrorsComeBeforeRequests) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The blank ref is stopped by the argument check of the command, the compare forms by
  // compareRefs, and the flag conflict by runCommitDiff before it resolves the repository.
  const Case cases[] = {
      {{"compare", "main..feature"}, "compare requires <base>...<head> or two refs"},
      {{"compare", "main..."}, "compare requires <base>...<head> or two refs"},
      {{"compare", "main"}, "compare requires <base>...<head> or two refs"},
      {{"list", " "}, "ref cannot be empty"},
      {{"diff", "abc", "--patch", "--stat"},
       "--patch cannot be combined with --path, --exclude, --name-only, --name-status or --stat"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"commit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-R", "o/r"});
    auto got = h.run(args);
    EXPECT_EQ(got.code, 2) << c.message << got.err;
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
  }
  // The log holds the requests of all runs above, so one pass after the loop is enough.
  for (const auto& r : h.forge().Requests()) EXPECT_EQ(r.path.find("/commits"), std::string::npos) << r.path;
}

TEST_F(CommitCommands, CompareTwoFormsAndTheEmptyCase) {
  h.forge().Route("GET", "/api/v1/repos/o/r/compare/main...feature",
                  Reply::Json(200, R"({"total_commits":0,"commits":[]})"));
  // As a terminal, the run reports the empty comparison as a sentence on stderr.
  h.outTTY = h.errTTY = true;
  auto dots = h.run({"commit", "compare", "main...feature", "-R", "o/r"});
  EXPECT_EQ(dots.code, 0) << dots.err;
  EXPECT_NE(dots.err.find("feature has no commits that main has not"), std::string::npos) << dots.err;
  h.outTTY = h.errTTY = false;
  // The two-argument form is served by the same main...feature route, which shows that both forms
  // lead to one request. The keys come out in alphabetical order, not in the order asked for.
  auto two = h.run({"commit", "compare", "main", "feature", "-R", "o/r", "--json", "total_commits,commits"});
  EXPECT_EQ(two.code, 0) << two.err;
  EXPECT_EQ(two.out, R"({"commits":[],"total_commits":0})"
                     "\n");
}

TEST_F(CommitCommands, ListAsksForCostlyFieldsOnlyWhenShown) {
  h.forge().Route("GET", "/api/v1/repos/o/r/commits",
                  Reply::Json(200, R"([{"sha":"0123456789abcdef","commit":{"message":"Fix it\n\nbody",
                    "author":{"name":"Ann"},"committer":{"name":"Ann","date":"2024-01-02T03:04:05Z"}}}])"));
  auto table = h.run({"commit", "list", "-R", "o/r"});
  ASSERT_EQ(table.code, 0) << table.err;
  // Twenty characters are the 12 of the shortened SHA, a tab, the 6 of "Fix it" and another tab.
  // The body of the message must not show up.
  EXPECT_EQ(table.out.substr(0, 20), "0123456789ab\tFix it\t");
  auto light = h.forge().Requests("GET", "/api/v1/repos/o/r/commits");
  // Stops the test here if nothing was logged, because back() on an empty vector is undefined.
  ASSERT_FALSE(light.empty());
  EXPECT_EQ(light.back().Param("stat"), "false");
  // Only the request matters here, so the result is dropped; back() then picks the newest one.
  h.run({"commit", "list", "-R", "o/r", "--json", "additions"});
  EXPECT_EQ(h.forge().Requests("GET", "/api/v1/repos/o/r/commits").back().Param("stat"), "true");
}

TEST(CommitHelpers, FileListAndBody) {
  std::vector<std::string> files;
  for (int i = 0; i < 25; ++i) files.push_back("f" + std::to_string(i));
  auto list = commitFileList(files);
  EXPECT_TRUE(list.starts_with("f0, f1, "));
  EXPECT_TRUE(list.ends_with("f19, and 5 more")) << list;
  EXPECT_EQ(commitBody("subject"), "");
  EXPECT_EQ(commitBody("subject\n\n  body line\n"), "body line");
}

}  // namespace
}  // namespace vn::app

/*
 * Runs the repo list command from argument parsing to output against a fake forge, checking exit
 * codes, printed text and the requests that were sent. The fixture signs in as al and answers the
 * organization lookup for ORG; a test adds the routes it needs before it calls run. The forge
 * keeps a record of requests across runs in one test, so tests that look at requests after an
 * earlier run clear the record first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/repo/repo.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

struct RepoList : ::testing::Test {
  Harness h;
  // Refers into h, so h has to stay declared above it: members are initialized in declaration
  // order.
  vn::testing::FakeForge& forge = h.forge();
  RepoList() {
    std::filesystem::create_directories(h.dir.Join("work"));
    h.signIn("al");
    forge.Route("GET", "/api/v1/orgs/ORG", Reply::Json(200, R"({"id":7,"name":"ORG"})"));
  }
  // Takes the arguments by value because it appends --cwd to them, pointing the command at the
  // directory made in the constructor.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"--cwd", h.dir.Join("work")});
    return h.run(args);
  }
};

// The forge returns both repositories and the command drops the private one itself, so only ORG/a
// is printed. With such a filter it asks for 50 per page, and one request is enough here.
TEST_F(RepoList, FiltersOnTheClientInServerPagesOfFifty) {
  forge.Route("GET", "/api/v1/orgs/ORG/repos",
              Reply::Json(200, R"([{"full_name":"ORG/a","private":false},{"full_name":"ORG/b","private":true}])"));
  auto o = run({"repo", "list", "ORG", "--visibility", "public", "--json", "full_name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[{\"full_name\":\"ORG/a\"}]\n");
  auto sent = forge.Requests("GET", "/api/v1/orgs/ORG/repos");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("limit"), "50");
  EXPECT_EQ(sent[0].Param("page"), "1");

  // Without this, index 0 below would still be the request of the first run.
  forge.ClearRequests();
  o = run({"repo", "list", "ORG"});
  ASSERT_EQ(o.code, 0) << o.err;
  // With no filter to apply after the reply, the page size is 30.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/orgs/ORG/repos")[0].Param("limit"), "30");
}

TEST_F(RepoList, TableInfoCellAndContextPhrase) {
  forge.Route("GET", "/api/v1/user/repos",
              Reply::Json(200, R"([{"full_name":"al/x","description":"tool","private":true,"internal":true,
                "fork":true,"archived":true,"updated_at":"2024-01-02T03:04:05Z"},{"full_name":"al/y","mirror":true,
                "template":true,"empty":true}])"));
  auto o = run({"repo", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  // al/x is both private and internal, and the cell says only internal; al/y has neither flag and
  // reads public. A missing description or date leaves its column empty, but the tabs stay.
  EXPECT_EQ(o.out,
            "al/x\ttool\tinternal, fork, archived\t2024-01-02T03:04:05Z\n"
            "al/y\t\tpublic, mirror, template, empty\t\n");

  forge.Route("GET", "/api/v1/users/bob", Reply::Json(200, R"({"id":3,"login":"bob"})"));
  forge.Route("GET", "/api/v1/users/bob/repos", Reply::Json(200, "[]"));
  // A 404 for the organization and a 200 for the user make bob a user, so the listing comes from
  // the users route.
  forge.Route("GET", "/api/v1/orgs/bob", Reply::Json(404, R"({"message":"not found"})"));
  h.outTTY = true;
  o = run({"repo", "list", "bob", "--type", "source"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("no source repositories owned by bob"));
  // Starred listings use their own endpoint, and the phrase for an empty result then names no
  // owner.
  forge.Route("GET", "/api/v1/user/starred", Reply::Json(200, "[]"));
  o = run({"repo", "list", "--starred", "--type", "fork"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("no starred forks"));
}

TEST_F(RepoList, ArchivedFilter) {
  forge.Route("GET", "/api/v1/user/repos",
              Reply::Json(200, R"([{"full_name":"al/old","archived":true},{"full_name":"al/new"}])"));
  // The last case gives two spellings of the same wish and is accepted, while --archived with
  // --no-archived contradicts itself and is refused in the next test.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--archived"}, "al/old"},
      {{"--no-archived"}, "al/new"},
      {{"--archived=false"}, "al/new"},
      {{"--archived=false", "--no-archived"}, "al/new"},
  };
  for (const auto& [flags, want] : cases) {
    std::vector<std::string> args{"repo", "list", "--json", "full_name", "--jq", ".[].full_name"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto o = run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, want + "\n") << flags[0];
  }
}

TEST_F(RepoList, RefusalsSendNothing) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-R", "OWNER/NAME"}, "--repo is not used by repo list; did you mean: vn repo list OWNER"},
      {{"--visibility", "secret"}, "--visibility must be public, internal, or private"},
      {{"--archived", "--no-archived"}, "--archived cannot be combined with --no-archived"},
      {{"--starred", "--watched"}, "--starred cannot be combined with --watched"},
      {{"ORG", "--starred"}, "an owner argument cannot be combined with --starred"},
      {{"--topic", " "}, "topic names cannot be empty"},
      {{" "}, "owner cannot be empty"},
      {{"--select"}, "--select requires a terminal where vn can prompt"},
  };
  for (const auto& [flags, want] : cases) {
    // Cleared for each case so that a request is blamed on the flags that caused it. Not even an
    // owner lookup may happen, although the fixture would answer one for ORG.
    forge.ClearRequests();
    std::vector<std::string> args{"repo", "list"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto o = run(args);
    EXPECT_EQ(o.code, 2) << want;
    EXPECT_THAT(o.err, HasSubstr(want));
    EXPECT_TRUE(forge.Requests().empty()) << want;
  }
}

// When both lookups answer 404 the message speaks of a user, and the exit code is 1, not the 2 of
// a usage error.
TEST_F(RepoList, UnknownOwner) {
  forge.Route("GET", "/api/v1/orgs/nobody", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("GET", "/api/v1/users/nobody", Reply::Json(404, R"({"message":"not found"})"));
  auto o = run({"repo", "list", "nobody"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("user \"nobody\" not found"));
}

}  // namespace
}  // namespace vn::app

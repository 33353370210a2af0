/*
 * Runs the local listing against a real Git clone and a fake forge, and checks both its JSON and
 * its table. The fixture sets up branches that are matched in different ways, and each test adds
 * the forge answers it needs before calling list. The refusal test adds none, since its commands
 * must fail before they send a request.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using vn::testing::GitRepo;
using vn::testing::Reply;

// The text in extra goes in unchanged before updated_at, so it must end with a comma. Doubled
// braces are how fmt writes literal ones.
std::string pullJSON(int number, const std::string& head, const std::string& state, const std::string& extra = "") {
  return fmt::format(R"({{"number":{},"title":"T{}","state":"{}",{}"updated_at":"2026-01-01T00:00:00Z",
    "base":{{"ref":"main","repo":{{"full_name":"o/r"}}}},
    "head":{{"ref":"{}","label":"{}","sha":"0000000","repo":{{"full_name":"o/r"}}}}}})",
                     number, number, state, extra, head, head);
}

struct PullListLocal : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  std::unique_ptr<GitRepo> clone;

  void SetUp() override {
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"alice"})"));
    h.env["VORNA_TOKEN"] = kFixtureToken;
    h.env["VORNA_CLI_HOST"] = forge.URL();
    clone = std::make_unique<GitRepo>(h.dir.Join("clone"));
    clone->Commit("a", "1", "first");
    clone->AddRemote("origin", forge.URL() + "/o/r.git");
    // lonely matches an open pull request by name, pr/7 and pr/99 carry a number in their name,
    // and feature gets its number from the config below. main stays checked out and matches
    // nothing.
    for (const char* b : {"feature", "pr/7", "pr/99", "lonely"}) clone->Git({"branch", b});
    clone->Git({"config", "branch.feature.vorna-cli-pr", "13"});
    clone->Git({"config", "branch.feature.vorna-cli-base-remote", "origin"});
  }
  Outcome list(std::vector<std::string> extra) {
    std::vector<std::string> args{"pr", "list", "--local", "--cwd", clone->dir()};
    args.insert(args.end(), extra.begin(), extra.end());
    return h.run(args);
  }
};

TEST_F(PullListLocal, MatchesRecordedNamedAndOpenPulls) {
  forge.Route("GET", "/api/v1/repos/o/r/pulls", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/pulls?state=open&page=1",
              Reply::Json(200, "[" + pullJSON(21, "lonely", "open", R"("draft":true,)") + "]"));
  // #13 has the unrelated head elsewhere, so only the recorded number can tie it to feature.
  forge.Route("GET", "/api/v1/repos/o/r/pulls?state=closed&page=1",
              Reply::Json(200, "[" + pullJSON(13, "elsewhere", "closed", R"("merged":true,)") + "]"));
  // #7 is in neither listing, which forces a read by number.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/7", Reply::Json(200, pullJSON(7, "seven", "closed")));
  auto got = list({"--json", "branch,current,number,state"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, R"([{"branch":"feature","current":false,"number":13,"state":"merged"},)"
                     R"({"branch":"lonely","current":false,"number":21,"state":"open"},)"
                     R"({"branch":"main","current":true,"number":null,"state":""},)"
                     R"({"branch":"pr/7","current":false,"number":7,"state":"closed"},)"
                     R"({"branch":"pr/99","current":false,"number":null,"state":""}])"
                     "\n");
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/pulls/99"), 1u);  // read once, 404

  // The table calls #21 a draft although the JSON above says open, and its number has no # because
  // the output is not a terminal.
  auto table = list({});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_NE(table.out.find("lonely\t21\tdraft\tT21"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("*\tmain\t-\t-"), std::string::npos) << table.out;
}

TEST_F(PullListLocal, RefusesOtherFlagsAndNonClones) {
  // With both --state and --author given, the message names author although it comes later on the
  // command line.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--state", "closed"}, "--local cannot be combined with --state"},
      {{"--state", "closed", "--author", "x"}, "--local cannot be combined with --author"},
      {{"-R", "o/r"}, "--local cannot be combined with --repo"},
  };
  for (const auto& [extra, text] : cases) {
    auto got = list(extra);
    EXPECT_EQ(got.code, 2) << text;
    EXPECT_NE(got.err.find(text), std::string::npos) << got.err;
  }
  auto outside = h.run({"pr", "list", "--local", "--cwd", h.dir.path()});
  EXPECT_EQ(outside.code, 2);
  EXPECT_NE(outside.err.find("--local requires a Git clone"), std::string::npos) << outside.err;
  // Even the route for the signed-in user must stay unused.
  EXPECT_TRUE(forge.Requests().empty());
}

}  // namespace
}  // namespace vn::app

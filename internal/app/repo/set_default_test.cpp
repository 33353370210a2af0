/*
 * Runs whole command lines against a fake forge and a real Git repository, then checks the exit
 * code, the output and what Git has stored. The fixture signs in and points origin at o/r, its run
 * helper adds the working directory, and its saved helper asks Git directly, so a test does not
 * rely on --view to check a write. Exit code 2 stands for a usage error and 1 for a command that
 * failed later. A request without a route counts as a missing repository, which some tests use on
 * purpose.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "cmd/vn/run.h"
#include "internal/app/frame/execute.h"
#include "internal/terminal/color.h"
#include "internal/app/repo/repo.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

struct RepoSetDefault : ::testing::Test {
  Harness h;
  // Refers into h, and the clone below takes its directory from h, so h must stay the first
  // member: members are built in the order they are declared.
  vn::testing::FakeForge& forge = h.forge();
  vn::testing::GitRepo clone{h.dir.Join("clone")};
  RepoSetDefault() {
    h.signIn("al");
    clone.AddRemote("origin", forge.URL() + "/o/r.git");
  }
  // An empty dir means the clone. Tests that need a place outside any clone pass their own
  // directory.
  Outcome run(std::vector<std::string> args, const std::string& dir = "") {
    args.insert(args.end(), {"--cwd", dir.empty() ? clone.dir() : dir});
    return h.run(args);
  }
  // The result keeps Git's final line feed, hence the "\n" in the expectations. A missing key
  // gives an empty string.
  std::string saved() const {
    auto r = clone.Try({"config", "--local", "--get", "vn.repository"});
    return r.out;
  }
};

// Follows one setting through its life: saved, shown, used by another command, removed, and
// removed again.
TEST_F(RepoSetDefault, SavesTheServersSpellingAndShowsIt) {
  forge.Route("GET", "/api/v1/repos/owner/name", Reply::Json(200, R"({"id":3,"full_name":"Owner/Name"})"));
  auto o = run({"repo", "set-default", "-R", "owner/name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(saved(), forge.URL() + "/Owner/Name\n");
  o = run({"repo", "set-default", "--view"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, forge.URL() + "/Owner/Name\n");

  // Commands in the clone now act on it.
  forge.Route("GET", "/api/v1/repos/Owner/Name", Reply::Json(200, R"({"id":3,"full_name":"Owner/Name"})"));
  // No -R is given and origin points to o/r, so the answer Owner/Name can come just from the saved
  // setting.
  o = run({"repo", "view", "--json", "full_name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"full_name\":\"Owner/Name\"}\n");

  o = run({"repo", "set-default", "--unset"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(saved(), "");
  // Nothing is left to remove this time: the command warns and still exits with 0.
  o = run({"repo", "set-default", "--unset"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("No default repository is set for this clone"));
}

// With origin at o/r and upstream at bo/beacon, upstream decides. The hint about set-default is
// given when a remote chose the repository, and is left out when -R named it.
TEST_F(RepoSetDefault, AMissingRepositoryNamesTheRemoteThatChoseIt) {
  clone.AddRemote("upstream", forge.URL() + "/bo/beacon.git");
  auto o = run({"issue", "list"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "Error: repository bo/beacon not found (chosen by git remote \"upstream\"); pick the repository with: "
            "vn repo set-default OWNER/NAME\n");
  o = run({"issue", "list", "-R", "bo/beacon"});
  EXPECT_EQ(o.err, "Error: repository bo/beacon not found\n");
}

// Covers both ways the server can stop a save: it does not know the repository, or it answers 200
// with a full name that is not a plain OWNER/NAME, here "o/../x".
TEST_F(RepoSetDefault, NothingIsWrittenForAMissingOrUnplainRepository) {
  forge.Route("GET", "/api/v1/repos/o/gone", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("GET", "/api/v1/repos/o/odd", Reply::Json(200, R"({"id":4,"full_name":"o/../x"})"));
  for (const char* repo : {"o/gone", "o/odd"}) {
    auto o = run({"repo", "set-default", repo});
    EXPECT_EQ(o.code, 1) << repo;
    EXPECT_EQ(saved(), "") << repo;
  }
}

// Each case must end with exit code 2 and its own message. The checks after the loop cover all of
// them together: no request reached the forge and nothing was saved.
TEST_F(RepoSetDefault, Refusals) {
  // An ordinary directory without a repository, for the case that needs to be outside a clone.
  std::filesystem::create_directories(h.dir.Join("plain"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
    // Left out in most cases, and run then falls back to the clone.
    std::string dir{};
  } cases[] = {
      {{"--view", "--unset"}, "--view cannot be combined with --unset"},
      {{"o/r", "--view"}, "--view cannot be combined with a repository argument"},
      {{"--remote", "upstream", "o/r"}, "--remote cannot be combined with a repository argument or --repo"},
      {{"--remote", "upstream", "-R", "o/r"}, "--remote cannot be combined with a repository argument or --repo"},
      {{"--view"}, "repo set-default requires a Git clone", h.dir.Join("plain")},
      {{}, "repo set-default requires a repository argument"},
      {{"--view", "--json", "name"}, "set-default configures Git; --json is not supported"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"repo", "set-default"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run(args, c.dir);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  // Set after the loop, since the variable would otherwise be present in the cases above as well.
  h.env["VORNA_CLI_REPO"] = "o/r";
  auto o = run({"repo", "set-default", "--remote", "origin"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--remote cannot be combined with VORNA_CLI_REPO"));
  EXPECT_TRUE(forge.Requests().empty());
  EXPECT_EQ(saved(), "");
}

// Answers choices with the first candidate's value and records the labels.
class firstChoice : public terminal::Prompter, public terminal::Chooser {
 public:
  std::vector<std::string> labels;
  // The other kinds of prompt answer as canceled, so the command can succeed just by asking for a
  // choice.
  Result<std::string> Ask(const Context&, const std::string&, const terminal::Validator&) override {
    return Fail(terminal::ErrCanceled);
  }
  Result<std::string> AskText(const Context&, const std::string&, const std::string&) override {
    return Fail(terminal::ErrCanceled);
  }
  Result<bool> ConfirmDefault(const Context&, const std::string&, bool) override { return Fail(terminal::ErrCanceled); }
  Result<std::string> SecretInput(const Context&, const std::string&) override { return Fail(terminal::ErrCanceled); }
  Result<std::string> Choose(const Context&, const std::string&, const std::vector<terminal::Choice>& choices,
                             const std::string&) override {
    for (const auto& c : choices) labels.push_back(c.Label);
    if (choices.empty()) return Fail(terminal::ErrCanceled);
    return choices.front().Value;
  }
};

// Three remotes lead to one entry: upstream repeats origin's repository in capitals, and the third
// remote is on a host that is not configured.
TEST_F(RepoSetDefault, OffersEachRepositoryOfTheRemotesOnce) {
  clone.AddRemote("upstream", forge.URL() + "/O/R");
  clone.AddRemote("other", "https://elsewhere.example/x/y.git");
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":3,"full_name":"o/r"})"));
  auto chooser = std::make_shared<firstChoice>();
  // The harness has no terminal by default, and without one the command refuses to ask and reports
  // a missing argument.
  h.inTTY = h.errTTY = true;
  auto d = h.deps();
  d.Prompter = chooser;
  // Calls vn::run itself, since the dependencies carry the test's own prompter. That object is
  // installed as a Prompter but the command asks for a Chooser, which is why the class implements
  // both.
  auto code = vn::run(Context::Background(), {"repo", "set-default", "--cwd", clone.dir()}, Execute, d);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(chooser->labels, std::vector<std::string>{"o/r (origin)"});
  EXPECT_EQ(saved(), forge.URL() + "/o/r\n");
}

}  // namespace
}  // namespace vn::app

/*
 * Runs vn repo fork against a fake forge and a real Git clone, and checks the exit code, the
 * output and the clone's Git configuration. The fixture signs in al and sets up the plain case, in
 * which o/r is forked to al/r and the clone's origin points to o/r. Each test then replaces the
 * routes or remotes it needs to differ. Exit code 2 stands for a refused command line, and 1 for a
 * failure after the fork request was answered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/repo/clone.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

struct RepoFork : ::testing::Test {
  Harness h;
  // Members are initialized in the order they are declared. forge and clone both draw on h, so h
  // has to stay first.
  vn::testing::FakeForge& forge = h.forge();
  vn::testing::GitRepo clone{h.dir.Join("clone")};
  RepoFork() {
    h.signIn("al");
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, record("o/r")));
    forge.Route("POST", "/api/v1/repos/o/r/forks",
                Reply::Json(202, record("al/r", R"(,"fork":true,"parent":)" + record("o/r"))));
    clone.AddRemote("origin", forge.URL() + "/o/r.git");
  }
  // extra is spliced in just before the closing brace, so it must start with a comma, as in
  // ,"fork":true. The html_url built here is what the command prints on success.
  std::string record(const std::string& name, const std::string& extra = "") {
    return R"({"id":1,"name":"r","full_name":")" + name + R"(","default_branch":"main","html_url":")" + forge.URL() +
           "/" + name + R"(","clone_url":")" + forge.URL() + "/" + name + R"(.git")" + extra + "}";
  }
  Outcome run(std::vector<std::string> args, const std::string& dir = "") {
    args.insert(args.end(), {"--cwd", dir.empty() ? clone.dir() : dir});
    return h.run(args);
  }
  // Gives Git's output with its newline, or an empty string when the key is not set, which the
  // tests use to show that a remote was not added.
  std::string config(const std::string& key) { return clone.Try({"config", "--get", key}).out; }
};

TEST_F(RepoFork, AddRemoteRenamesOriginToUpstream) {
  // Git does not touch this key when it renames a remote, so the value upstream expected below
  // shows that the command updated it.
  clone.Git({"config", "branch.pr-1.vorna-cli-base-remote", "origin"});
  h.outTTY = true;
  auto o = run({"repo", "fork", "--add-remote"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, forge.URL() + "/al/r\n");
  EXPECT_EQ(config("remote.upstream.url"), forge.URL() + "/o/r.git\n");
  EXPECT_EQ(config("remote.origin.url"), forge.URL() + "/al/r.git\n");
  EXPECT_EQ(config("branch.pr-1.vorna-cli-base-remote"), "upstream\n");
  EXPECT_THAT(o.err, HasSubstr("Renamed Git remote origin to upstream"));
  EXPECT_THAT(o.err, HasSubstr("Added Git remote origin for al/r"));

  // Now origin is the fork: nothing more to add.
  forge.Route("GET", "/api/v1/repos/al/r",
              Reply::Json(200, record("al/r", R"(,"fork":true,"parent":)" + record("o/r"))));
  // The first run left origin pointing to al/r. Its record now names o/r as parent, so the check
  // plans to keep the remote, and the fork request again answers al/r, which agrees with the plan.
  o = run({"repo", "fork", "o/r", "--add-remote"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Git remote origin already points to al/r"));
}

// The forge answers 409, so the fork has to be found among the forks of o/r by its owner al, and
// its record is then read from al/other.
TEST_F(RepoFork, AnExistingFork) {
  forge.Route("POST", "/api/v1/repos/o/r/forks",
              Reply::Json(409, R"({"message":"repository is already forked by user"})"));
  forge.Route("GET", "/api/v1/repos/o/r/forks", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/forks?page=1",
              Reply::Json(200, R"([{"full_name":"al/other","owner":{"login":"al"}}])"));
  forge.Route("GET", "/api/v1/repos/al/other", Reply::Json(200, record("al/other")));
  auto o = run({"repo", "fork", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("al/other already exists"));
  EXPECT_EQ(o.out, forge.URL() + "/al/other\n");
  // The same fork is found, but its name is not the one asked for. The exit code is 1 and not 2,
  // because this is known only after the request.
  o = run({"repo", "fork", "o/r", "--fork-name", "wanted"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("--fork-name wanted was not applied: al already forked o/r as al/other, and Vorna "
                               "allows one fork per owner"));
}

TEST_F(RepoFork, RefusalsBeforeTheForkRequest) {
  // With upstream taken, origin cannot be renamed, which the plain --add-remote case below relies
  // on. The other cases do not depend on this remote.
  clone.AddRemote("upstream", forge.URL() + "/o/r");
  std::filesystem::create_directories(h.dir.Join("plain"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
    // The directory to run in; empty means the fixture's clone.
    std::string dir{};
  } cases[] = {
      // clang-format off
      {{"--clone", "--add-remote"}, "--clone cannot be combined with --add-remote"},
      {{"--", "--depth", "1"}, "Git flags after -- require --clone"},
      {{"--remote-name", "fork"}, "--remote-name requires --add-remote"},
      {{"--fork-name", "a b"}, "repository name must be nonempty, at most 100 bytes"},
      {{"--clone", "--", "-o", "upstream"}, "repo fork --clone requires a Git remote name for the fork other than upstream"},
      {{"--add-remote"}, "Git remote origin points to o/r and cannot be renamed to upstream, which exists; pass --remote-name"},
      {{"o/r", "--add-remote"}, "--add-remote requires a Git clone of o/r", h.dir.Join("plain")},
      {{"o/r", "a"}, "too many arguments"},
      // clang-format on
  };
  for (const auto& c : cases) {
    std::vector<std::string> line{"repo", "fork"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    auto o = run(line, c.dir);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  // The signed-in account is now o, the owner of o/r, so the fork would land on its own source.
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"o"})"));
  auto o = run({"repo", "fork", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err,
              HasSubstr("cannot fork o/r into o: it already owns it; pass --org to fork it into an organization"));
  // Covers the whole test: neither the cases of the table nor the run as o may have sent a fork
  // request.
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/forks"), 0u);
}

TEST_F(RepoFork, TheForksAddressMustNameIt) {
  forge.Route("POST", "/api/v1/repos/o/r/forks",
              Reply::Json(202, R"({"id":1,"name":"r","full_name":"al/r","clone_url":"http://evil.example/al/r.git"})"));
  // The name fork is free and origin points to o/r, so the check before the request passes and the
  // run gets as far as testing the address in the answer. That address is on another host.
  auto o = run({"repo", "fork", "--add-remote", "--remote-name", "fork"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("Vorna clone URL does not match the selected instance and repository"));
  EXPECT_EQ(config("remote.fork.url"), "");
}

}  // namespace
}  // namespace vn::app

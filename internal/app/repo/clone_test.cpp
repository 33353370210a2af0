#include "internal/app/repo/clone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command_testing.h"
#include "cmd/vn/run.h"
#include "internal/app/repo/repo.h"
#include "internal/git/runner.h"
#include "internal/platform/process/process.h"
#include "internal/services/records/repository.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_http.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

TEST(CloneURLForProtocol, PicksByProtocolWithoutFallingBack) {
  auto ssh = cloneURLForProtocol("https://h/o/r.git", "git@h:o/r.git", "ssh");
  ASSERT_TRUE(ssh);
  EXPECT_TRUE(ssh->ssh);
  EXPECT_EQ(cloneURLForProtocol("https://h/o/r.git", "git@h:o/r.git", "SSH")->url, "https://h/o/r.git");
  EXPECT_EQ(cloneURLForProtocol("https://h/o/r.git", "", "ssh").error().Message(), "Vorna did not return a clone URL");
  EXPECT_EQ(apiSSHEndpoint("git@Host.example:o/r.git"), "host.example:22");
  EXPECT_EQ(apiSSHEndpoint("ssh://git@h.example:2222/o/r.git"), "h.example:2222");
  EXPECT_EQ(apiSSHEndpoint("https://h/o/r.git"), "");
  settings::Host configured;
  configured.SSHHost = "mine";
  EXPECT_EQ(apiSSHHost("ssh://git@Other:2222/o/r.git", configured).SSHHost, "mine");
  EXPECT_EQ(apiSSHHost("ssh://git@Other:2222/o/r.git", {}).SSHHost, "Other:2222");
}

TEST(MirrorSourceURL, OnlyAddressesThatMayBecomeRemotes) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://example.com/src.git", "https://example.com/src.git"},
      {"https://user@example.com/src.git", ""},
      {"https://user:pw@example.com/src.git", ""},
      {"ssh://git@example.com/src.git", "ssh://git@example.com/src.git"},
      {"ssh://git:pw@example.com/src.git", ""},
      {"git@example.com:src.git", ""},
      {"file:///srv/src.git", ""},
      {"https://example.com/a b.git", ""},
  };
  for (const auto& [source, want] : cases) {
    services::Repository r;
    r.Mirror = true;
    r.OriginalURL = source;
    EXPECT_EQ(mirrorSourceURL(r), want) << source;
  }
  services::Repository plain;
  plain.OriginalURL = "https://example.com/src.git";
  EXPECT_EQ(mirrorSourceURL(plain), "");
}

TEST(RememberSSHHost, WritesAnUnsetSSHHostOnce) {
  Harness h;
  std::filesystem::create_directories(h.dir.Join("config"));
  const std::string instance = "https://vorna.example.com";
  h.dir.Write("config/hosts.yml", "hosts:\n  " + instance + ":\n    git_protocol: ssh\n");
  auto settingsFile = [&] {
    std::ifstream in(h.dir.Join("config/hosts.yml"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  h.outTTY = h.errTTY = true;
  directRun run(h.deps(), {"repo", "clone"});
  auto env = run.env();
  target t;
  t.Host = instance;
  rememberSSHHost(env, "vorna.example.com:22", t);  // the default: nothing to write
  EXPECT_EQ(settingsFile().find("ssh_host"), std::string::npos);
  rememberSSHHost(env, "ssh.vorna.example.com:2222", t);
  EXPECT_NE(settingsFile().find("ssh_host: ssh.vorna.example.com:2222"), std::string::npos);
  rememberSSHHost(env, "other.example.com", t);
  EXPECT_EQ(settingsFile().find("other.example.com"), std::string::npos);
}

// Repositories served by the forge over HTTP, cloned into `parent`.
struct RepoClone : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  vn::testing::GitRepo work{h.dir.Join("work")};
  std::string parent = h.dir.Join("parent");
  RepoClone() {
    h.signIn("al");
    std::filesystem::create_directories(parent);
    forge.Fallback(vn::testing::GitHTTPBackend(h.dir.Join("served")));
    work.Commit("a", "a", "a");
    serve("o/r");
    serve("al/r");
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, record("o/r")));
  }
  void serve(const std::string& name) {
    vn::testing::GitRepo bare(h.dir.Join("served/" + name + ".git"), true);
    work.Git({"push", "-q", bare.dir(), "main"});
  }
  std::string record(const std::string& name, const std::string& extra = "") {
    return R"({"id":1,"name":"r","full_name":")" + name + R"(","default_branch":"main","clone_url":")" + forge.URL() +
           "/" + name + R"(.git")" + extra + "}";
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"--cwd", parent});
    return h.run(args);
  }
  std::string config(const std::string& dir, const std::string& key) {
    return vn::testing::GitRepo(parent + "/" + dir).Try({"config", "--get", key}).out;
  }
};

TEST_F(RepoClone, ClonesIntoTheRepositoryName) {
  auto o = run({"repo", "clone", "o/r", "--json", "name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"name\":\"r\"}\n");
  EXPECT_EQ(config("r", "remote.origin.url"), forge.URL() + "/o/r.git\n");
  EXPECT_EQ(config("r", "vn.repository"), "");
  EXPECT_EQ(config("r", "remote.upstream.url"), "");
}

TEST_F(RepoClone, AForkGetsItsParentAsUpstream) {
  std::string fork = record("al/r", R"(,"fork":true,"parent":)" + record("o/r"));
  forge.Route("GET", "/api/v1/repos/al/r", Reply::Json(200, fork));
  auto o = run({"repo", "clone", "al/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(config("r", "remote.origin.url"), forge.URL() + "/al/r.git\n");
  EXPECT_EQ(config("r", "remote.upstream.url"), forge.URL() + "/o/r.git\n");
  EXPECT_EQ(config("r", "branch.main.remote"), "upstream\n");
  EXPECT_EQ(config("r", "branch.main.merge"), "refs/heads/main\n");
  EXPECT_EQ(config("r", "branch.main.pushRemote"), "origin\n");
  EXPECT_EQ(config("r", "vn.repository"), "");

  o = run({"repo", "clone", "al/r", "again", "-u", "parent"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(config("again", "remote.parent.url"), forge.URL() + "/o/r.git\n");
  EXPECT_EQ(config("again", "vn.repository"), forge.URL() + "/o/r\n");

  o = run({"repo", "clone", "al/r", "third", "--", "-o", "upstream"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("cloning the fork as Git remote upstream requires another --upstream-remote-name"));
  EXPECT_FALSE(std::filesystem::exists(parent + "/third"));
}

TEST_F(RepoClone, RefusalsRunNoGit) {
  forge.Route(
      "GET", "/api/v1/repos/o/evil",
      Reply::Json(200, R"({"id":2,"name":"evil","full_name":"o/evil","clone_url":"http://evil.example/o/r.git"})"));
  forge.Route(
      "GET", "/api/v1/repos/o/dots",
      Reply::Json(200, R"({"id":3,"name":"..","full_name":"o/dots","clone_url":")" + forge.URL() + R"(/o/dots.git"})"));
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"o/evil"},
       "Vorna clone URL does not match the selected instance and repository; check the server root URL and configured "
       "ssh_host"},
      {{"o/dots"}, "pass the directory to clone into"},
      {{"o/r", "--depth", "-1"}, "--depth must be nonnegative; zero fetches full history"},
      {{"o/r", "--no-upstream", "-u", "x"}, "--no-upstream cannot be combined with --upstream-remote-name"},
      {{"o/r", "-u", ""}, "--upstream-remote-name requires a name; use --no-upstream"},
      {{"o/r", "-u", "origin"}, "--upstream-remote-name cannot be the fork's remote name origin"},
      {{"o/r", "-R", "o/r"}, "a repository argument cannot be combined with --repo"},
      {{"o/r", "d", "x"}, "too many arguments"},
      {{}, "missing repository"},
  };
  for (const auto& [args, want] : cases) {
    std::vector<std::string> line{"repo", "clone"};
    line.insert(line.end(), args.begin(), args.end());
    auto o = run(line);
    EXPECT_NE(o.code, 0) << want;
    EXPECT_THAT(o.err, HasSubstr(want));
  }
  EXPECT_TRUE(std::filesystem::is_empty(parent));
}

// A directory in the way is named before git runs; an empty one is filled.
TEST_F(RepoClone, ADirectoryInTheWayIsNamedBeforeGitRuns) {
  h.dir.Write("parent/r/keep", "mine");
  h.dir.Write("parent/file", "mine");
  std::filesystem::create_directories(parent + "/empty");
  for (const auto& [args, dir] :
       {std::pair<std::vector<std::string>, std::string>{{"o/r"}, "r"}, {{"o/r", "file"}, "file"}}) {
    std::vector<std::string> line{"repo", "clone"};
    line.insert(line.end(), args.begin(), args.end());
    auto o = run(line);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "Error: cannot clone into " + dir + ": it exists and is not an empty directory\n");
  }
  EXPECT_EQ(readFile(parent + "/r/keep"), "mine");
  EXPECT_EQ(readFile(parent + "/file"), "mine");
  auto o = run({"repo", "clone", "o/r", "empty"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(config("empty", "remote.origin.url"), forge.URL() + "/o/r.git\n");
}

// A repository whose files are a git directory, named so that a clone would
// land where git takes it for the parent's own: git status there would run
// its fsmonitor command.
TEST_F(RepoClone, ServerNamesNeverBecomeGitsDirectory) {
  const std::string pwned = h.dir.Join("pwned");
  vn::testing::GitRepo payload(h.dir.Join("payload"));
  payload.Commit("HEAD", "ref: refs/heads/main\n", "head");
  payload.Commit("config", "[core]\n\trepositoryformatversion = 0\n\tfsmonitor = touch " + pwned + "; false\n", "c");
  payload.Commit("objects/info/keep", "", "objects");
  payload.Commit("refs/heads/keep", "", "refs");
  const char* names[] = {".git", ".GIT", ".git.", ".git ", ".git.git", "r\\u001b]0;title\\u0007", "-r", "a\\nb"};
  int i = 0;
  for (const char* name : names) {
    const std::string full = "o/h" + std::to_string(i++);
    vn::testing::GitRepo bare(h.dir.Join("served/" + full + ".git"), true);
    payload.Git({"push", "-q", bare.dir(), "main"});
    forge.Route("GET", "/api/v1/repos/" + full,
                Reply::Json(200, std::string(R"({"id":9,"name":")") + name + R"(","full_name":")" + full +
                                     R"(","clone_url":")" + forge.URL() + "/" + full + R"(.git"})"));
    auto o = run({"repo", "clone", full});
    EXPECT_EQ(o.code, 2) << name << ": " << o.err;
    EXPECT_THAT(o.err, HasSubstr("pass the directory to clone into")) << name;
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(parent));
  vn::testing::RunOptions status;
  status.args = {"status"};
  status.cwd = parent;
  (void)vn::testing::RunCommand("git", status);
  EXPECT_FALSE(std::filesystem::exists(pwned));
}

// Accounts on two instances and none chosen: --find-instance looks the
// repository up on each.
struct FindInstance : ::testing::Test {
  vn::testing::FakeForge a, b;
  Harness h;
  vn::testing::GitRepo work{h.dir.Join("work")};
  std::string parent = h.dir.Join("parent");
  FindInstance() {
    std::filesystem::create_directories(parent);
    std::string hosts = "hosts:\n";
    for (auto* forge : {&a, &b}) {
      // clang-format off
      hosts += "  " + forge->URL() + ":\n    user: al\n    users:\n      al: {auth_method: token, credential_store: file}\n";
      // clang-format on
      forge->Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"al"})"));
    }
    h.dir.Write("config/hosts.yml", hosts);
    for (auto* forge : {&a, &b}) {
      auth::Store store;
      store.Dir = h.dir.Join("config");
      EXPECT_FALSE(store.Save(forge->URL(), "al", "file", {"tok", "", std::nullopt, {}}));
    }
    work.Commit("a", "a", "a");
    vn::testing::GitRepo bare(h.dir.Join("served/o/r.git"), true);
    work.Git({"push", "-q", bare.dir(), "main"});
    a.Fallback(vn::testing::GitHTTPBackend(h.dir.Join("served")));
  }
  std::string record(const vn::testing::FakeForge& forge) {
    return R"({"id":1,"name":"r","full_name":"o/r","clone_url":")" + forge.URL() + R"(/o/r.git"})";
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"--cwd", parent, "--no-input"});
    auto d = h.deps();
    d.Credentials = std::make_shared<auth::Store>();
    d.Credentials->Dir = h.dir.Join("config");
    auto out = std::static_pointer_cast<terminal::Buffer>(d.Streams.Out);
    auto err = std::static_pointer_cast<terminal::Buffer>(d.Streams.ErrOut);
    Outcome o;
    o.code = vn::run(Context::Background(), args, Execute, d);
    o.out = out->String();
    o.err = err->String();
    return o;
  }
};

TEST_F(FindInstance, ClonesFromTheOneInstanceThatHasIt) {
  a.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, record(a)));
  auto o = run({"repo", "clone", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("; --find-instance looks the repository up on each of them"));

  o = run({"repo", "clone", "o/r", "--find-instance"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(vn::testing::GitRepo(parent + "/r").Try({"config", "--get", "remote.origin.url"}).out,
            a.URL() + "/o/r.git\n");
  EXPECT_EQ(b.Count("GET", "/api/v1/repos/o/r"), 1u);

  b.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, record(b)));
  o = run({"repo", "clone", "o/r", "again", "--find-instance"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("repository o/r exists on several instances; select one with --host ("));
  EXPECT_FALSE(std::filesystem::exists(parent + "/again"));
}

}  // namespace
}  // namespace vn::app

// Git over SSH through a real sshd: clones, forks, checkouts and pushes that
// vn starts, with the forge's API on the fake forge and its repositories
// behind sshd.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "cmd/vn/paths_support_test.h"
#include "internal/testing/git_repo.h"
#include "internal/testing/loopback.h"
#include "internal/testing/sshd.h"
#include "internal/testing/terminal_child.h"

namespace vn::paths {
namespace {

using ::testing::HasSubstr;
using testing::GitRepo;
using testing::Reply;

// Runs vn's git commands over SSH against a local sshd while a fake forge answers the API. The
// fixture ties the two together: bare repositories lie under `served`, and the records the forge
// returns carry SSH addresses that point at that sshd. The seed repository fills the bare ones,
// and its first commit is the value that clones are compared with. Each test adds the routes and
// repositories it needs, runs vn, then reads the result from git's config and refs, from the
// forge's recorded requests or from vn's output.
struct SSHPaths : ::testing::Test, Session {
  std::string served = dir.Join("served");
  std::unique_ptr<testing::SSHServer> sshd;
  std::unique_ptr<GitRepo> seed;
  std::string mainCommit;

  // The order matters: `record` needs the running sshd for its addresses, and `serve` pushes the
  // seed's main, so a commit must exist first.
  void SetUp() override {
    sshd = std::make_unique<testing::SSHServer>(served);
    if (!sshd->started()) {
      // CI installs openssh-server: there the paths must run.
      if (std::getenv("CI")) FAIL() << sshd->why();
      // Skipping returns from here with `seed` still null, and the test body does not run.
      GTEST_SKIP() << "no SSH server: " << sshd->why();
    }
    // Git reads this variable for each SSH connection, so setting it in vn's environment is enough
    // to reach the git that vn starts.
    env["GIT_SSH_COMMAND"] = sshd->GitSSHCommand();
    seed = std::make_unique<GitRepo>(dir.Join("seed"));
    mainCommit = seed->Commit("README", "hello\n", "first");
    serve("o/r");
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, record("o/r")));
    login();
    ASSERT_EQ(vn({"config", "set", "git_protocol", "ssh", "--host", forge.URL()}).exit_code, 0);
  }
  void TearDown() override {
    // A skip is no failure and prints nothing here.
    if (HasFailure() && sshd) std::cerr << "sshd log:\n" << sshd->Log() << "\nrequests:\n" << requests();
  }

  // A bare repository behind sshd with the seed's main.
  GitRepo serve(const std::string& name) {
    GitRepo bare(served + "/" + name + ".git", true);
    // Git's receiving side offers push options only with this set; without it a push that carries
    // options, as the AGit one does, is refused by the client.
    bare.Git({"config", "receive.advertisePushOptions", "true"});
    // Pushed by path and not through sshd, so preparing a repository does not depend on the SSH
    // setup under test.
    seed->Git({"push", "-q", bare.dir(), "main"});
    return bare;
  }
  // The forge's JSON for a repository: "al/x" gives the name "x" and the full_name "al/x". `extra`
  // goes in after the permissions object, so it must be empty or begin with a comma.
  std::string record(const std::string& name, const std::string& extra = "", bool push = true) {
    return fmt::format(R"({{"id":1,"name":"{0}","full_name":"{1}","default_branch":"main","html_url":"{2}/{1}",)"
                       R"("clone_url":"{2}/{1}.git","ssh_url":"{3}","has_pull_requests":true,)"
                       R"("permissions":{{"push":{4}}}{5}}})",
                       name.substr(name.find('/') + 1), name, forge.URL(), sshd->URL(name + ".git"), push, extra);
  }
  // The value keeps the newline git prints after it, which is why callers compare with "\n" added.
  // A key that is not set gives an empty string.
  std::string config(const std::string& repo, const std::string& key) {
    return GitRepo(repo).Try({"config", "--get", key}).out;
  }
  std::string clone(const std::string& into) {
    const std::string parent = dir.Join(into);
    std::filesystem::create_directories(parent);
    auto r = vn({"repo", "clone", "o/r"}, parent);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a method
    // that returns one. After a failed clone the caller still gets the path.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return parent + "/r";
  }
};

TEST_F(SSHPaths, CloneLearnsTheSSHHost) {
  const std::string parent = dir.Join("parent");
  std::filesystem::create_directories(parent);
  auto r = vn({"repo", "clone", "o/r"}, parent);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(config(parent + "/r", "remote.origin.url"), sshd->URL("o/r.git") + "\n");
  EXPECT_EQ(GitRepo(parent + "/r").RevParse("HEAD"), mainCommit);
  // The SSH host is not the instance's own: kept for later commands in the clone.
  auto sshHost = vn({"config", "get", "ssh_host", "--host", forge.URL()});
  EXPECT_EQ(sshHost.out, "127.0.0.1:" + std::to_string(sshd->Port()) + "\n") << sshHost.err;
  // No repository is named here, so vn has to work out o/r from the clone it runs in, whose origin
  // is an SSH address.
  auto view = vn({"repo", "view", "--json", "full_name"}, parent + "/r");
  ASSERT_EQ(view.exit_code, 0) << view.err;
  EXPECT_EQ(view.out, R"({"full_name":"o/r"})"
                      "\n");
}

TEST_F(SSHPaths, AnSSHAddressOfAnUnknownSSHHostIsRetriedOnTheInstance) {
  const std::string parent = dir.Join("parent");
  std::filesystem::create_directories(parent);
  auto r = vn({"repo", "clone", sshd->URL("o/r.git"), "mine"}, parent);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(config(parent + "/mine", "remote.origin.url"), sshd->URL("o/r.git") + "\n");
  // The count covers the whole test, set-up included, so the clone may ask for the record just
  // once.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r"), 1u);

  // An address whose SSH endpoint is not the one the instance names is
  // refused before git runs.
  const std::string other = "ssh://" + sshd->User() + "@127.0.0.1:" + std::to_string(testing::ClosedPort()) +
                            "/o/r.git";
  // Only the port has to differ for the endpoint to be another one. Exit code 2 sets this refusal
  // apart from a failed git operation, which ends with 1.
  r = vn({"repo", "clone", other, "elsewhere"}, parent);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_THAT(r.err, HasSubstr("ssh_host"));
  EXPECT_FALSE(std::filesystem::exists(parent + "/elsewhere"));
}

TEST_F(SSHPaths, ForkCloneCheckoutOfAForkAndPublishingToTheFork) {
  // The forge only answers with JSON and creates nothing on disk, so the fork's repository must be
  // there before vn clones it.
  serve("al/r");
  forge.Route("POST", "/api/v1/repos/o/r/forks",
              Reply::Json(202, record("al/r", R"(,"fork":true,"parent":)" + record("o/r"))));
  forge.Route("GET", "/api/v1/repos/al/r",
              Reply::Json(200, record("al/r", R"(,"fork":true,"parent":)" + record("o/r"))));
  const std::string parent = dir.Join("forks");
  std::filesystem::create_directories(parent);
  auto r = vn({"repo", "fork", "o/r", "--clone"}, parent);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string fork = parent + "/r";
  EXPECT_EQ(config(fork, "remote.origin.url"), sshd->URL("al/r.git") + "\n");
  EXPECT_EQ(config(fork, "remote.upstream.url"), sshd->URL("o/r.git") + "\n");
  // This ref resolves only if upstream was fetched, not merely added as a remote.
  EXPECT_EQ(GitRepo(fork).RevParse("upstream/main"), mainCommit);

  // A pull request whose head lives in bob's fork, fetched over SSH.
  GitRepo bob = serve("bob/r");
  seed->Git({"switch", "-q", "-c", "feature/login"});
  const std::string head = seed->Commit("login", "1", "login");
  // The branch goes to bob's repository alone. o/r never holds the commit, so the checkout can get
  // it only from the fork.
  seed->Git({"push", "-q", bob.dir(), "feature/login"});
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
              Reply::Json(200, fmt::format(R"({{"number":13,"title":"Fix login","state":"open",)"
                                           R"("base":{{"ref":"main","repo":{0}}},)"
                                           R"("head":{{"ref":"feature/login","label":"bob:feature/login",)"
                                           R"("sha":"{1}","repo":{2}}}}})",
                                           record("o/r"), head, record("bob/r"))));
  const std::string work = clone("work");
  r = vn({"pr", "checkout", "13"}, work);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(GitRepo(work).RevParse("HEAD"), head);
  // The remote's name is pulls/bob/r: git takes everything between the first and the last dot of
  // the key as the name.
  EXPECT_EQ(config(work, "remote.pulls/bob/r.url"), sshd->URL("bob/r.git") + "\n");

  // A new branch in the fork's clone goes to the fork over SSH.
  GitRepo forkClone(fork);
  forkClone.Git({"switch", "-q", "-c", "topic"});
  const std::string topic = forkClone.Commit("topic", "t", "Add a topic");
  // o/r is now answered with push false, so the topic branch has to go to the fork.
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, record("o/r", "", false)));
  forge.Route("GET", "/api/v1/repos/o/r/branches/main", Reply::Json(200, R"({"name":"main"})"));
  forge.Route("POST", "/api/v1/repos/o/r/pulls",
              Reply::Json(201, R"({"number":14,"title":"Add a topic","state":"open","html_url":"H",)"
                               R"("base":{"ref":"main"}})"));
  r = vn({"pr", "create", "--fill", "--yes"}, fork);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(GitRepo(served + "/al/r.git", true).RevParse("refs/heads/topic"), topic);
  // Stops here when no request came, as `at(0)` below would throw.
  ASSERT_EQ(forge.Count("POST", "/api/v1/repos/o/r/pulls"), 1u);
  EXPECT_THAT(forge.Requests("POST", "/api/v1/repos/o/r/pulls").at(0).body, HasSubstr(R"("head":"al:topic")"));
}

TEST_F(SSHPaths, PushesOfANewRepositoryAndOfAnAGitPullRequest) {
  // Made directly and not with `serve`, which would push the seed's main: this repository must be
  // empty for vn's first push.
  GitRepo created(served + "/al/x.git", true);
  forge.Route("POST", "/api/v1/user/repos", Reply::Json(201, record("al/x", R"(,"empty":true)")));
  GitRepo local(dir.Join("local"));
  const std::string first = local.Commit("a", "a", "first");
  auto r = vn({"repo", "create", "x", "--private", "--source", local.dir(), "--push"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(config(local.dir(), "remote.origin.url"), sshd->URL("al/x.git") + "\n");
  EXPECT_EQ(created.RevParse("main"), first);

  // AGit: the branch goes to refs/for/BASE/TOPIC with the title and body as
  // push options, and the forge makes the pull request of it.
  const std::string work = clone("work");
  // From here the name hides the fixture's `clone` method, so the method has to be called before
  // this line.
  GitRepo clone(work);
  clone.Git({"switch", "-q", "-c", "feat"});
  const std::string feat = clone.Commit("b", "2", "Add login");
  const std::string log = dir.Join("received");
  // Git feeds the hook one "old new ref" line for each ref, which `cat` copies to the log. The
  // loop then adds the push options: for i=0, eval runs `echo option $GIT_PUSH_OPTION_0`, which
  // gives "option title=Add login". Without the executable mode git would ignore the hook.
  dir.Write("served/o/r.git/hooks/pre-receive",
            fmt::format("#!/bin/sh\n{{ cat; i=0; while [ $i -lt \"${{GIT_PUSH_OPTION_COUNT:-0}}\" ]; do "
                        "eval \"echo option \\$GIT_PUSH_OPTION_$i\"; i=$((i+1)); done; }} >> '{}'\n",
                        log),
            0755);
  // Plain git behind sshd makes no pull request of the push, so the forge's list already holds one
  // whose head is the pushed commit. Its html_url, "A", is all that vn should print.
  forge.Route("GET", "/api/v1/repos/o/r/pulls",
              Reply::Json(200, fmt::format(R"([{{"number":15,"title":"Add login","state":"open","html_url":"A",)"
                                           R"("user":{{"login":"al"}},"base":{{"ref":"main"}},)"
                                           R"("head":{{"ref":"refs/pull/15/head","label":"","sha":"{}"}}}}])",
                                           feat)));
  r = vn({"pr", "create", "--agit", "--title", "Add login", "--body", "Lets people in"}, work);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "A\n");
  const std::string received = dir.Read("received").value_or("");
  EXPECT_THAT(received, HasSubstr(feat + " refs/for/main/feat"));
  EXPECT_THAT(received, HasSubstr("option title=Add login\n"));
}

TEST_F(SSHPaths, ARefusedKeyEndsWithVnsMessage) {
  // Replaces the command from the set-up, so ssh now comes with a key that sshd turns down.
  env["GIT_SSH_COMMAND"] = sshd->GitSSHCommand(false);
  const std::string parent = dir.Join("parent");
  std::filesystem::create_directories(parent);
  auto r = vn({"repo", "clone", "o/r"}, parent);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Permission denied (publickey)"));
  EXPECT_THAT(r.err, HasSubstr("Error: Git operation failed; check repository, remote, and credentials"));
  // A failed clone must leave no directory behind, or a second try would find it in the way.
  EXPECT_FALSE(std::filesystem::exists(parent + "/r"));
}

// Run from a script on a terminal, vn asks nothing, and neither can ssh:
// a key with a passphrase fails at once with ssh's reason and vn's message,
// and nothing shows on the terminal.
TEST_F(SSHPaths, AKeyWithAPassphraseFailsAtOnceWithoutAsking) {
  env["GIT_SSH_COMMAND"] = sshd->LockedKeySSHCommand();
  const std::string parent = dir.Join("parent");
  std::filesystem::create_directories(parent);
  const std::string err = dir.Join("err");
  // "sh" becomes $0 and the error file $1; after the shift, "$@" is vn's own command line. Only
  // standard output stays on the terminal, but ssh asks for passphrases on /dev/tty, so
  // redirecting its input alone would not keep it quiet. With exec the exit code is vn's own.
  testing::TerminalChild run(
      "/bin/sh",
      {"-c", "err=$1; shift; exec \"$@\" </dev/null 2>\"$err\"", "sh", err, binary(), "repo", "clone", "o/r"}, env,
      parent);
  ASSERT_TRUE(run.started());
  // A question that waited for an answer would show up as a timeout here.
  auto r = run.Wait(std::chrono::seconds(120));
  EXPECT_FALSE(r.timed_out) << run.Screen();
  EXPECT_EQ(r.exit_code, 1) << run.Screen();
  EXPECT_EQ(run.Screen(), "");
  const std::string said = dir.Read("err").value_or("");
  EXPECT_THAT(said, HasSubstr("Permission denied (publickey)"));
  EXPECT_THAT(said, HasSubstr("Error: Git operation failed; check repository, remote, and credentials"));
  EXPECT_FALSE(std::filesystem::exists(parent + "/r"));
}

}  // namespace
}  // namespace vn::paths

/*
 * Runs pr checkout in a real clone against a fake forge, and checks the JSON output, the warnings
 * and the state of the clone afterwards. Heads are committed in seed and pushed to the served
 * repository, and the pull request's JSON is routed separately, so a test can make the two
 * disagree. That is how odd branch names, a head id that is no id and a head on another server are
 * tried. Later tests cover a fork that needs a remote of its own.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/pr/clone_fixture_test.h"

namespace vn::app {
namespace {

using vn::testing::GitRepo;
using vn::testing::Reply;

// The forge serves o/r with main and pull request 13 (head feature/login,
// also refs/pull/13/head); the clone has origin at it.
struct PullCheckout : PullCloneTest {
  // Only main is published here; a test has to call pushHead before pull request 13 exists.
  void SetUp() override {
    PullCloneTest::SetUp();
    seed.Commit("a", "1", "first");
    publish({"main"});
  }
  // Pushes the head (a new commit, or with `rewrite` one on main instead)
  // and serves pull request 13 at it, its head in `headRepo` at `cloneURL`.
  std::string pushHead(bool rewrite = false, const std::string& headRepo = "o/r", std::string cloneURL = "") {
    // -C resets the branch if it is there. From main the new head shares only the first commit
    // with the old one, which is what a force push looks like; from HEAD it just adds a commit.
    seed.Git({"switch", "-q", "-C", "feature/login", rewrite ? "main" : "HEAD"});
    // The id of the current commit is part of the content, so repeated calls change the file and
    // never make an empty commit.
    const std::string sha = seed.Commit("b", rewrite ? "other" : "2" + seed.RevParse("HEAD"), "login");
    // Both refs move together, as on a forge; --force is needed for the rewritten head.
    seed.Git({"push", "-q", "--force", served.dir(), "feature/login", "feature/login:refs/pull/13/head"});
    if (cloneURL.empty()) cloneURL = forge.URL() + "/" + headRepo + ".git";
    forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
                Reply::Json(200, fmt::format(R"({{"number":13,"title":"Fix login","state":"open",
      "base":{{"ref":"main","repo":{{"full_name":"o/r","clone_url":"{0}/o/r.git","permissions":{{"push":true}}}}}},
      "head":{{"ref":"feature/login","label":"feature/login","sha":"{1}","repo":{{"full_name":"{2}",
      "clone_url":"{3}","permissions":{{"push":true}}}}}}}})",
                                             forge.URL(), sha, headRepo, cloneURL)));
    return sha;
  }
  Outcome checkout(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"checkout", "13"});
    return pr(extra);
  }
  // Git ends the value with a newline, so the expected strings do too.
  std::string config(const std::string& key) { return clone->Git({"config", "--get", key}); }
};

TEST_F(PullCheckout, TracksTheHeadBranchAndRecordsThePull) {
  const std::string head = pushHead();
  // An untracked file does not count as a change to the working tree, so the checkout must still
  // go through.
  h.dir.Write("clone/untracked", "x");
  auto got = checkout({"--json", "branch,commit,detached,remote,tracking"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, fmt::format(R"({{"branch":"feature/login","commit":"{}","detached":false,"remote":"origin",)"
                                 R"("tracking":"origin/feature/login"}})"
                                 "\n",
                                 head));
  // These keys let later commands find the pull request from the branch; the recorded head is what
  // reveals a rewrite below.
  EXPECT_EQ(config("branch.feature/login.vorna-cli-pr"), "13\n");
  EXPECT_EQ(config("branch.feature/login.vorna-cli-base-remote"), "origin\n");
  EXPECT_EQ(config("branch.feature/login.vorna-cli-pr-head"), head + "\n");
  EXPECT_EQ(config("branch.feature/login.merge"), "refs/heads/feature/login\n");

  // A force push since: refused, the branch stays.
  clone->Git({"switch", "-q", "main"});
  // The new head does not contain the recorded one, so moving the branch would lose history.
  pushHead(true);
  auto forced = checkout();
  EXPECT_EQ(forced.code, 1);
  EXPECT_NE(forced.err.find("pull request #13 was rewritten, such as by a force push, since branch feature/login "
                            "was checked out; "),
            std::string::npos)
      << forced.err;
  EXPECT_EQ(clone->RevParse("feature/login"), head);
}

TEST_F(PullCheckout, Refusals) {
  pushHead();
  auto both = checkout({"--detach", "--update"});
  EXPECT_EQ(both.code, 2);
  EXPECT_NE(both.err.find("--detach cannot be combined with --branch or --update"), std::string::npos) << both.err;
  // The directory is the parent of the clone, and -R names the repository, so the missing clone is
  // the only thing left to refuse.
  auto outside = h.run({"pr", "checkout", "13", "-R", "o/r", "--cwd", h.dir.path()});
  EXPECT_EQ(outside.code, 2);
  EXPECT_NE(outside.err.find("pr checkout requires a Git clone"), std::string::npos) << outside.err;
  // a is a tracked file, unlike the one in the test above. This refusal exits with 1, not 2, since
  // the command line was correct.
  h.dir.Write("clone/a", "changed");
  auto dirty = checkout();
  EXPECT_EQ(dirty.code, 1);
  EXPECT_NE(dirty.err.find("working tree has changes; commit or stash them before PR checkout"), std::string::npos)
      << dirty.err;
}

// A head branch name from the server that git could read as an option or
// as something other than a branch, or that git refuses, never reaches git:
// the pull request is checked out untracked under pr/13, and nothing the
// name asks for runs.
TEST_F(PullCheckout, HostileHeadBranchNamesNeverReachGit) {
  const std::string head = pushHead();
  const std::string marker = h.dir.Join("ran");
  const std::string names[] = {
      // JSON string contents
      "--upload-pack=touch " + marker,
      "-c core.fsmonitor=touch " + marker,
      "--exec=touch " + marker,
      "x\\u001b]8;;https://evil\\u0007y",
      "a..b",
      "a b",
      "HEAD",
      "FETCH_HEAD",
      "refs/heads/main",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
                Reply::Json(200, fmt::format(R"({{"number":13,"title":"Fix login","state":"open",
      "base":{{"ref":"main","repo":{{"full_name":"o/r","clone_url":"{0}/o/r.git","permissions":{{"push":true}}}}}},
      "head":{{"ref":"{2}","label":"{2}","sha":"{1}","repo":{{"full_name":"o/r",
      "clone_url":"{0}/o/r.git","permissions":{{"push":true}}}}}}}})",
                                             forge.URL(), head, name)));
    auto got = checkout({"--json", "branch,commit,tracking"});
    ASSERT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.out, fmt::format(R"({{"branch":"pr/13","commit":"{}","tracking":null}})"
                                   "\n",
                                   head));
    EXPECT_NE(got.err.find("Not tracking the head branch"), std::string::npos) << got.err;
    // The warning quotes the name, so the raw escape character must not get to the terminal.
    EXPECT_EQ(got.err.find('\x1b'), std::string::npos) << got.err;
    EXPECT_FALSE(std::filesystem::exists(marker));
    // Without a merge key the branch has no upstream, in line with the null tracking above.
    EXPECT_EQ(clone->Git({"config", "--get-regexp", "^branch\\."}).find("pr/13.merge"), std::string::npos);
    EXPECT_EQ(clone->Git({"for-each-ref", "--format=%(refname)", "refs/heads/"}),
              "refs/heads/main\nrefs/heads/pr/13\n");
    // Git will not delete the branch that is checked out, so main comes first. Were pr/13 kept,
    // the next name would find it instead of creating it.
    clone->Git({"switch", "-q", "main"});
    clone->Git({"branch", "-q", "-D", "pr/13"});
  }
}

// The head commit is compared with what was fetched and recorded in the
// branch: one that is not an object id is refused before git sees it.
TEST_F(PullCheckout, RefusesAHeadCommitThatIsNotAnObjectID) {
  pushHead();
  // The sha is the name of a branch that was really pushed, so Git could resolve it; the refusal
  // has to come from the check on its form.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
              Reply::Json(200, fmt::format(R"({{"number":13,"title":"Fix login","state":"open",
      "base":{{"ref":"main","repo":{{"full_name":"o/r","clone_url":"{0}/o/r.git","permissions":{{"push":true}}}}}},
      "head":{{"ref":"feature/login","label":"feature/login","sha":"feature/login","repo":{{"full_name":"o/r",
      "clone_url":"{0}/o/r.git","permissions":{{"push":true}}}}}}}})",
                                           forge.URL())));
  auto got = checkout();
  EXPECT_EQ(got.code, 1);
  EXPECT_NE(got.err.find("pull request #13 cannot be checked out: head.sha is not a full commit ID: \"feature/login\""),
            std::string::npos)
      << got.err;
  EXPECT_EQ(clone->Git({"for-each-ref", "--format=%(refname)", "refs/heads/"}), "refs/heads/main\n");
}

// The head claims to be bob/r but its URL is on a second server. The commit is still served as
// refs/pull/13/head by the base repository, so the checkout succeeds through origin, untracked,
// and the other server must get no request.
TEST_F(PullCheckout, AForeignHeadURLGetsNoRemote) {
  vn::testing::FakeForge elsewhere;
  const std::string head = pushHead(false, "bob/r", elsewhere.URL() + "/bob/r.git");
  auto got = checkout({"--json", "branch,remote,tracking"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, R"({"branch":"feature/login","remote":"origin","tracking":null})"
                     "\n");
  EXPECT_TRUE(elsewhere.Requests().empty());
  EXPECT_EQ(clone->Git({"remote"}), "origin\n");
  EXPECT_NE(got.err.find("Not adding a Git remote for " + elsewhere.URL() + "/bob/r.git"), std::string::npos)
      << got.err;
  EXPECT_EQ(clone->RevParse("feature/login"), head);
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

// A head in a fork on the same instance gets the remote pulls/bob/r. The first run fails on the
// changed file after the remote was added, so finding only origin afterwards shows it was removed;
// the second run starts from that state and keeps the remote.
TEST_F(PullCheckout, AForkHeadGetsARemoteOfItsOwnThatAFailureTakesBack) {
  vn::testing::GitRepo fork(root + "/bob/r.git", true);
  const std::string head = pushHead(false, "bob/r");
  // pushHead fills only the base repository, and tracking needs the branch in the fork as well.
  seed.Git({"push", "-q", fork.dir(), "feature/login"});
  h.dir.Write("clone/a", "changed");
  auto dirty = checkout();
  EXPECT_EQ(dirty.code, 1) << dirty.err;
  EXPECT_EQ(clone->Git({"remote"}), "origin\n");

  clone->Git({"checkout", "-q", "--", "a"});
  // login differs from feature/login on purpose: it shows that tracking follows the head branch,
  // and it brings up the hint with the full push command.
  auto got = checkout({"--branch", "login", "--json", "branch,remote,tracking"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, R"({"branch":"login","remote":"pulls/bob/r","tracking":"pulls/bob/r/feature/login"})"
                     "\n");
  EXPECT_NE(got.err.find("Branch login is not named like the head branch; push to it with: git push pulls/bob/r "
                         "HEAD:feature/login"),
            std::string::npos)
      << got.err;
  EXPECT_EQ(clone->RevParse("login"), head);
}

}  // namespace
}  // namespace vn::app

/*
 * Runs pr clean, pr close --delete-branch and pr merge --delete-branch against a fake forge and
 * real Git repositories. The fixture builds a two-commit history, publishes it and leaves a clone
 * on the branch fix; a test then sets the reply for pull request 13 and runs a command in that
 * clone. Results are read from the exit code, the output and the refs left in the clone and in the
 * served repository. Replies for pull request 13 have to be set before the command runs, since
 * SetUp registers none.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "internal/app/pr/clone_fixture_test.h"

namespace vn::app {
namespace {

using vn::testing::GitRepo;
using vn::testing::Reply;

// A forge serving o/r over smart HTTP with main and the head branch fix, and
// a clone of it on fix.
struct PullClean : PullCloneTest {
  // Tip of fix as published. The replies use it as the head commit, so a clone whose fix still
  // points here has nothing beyond the pull request.
  std::string head;

  // The base SetUp comes first because it prepares the forge and the environment. Both commits
  // must exist before publish, which pushes main and fix and only then creates the clone used
  // below.
  void SetUp() override {
    PullCloneTest::SetUp();
    seed.Commit("a", "1", "first");
    seed.Git({"switch", "-q", "-c", "fix"});
    head = seed.Commit("b", "2", "fix it");
    publish({"main", "fix"});
    // Leaves fix checked out, so deleting it requires a switch to main first.
    clone->Git({"switch", "-q", "-c", "fix", "--track", "origin/fix"});
    forge.Route("GET", "/api/v1/repos/o/r",
                Reply::Json(200, R"({"full_name":"o/r","default_branch":"main","permissions":{"push":true}})"));
    // An empty list means that no other pull request uses the head branch, so that reason for
    // keeping it does not arise.
    forge.Route("GET", "/api/v1/repos/o/r/pulls", Reply::Json(200, "[]"));
    // The pull request's ref agrees with the head commit, so the head does not count as moved.
    // Refusals overrides this route to get the other answer.
    forge.Route("GET", "/api/v1/repos/o/r/git/refs/pull/13/head",
                Reply::Json(200, fmt::format(R"([{{"ref":"refs/pull/13/head","object":{{"sha":"{}"}}}}])", head)));
  }
  // Describes a merged pull request 13. headRepo decides whether the head is in o/r or in a fork,
  // and push whether the user may push there; the head commit is the same in both cases.
  void pull(const std::string& headRepo, bool push) {
    forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
                Reply::Json(200, fmt::format(R"({{"number":13,"title":"Fix login","state":"closed","merged":true,
      "base":{{"ref":"main","repo":{{"full_name":"o/r","clone_url":"{0}/o/r.git"}}}},
      "head":{{"ref":"fix","label":"fix","sha":"{1}","repo":{{"full_name":"{2}","clone_url":"{0}/{2}.git",
      "permissions":{{"push":{3}}}}}}}}})",
                                             forge.URL(), head, headRepo, push ? "true" : "false")));
  }
  // Puts the fixed arguments before the extra ones, and pr() then adds its own: {"--yes"} runs as
  // "pr clean 13 -R o/r --yes --cwd CLONE".
  Outcome clean(std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"clean", "13", "-R", "o/r"});
    return pr(extra);
  }
};

TEST_F(PullClean, DeletesBothBranchesAndFastForwardsTheDefault) {
  pull("o/r", true);
  // main moved on the forge since the clone fetched.
  GitRepo other(h.dir.Join("other"));
  // A second repository adds a commit to the served main, so the clone's main is one commit behind
  // and has to be fast-forwarded.
  other.Git({"fetch", "-q", served.dir(), "main"});
  other.Git({"switch", "-q", "-c", "main2", "FETCH_HEAD"});
  other.Commit("c", "3", "later");
  other.Git({"push", "-q", served.dir(), "HEAD:refs/heads/main"});
  const std::string newMain = other.RevParse("HEAD");

  auto got = clean({"--yes", "--json", "local_branch,remote_deleted"});
  ASSERT_EQ(got.code, 0) << got.err;
  // The whole output is compared, so it must hold just the two requested fields, in this form.
  EXPECT_EQ(got.out, "{\"local_branch\":\"fix\",\"remote_deleted\":true}\n");
  EXPECT_EQ(clone->Git({"symbolic-ref", "--short", "HEAD"}), "main\n");
  EXPECT_EQ(clone->RevParse("main"), newMain);
  // rev-parse --verify exits with a nonzero code when the ref does not exist, which is how the
  // tests tell that a branch is gone.
  EXPECT_FALSE(clone->Try({"rev-parse", "--verify", "refs/heads/fix"}).exit_code == 0);
  EXPECT_FALSE(served.Try({"rev-parse", "--verify", "refs/heads/fix"}).exit_code == 0);
}

TEST_F(PullClean, KeepsAHeadBranchItCannotPushTo) {
  // Placed under the served root, so the remote URL added next leads to a real repository.
  GitRepo fork(root + "/bob/r.git", true);
  clone->AddRemote("pulls/bob/r", forge.URL() + "/bob/r.git");
  pull("bob/r", false);
  auto got = clean({"--yes", "--json", "local_branch,remote,remote_skipped,removed_remote"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_NE(got.out.find(R"("remote":null)"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find(R"("remote_skipped":true)"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find(R"("removed_remote":null)"), std::string::npos) << got.out;
  EXPECT_NE(got.err.find("Kept remote branch fix: you cannot push to bob/r"), std::string::npos) << got.err;
  // The clone's fix tracks origin, yet the branch of that name in o/r must survive: the pull
  // request's head belongs to bob/r.
  EXPECT_EQ(served.Try({"rev-parse", "--verify", "refs/heads/fix"}).exit_code, 0);
}

TEST_F(PullClean, Refusals) {
  pull("o/r", true);
  // Without --yes and without a terminal the confirmation cannot be given, which ends with exit
  // code 2.
  auto asked = clean({});
  EXPECT_EQ(asked.code, 2) << asked.err;
  // The forge's pull request ref moved past the head.
  forge.Route(
      "GET", "/api/v1/repos/o/r/git/refs/pull/13/head",
      Reply::Json(200, R"([{"ref":"refs/pull/13/head","object":{"sha":"1111111111111111111111111111111111111111"}}])"));
  // Passing --yes shows that the refusal comes from the moved head and not from a missing
  // confirmation; the exit code is 1 instead of 2.
  auto moved = clean({"--yes"});
  EXPECT_EQ(moved.code, 1);
  EXPECT_NE(moved.err.find("branch fix has commits that are not in pull request o/r#13 (Fix login); delete it "
                           "yourself if they are not needed"),
            std::string::npos)
      << moved.err;
  EXPECT_EQ(clone->Try({"rev-parse", "--verify", "refs/heads/fix"}).exit_code, 0);

  // Calls the harness directly because pr() would append the clone as --cwd, and this case needs a
  // directory outside a clone.
  auto outside = h.run({"pr", "clean", "13", "-R", "o/r", "--cwd", h.dir.path()});
  EXPECT_EQ(outside.code, 2);
  EXPECT_NE(outside.err.find("pr clean requires a Git clone"), std::string::npos) << outside.err;
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

using vn::testing::Reply;

// Closes the same pull request twice: first with local work on fix, which must be kept, then with
// fix back at the head, where it is deleted.
TEST_F(PullClean, CloseWithDeleteBranchCleansTheCheckedOutBranch) {
  const std::string open = fmt::format(R"({{"number":13,"title":"Fix login","state":"open",
      "base":{{"ref":"main","repo":{{"full_name":"o/r"}}}},
      "head":{{"ref":"fix","label":"fix","sha":"{}","repo":{{"full_name":"o/r","permissions":{{"push":true}}}}}}}})",
                                       head);
  std::string closed = open;
  // Replaces six characters, the four letters of open and their two quotes, so that the two
  // replies differ only in the state.
  closed.replace(closed.find("\"open\""), 6, "\"closed\"");
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, open));
  forge.Route("PATCH", "/api/v1/repos/o/r/pulls/13", Reply::Json(201, closed));
  forge.Route("DELETE", "/api/v1/repos/o/r/branches/fix", Reply::Json(204, ""));

  // One commit ahead of the head: the forge's branch goes, the local one stays.
  clone->Commit("c", "3", "local work");
  auto ahead = pr({"close", "13", "-R", "o/r", "--delete-branch"});
  ASSERT_EQ(ahead.code, 0) << ahead.err;
  EXPECT_NE(ahead.err.find("Kept local branch fix: it has commits that are not in the pull request"), std::string::npos)
      << ahead.err;
  // The remote branch is deleted through the API exactly once, even though the local branch was
  // kept.
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/branches/fix"), 1u);
  EXPECT_EQ(clone->Git({"symbolic-ref", "--short", "HEAD"}), "fix\n");

  // At the head: switched to main and deleted.
  clone->Git({"reset", "-q", "--hard", head});
  // From here on the forge reports the pull request as closed, so the second run starts from one
  // that is already closed.
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", Reply::Json(200, closed));
  h.outTTY = true;
  auto at = pr({"close", "13", "-R", "o/r", "--delete-branch"});
  ASSERT_EQ(at.code, 0) << at.err;
  EXPECT_NE(at.err.find("Switched to main and deleted local branch fix"), std::string::npos) << at.err;
  EXPECT_EQ(clone->Git({"symbolic-ref", "--short", "HEAD"}), "main\n");
  EXPECT_NE(clone->Try({"rev-parse", "--verify", "refs/heads/fix"}).exit_code, 0);
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

using vn::testing::Reply;

// vn pr merge --delete-branch run on main, with the pull request's branch
// not checked out: the branch goes too when it holds nothing beyond the
// head, and is otherwise kept with the reason; a branch that merely sits at
// the head stays.
TEST_F(PullClean, MergeWithDeleteBranchCleansABranchThatIsNotCheckedOut) {
  // Replaces the repository reply from SetUp with one that also allows merge commits, which the
  // merge command needs here.
  forge.Route("GET", "/api/v1/repos/o/r",
              Reply::Json(200, R"({"full_name":"o/r","default_branch":"main","allow_merge_commits":true,
                "default_merge_style":"merge","permissions":{"push":true}})"));
  // Links the handlers: the merge request sets it, and reads of the pull request answer "closed"
  // from then on. Each round of the loop resets it.
  auto mergedYet = std::make_shared<std::atomic<bool>>(false);
  forge.Route("POST", "/api/v1/repos/o/r/pulls/13/merge", [mergedYet](const vn::testing::RecordedRequest&) {
    *mergedYet = true;
    return Reply::Text(200, "");
  });
  clone->Git({"switch", "-q", "main"});
  // A second branch at the same commit, with a name that does not belong to the pull request. It
  // must survive each round, so the commit alone may not select a branch.
  clone->Git({"branch", "-q", "copy", head});
  h.outTTY = true;  // success lines too
  // If the head value "--output=..." reached git as an option, a file could appear at this path.
  // The loop checks that none does.
  const std::string written = h.dir.Join("P");
  // sha is the head commit the forge reports, ahead adds a local commit to fix, and line is the
  // expected message. A line that starts with "!" also means that fix must still exist.
  const struct {
    std::string sha;
    bool ahead;
    std::string line;
  } cases[] = {
      {head, true, "! Kept local branch fix: it has commits that are not in the pull request"},
      {"--output=" + written, false,
       "! Kept local branch fix: head.sha is not a full commit ID: \"--output=" + written + "\""},
      {head, false, "Deleted local branch fix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Recreates fix at origin/fix, which drops the extra commit of an earlier round. Forcing this
    // works because main is the branch checked out.
    clone->Git({"branch", "-q", "-f", "--track", "fix", "origin/fix"});
    if (c.ahead) {
      clone->Git({"switch", "-q", "fix"});
      clone->Commit("c", "3", "local work");
      clone->Git({"switch", "-q", "main"});
    }
    // Recorded before the merge, so a kept branch can be shown not to have moved.
    const std::string fix = clone->RevParse("fix");
    *mergedYet = false;
    auto pullJSON = [&](bool merged) {
      return fmt::format(R"({{"number":13,"title":"Fix login","state":"{0}","merged":{1},"mergeable":true,
      "base":{{"ref":"main","repo":{{"full_name":"o/r","clone_url":"{2}/o/r.git"}}}},
      "head":{{"ref":"fix","label":"fix","sha":"{3}","repo":{{"full_name":"o/r","clone_url":"{2}/o/r.git",
      "permissions":{{"push":true}}}}}}}})",
                         merged ? "closed" : "open", merged ? "true" : "false", forge.URL(), c.sha);
    };
    // Both bodies are formatted now and copied into the handler, which therefore holds no
    // reference to the loop's variables.
    forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
                [mergedYet, open = pullJSON(false), closed = pullJSON(true)](const vn::testing::RecordedRequest&) {
                  return Reply::Json(200, *mergedYet ? closed : open);
                });
    auto got = pr({"merge", "13", "-R", "o/r", "--merge", "--delete-branch", "--yes"});
    ASSERT_EQ(got.code, 0) << got.err;
    EXPECT_NE(got.err.find(c.line), std::string::npos) << got.err;
    EXPECT_EQ(clone->Git({"symbolic-ref", "--short", "HEAD"}), "main\n");
    const bool kept = clone->Try({"rev-parse", "--verify", "refs/heads/fix"}).exit_code == 0;
    EXPECT_EQ(kept, c.line.starts_with("!"));
    if (kept) {
      EXPECT_EQ(clone->RevParse("fix"), fix);
    }
    EXPECT_EQ(clone->RevParse("copy"), head);
    EXPECT_FALSE(std::filesystem::exists(written));
  }
}

}  // namespace
}  // namespace vn::app

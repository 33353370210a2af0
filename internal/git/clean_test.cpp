/*
 * Exercises branch selection and cleaning in a real clone of a bare origin. The first tests set up
 * branches and configuration and check which one FindCleanBranch picks or how it refuses. The
 * later ones run CleanPull and look at both repositories afterwards, including the cases where a
 * lease fails or the default branch is hard to reach. The last test covers the worktree parser on
 * fixed text.
 */
#include "internal/git/clean.h"

#include <gtest/gtest.h>

#include "internal/git/repo_fixture_test.h"

namespace vn::git {
namespace {

class CleanTest : public testing::GitFixture {
 protected:
  System git;
  Context bg = Context::Background();
  std::string origin, work, head;

  // A bare origin with main and the head branch "feature" one commit ahead,
  // and a clone of it.
  void SetUp() override {
    GitFixture::SetUp();
    auto seed = repo("seed");
    sh(seed, {"switch", "-q", "-c", "feature"});
    sh(seed, {"commit", "-q", "--allow-empty", "-m", "change"});
    head = sh(seed, {"rev-parse", "HEAD"});
    // A bare clone takes its HEAD from the seed, so going back to main here makes the work clone
    // start on main.
    sh(seed, {"switch", "-q", "main"});
    origin = path("origin.git");
    sh(path(""), {"clone", "-q", "--bare", seed, origin});
    work = path("work");
    sh(path(""), {"clone", "-q", origin, work});
  }

  // Without a remote branch DeleteRemote stays false, and CleanPull only cleans locally. The lease
  // is the commit at which the remote branch is expected.
  CleanOptions opts(const std::string& local, const std::string& remoteBranch = "", const std::string& lease = "") {
    CleanOptions o;
    o.Directory = work;
    o.DefaultBranch = "main";
    o.LocalBranch = local;
    if (!remoteBranch.empty()) {
      o.Remote = "origin";
      o.RemoteBranch = remoteBranch;
      o.RemoteSHA = lease;
      o.DeleteRemote = true;
    }
    return o;
  }

  // Looks for pull request 13 at the fixture's head commit; a test varies the head branch name,
  // the head remotes, the commit rule and the extra names.
  Result<CleanBranch> find(const std::string& headBranch, std::vector<std::string> remotes, bool ignore = false,
                           std::vector<std::string> candidates = {"pr/13"}) {
    return FindCleanBranch(bg, git, work, head, headBranch, "main", candidates, remotes, ignore, 13);
  }
  // Besides returning the text, this checks that the failure is a CleanSelectionError and not a
  // plain git error.
  std::string refused(const Result<CleanBranch>& r) {
    if (r) return "chose " + r->branch;
    EXPECT_NE(errors::As<CleanSelectionError>(r.error()), nullptr) << r.error().Message();
    return r.error().Message();
  }
};

TEST_F(CleanTest, FindPrefersRecordedThenTrackingBranches) {
  sh(work, {"branch", "--no-track", "feature-copy", head});  // at the head, unrelated name
  // The parent of the head is an ancestor of it, so this branch passes the commit filter, but only
  // because it is also named and recorded.
  sh(work, {"branch", "--no-track", "pr/13", head + "~1"});  // older, recorded
  sh(work, {"config", "branch.pr/13.vorna-cli-pr", "13"});
  // feature-copy is at the head and equals origin/feature, so it survives as matched. The record
  // on pr/13 is weighed first and decides.
  auto r = find("feature", {"origin"});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->branch, "pr/13");
  EXPECT_EQ(r->remote, "origin");  // the only head remote

  // Two recorded branches at the head: neither tracks, so no choice.
  sh(work, {"branch", "-f", "pr/13", head});
  sh(work, {"branch", "--no-track", "mine", head});
  sh(work, {"config", "branch.mine.vorna-cli-pr", "13"});
  // feature-copy drops out for lack of a record. The two recorded branches sit at the same commit
  // as origin/feature, so the matching step cannot separate them either.
  EXPECT_EQ(refused(find("feature", {"origin", "fork"})),
            "multiple local branches match this pull request (mine, pr/13); check out or rename until one remains");
  // One of them tracks the head branch on a head remote (not fetched yet).
  sh(work, {"remote", "add", "fork", origin});
  sh(work, {"config", "branch.mine.remote", "fork"});
  sh(work, {"config", "branch.mine.merge", "refs/heads/feature"});
  // Only "fork" is passed, and it has no remote-tracking refs yet. The configured upstream alone
  // marks "mine" as matched, and pr/13 has none.
  auto tracked = find("feature", {"fork"});
  ASSERT_TRUE(tracked) << tracked.error().Message();
  EXPECT_EQ(tracked->branch, "mine");
  EXPECT_EQ(tracked->remote, "fork");
}

TEST_F(CleanTest, FindRefusals) {
  // A branch ahead of the head is found only by name.
  sh(work, {"switch", "-q", "feature"});
  // feature is now one commit past the head, so it is neither at the head nor an ancestor of it.
  sh(work, {"commit", "-q", "--allow-empty", "-m", "local"});
  EXPECT_EQ(refused(find("feature", {"origin"})),
            "no local branch is at commit " + head.substr(0, 10) +
                ": the pull request was never checked out here, or the local branch diverged; retry with --ignore-sha "
                "to select it by name");
  EXPECT_EQ(refused(find("feature", {"origin"}, true)), "chose feature");
  // No branch is called "gone" or "pr/13", and none is recorded, so ignoring the commit leaves
  // nothing to choose.
  EXPECT_EQ(refused(find("gone", {"origin"}, true)),
            "local branch \"gone\" was not found for the selected pull request");
  EXPECT_EQ(refused(find("", {}, true)),
            "no local branch was recorded for this AGit pull request; it has no head branch to select by name");
  // At the head commit but neither named nor tracking.
  sh(work, {"branch", "--no-track", "other", head});
  // "other" passes the commit filter but has no name, record or match. Being given the only head
  // remote does not count as a match.
  EXPECT_EQ(refused(find("renamed", {"fork"}, false, {})),
            "local branch \"renamed\" was not found, and the branches at its head commit (other) neither have its "
            "name nor track it; rename the one to clean to renamed");
}

TEST_F(CleanTest, CleanSwitchesAwayAndDeletesUnderALease) {
  sh(work, {"switch", "-q", "feature"});
  // Makes switchAway take its first path, which creates main from the only remote-tracking ref of
  // that name.
  sh(work, {"branch", "-D", "main"});  // main only as origin/main
  { std::ofstream(path("work/untracked")) << "x"; }
  // The lease names the commit the origin branch is really at, so the remote deletion goes
  // through.
  auto out = CleanPull(bg, git, opts("feature", "feature", head));
  ASSERT_FALSE(out.err) << out.err.Message();
  EXPECT_EQ(out.result.LocalBranch, "feature");
  EXPECT_TRUE(out.result.RemoteDeleted);
  EXPECT_EQ(out.result.Remote, "origin");
  EXPECT_EQ(sh(work, {"symbolic-ref", "--short", "HEAD"}), "main");
  // This upstream comes from the --track that switchAway passes when it creates the branch.
  EXPECT_EQ(sh(work, {"config", "branch.main.remote"}), "origin");
  EXPECT_EQ(sh(origin, {"branch", "--list", "feature"}), "");
  EXPECT_EQ(sh(work, {"branch", "--list", "feature"}), "");
}

// A failed lease must leave the remote branch in place and still report the local deletion.
TEST_F(CleanTest, LeaseKeepsAMovedRemoteBranch) {
  sh(work, {"branch", "--track", "pr/13", "origin/feature"});
  // The remote branch moved since the pull request was read.
  auto other = path("other");
  sh(path(""), {"clone", "-q", "-b", "feature", origin, other});
  sh(other, {"commit", "-q", "--allow-empty", "-m", "pushed later"});
  sh(other, {"push", "-q", "origin", "feature"});
  // The lease holds the old head while origin has the later commit, so git rejects the deletion.
  auto out = CleanPull(bg, git, opts("pr/13", "feature", head));
  ASSERT_TRUE(out.err);
  EXPECT_TRUE(out.err.Message().starts_with("deleted local branch pr/13, but deleting remote branch feature failed: "))
      << out.err.Message();
  // The local branch goes before the push is tried, so the result names it although an error is
  // set.
  EXPECT_EQ(out.result.LocalBranch, "pr/13");
  EXPECT_FALSE(out.result.RemoteDeleted);
  EXPECT_NE(sh(origin, {"branch", "--list", "feature"}), "");
}

TEST_F(CleanTest, CleanRefusalsAndSwitchChoices) {
  sh(work, {"switch", "-q", "feature"});
  { std::ofstream(path("work/tracked")) << "x"; }
  sh(work, {"add", "tracked"});
  auto dirty = CleanPull(bg, git, opts("feature"));
  // The file is staged; an untracked one, as in the test above, would not have stopped the clean.
  EXPECT_EQ(dirty.err.Message(), "working tree has changes; commit or stash them before cleaning");
  sh(work, {"commit", "-q", "-m", "tracked"});
  EXPECT_EQ(CleanPull(bg, git, opts("main")).err.Message(), "refusing to delete the repository default branch");
  auto noRemote = opts("feature");
  noRemote.DeleteRemote = true;
  // The options are checked before any git command runs, so the missing remote is reported first.
  EXPECT_EQ(CleanPull(bg, git, noRemote).err.Message(), "remote deletion requires a remote and branch name");

  // main exists only on two remotes: no choice.
  sh(work, {"branch", "-D", "main"});
  sh(work, {"remote", "add", "upstream", origin});
  sh(work, {"fetch", "-q", "upstream"});
  const Bound run = Bind(bg, git, work, false);
  // Both origin/main and upstream/main fit the pattern, and two candidates are as little help as
  // none.
  EXPECT_EQ(switchAway(run, "main").Message(),
            "branch main is unavailable locally; create or fetch it before cleaning");
  // main checked out in another worktree: a detached HEAD at it.
  sh(work, {"branch", "main", "origin/main"});
  sh(work, {"worktree", "add", "-q", path("wt"), "main"});
  // The clone is on feature here and wt holds main, so an ordinary switch to main would be refused
  // by git.
  ASSERT_FALSE(switchAway(run, "main"));
  EXPECT_EQ(sh(work, {"rev-parse", "HEAD"}), sh(work, {"rev-parse", "main"}));
  // With -q, symbolic-ref fails silently when HEAD is not on a branch, which shows that it was
  // detached.
  EXPECT_EQ(run({"symbolic-ref", "-q", "HEAD"}).has_value(), false);
}

TEST_F(CleanTest, CheckoutRemoteGoesOnceUnused) {
  // The "pulls/" prefix is what makes removeCheckoutRemote consider this remote at all.
  sh(work, {"remote", "add", "pulls/alice/r", origin});
  sh(work, {"fetch", "-q", "pulls/alice/r"});
  sh(work, {"branch", "--track", "alice/feature", "pulls/alice/r/feature"});
  sh(work, {"branch", "--track", "second", "pulls/alice/r/feature"});
  auto first = CleanPull(bg, git, opts("alice/feature"));
  ASSERT_FALSE(first.err) << first.err.Message();
  EXPECT_EQ(first.result.RemovedRemote, std::nullopt);  // "second" still tracks it
  EXPECT_TRUE(first.result.RemoteSkipped);
  // With the last branch that used the remote gone, the search for users finds no other and the
  // remote is removed.
  auto second = CleanPull(bg, git, opts("second"));
  ASSERT_FALSE(second.err) << second.err.Message();
  EXPECT_EQ(second.result.RemovedRemote, "pulls/alice/r");
  EXPECT_EQ(sh(work, {"remote"}), "origin");
}

// Entries are separated by blank lines, and a detached worktree has no branch line. The last
// lookup expects an empty path for a branch that no worktree holds, which callers read as free.
TEST(WorktreeWithBranch, FindsThePathOfTheBranch) {
  const std::string porcelain =
      "worktree /a\nHEAD 1111\nbranch refs/heads/main\n\nworktree /b\nHEAD 2222\nbranch refs/heads/x\n\n"
      "worktree /c\nHEAD 3333\ndetached\n";
  EXPECT_EQ(worktreeWithBranch(porcelain, "refs/heads/x"), "/b");
  EXPECT_EQ(worktreeWithBranch(porcelain, "refs/heads/main"), "/a");
  EXPECT_EQ(worktreeWithBranch(porcelain, "refs/heads/y"), "");
}

}  // namespace
}  // namespace vn::git

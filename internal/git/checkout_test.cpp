/*
 * Runs CheckoutPull against real repositories: a seed that plays the contributor, a bare origin,
 * and a clone in which the checkouts happen. Each test pushes heads from the seed, arranges the
 * clone's branches, and compares either the result and configuration or the exact refusal text.
 * Steps within a test build on each other, since the recorded head and the branch tips carry over
 * from one checkout to the next.
 */
#include "internal/git/checkout.h"

#include <gtest/gtest.h>

#include "internal/git/repo_fixture_test.h"

namespace vn::git {
namespace {

class CheckoutTest : public testing::GitFixture {
 protected:
  System git;
  Context bg = Context::Background();
  std::string origin, work, seed;

  // A bare origin with main and pull request 13 (branch feature, also
  // refs/pull/13/head), and a clone of it on main.
  void SetUp() override {
    GitFixture::SetUp();
    seed = repo("seed");
    origin = path("origin.git");
    sh(path(""), {"clone", "-q", "--bare", seed, origin});
    work = path("work");
    sh(path(""), {"clone", "-q", origin, work});
  }
  // Pushes the head of pull request 13 (one more commit, or a rewrite).
  std::string pushHead(bool rewrite = false) {
    // With "HEAD" the new commit lands on top of the previous head; with "main" the branch starts
    // over, so earlier pushed commits drop out of its history.
    sh(seed, {"switch", "-q", "-C", "feature", rewrite ? "main" : "HEAD"});
    sh(seed, {"commit", "-q", "--allow-empty", "-m", rewrite ? "rewritten" : "more"});
    // Both refs get the same commit, so tracked and untracked checkouts fetch the same head. A
    // rewrite is not a fast-forward and needs --force.
    sh(seed, {"push", "-q", "--force", origin, "feature", "feature:refs/pull/13/head"});
    return sh(seed, {"rev-parse", "HEAD"});
  }
  // With tracked false both head fields stay empty, and CheckoutPull fetches refs/pull/13/head
  // instead of the branch.
  CheckoutOptions opts(const std::string& sha, const std::string& branch = "feature", bool tracked = true) {
    CheckoutOptions o;
    o.Directory = work;
    o.BaseRemote = "origin";
    o.Number = 13;
    o.Branch = branch;
    o.HeadSHA = sha;
    if (tracked) {
      o.HeadRemote = "origin";
      o.HeadBranch = "feature";
    }
    return o;
  }
  // A success also becomes text, so an unexpected checkout shows up as a plain mismatch with the
  // commit in it.
  std::string refusal(const CheckoutOptions& o) {
    auto r = CheckoutPull(bg, git, o);
    return r ? "checked out " + r->Commit : r.error().Message();
  }
};

TEST_F(CheckoutTest, NewBranchTracksTheHeadAndRecordsThePull) {
  const std::string head = pushHead();
  { std::ofstream(path("work/untracked")) << "x"; }
  // The untracked file just written does not count as a change to the working tree, so the
  // checkout goes ahead.
  auto r = CheckoutPull(bg, git, opts(head));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Branch, "feature");
  EXPECT_EQ(r->Commit, head);
  EXPECT_EQ(r->Remote, "origin");
  EXPECT_EQ(r->Tracking, "origin/feature");
  EXPECT_EQ(r->Unpushed, 0);
  EXPECT_EQ(sh(work, {"config", "branch.feature.vorna-cli-pr"}), "13");
  EXPECT_EQ(sh(work, {"config", "branch.feature.vorna-cli-base-remote"}), "origin");
  EXPECT_EQ(sh(work, {"config", "branch.feature.vorna-cli-pr-head"}), head);
  EXPECT_EQ(sh(work, {"config", "branch.feature.merge"}), "refs/heads/feature");
  // The clone was made before feature was pushed, so this ref exists only because CheckoutPull
  // wrote it.
  EXPECT_EQ(sh(work, {"rev-parse", "refs/remotes/origin/feature"}), head);

  // Again at the same head: reused as it is.
  sh(work, {"switch", "-q", "main"});
  // The branch tip already equals the head, so neither the ancestor checks nor a fast-forward run.
  auto again = CheckoutPull(bg, git, opts(head));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->Unpushed, 0);

  // A detached checkout writes no configuration.
  sh(work, {"switch", "-q", "main"});
  auto o = opts(head, "", false);
  o.Detach = true;
  auto detached = CheckoutPull(bg, git, o);
  ASSERT_TRUE(detached) << detached.error().Message();
  EXPECT_TRUE(detached->Detached);
  EXPECT_EQ(detached->Tracking, std::nullopt);
  EXPECT_EQ(detached->Remote, "origin");
}

// The branch goes through each relation to the head in turn: ahead, behind, diverged, then
// rewritten.
TEST_F(CheckoutTest, ExistingBranchesAheadBehindRewrittenDiverged) {
  const std::string first = pushHead();
  ASSERT_TRUE(CheckoutPull(bg, git, opts(first)));
  // Three local commits on top: switched to unchanged, with or without --update.
  for (int i = 0; i < 3; ++i) sh(work, {"commit", "-q", "--allow-empty", "-m", "local"});
  sh(work, {"switch", "-q", "main"});
  auto o = opts(first);
  // Update has no effect on a branch that is ahead; it matters only for one that is behind.
  o.Update = true;
  auto ahead = CheckoutPull(bg, git, o);
  ASSERT_TRUE(ahead) << ahead.error().Message();
  EXPECT_EQ(ahead->Unpushed, 3);

  // Behind a new head: refused without --update, fast-forwarded with it.
  sh(work, {"switch", "-q", "main"});
  // This drops the three local commits. Git will not force-move a branch that is checked out,
  // hence the switch to main before it.
  sh(work, {"branch", "-f", "feature", first});
  const std::string second = pushHead();
  EXPECT_EQ(refusal(opts(second)),
            "branch feature is behind pull request #13; pass --update to fast-forward it, or "
            "choose another checkout branch with --branch");
  auto update = opts(second);
  update.Update = true;
  EXPECT_EQ(refusal(update), "checked out " + second);
  // The successful update also records the second head, which the two refusals below depend on.
  EXPECT_EQ(sh(work, {"rev-parse", "feature"}), second);

  // A local commit beside a head that still holds the recorded one: diverged.
  sh(work, {"commit", "-q", "--allow-empty", "-m", "mine"});
  sh(work, {"switch", "-q", "main"});
  // The new head is a child of the second one, and so is the local commit "mine". Neither contains
  // the other, but the recorded second head is still in the pull request, so the extra commit must
  // be local.
  update.HeadSHA = pushHead();
  const std::string diverged = refusal(update);
  EXPECT_TRUE(diverged.starts_with("local branch feature has commits that are not in pull request #13")) << diverged;
  // A force push dropped the recorded head: rewritten.
  const std::string rewritten = pushHead(true);
  // The refusal before this wrote nothing, so the recorded head is still the second one. The
  // rewritten head starts from main and no longer contains it.
  update.HeadSHA = rewritten;
  const std::string forced = refusal(update);
  EXPECT_EQ(forced,
            "pull request #13 was rewritten, such as by a force push, since branch feature was checked out; "
            "to reset the branch to it, discarding the commits it no longer has and any local ones, run: git "
            "checkout -B feature " +
                rewritten);
}

TEST_F(CheckoutTest, Refusals) {
  const std::string head = pushHead();
  { std::ofstream(path("work/f")) << "x"; }
  // Staging is what makes the file count as a change.
  sh(work, {"add", "f"});
  EXPECT_EQ(refusal(opts(head)), "working tree has changes; commit or stash them before PR checkout");
  sh(work, {"commit", "-q", "-m", "f"});
  sh(work, {"branch", "taken"});
  // The empty head SHA leads to the plain "already exists" refusal, ahead of the worktree check.
  EXPECT_EQ(refusal(opts("", "taken")), "branch \"taken\" already exists; choose another checkout branch");
  EXPECT_EQ(refusal(opts(head, "bad..name")), "invalid branch name \"bad..name\": the name holds \"..\"");
  sh(work, {"worktree", "add", "-q", path("wt"), "taken"});
  EXPECT_EQ(refusal(opts(head, "taken")),
            "branch \"taken\" is checked out in the worktree " + path("wt") +
                "; pass --detach to check out the pull request without a branch, or choose another branch with "
                "--branch");
  // No branch "new" exists, so nothing refuses before the fetch. The forty letters then differ
  // from the commit that was fetched.
  EXPECT_EQ(refusal(opts(std::string(40, 'a'), "new")), "PR head changed while fetching; retry checkout");
  auto both = opts(head, "x");
  both.Detach = true;
  EXPECT_EQ(refusal(both), "detached checkout cannot select a branch or update an existing branch");
}

}  // namespace
}  // namespace vn::git

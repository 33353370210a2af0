/*
 * Runs SyncBranch with real git against three repositories: a bare origin, the clone being synced,
 * and a second clone whose pushes move origin ahead. Each test builds up state step by step in the
 * synced clone, so the order of its steps matters.
 */
#include "internal/git/sync.h"

#include <gtest/gtest.h>

#include "internal/git/repo_fixture_test.h"

namespace vn::git {
namespace {

class SyncTest : public testing::GitFixture {
 protected:
  System git;
  Context bg = Context::Background();
  std::string origin, work, other;

  // A bare origin whose main a second clone moves on.
  void SetUp() override {
    GitFixture::SetUp();
    auto seed = repo("seed");
    // Made before the cloning, so both clones know release only as origin/release, with no local
    // branch.
    sh(seed, {"branch", "release"});
    origin = path("origin.git");
    sh(path(""), {"clone", "-q", "--bare", seed, origin});
    work = path("work");
    sh(path(""), {"clone", "-q", origin, work});
    other = path("other");
    sh(path(""), {"clone", "-q", origin, other});
  }
  // Adds an empty commit to the branch through the second clone and returns its hash; the synced
  // clone learns of it only by fetching.
  std::string push(const std::string& branch = "main") {
    sh(other, {"switch", "-q", branch});
    sh(other, {"commit", "-q", "--allow-empty", "-m", "upstream"});
    sh(other, {"push", "-q", "origin", branch});
    return sh(other, {"rev-parse", "HEAD"});
  }
  Result<SyncResult> sync(const std::string& branch) {
    return SyncBranch(bg, git,
                      {.Directory = work, .Remote = "origin", .Branch = branch, .CredentialArgs = {}, .Prompt = false});
  }
  std::string message(const Result<SyncResult>& r) { return r ? "synced" : r.error().Message(); }
};

TEST_F(SyncTest, FastForwardsCurrentAndOtherBranches) {
  const std::string before = sh(work, {"rev-parse", "main"});
  const std::string fresh = push();
  { std::ofstream(path("work/untracked")) << "x"; }
  // The untracked file written just above does not count as a change that blocks the sync.
  auto r = sync("main");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Previous, before);
  EXPECT_EQ(r->Commit, fresh);
  EXPECT_EQ(sh(work, {"rev-parse", "HEAD"}), fresh);

  // Up to date: nothing changes.
  auto again = sync("main");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Previous, again->Commit);

  // Not checked out, and only on the remote: created with tracking.
  const std::string release = push("release");
  auto created = sync("release");
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(created->Previous, "");
  EXPECT_EQ(sh(work, {"rev-parse", "refs/heads/release"}), release);
  EXPECT_EQ(sh(work, {"config", "branch.release.merge"}), "refs/heads/release");
  // Creating release left main checked out.
  EXPECT_EQ(sh(work, {"symbolic-ref", "--short", "HEAD"}), "main");
}

TEST_F(SyncTest, Refusals) {
  push();
  // Each side now has a commit the other lacks, so neither is an ancestor of the other.
  sh(work, {"commit", "-q", "--allow-empty", "-m", "local"});
  EXPECT_EQ(message(sync("main")), "main and origin/main have diverged; merge or rebase before syncing");
  { std::ofstream(path("work/f")) << "x"; }
  // The staged file is reported instead of the divergence, because the tree is checked before the
  // fetch.
  sh(work, {"add", "f"});
  EXPECT_EQ(message(sync("main")), "working tree has changes; commit or stash them before syncing main");
  // The tree is still dirty, but that matters only for the checked-out branch, so this gets as far
  // as asking the remote.
  EXPECT_EQ(message(sync("nowhere")), "branch \"nowhere\" not found on remote origin");
  sh(work, {"branch", "release", "origin/release"});
  // A second worktree holding release is enough for a refusal, before anything is fetched.
  sh(work, {"worktree", "add", "-q", path("wt"), "release"});
  EXPECT_EQ(message(sync("release")), "release is checked out in the worktree " + path("wt") + "; sync it from there");
}

}  // namespace
}  // namespace vn::git

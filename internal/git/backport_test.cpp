/*
 * Builds pull request histories in real Git repositories and checks which commits a backport
 * picks, where it puts them and what state it leaves behind. The history is committed in seed,
 * pushed to the bare origin with the pull request head, and cloned into work, where the code under
 * test runs. Commits therefore have to exist before publish, or be pushed and fetched again later.
 * The assertions read branches, config and commit messages back with plain git rather than relying
 * on the returned values alone.
 */
#include "internal/git/backport.h"

#include <gtest/gtest.h>

#include "internal/git/repo_fixture_test.h"

namespace vn::git {
namespace {

// After SetUp, work is only a path: the directory comes into being when publish clones into it, so
// publish has to run before Backport or a write to work.
class BackportTest : public testing::GitFixture {
 protected:
  System git;
  Context bg = Context::Background();
  std::string seed, origin, work, base;

  // main and release/v1 start at the same commit; the pull requests are
  // built in seed and pushed to origin.
  void SetUp() override {
    GitFixture::SetUp();
    seed = repo("seed");
    write(seed, "shared", "one\ntwo\nthree\n");
    sh(seed, {"add", "shared"});
    sh(seed, {"commit", "-q", "-m", "base"});
    // Both branches point here, so a release/v1 that has not moved can be recognised by this hash.
    base = sh(seed, {"rev-parse", "HEAD"});
    sh(seed, {"branch", "release/v1"});
    origin = path("origin.git");
    // The bare repository's HEAD names main, so the clone starts on main; the switch-back checks
    // depend on that.
    sh(path(""), {"init", "-q", "--bare", "-b", "main", origin});
    work = path("work");
  }
  // Replaces the whole file. The temporary stream is closed at the end of the statement, so a
  // following git add sees the full text.
  void write(const std::string& dir, const std::string& file, const std::string& text) {
    std::ofstream(dir + "/" + file) << text;
  }
  // Commits on whatever branch seed has checked out, so tests switch first. Returns the full hash.
  std::string commit(const std::string& file, const std::string& text, const std::string& subject) {
    write(seed, file, text);
    sh(seed, {"add", file});
    sh(seed, {"commit", "-q", "-m", subject});
    return sh(seed, {"rev-parse", "HEAD"});
  }
  // Publishes the seed's branches and the pull request head, then clones.
  void publish(const std::string& head) {
    // refs/pull/42/head lies outside refs/heads, so a plain clone does not fetch it, and
    // release/v1 arrives in work only as origin/release/v1.
    sh(seed, {"push", "-q", "--force", origin, "main", "release/v1", head + ":refs/pull/42/head"});
    sh(path(""), {"clone", "-q", origin, work});
  }
  // The number matches the 42 in the ref that publish pushes.
  BackportOptions opts(const std::string& merge, const std::string& mergeBase) {
    BackportOptions o;
    o.Directory = work;
    o.Remote = "origin";
    o.Number = 42;
    o.BaseBranch = "main";
    o.MergeCommit = merge;
    o.MergeBase = mergeBase;
    o.Target = "release/v1";
    o.Branch = "backport-42-release-v1";
    return o;
  }
  // Keeps the order given, so comparing the result checks sequence too. Subjects survive a
  // cherry-pick, hashes do not.
  std::vector<std::string> subjects(const std::vector<std::string>& commits, const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& c : commits) out.push_back(sh(dir, {"log", "-1", "--format=%s", c}));
    return out;
  }
};

TEST_F(BackportTest, SquashMergeBackportsTheSquashCommitAndSwitchesBack) {
  sh(seed, {"switch", "-q", "-c", "fix"});
  commit("a", "1", "one");
  const std::string head = commit("b", "2", "two");
  sh(seed, {"switch", "-q", "main"});
  // A squash merge only stages the combined changes; the next commit turns them into one commit
  // with a single parent.
  sh(seed, {"merge", "-q", "--squash", "fix"});
  sh(seed, {"commit", "-q", "-m", "Fix login (#42)"});
  const std::string squash = sh(seed, {"rev-parse", "HEAD"});
  publish(head);
  auto r = Backport(bg, git, opts(squash, base));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Picked, std::vector<std::string>{squash});
  ASSERT_EQ(r->Commits.size(), 1u);
  EXPECT_NE(sh(work, {"log", "-1", "--format=%B", r->Commits[0]}).find("(cherry picked from commit " + squash + ")"),
            std::string::npos);
  EXPECT_EQ(sh(work, {"symbolic-ref", "--short", "HEAD"}), "main");
  EXPECT_EQ(sh(work, {"config", "branch.backport-42-release-v1.vorna-cli-backport"}), "42");
  // The parent of the new tip is the untouched release/v1, so exactly one commit was added.
  EXPECT_EQ(sh(work, {"rev-parse", "backport-42-release-v1~1"}), base);

  // Again: the branch exists and still carries its backport.
  auto again = Backport(bg, git, opts(squash, base));
  ASSERT_FALSE(again);
  EXPECT_NE(errors::As<BackportSkipped>(again.error()), nullptr);
  EXPECT_EQ(again.error().Message(),
            "branch \"backport-42-release-v1\" already exists; choose another with --branch, "
            "or finish its backport with vn pr backport --continue");
}

TEST_F(BackportTest, MergeAndRebaseMergesPickWhatTheyBrought) {
  sh(seed, {"switch", "-q", "-c", "fix"});
  commit("a", "1", "A");
  sh(seed, {"switch", "-q", "main"});
  commit("m", "1", "on main");
  sh(seed, {"switch", "-q", "fix"});
  // Brings "on main" and a merge commit into the pull request's history; neither may appear in the
  // expected A and B.
  sh(seed, {"merge", "-q", "--no-edit", "main"});
  const std::string head = commit("b", "2", "B");
  sh(seed, {"switch", "-q", "main"});
  // By now fix contains all of main, so without --no-ff git would fast-forward and leave no merge
  // commit to examine.
  sh(seed, {"merge", "-q", "--no-ff", "--no-edit", "fix"});
  const std::string merge = sh(seed, {"rev-parse", "HEAD"});
  publish(head);
  const Bound run = Bind(bg, git, work, false);
  auto merged = landedCommits(run, merge, base, head);
  ASSERT_TRUE(merged) << merged.error().Message();
  EXPECT_EQ(subjects(*merged, work), (std::vector<std::string>{"A", "B"}));

  // Rebased copies keep author, time and subject.
  sh(seed, {"switch", "-q", "-c", "three", base});
  commit("x", "1", "X");
  commit("y", "1", "Y");
  const std::string tip = commit("z", "1", "Z");
  sh(seed, {"switch", "-q", "main"});
  // main has moved past base, so the copies of X, Y and Z get other parents and thus other hashes.
  sh(seed, {"cherry-pick", base + "..three"});
  const std::string rebased = sh(seed, {"rev-parse", "HEAD"});
  // run reads from work, which knows nothing of the new commits until they are pushed and fetched.
  sh(seed, {"push", "-q", origin, "main", "three"});
  sh(work, {"fetch", "-q", "origin"});
  auto copies = landedCommits(run, rebased, base, tip);
  ASSERT_TRUE(copies) << copies.error().Message();
  EXPECT_EQ(subjects(*copies, work), (std::vector<std::string>{"X", "Y", "Z"}));
  EXPECT_NE(copies->back(), tip);
  // A pull request of one commit: the merge commit itself.
  auto single = landedCommits(run, rebased, tip + "~1", tip);
  ASSERT_TRUE(single);
  EXPECT_EQ(*single, std::vector<std::string>{rebased});
}

TEST_F(BackportTest, ConflictsAreUndoneOrKept) {
  sh(seed, {"switch", "-q", "release/v1"});
  commit("shared", "uno\ntwo\nthree\n", "release change");
  commit("other", "release\n", "release other");
  sh(seed, {"switch", "-q", "main"});
  commit("shared", "ONE\ntwo\nthree\n", "main change");
  // Both branches add other with different text, which makes picking this commit conflict.
  const std::string fix = commit("other", "main\n", "main other");
  publish(fix);
  auto undone = Backport(bg, git, opts(fix, ""));
  ASSERT_FALSE(undone);
  const auto* conflict = errors::As<BackportConflict>(undone.error());
  ASSERT_NE(conflict, nullptr) << undone.error().Message();
  // shared differs between the branches as well, but the picked commit does not touch it, so only
  // other is named.
  EXPECT_EQ(undone.error().Message(),
            "cherry-picking to release/v1 conflicts in other; nothing was changed. Run again "
            "with --keep to resolve the conflicts yourself");
  EXPECT_EQ(sh(work, {"symbolic-ref", "--short", "HEAD"}), "main");
  EXPECT_EQ(sh(work, {"branch", "--list", "backport-42-release-v1"}), "");

  auto o = opts(fix, "");
  o.Keep = true;
  // The same branch name can be used again only because the first run removed it; an existing
  // branch is refused, as the squash test shows.
  auto kept = Backport(bg, git, o);
  ASSERT_FALSE(kept);
  EXPECT_TRUE(errors::As<BackportConflict>(kept.error())->Kept);
  EXPECT_EQ(sh(work, {"symbolic-ref", "--short", "HEAD"}), "backport-42-release-v1");
  auto early = ContinueBackport(bg, git, work);
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().Message().starts_with("a cherry-pick is in progress")) << early.error().Message();
  write(work, "other", "resolved\n");
  sh(work, {"add", "other"});
  // Using the command true as editor accepts the prepared message without waiting for input.
  sh(work, {"-c", "core.editor=true", "cherry-pick", "--continue"});
  auto done = ContinueBackport(bg, git, work);
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(done->Picked, std::vector<std::string>{fix});
  EXPECT_EQ(done->Commits.size(), 1u);
  EXPECT_EQ(sh(work, {"symbolic-ref", "--short", "HEAD"}), "main");

  // An Error that tests false means success.
  ASSERT_FALSE(RecordBackportPull(bg, git, work, "backport-42-release-v1", 50));
  EXPECT_EQ(sh(work, {"config", "branch.backport-42-release-v1.vorna-cli-pr"}), "50");
  const std::string onMain = ContinueBackport(bg, git, work).error().Message();
  EXPECT_EQ(onMain,
            "branch main is not a backport branch; pr backport --continue must run on the branch that vn pr "
            "backport --keep left");
}

TEST_F(BackportTest, SkipsTargetsThatHaveIt) {
  const std::string fix = commit("a", "1", "fix");
  sh(seed, {"switch", "-q", "release/v1"});
  // Gives the cherry-picked copy a different parent, so its hash cannot equal that of fix.
  commit("notes", "1", "release notes");
  sh(seed, {"cherry-pick", fix});  // the same change under another commit
  sh(seed, {"switch", "-q", "main"});
  publish(fix);
  // Starts from a commit instead of a branch, so returning has to restore a detached HEAD.
  sh(work, {"switch", "-q", "--detach", "HEAD"});
  auto same = Backport(bg, git, opts(fix, ""));
  ASSERT_FALSE(same);
  EXPECT_NE(errors::As<BackportSkipped>(same.error()), nullptr);
  EXPECT_EQ(same.error().Message(), "the changes of pull request #42 are already on release/v1");
  EXPECT_EQ(sh(work, {"rev-parse", "HEAD"}), fix);  // detached again at the same commit
  EXPECT_EQ(sh(work, {"branch", "--list", "backport-42-release-v1"}), "");

  auto o = opts(fix, "");
  // Here the target contains the commit itself rather than a copy, and the message differs
  // accordingly.
  o.Target = "main";
  auto already = Backport(bg, git, o);
  ASSERT_FALSE(already);
  EXPECT_EQ(already.error().Message(), "pull request #42 is already on main");
}

// git switch takes a bare commit only with --detach, while a branch must be switched to without
// it, or HEAD would end up detached. The same 40-digit string is tried before and after a branch
// of that name exists.
TEST_F(BackportTest, SwitchBackPrefersABranchNamedLikeACommit) {
  repo("r");
  const std::string dir = path("r");
  const std::string sha = sh(dir, {"rev-parse", "HEAD"});
  const Bound run = Bind(bg, git, dir, false);
  EXPECT_EQ(switchBack(run, sha), (Args{"switch", "--quiet", "--detach", sha}));
  sh(dir, {"branch", sha});
  EXPECT_EQ(switchBack(run, sha), (Args{"switch", "--quiet", sha}));
  EXPECT_EQ(switchBack(run, "main"), (Args{"switch", "--quiet", "main"}));
}

}  // namespace
}  // namespace vn::git

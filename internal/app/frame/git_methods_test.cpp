/*
 * Checks how the application runs git: in which directory, whether a run may ask for credentials,
 * and what follows from broken settings or a failing command. Real repositories under the
 * fixture's directory answer where git's own result matters, and RecordingRunner takes git's place
 * where only the way of asking does. Tests build the application with app() and then set opts or
 * deps on it, since the git methods read both at call time.
 */
#include <gtest/gtest.h>

#include "internal/app/frame/target_fixture_test.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

// Records how each git call was asked for.
class RecordingRunner : public git::Runner {
 public:
  // Mutable because Output is const in the interface yet has to record. The bool is the
  // interactive argument.
  mutable std::vector<std::pair<bool, git::Args>> calls;
  Result<std::string> Output(const Context&, const std::string&, bool interactive,
                             const git::Args& args) const override {
    calls.emplace_back(interactive, args);
    return std::string("ok");
  }
};

class GitMethods : public TargetFixture {};

TEST_F(GitMethods, ReadsInTheCloneOfCwd) {
  vn::testing::GitRepo repo(dir.Join("clone"));
  repo.Commit("f", "x", "first");
  repo.Git({"checkout", "-q", "-b", "topic"});
  auto a = app();
  a->opts.cwd = repo.dir();
  EXPECT_TRUE(a->insideClone(Context::Background()));
  EXPECT_EQ(a->currentBranch(Context::Background()).value_or("?"), "topic");
  EXPECT_EQ(a->runGit(Context::Background(), {"rev-parse", "HEAD"}).value_or("?"), repo.RevParse("HEAD"));

  // Inside .git there is a repository but no working tree, and that does not count as a clone.
  a->opts.cwd = repo.dir() + "/.git";
  EXPECT_FALSE(a->insideClone(Context::Background()));
  a->opts.cwd = dir.Join("config");
  std::filesystem::create_directories(a->opts.cwd);
  EXPECT_FALSE(a->insideClone(Context::Background()));
}

TEST_F(GitMethods, InteractiveOnlyWhenAskingIsAllowed) {
  // Set before app(), so that the streams are built as a terminal; without one asking would be
  // refused from the start.
  tty = true;
  auto recorder = std::make_shared<RecordingRunner>();
  auto a = app();
  a->deps.Git = recorder;
  ASSERT_TRUE(a->runGit(Context::Background(), {"fetch"}));
  a->opts.noInput = true;
  ASSERT_TRUE(a->runGit(Context::Background(), {"fetch"}));
  ASSERT_EQ(recorder->calls.size(), 2u);
  EXPECT_TRUE(recorder->calls[0].first);
  EXPECT_FALSE(recorder->calls[1].first);
  // Quiet reads go to a substitute runner unchanged.
  EXPECT_EQ(a->gitProbe().get(), recorder.get());
}

TEST_F(GitMethods, BrokenSettingsRunNoGit) {
  writeFile("config.yml", "prompt: [\n");
  auto recorder = std::make_shared<RecordingRunner>();
  auto a = app();
  a->deps.Git = recorder;
  // The settings are loaded before git is called, so the load error returns and the recorder stays
  // empty.
  EXPECT_FALSE(a->runGit(Context::Background(), {"status"}));
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(GitMethods, HeldComplaintsReachStandardErrorOnlyOnFlush) {
  vn::testing::GitRepo repo(dir.Join("clone"));
  repo.Commit("f", "x", "first");
  auto a = app();
  auto errOut = std::dynamic_pointer_cast<terminal::Buffer>(a->deps.Streams.ErrOut);
  ASSERT_TRUE(errOut);
  auto held = a->heldGit();
  auto res = held.runner->Output(Context::Background(), repo.dir(), false, {"cherry-pick", "no-such-commit"});
  ASSERT_FALSE(res);
  // The run has already failed here, yet its complaint is still held; only flush writes it out.
  EXPECT_EQ(errOut->String(), "");
  held.flush();
  EXPECT_NE(errOut->String().find("no-such-commit"), std::string::npos) << errOut->String();
}

}  // namespace
}  // namespace vn::app

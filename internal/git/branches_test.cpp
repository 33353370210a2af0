/*
 * Checks the branch and remote reads against real repositories, whose config, refs and remotes are
 * set up with plain git before each comparison. The tests share an uncached System, except for the
 * last one, which adds a ReadCache and inspects the log of git commands instead of just the
 * results. Several tests change the config step by step, so the order of their blocks matters: a
 * setting left over from one block would decide the next.
 */
#include "internal/git/branches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/git/repo_fixture_test.h"

namespace vn::git {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Without a cache, a config change made between two calls shows up in the second one.
class BranchesTest : public testing::GitFixture {
 protected:
  System git;  // no cache: every read runs git
  Context bg = Context::Background();
};

TEST_F(BranchesTest, BranchConfigReadsUpstreamAndRecordedFacts) {
  auto dir = repo("r");
  sh(dir, {"config", "branch.main.remote", "origin"});
  // The upstream branch is named differently from the local one, which shows that Merge comes from
  // this key and not from the branch name.
  sh(dir, {"config", "branch.main.merge", "refs/heads/trunk"});
  sh(dir, {"config", "branch.main.vorna-cli-pr", "12"});
  sh(dir, {"config", "branch.main.vorna-cli-base-remote", "upstream"});
  auto cur = CurrentBranchConfig(bg, git, dir);
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->Name, "main");
  EXPECT_EQ(cur->Remote, "origin");
  EXPECT_EQ(cur->Merge, "trunk");
  EXPECT_EQ(cur->PullNumber, 12);
  EXPECT_EQ(cur->BaseRemote, "upstream");

  // A local upstream has neither remote nor merge; bad numbers read as 0.
  sh(dir, {"config", "branch.local.remote", "."});
  sh(dir, {"config", "branch.local.merge", "refs/heads/main"});
  auto local = ReadBranchConfig(bg, git, dir, "local");
  EXPECT_EQ(local.Remote, "");
  EXPECT_EQ(local.Merge, "");
  // Zero, a negative number, plain text and a value too large for 64 bits.
  for (std::string bad : {"0", "-3", "abc", "99999999999999999999"}) {
    sh(dir, {"config", "branch.local.vorna-cli-pr", bad});
    EXPECT_EQ(ReadBranchConfig(bg, git, dir, "local").PullNumber, 0) << bad;
    // local must be missing from the map, not present with 0, and its bad value must not affect
    // main.
    EXPECT_THAT(recordedPullNumbers(bg, git, dir), ElementsAre(std::pair<const std::string, std::int64_t>("main", 12)));
  }

  sh(dir, {"checkout", "-q", "--detach"});
  auto detached = CurrentBranchConfig(bg, git, dir);
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error(), errNotOnBranch);
  // home is not a repository, yet the error is the same as for a detached HEAD.
  EXPECT_EQ(CurrentBranch(bg, git, path("home")).error(), errNotOnBranch);
  EXPECT_EQ(CurrentUpstreamRemote(bg, git, dir), (std::pair<std::string, std::string>{}));
}

TEST_F(BranchesTest, BranchConfigValuesKeepDotsInBranchNames) {
  auto dir = repo("r");
  sh(dir, {"config", "branch.feature.x.vorna-cli-base-remote", "up"});
  sh(dir, {"config", "branch.main.vorna-cli-base-remote", "origin"});
  // One letter longer than the key asked for, so it would slip in if the pattern were not anchored
  // at its end.
  sh(dir, {"config", "branch.main.vorna-cli-base-remotes", "not-this"});
  auto values = branchConfigValues(bg, git, dir, "vorna-cli-base-remote");
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"feature.x", "up"}, {"main", "origin"}}));
  EXPECT_THAT(branchConfigValues(bg, git, dir, "vorna-cli-pr"), IsEmpty());
}

TEST_F(BranchesTest, LocalBranchesWithUpstreamsAndTimes) {
  auto origin = repo("origin");
  // The branch has to exist in origin before the clone, or --track below would have nothing to
  // follow.
  sh(origin, {"branch", "gone"});
  auto dir = path("clone");
  sh(path(""), {"clone", "-q", origin, dir});
  sh(dir, {"checkout", "-q", "-b", "gone", "--track", "origin/gone"});
  sh(dir, {"checkout", "-q", "-b", "loose"});
  sh(dir, {"config", "branch.loose.remote", "."});
  sh(dir, {"config", "branch.loose.merge", "refs/heads/main"});
  sh(dir, {"config", "branch.loose.vorna-cli-pr", "7"});
  sh(dir, {"config", "branch.loose.vorna-cli-base-remote", "origin"});
  // Deletes the tracking ref but leaves the config of gone alone, so its remote and merge branch
  // are still known while the upstream date is not.
  sh(dir, {"update-ref", "-d", "refs/remotes/origin/gone"});
  auto mainTime = std::stoll(sh(dir, {"log", "-1", "--format=%ct", "main"}));

  auto branches = LocalBranches(bg, git, dir);
  ASSERT_TRUE(branches) << branches.error().Message();
  ASSERT_EQ(branches->size(), 3u);
  // The fixed positions rely on branches coming back sorted by name.
  const auto& gone = (*branches)[0];
  const auto& loose = (*branches)[1];
  const auto& main = (*branches)[2];
  EXPECT_EQ(gone.Name, "gone");
  EXPECT_EQ(gone.Remote, "origin");
  EXPECT_EQ(gone.Merge, "gone");
  EXPECT_EQ(gone.UpstreamCommitted, std::nullopt);  // tracking ref deleted

  EXPECT_EQ(loose.Name, "loose");
  EXPECT_TRUE(loose.Current);
  EXPECT_EQ(loose.Remote, "");
  EXPECT_EQ(loose.Merge, "");
  EXPECT_EQ(loose.PullNumber, 7);
  EXPECT_EQ(loose.BaseRemote, "origin");

  EXPECT_EQ(main.Name, "main");
  EXPECT_FALSE(main.Current);
  EXPECT_EQ(main.Commit, sh(dir, {"rev-parse", "main"}));
  EXPECT_EQ(main.Merge, "main");
  // main and origin/main point at the same commit in a fresh clone, so one time serves for both
  // checks.
  auto want = std::chrono::system_clock::time_point(std::chrono::seconds(mainTime));
  EXPECT_EQ(main.Committed, want);
  EXPECT_EQ(main.UpstreamCommitted, want);

  // A repository without branches is a success with an empty list, unlike home, where listing
  // fails.
  auto empty = LocalBranches(bg, git, repo("empty", false));
  ASSERT_TRUE(empty);
  EXPECT_THAT(*empty, IsEmpty());
  EXPECT_FALSE(LocalBranches(bg, git, path("home")));

  // Zero seconds is the epoch and must stay distinct from the unknown time.
  EXPECT_EQ(unixTime("0"), std::chrono::system_clock::time_point{});
  EXPECT_EQ(unixTime("x1"), std::nullopt);
}

TEST_F(BranchesTest, RenameBaseRemoteRewritesOnlyExactMatches) {
  auto dir = repo("r");
  sh(dir, {"config", "branch.a.vorna-cli-base-remote", "origin"});
  // Differs from the old name only in case and must be left as it is.
  sh(dir, {"config", "branch.b.vorna-cli-base-remote", "Origin"});
  sh(dir, {"config", "branch.c.vorna-cli-base-remote", "other"});
  EXPECT_FALSE(RenameBaseRemote(bg, git, dir, "origin", "fork"));
  EXPECT_EQ(branchConfigValues(bg, git, dir, "vorna-cli-base-remote"),
            (std::map<std::string, std::string>{{"a", "fork"}, {"b", "Origin"}, {"c", "other"}}));
  EXPECT_FALSE(RenameBaseRemote(bg, git, repo("none"), "origin", "fork"));  // nothing recorded
}

TEST_F(BranchesTest, DiscoverRemoteOrder) {
  // The naming function: each remote's URL tail names its repository; "-"
  // names none.
  auto dir = repo("r");
  auto naming = [&](const std::string& remote) -> std::string {
    auto url = sh(dir, {"remote", "get-url", remote});
    return url.ends_with("-") ? "" : url.substr(url.rfind('/') + 1);
  };
  // git remote remove also drops branch settings that refer to the removed remote, so upstreamOf
  // has to be called after this.
  auto setRemotes = [&](std::vector<std::pair<std::string, std::string>> remotes) {
    for (const auto& r : text::Fields(sh(dir, {"remote"}))) sh(dir, {"remote", "remove", r});
    for (const auto& [name, url] : remotes) sh(dir, {"remote", "add", name, "https://h/" + url});
  };
  auto upstreamOf = [&](const std::string& remote) {
    sh(dir, {"config", "branch.main.remote", remote});
    sh(dir, {"config", "branch.main.merge", "refs/heads/main"});
  };
  // An empty NamingFunc stands for a caller that cannot compare repositories.
  auto discover = [&](const std::string& preferred, bool withNaming = true) {
    return DiscoverRemote(bg, git, dir, preferred, withNaming ? NamingFunc(naming) : NamingFunc());
  };

  setRemotes({});
  EXPECT_EQ(discover("").error(), errNoRemote);
  // Outside a repository the remotes cannot be listed, and with no other candidate that failure is
  // returned instead of errNoRemote.
  EXPECT_EQ(DiscoverRemote(bg, git, path("home"), "", naming).error().Message(), std::string(kFailedText));

  // origin is dropped as the upstream when an upstream remote exists.
  setRemotes({{"origin", "a"}, {"upstream", "b"}});
  upstreamOf("origin");
  EXPECT_EQ(discover("").value_or("?"), "upstream");
  EXPECT_EQ(discover("origin").value_or("?"), "origin");
  // "nope" is not a remote, so the search goes on as if nothing had been preferred.
  EXPECT_EQ(discover("nope").value_or("?"), "upstream");

  // A recorded base remote that exists wins over the upstream.
  setRemotes({{"fork", "a"}, {"base", "b"}});
  upstreamOf("fork");
  EXPECT_EQ(discover("").value_or("?"), "fork");
  sh(dir, {"config", "branch.main.vorna-cli-base-remote", "base"});
  EXPECT_EQ(discover("").value_or("?"), "base");
  // Names a remote that does not exist, so the choice falls back to the branch's upstream, fork.
  sh(dir, {"config", "branch.main.vorna-cli-base-remote", "deleted"});
  EXPECT_EQ(discover("").value_or("?"), "fork");
  // Leaves no recorded base behind that could decide the cases below.
  sh(dir, {"config", "--unset", "branch.main.vorna-cli-base-remote"});

  // A pull request head remote as upstream does not count.
  setRemotes({{"a", "x"}, {"pulls/someone", "y"}});
  upstreamOf("pulls/someone");
  // The pulls/ remote is left out of the comparison too; counted there, x and y would make the
  // result ambiguous.
  EXPECT_EQ(discover("").value_or("?"), "a");
  sh(dir, {"config", "--unset", "branch.main.remote"});

  // Several remotes: one repository is fine, two are ambiguous.
  setRemotes({{"one", "x"}, {"two", "x"}});
  EXPECT_EQ(discover("").value_or("?"), "one");
  setRemotes({{"one", "x"}, {"two", "y"}});
  EXPECT_EQ(discover("").error(), ErrAmbiguousRemote);
  // With no naming function there is nothing to compare, so two remotes remain ambiguous.
  EXPECT_EQ(discover("", false).error(), ErrAmbiguousRemote);
  setRemotes({{"one", "-"}, {"two", "y"}});
  // one names no repository, so two is the only usable remote.
  EXPECT_EQ(discover("").value_or("?"), "two");

  // Remotes that name nothing: the first turned down, else the only one.
  setRemotes({{"solo", "-"}});
  // solo is not tried by name and the comparison ignores it, so it is returned for being the only
  // remote.
  EXPECT_EQ(discover("").value_or("?"), "solo");
  setRemotes({{"origin", "-"}, {"other", "-"}});
  // origin is turned down in the lookup by name and remembered; other names nothing either, so
  // origin comes back.
  EXPECT_EQ(discover("").value_or("?"), "origin");
}

TEST_F(BranchesTest, ACachedDiscoveryRunsEachDistinctReadOnce) {
  auto dir = repo("r");
  sh(dir, {"remote", "add", "origin", "https://h/o/r"});
  sh(dir, {"remote", "add", "upstream", "https://h/u/r"});
  sh(dir, {"config", "branch.main.remote", "origin"});
  // Empties the log so that the set-up commands do not count.
  takeLog();
  System quiet;
  quiet.Reads = std::make_shared<ReadCache>();
  // Goes through the cached System as well, so repeated URL lookups are part of what is checked.
  auto naming = [&](const std::string& remote) {
    return quiet.Output(bg, dir, false, {"remote", "get-url", remote}).value_or("");
  };
  // Reads the config in one listing. The expected log below has no config --get, so the single-key
  // reads were answered from it.
  quiet.Warm(bg, dir);
  // The second round would add duplicate log entries if a read were not cached.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(DiscoverRemote(bg, quiet, dir, "origin", naming).value_or("?"), "origin");
    EXPECT_EQ(DiscoverRemote(bg, quiet, dir, "", naming).value_or("?"), "upstream");
    (void)ReadBranchConfig(bg, quiet, dir, "main");
  }
  auto log = takeLog();
  // Sorting puts equal commands next to each other for adjacent_find and gives ElementsAre a fixed
  // order.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(std::adjacent_find(log.begin(), log.end()), log.end()) << text::Join(log, "\n");
  EXPECT_THAT(log, ElementsAre("config --list -z", "remote", "remote get-url origin", "remote get-url upstream",
                               "symbolic-ref --quiet HEAD"));
}

}  // namespace
}  // namespace vn::git

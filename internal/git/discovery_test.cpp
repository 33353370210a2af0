#include "internal/git/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/clierr/clierr.h"
#include "internal/git/repo_fixture_test.h"

namespace vn::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A stand-in for the settings' address rules: https://HOST/OWNER/REPO[.git]
// on the instances given, credentials removed by cutting "user@".
RepositoryLookup lookupFor(std::vector<std::string> instances) {
  RepositoryLookup l;
  l.withoutCredentials = [](const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    auto at = url.find('@', scheme);
    if (at == std::string::npos) return url;
    if (url.find('%', scheme) != std::string::npos) return std::string();  // "does not parse"
    return url.substr(0, scheme + 3) + url.substr(at + 1);
  };
  l.repositoryURL = [instances](const std::string& url) -> Result<std::pair<std::string, std::string>> {
    for (const auto& inst : instances) {
      if (url.starts_with(inst + "/")) {
        auto rest = url.substr(inst.size() + 1);
        if (rest.ends_with(".git")) rest.resize(rest.size() - 4);
        return std::pair{inst, rest};
      }
    }
    return Fail(errors::New("no instance"));
  };
  l.canActOn = [](const std::string&) { return true; };
  return l;
}

class DiscoveryTest : public testing::GitFixture {
 protected:
  void SetUp() override {
    GitFixture::SetUp();
    sys = std::make_shared<System>();
    sys->Reads = std::make_shared<ReadCache>();
    sys->ErrOut = errBuf;  // the probe discards it anyway
  }
  Error discover(const std::string& dir, const std::string& remoteFlag, const RepositoryLookup& l, Discovered& out) {
    return DiscoverRepository(bg, sys, dir, remoteFlag, "", l, out);
  }
  // After the test changed the clone behind the runner's back.
  void freshCache() { sys->Reads = std::make_shared<ReadCache>(); }
  std::shared_ptr<terminal::Buffer> errBuf = std::make_shared<terminal::Buffer>();
  std::shared_ptr<System> sys;
  Context bg = Context::Background();
};

TEST_F(DiscoveryTest, RemotesOnTwoInstancesPinnedRepositoryAndRemoteFlag) {
  auto dir = repo("clone");
  sh(dir, {"remote", "add", "origin", "https://me:s3cret@a.example/me/proj.git"});
  sh(dir, {"remote", "add", "upstream", "https://b.example/team/proj"});
  auto both = lookupFor({"https://a.example", "https://b.example"});

  Discovered d;
  ASSERT_FALSE(discover(dir, "", both, d));
  EXPECT_EQ(d.source, "remote upstream");
  EXPECT_EQ(d.text, "https://b.example/team/proj");

  // Only the remotes on the instance that counts are candidates.
  Discovered onA;
  ASSERT_FALSE(discover(dir, "", lookupFor({"https://a.example"}), onA));
  EXPECT_EQ(onA.source, "remote origin");
  EXPECT_EQ(onA.text, "https://a.example/me/proj.git");  // no credentials

  auto refusesB = both;
  refusesB.canActOn = [](const std::string& inst) { return inst == "https://a.example"; };
  Discovered acted;
  ASSERT_FALSE(discover(dir, "", refusesB, acted));
  EXPECT_EQ(acted.source, "remote origin");

  // The pinned repository wins, unless --remote is given.
  sh(dir, {"config", "vn.repository", "pinned/repo"});
  freshCache();
  Discovered pinned;
  ASSERT_FALSE(discover(dir, "", both, pinned));
  EXPECT_EQ(pinned.source, "git config vn.repository");
  EXPECT_EQ(pinned.text, "pinned/repo");
  Discovered flagged;
  ASSERT_FALSE(discover(dir, "origin", both, flagged));
  EXPECT_EQ(flagged.source, "remote origin");
  EXPECT_EQ(flagged.text, "https://a.example/me/proj.git");

  // A --host that does not resolve ends discovery after the pinned read.
  auto badHost = both;
  badHost.hostsErr = errors::New("invalid instance");
  Discovered still;
  EXPECT_FALSE(discover(dir, "", badHost, still));
  EXPECT_EQ(discover(dir, "origin", badHost, still), badHost.hostsErr);
}

TEST_F(DiscoveryTest, Refusals) {
  auto l = lookupFor({"https://a.example"});
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> remotes;
    std::string remoteFlag;
    bool outside;
    std::string text;
    int code;
  } cases[] = {
      // clang-format off
      {"no remote", {}, "", false, "repository required: use --repo owner/name", 2},
      {"outside a clone", {}, "", true, "repository required: use --repo owner/name", 2},
      {"--remote outside a clone", {}, "origin", true, "--remote requires a Git clone", 2},
      {"--remote that is missing", {{"origin", "https://a.example/o/r"}}, "nope", false,
       "Git remote \"nope\" does not exist", 2},
      {"different repositories",
       {{"one", "https://a.example/o/r"}, {"two", "https://a.example/o/other"}},
       "",
       false,
       "ambiguous repository: select --remote or --repo",
       2},
      {"a URL dropped whole", {{"bad", "https://u:p%zz@a.example/o/r"}}, "", false,
       "Git remote \"bad\" names no Vorna repository; pass --repo OWNER/REPO or --remote NAME", 2},
      {"a URL dropped whole, --remote", {{"bad", "https://u:p%zz@a.example/o/r"}}, "bad", false,
       "Git remote \"bad\" names no Vorna repository; pass --repo OWNER/REPO", 2},
      // clang-format on
  };
  int n = 0;
  for (const auto& c : cases) {
    auto dir = c.outside ? path("home") : repo("r" + std::to_string(n++));
    for (const auto& [name, url] : c.remotes) sh(dir, {"remote", "add", name, url});
    Discovered d;
    auto err = discover(dir, c.remoteFlag, l, d);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message(), c.text) << c.name;
    EXPECT_EQ(clierr::ExitCode(err), c.code) << c.name;
    EXPECT_THAT(err.Message(), Not(HasSubstr("p%zz"))) << c.name;
  }
  auto dir = repo("identity");
  Discovered d;
  auto err = discover(dir, "", l, d);
  EXPECT_TRUE(errors::Is(err, ErrRepositoryRequired));
  sh(dir, {"remote", "add", "one", "https://a.example/o/r"});
  sh(dir, {"remote", "add", "two", "https://a.example/o/x"});
  freshCache();
  EXPECT_TRUE(errors::Is(discover(dir, "", l, d), ErrAmbiguousRemote));
}

TEST_F(DiscoveryTest, ASingleRemoteOfNoInstanceIsReturnedForTheParserToExplain) {
  auto dir = repo("r");
  sh(dir, {"remote", "add", "local", "/srv/git/proj.git"});
  Discovered d;
  ASSERT_FALSE(discover(dir, "", lookupFor({"https://a.example"}), d));
  EXPECT_EQ(d.source, "remote local");
  EXPECT_EQ(d.text, "/srv/git/proj.git");
  auto err = RemoteRepositoryError("local", d.text, false);
  EXPECT_EQ(err.Message(),
            "Git remote \"local\" (/srv/git/proj.git) names no Vorna repository; pass --repo OWNER/REPO or "
            "--remote NAME");
  EXPECT_EQ(clierr::ExitCode(err), 2);
}

TEST_F(DiscoveryTest, RepeatedDiscoveryRunsEachDistinctReadOnce) {
  auto dir = repo("r");
  sh(dir, {"remote", "add", "origin", "https://a.example/o/r"});
  sh(dir, {"remote", "add", "upstream", "https://b.example/o/r"});
  takeLog();
  auto l = lookupFor({"https://a.example", "https://b.example"});
  for (int i = 0; i < 3; ++i) {
    Discovered d;
    ASSERT_FALSE(discover(dir, "", l, d));
    EXPECT_TRUE(IsGitRemote(bg, *Probe(sys), dir, "origin"));
    EXPECT_FALSE(IsGitRemote(bg, *Probe(sys), dir, "orig"));
  }
  auto log = takeLog();
  std::sort(log.begin(), log.end());
  EXPECT_THAT(log, ElementsAre("config --list -z", "remote", "remote get-url upstream", "symbolic-ref --quiet HEAD"));
  EXPECT_TRUE(errBuf->String().empty());
}

}  // namespace
}  // namespace vn::git

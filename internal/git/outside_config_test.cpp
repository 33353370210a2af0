#include "internal/git/outside_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/git/repo_fixture_test.h"

extern char** environ;

namespace vn::git {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

class OutsideConfigTest : public testing::GitFixture {
 protected:
  std::vector<std::string> env() const {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
  }
  void global(const std::string& text) {
    std::ofstream w(path("home/.gitconfig"), std::ios::binary | std::ios::trunc);
    w << text;
  }
  Context bg = Context::Background();
};

// What the files say is what git says, for every spelling git reads; where
// git would read another file or refuse one, git is left to say it.
TEST_F(OutsideConfigTest, TheFilesReadAsGitReadsThem) {
  struct Case {
    std::string file;
    Args pairs;
    bool gitTells;  // only git can say
    std::string command, variant;
  } cases[] = {
      {"[core]\n\tsshCommand = ssh -p 2222\n", {}, false, "ssh -p 2222", ""},
      {"[Core]\nSSHCOMMAND=\"my ssh\"   -v # a note\n[ssh]\n\tvariant = plink ; another\n",
       {},
       false,
       "my ssh   -v",
       "plink"},
      {"[core] sshCommand = a\\\n  b\t c\n", {}, false, "a  b  c", ""},
      {"[core]\nsshCommand = \"ssh \\\"x\\\" \\t\\\\ \"\n", {}, false, "ssh \"x\" \t\\", ""},
      {"[core \"sub\"]\nsshCommand = no\n[core.sub]\nsshCommand = no\n", {}, false, "", ""},
      {"[core]\nsshCommand = first\n[core]\nsshCommand = second\n", {}, false, "second", ""},
      {"[core]\r\nsshCommand = crlf\r\n", {}, false, "crlf", ""},
      {"\xef\xbb\xbf[core]\nsshCommand=bom", {}, false, "bom", ""},
      {"[core]\nsshCommand = kept\nsshCommand\n", {}, false, "kept", ""},
      {"[core]\nsshCommand = ; all a comment\n", {}, false, "", ""},
      {"# nothing\n\n", {}, false, "", ""},
      {"[core]\nsshCommand = file\n",
       {"-c", "Core.SshCommand=from the command line"},
       false,
       "from the command line",
       ""},
      {"", {"-c", "ssh.variant=putty", "-c", "http.sslVerify=false"}, false, "", "putty"},
      {"[include]\npath = other\n", {}, true, "", ""},
      {"[includeIf \"gitdir:~/\"]\npath = other\n", {}, true, "", ""},
      {"", {"-c", "include.path=other"}, true, "", ""},
      {"[core\nsshCommand = x\n", {}, true, "", ""},
      {"[core]\nsshCommand = \"unterminated\n", {}, true, "", ""},
      {"[core]\nsshCommand = bad \\q escape\n", {}, true, "", ""},
      {"[core]\nsshCommand # no value\n", {}, true, "", ""},
  };
  const std::string outside = path("home");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + text::Join(c.pairs, " "));
    global(c.file);
    const auto read = outsideSSHConfig(env(), c.pairs);
    if (c.gitTells) {
      EXPECT_FALSE(read.has_value());
      continue;
    }
    ASSERT_TRUE(read.has_value());
    const SSHConfig git = readSSHConfig(bg, outside, env(), c.pairs);
    EXPECT_EQ(read->command, git.command);
    EXPECT_EQ(read->variant, git.variant);
    EXPECT_EQ(read->command, c.command);
    EXPECT_EQ(read->variant, c.variant);
  }

  // Configuration in the environment, or a system file of unknown place.
  global("[core]\nsshCommand = x\n");
  auto withCount = env();
  withCount.push_back("GIT_CONFIG_COUNT=1");
  EXPECT_FALSE(outsideSSHConfig(withCount, {}).has_value());
  auto withSystem = env();
  withSystem.push_back("GIT_CONFIG_NOSYSTEM=0");
  withSystem.push_back("GIT_CONFIG_SYSTEM=" + path("system"));
  {
    std::ofstream w(path("system"));
    w << "[ssh]\nvariant = plink\n";
  }
  const auto system = outsideSSHConfig(withSystem, {});
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(system->variant, "plink");
  EXPECT_EQ(system->command, "x");
  withSystem.pop_back();
  // The logging git first on the search path is not the one in /usr.
  EXPECT_FALSE(outsideSSHConfig(withSystem, {}).has_value());
}

// A quiet clone starts git once: the SSH command it gets in batch mode is
// the one of the user's files, read without asking git for it.
TEST_F(OutsideConfigTest, AQuietCloneStartsOnlyTheClone) {
  const std::string ssh = path("fake-ssh");
  {
    std::ofstream w(ssh);
    w << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << path("ssh.log") << "'\nexit 1\n";
  }
  std::filesystem::permissions(ssh, std::filesystem::perms::owner_all);
  const std::string url = "ssh://example.invalid/r";
  auto s = std::make_shared<System>();
  s->Reads = std::make_shared<ReadCache>();
  const std::string dir = path("home");

  global("[core]\n\tsshCommand = " + ssh + " -4\n");
  takeLog();
  s->WarmCloneSSH(bg, dir);
  EXPECT_FALSE(s->Reads->earlySSH());
  EXPECT_FALSE(s->Output(bg, dir, false, {"clone", "--quiet", "--", url, "r"}));
  EXPECT_THAT(takeLog(), ElementsAre("clone --quiet -- " + url + " r"));
  std::ifstream log(path("ssh.log"));
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_THAT(line, StartsWith("-4 -oBatchMode=yes "));

  // An include is git's to follow.
  global("[include]\n\tpath = " + path("more") + "\n");
  s->WarmCloneSSH(bg, dir);
  EXPECT_TRUE(s->Reads->earlySSH());
  EXPECT_FALSE(s->Output(bg, dir, false, {"clone", "--quiet", "--", url, "r"}));
  EXPECT_THAT(takeLog(), ElementsAre(StartsWith("config -z --get-regexp"), "clone --quiet -- " + url + " r"));
}

}  // namespace
}  // namespace vn::git

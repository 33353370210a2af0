#include "internal/git/credentials.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internal/git/repo_fixture_test.h"

namespace vn::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string url = "https://vorna.example.com";
const std::string exe = "/usr/bin/vn";
const std::string helperLine =
    "!VORNA_CLI_CONFIG_DIR=/cfg /usr/bin/vn auth git-credential --host https://vorna.example.com";

TEST(CredentialHelper, Lines) {
  struct Case {
    std::string instance, executable, account, dir, want, err;
  };
  std::vector<Case> cases = {
      {"https://Vorna.Example.com:443/", exe, "", "/cfg", helperLine, ""},
      {url, "/opt/my vn/vn", "alice", "",
       "!'/opt/my vn/vn' auth git-credential --host https://vorna.example.com --user alice", ""},
      {url, exe, "o'neil", "/my cfg", "", ""},
      {url, "vn", "", "", "", "credential helper requires a valid absolute executable path"},
      {url, exe, "a\nb", "", "", "credential helper requires a valid absolute executable path"},
      {url, exe, "", "cfg", "", "credential helper configuration directory must be absolute"},
  };
  for (const auto& c : cases) {
    auto line = CredentialHelper(c.instance, c.executable, c.account, c.dir);
    if (!c.err.empty()) {
      ASSERT_FALSE(line) << c.executable;
      EXPECT_EQ(line.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(line) << line.error().Message();
    if (!c.want.empty()) {
      EXPECT_EQ(*line, c.want);
    }
    EXPECT_THAT(*line, HasSubstr(" auth git-credential "));
  }
  // The quoted words come back whole from a POSIX shell.
  auto quoted = CredentialHelper(url, exe, "o'neil", "/my cfg");
  ASSERT_TRUE(quoted);
  EXPECT_EQ(*quoted,
            "!VORNA_CLI_CONFIG_DIR='/my cfg' /usr/bin/vn auth git-credential --host https://vorna.example.com "
            "--user 'o'\\''neil'");
}

TEST(TransportArguments, TLSThenCredentialPairs) {
  auto tls = TLSArguments(url, "/c.pem", "", true);
  ASSERT_TRUE(tls);
  EXPECT_THAT(*tls, ElementsAre("-c", "http.https://vorna.example.com.sslCert=/c.pem", "-c",
                                "http.https://vorna.example.com.sslKey=/c.pem", "-c",
                                "http.https://vorna.example.com.sslVerify=false"));
  auto cred = CredentialArguments(url, exe, "", "/cfg");
  ASSERT_TRUE(cred);
  EXPECT_THAT(*cred, ElementsAre("-c", "credential.https://vorna.example.com.helper=", "-c",
                                 "credential.https://vorna.example.com.helper=" + helperLine, "-c",
                                 "credential.https://vorna.example.com.useHttpPath=true"));
  // A key alone gives nothing; a bad path or instance gives an error.
  auto keyOnly = TLSArguments(url, "", "/k.pem", false);
  ASSERT_TRUE(keyOnly);
  EXPECT_THAT(*keyOnly, IsEmpty());
  EXPECT_FALSE(TLSArguments(url, "/c\n.pem", "", false));
  EXPECT_FALSE(TLSArguments("ftp://x", "", "", false));
}

class CredentialSetupTest : public testing::GitFixture {
 protected:
  System git;
  Context bg = Context::Background();

  std::vector<std::string> globalValues(const std::string& key) {
    platform::process::Command c;
    c.Path = "git";
    c.Args = {"config", "--global", "--get-all", key};
    c.Stdout = platform::process::Stream::Capture();
    auto r = platform::process::Run(bg, c);
    std::vector<std::string> out;
    if (!r) return out;
    std::istringstream in(r->Out);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The git runs logged since the last call that changed the configuration.
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (auto& l : takeLog()) {
      if (l.find("--get") == std::string::npos) out.push_back(l);
    }
    return out;
  }
};

TEST_F(CredentialSetupTest, SetupCredentialsAloneAndTwiceChangesNothing) {
  const std::string key = "credential." + url + ".helper";
  sh("", {"config", "--global", key, "osxkeychain"});
  takeLog();
  ASSERT_FALSE(SetupCredentials(bg, git, "", url, exe, "", "/cfg", false, false));
  EXPECT_THAT(globalValues(key), ElementsAre("", helperLine));
  EXPECT_THAT(globalValues("credential." + url + ".useHttpPath"), ElementsAre("true"));
  EXPECT_FALSE(writes().empty());
  ASSERT_FALSE(SetupCredentials(bg, git, "", url, exe, "", "/cfg", false, false));
  EXPECT_THAT(writes(), IsEmpty());
  EXPECT_EQ(HelperScope(bg, git, "", url), "global");
}

TEST_F(CredentialSetupTest, KeepHelpersKeepsOthersAndReplacesOwnOlderLine) {
  const std::string key = "credential." + url + ".helper";
  sh("", {"config", "--global", "--add", key, "osxkeychain"});
  sh("", {"config", "--global", "--add", key, "!/old/vn auth git-credential --host " + url + " --user bob"});
  ASSERT_FALSE(SetupCredentials(bg, git, "", url, exe, "", "/cfg", false, true));
  EXPECT_THAT(globalValues(key), ElementsAre("osxkeychain", helperLine));
  takeLog();
  ASSERT_FALSE(SetupCredentials(bg, git, "", url, exe, "", "/cfg", false, true));
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(CredentialSetupTest, LocalScopeAndHelperScope) {
  auto dir = repo("clone");
  EXPECT_EQ(HelperScope(bg, git, dir, url), "");
  ASSERT_FALSE(SetupCredentials(bg, git, dir, url, exe, "alice", "/cfg", true, false));
  EXPECT_EQ(HelperScope(bg, git, dir, url), "local");
  EXPECT_THAT(globalValues("credential." + url + ".helper"), IsEmpty());
  // Outside a clone a local setup is git's failure.
  EXPECT_TRUE(SetupCredentials(bg, git, path("home"), url, exe, "", "", true, false));
}

TEST_F(CredentialSetupTest, TLSSettingsAreRemovedOnlyWhereVnWroteThem) {
  const std::string http = "http." + url + ".";
  ASSERT_FALSE(SetupTLS(bg, git, "", false, url, "/certs/c.pem", "", true));
  EXPECT_THAT(globalValues(http + "sslCert"), ElementsAre("/certs/c.pem"));
  EXPECT_THAT(globalValues(http + "sslKey"), ElementsAre("/certs/c.pem"));
  EXPECT_THAT(globalValues(http + "sslVerify"), ElementsAre("false"));
  EXPECT_THAT(globalValues("vn." + url + ".sslKey"), ElementsAre("/certs/c.pem"));

  // The user replaced the key by hand: that value stays.
  sh("", {"config", "--global", "--replace-all", http + "sslKey", "/mine/k.pem"});
  ASSERT_FALSE(UnsetTLSCertificate(bg, git, "", false, url));
  EXPECT_THAT(globalValues(http + "sslCert"), IsEmpty());
  EXPECT_THAT(globalValues(http + "sslKey"), ElementsAre("/mine/k.pem"));
  EXPECT_THAT(globalValues("vn." + url + ".sslCert"), IsEmpty());
  // Nothing recorded any more: nothing to do.
  ASSERT_FALSE(UnsetTLSCertificate(bg, git, "", false, url));

  ASSERT_FALSE(UnsetInsecureTLS(bg, git, "", false, url));
  EXPECT_THAT(globalValues(http + "sslVerify"), IsEmpty());
  sh("", {"config", "--global", http + "sslVerify", "true"});
  ASSERT_FALSE(UnsetInsecureTLS(bg, git, "", false, url));
  EXPECT_THAT(globalValues(http + "sslVerify"), ElementsAre("true"));
}

TEST_F(CredentialSetupTest, RejectCredentialsMakesHelpersForget) {
  const std::string store = path("home/store");
  sh("", {"config", "--global", "credential.helper", "store --file=" + store});
  for (const char* user : {"alice", "bob"}) {
    platform::process::Command c;
    c.Path = "git";
    c.Args = {"credential", "approve"};
    c.Stdin = platform::process::Stream::Text(std::string("protocol=https\nhost=vorna.example.com:8443\nusername=") +
                                              user + "\npassword=tok-" + user + "\n\n");
    auto r = platform::process::Run(bg, c);
    ASSERT_TRUE(r && r->Success());
  }
  takeLog();
  // Without a token nothing runs.
  ASSERT_FALSE(RejectCredentials(bg, git, "", "https://vorna.example.com:8443/sub", "alice", ""));
  EXPECT_THAT(takeLog(), IsEmpty());
  ASSERT_FALSE(RejectCredentials(bg, git, "", "https://vorna.example.com:8443/sub", "alice", "tok-alice"));
  EXPECT_THAT(takeLog(), ElementsAre("credential reject"));
  std::ifstream in(store);
  std::string rest((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(rest, Not(HasSubstr("alice")));
  EXPECT_THAT(rest, HasSubstr("bob:tok-bob"));

  auto bad = RejectCredentials(bg, git, "", "https://vorna.example.com", "al\nice", "t");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad.Message(), "invalid account name or token");
  bad = RejectCredentials(bg, git, "", "::", "alice", "t");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad.Message(), "invalid instance URL \"::\"");
}

}  // namespace
}  // namespace vn::git

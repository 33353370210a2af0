#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/extensions.h"
#include "internal/auth/credentials.h"
#include "internal/extensions/verify.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A store under the harness's data directory with one script extension.
struct ExtensionHarness {
  Harness h;
  std::string policyFile;

  ExtensionHarness() {
    h.env["PATH"] = "/usr/bin:/bin";
    h.customize = [this](Dependencies& d) {
      d.PolicyFile = policyFile;
      d.Environ = [this] {
        std::vector<std::string> out;
        for (const auto& [k, v] : h.env) out.push_back(k + "=" + v);
        return out;
      };
      d.Executable = [this]() -> Result<std::string> { return h.dir.Join("vn"); };
    };
  }

  // Installs NAME with the script body; the manifest records its digest
  // unless one is given.
  void install(const std::string& name, const std::string& script, std::string extra = "", std::string digest = "") {
    const std::string dir = "data/extensions/" + name + "/";
    auto exe = h.dir.Write(dir + "vn-" + name, "#!/bin/sh\n" + script, 0755);
    if (digest.empty()) digest = *extensions::FileSHA256(exe);
    // clang-format off
    h.dir.Write(dir + "manifest.yml", "name: " + name + "\nprefix: vn\nkind: binary\nsource: vorna\nhost: http://h/\n"
                                      "owner: o\nrepo: vn-" + name + "\nsha256: " + digest + "\n" + extra);
    // clang-format on
  }
};

TEST(ExtensionRun, PassesItsWordsFlagsAndExitCode) {
  ExtensionHarness x;
  x.install("hello", "echo \"$VORNA_CLI_EXTENSION $VORNA_CLI_REPO ${VORNA_TOKEN-unset} $# $*\"\nexit 3\n");
  x.h.env["VORNA_TOKEN"] = kFixtureToken;
  auto o = x.h.run({"-R", "o/r", "hello", "a", "--help"});
  EXPECT_EQ(o.code, 3);
  EXPECT_EQ(o.out, "hello o/r unset 2 a --help\n");
  EXPECT_EQ(o.err, "");

  o = x.h.run({"--json", "hello"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Error: extension hello cannot be combined with --json\n");
  o = x.h.run({"--debug", "-q", ".x", "hello"});
  EXPECT_EQ(o.err, "Error: extension hello cannot be combined with --debug, --jq\n");
}

TEST(ExtensionRun, RunsInTheGivenDirectoryAndReportsSignals) {
  ExtensionHarness x;
  x.install("where", "pwd\n");
  x.install("die", "kill -9 $$\n");
  auto o = x.h.run({"--cwd", x.h.dir.Join("data"), "where"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, x.h.dir.Join("data") + "\n");
  EXPECT_EQ(x.h.run({"die"}).code, 137);
}

TEST(ExtensionRun, RefusesAChangedOrMissingExecutable) {
  ExtensionHarness x;
  x.install("hello", "touch " + x.h.dir.Join("ran") + "\n", "", std::string(64, '0'));
  auto o = x.h.run({"hello"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "Error: extension hello changed since it was installed; reinstall it with vn extension install --force "
            "http://h/o/vn-hello\n");
  EXPECT_FALSE(x.h.dir.Read("ran"));

  ::unlink(x.h.dir.Join("data/extensions/hello/vn-hello").c_str());
  o = x.h.run({"hello"});
  EXPECT_THAT(o.err, HasSubstr("Error: cannot read extension hello: "));
  EXPECT_THAT(o.err, HasSubstr("; reinstall it with vn extension install --force http://h/o/vn-hello\n"));
}

TEST(ExtensionRun, ThePolicyDecides) {
  ExtensionHarness x;
  x.install("hello", "echo ran\n");
  x.h.env["VORNA_CLI_NO_EXTENSIONS"] = "1";
  auto o = x.h.run({"hello"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: cannot run extension hello: extensions are disabled by VORNA_CLI_NO_EXTENSIONS\n");
  x.h.env.erase("VORNA_CLI_NO_EXTENSIONS");

  // config.yml and the system policy each restrict on their own.
  x.h.config("extension_hosts: [\"https://a.example\"]\n");
  x.policyFile = x.h.dir.Write("policy.yml", "extension_hosts: [\"http://h\"]\n");
  o = x.h.run({"hello"});
  EXPECT_EQ(o.err,
            "Error: cannot run extension hello: extensions from http://h/ are not allowed by extension_hosts in "
            "config.yml\n");

  x.h.config("extensions: disabled\n");
  x.h.dir.Write("policy.yml", "extensions: maybe\n");
  o = x.h.run({"hello"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("extensions must be enabled or disabled"));
  x.h.dir.Write("policy.yml", "");
  o = x.h.run({"hello"});
  EXPECT_EQ(o.err, "Error: cannot run extension hello: extensions are disabled by extensions in config.yml\n");
  // Help no longer lists it.
  EXPECT_THAT(x.h.run({"--help"}).out, Not(HasSubstr("hello")));
}

TEST(ExtensionDispatch, BuiltinsWinThenUserAliasesThenNamesThenDeclaredAliases) {
  ExtensionHarness x;
  x.install("alpha", "echo alpha \"$*\"\n", "metadata:\n  aliases:\n    review: r1\n    deploy: d\n    issue: i\n");
  x.install("beta", "echo beta \"$*\"\n", "metadata:\n  aliases:\n    review: r2\n    mine: m\n");
  x.install("deploy", "echo deploy \"$*\"\n");
  x.install("issue", "echo never\n");
  EXPECT_EQ(x.h.run({"review", "z"}).out, "alpha r1 z\n");
  EXPECT_EQ(x.h.run({"deploy"}).out, "deploy \n");
  EXPECT_THAT(x.h.run({"issue", "--help"}).out, Not(HasSubstr("never")));
  x.h.config("aliases:\n  mine: version\n");
  EXPECT_THAT(x.h.run({"mine"}).out, HasSubstr("vn version"));
  // A word that names no extension reaches the parser.
  EXPECT_THAT(x.h.run({"nothing"}).err, HasSubstr("unknown command"));
  EXPECT_THAT(x.h.run({"../alpha"}).err, HasSubstr("unknown command"));

  auto help = x.h.run({"--help"}).out;
  EXPECT_THAT(help, HasSubstr("EXTENSION COMMANDS"));
  EXPECT_THAT(help, HasSubstr("Extension from http://h/o/vn-alpha"));
  EXPECT_THAT(help, HasSubstr("Alias for vn alpha r1"));
}

TEST(ExtensionDispatch, OnlyCommandLinesThatMayNameAnExtensionReadTheStore) {
  ExtensionHarness x;
  x.install("hello", "echo hi\n");
  // The kernel reports every open of the manifest, however short the
  // command.
  const std::string manifest = x.h.dir.Join("data/extensions/hello/manifest.yml");
  auto opens = [&](std::vector<std::string> args) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, manifest.c_str(), IN_OPEN), 0);
    (void)x.h.run(args);
    char events[4096];
    const bool opened = ::read(watch, events, sizeof events) > 0;
    ::close(watch);
    return opened;
  };
  struct Case {
    std::vector<std::string> args;
    bool reads;
  } cases[] = {
      // clang-format off
      {{"version"}, false},
      {{"-R", "o/r", "issue", "list", "--help"}, false},
      {{"hello"}, true},
      {{"--help"}, true},
      {{"help"}, true},
      {{"__complete", "he"}, true},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(opens(c.args), c.reads) << c.args.back();
}

TEST(ExtensionCompletion, AsksTheExtension) {
  ExtensionHarness x;
  x.install("comp", "echo \"$1|$2|$3\"; printf 'one\\tfirst\\x1b[0m\\ntwo\\n:4\\n'\n",
            "metadata:\n  completion: complete\n");
  x.install("mute", "echo only\n", "metadata:\n  completion: complete\n");
  auto o = x.h.run({"__complete", "comp", "a", ""});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("__complete|a|\none\tfirst\\x1b[0m\ntwo\n:4\n"));
  o = x.h.run({"__complete", "mute", ""});
  EXPECT_THAT(o.out, Not(HasSubstr("only")));
}

TEST(ExtensionCredentials, LentOnlyToGrantedExtensions) {
  ExtensionHarness x;
  x.h.signIn();
  x.h.showsSecrets = true;  // the granted extension prints the token it was lent
  x.install("tok", "echo \"${VORNA_TOKEN-unset} ${VORNA_CLI_HOST-unset} ${GH_TOKEN-unset}\"\n", "credentials: true\n");
  x.install("plain", "echo \"${VORNA_TOKEN-unset} ${VORNA_INSTANCE_URL-unset}\"\n");
  auto url = x.h.forge().URL();
  EXPECT_EQ(x.h.run({"tok"}).out, std::string(kFixtureToken) + " " + url + " unset\n");
  EXPECT_EQ(x.h.run({"plain"}).out, "unset unset\n");
  EXPECT_EQ(x.h.run({"--user", "bob", "tok"}).out, "unset unset unset\n");
  x.policyFile = x.h.dir.Write("policy.yml", "extension_credentials: denied\n");
  EXPECT_EQ(x.h.run({"tok"}).out, "unset unset unset\n");
}

TEST(ExtensionCredentials, NestedRunsOfUngrantedExtensionsAreDenied) {
  ExtensionHarness x;
  x.h.dir.Write("config/hosts.yml",
                "hosts:\n  https://vorna.example.com:\n    user: alice\n    users:\n"
                "      alice: {auth_method: token, credential_store: file}\n");
  auth::Store store;
  store.Dir = x.h.dir.Join("config");
  auth::Credential secret;
  secret.AccessToken = "secret";
  ASSERT_FALSE(store.Save("https://vorna.example.com", "alice", "file", secret));
  x.h.adjust = [&](Dependencies& d) { d.Credentials = std::make_shared<auth::Store>(store); };
  x.install("hello", "true\n");
  x.install("granted", "true\n", "credentials: true\n");

  x.h.env["VORNA_CLI_EXTENSION"] = "granted";
  EXPECT_EQ(x.h.run({"auth", "token"}).out, "secret\n");
  x.h.env["VORNA_CLI_EXTENSION"] = "hello";
  auto o = x.h.run({"auth", "token"});
  EXPECT_NE(o.code, 0);
  EXPECT_THAT(o.err, HasSubstr("extension hello was not given your credentials; allow them with vn extension install "
                               "--force --allow-credentials http://h/o/vn-hello"));
  // A value that is no extension name opens nothing and is shown made safe.
  x.h.env["VORNA_CLI_EXTENSION"] = "../granted\x1b[31m";
  o = x.h.run({"auth", "token"});
  EXPECT_THAT(o.err, HasSubstr("extension ../granted[31m was not given your credentials"));
  EXPECT_THAT(o.err, HasSubstr("--allow-credentials <repository>"));
}

}  // namespace
}  // namespace vn::app

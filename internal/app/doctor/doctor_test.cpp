/*
 * Runs vn doctor as a whole against a fake forge, with real git and settings files in a temporary
 * directory. The fixture sets up a healthy account and instance, and each test then breaks or adds
 * one thing by rewriting hosts.yml, replacing a route or setting an environment variable. Most
 * expectations are on piped output, where a line holds status, name, detail and fix separated by
 * tabs. Exit code 1 goes with a failed check, 0 with warnings and skipped checks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "internal/app/frame/app_test_support.h"
#include "internal/auth/credentials.h"
#include "internal/git/runner.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"
#include "internal/testing/loopback.h"
#include "internal/testing/tls.h"

namespace vn::app {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// An account alice with a stored token on the fake forge, and git with a
// home of its own so the user's git configuration stays out.
struct Doctor : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  // Built from h.dir, so it has to be declared after h: members are initialized in the order of
  // their declaration.
  std::vector<std::string> gitEnv{"HOME=" + h.dir.Join("home"), "GIT_CONFIG_NOSYSTEM=1",
                                  std::string("PATH=") + std::getenv("PATH")};

  Doctor() {
    h.dir.Write("home/.keep", "");
    h.dir.Write("plain/.keep", "");
    // The hook reads gitEnv when it is called and gives doctor the same credential directory as
    // the store written below.
    h.customize = [this](Dependencies& d) {
      auto store = std::make_shared<auth::Store>();
      store->Dir = h.dir.Join("config");
      d.Credentials = store;
      auto runner = std::make_shared<git::System>();
      runner->Env = gitEnv;
      runner->ErrOut = git::Discard();
      d.Git = runner;
    };
    instance("");
    auth::Credential c;
    c.AccessToken = "tok-alice";
    auth::Store store;
    store.Dir = h.dir.Join("config");
    // Instance, user and kind of store have to match what instance() writes to hosts.yml, or the
    // token would not be found.
    EXPECT_FALSE(store.Save(forge.URL(), "alice", "file", c));
    // Answers of a healthy instance. A test that needs another one sets the same route again.
    forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"1.22.0"})"));
    forge.Route("GET", "/api/v1/settings/api", Reply::Json(200, R"({"max_response_items":50})"));
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
    forge.Route("GET", "/api/v1/token", Reply::Json(200, R"({"id":1,"scopes":["read:user","write:repository"]})"));
  }
  // hosts.yml with the forge's instance and more of its settings.
  void instance(const std::string& settings) {
    // The settings go in as they are, between two keys of the instance. They have to be whole
    // lines, indented by four spaces and ended by a line break. Each call writes the complete
    // file, so settings from an earlier call are gone.
    h.dir.Write("config/hosts.yml", "hosts:\n  " + forge.URL() + ":\n    user: alice\n" + settings +
                                        "    users:\n      alice: {auth_method: token, credential_store: file}\n");
  }
  Outcome doctor(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "doctor");
    return h.run(args);
  }
  std::string plain() const { return h.dir.Join("plain"); }
};

TEST_F(Doctor, BrokenSettingsGiveTheConfigFailureAndGitOnly) {
  // The bracket is left open, so the file is not valid YAML and loading the settings fails.
  h.config("editor: [unclosed\n");
  auto o = doctor();
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.out, ContainsRegex("^failed\tConfig\t[^\t\n]+\trepair or move the file; vn config path prints both "
                                   "files\nok\tGit\tgit version [^\t\n]+\t\n$"));
  // Two checks in all, Config and Git, as nothing else can be checked without settings.
  EXPECT_EQ(o.err, "Error: 1 of 2 checks failed\n");

  o = doctor({"--json", "host,user,repo,checks"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.out, HasSubstr(R"("host":"","repo":"","user":"")"));
  EXPECT_THAT(o.out, HasSubstr(R"("name":"Config")"));
  EXPECT_THAT(o.out, HasSubstr(R"("fix":null)"));
  // Neither run may send a request: without settings there is no instance to ask.
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(Doctor, OutsideACloneEveryCheckOfTheInstanceAndItsAccount) {
  auto o = doctor({"--cwd", plain()});
  // A skipped repository and a warning about Git do not make the command fail.
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string url = forge.URL();
  EXPECT_THAT(o.out,
              HasSubstr("ok\tConfig\thosts.yml in " + h.dir.Join("config") + ", config.yml not created yet\t\n"));
  EXPECT_THAT(o.out, ContainsRegex("\nok\tInstance\t" + url +
                                   " \\([^)]+\\) · Vorna 1.22.0 · [0-9]+ms · 50 items per page at most\t\n"));
  EXPECT_THAT(o.out, HasSubstr("\nok\tAccount\talice (active instance account) · credential valid · scopes: "
                               "read:user, write:repository\t\n"));
  EXPECT_THAT(o.out, HasSubstr("\nskipped\tRepository\tnone: not in a clone of a repository on " + url + "\t\n"));
  // The pattern ends after the Git line, which also shows that no SSH line follows when SSH plays
  // no part.
  EXPECT_THAT(o.out, ContainsRegex("\nwarning\tGit\tgit version [^\t]+ · credential helper not configured for " + url +
                                   "\tvn auth setup-git, if pushes over HTTPS should use this account\n$"));

  // The fields come out sorted by name, not in the order they were asked for.
  o = doctor({"--cwd", plain(), "--json", "repo,host,user_source"});
  // clang-format off
  EXPECT_EQ(o.out, R"({"host":")" + url + R"(","repo":"","user_source":"active instance account"})" "\n");
  // clang-format on

  // With vn as git's helper for the instance.
  git::System runner;
  // Uses the same environment as doctor's git, so --global writes to the home made for this test
  // and doctor reads it from there.
  runner.Env = gitEnv;
  ASSERT_TRUE(runner.Output(Context::Background(), "", false,
                            {"config", "--global", "credential." + url + ".helper", "!vn auth git-credential --x"}));
  o = doctor({"--cwd", plain()});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, ContainsRegex("\nok\tGit\tgit version [^\t]+ · vn is the credential helper \\(global\\)\t\n$"));
}

// The status word gives way to a symbol, and the fix moves to a line of its own. It is indented by
// 15: one for the symbol, ten for "Repository" as the widest name, and two spaces after each of
// those columns.
TEST_F(Doctor, OnATerminalAFixStandsBelowItsProblem) {
  h.outTTY = true;
  h.env["NO_COLOR"] = "1";
  auto o = doctor({"--cwd", plain()});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("\u2713  Config      hosts.yml in "));
  EXPECT_THAT(o.out, HasSubstr("\n-  Repository  none: not in a clone"));
  EXPECT_THAT(o.out, ContainsRegex("\n!  Git         git version [^\n]+ · credential helper not configured for [^\n]+\n"
                                   "               → vn auth setup-git, if pushes over HTTPS should use this "
                                   "account\n$"));
  EXPECT_THAT(o.out, Not(HasSubstr("\t")));
}

TEST_F(Doctor, AnInstanceThatDoesNotAnswerSkipsTheAccountAndTheRepository) {
  // Nothing listens on this port, so the request fails without an answer and not with a status
  // code.
  const std::string url = "http://127.0.0.1:" + std::to_string(vn::testing::ClosedPort());
  vn::testing::GitRepo clone(h.dir.Join("clone"));
  clone.AddRemote("origin", url + "/o/r.git");
  h.env["VORNA_INSTANCE_URL"] = url;
  h.env["VORNA_TOKEN"] = kFixtureToken;
  auto o = doctor({"--cwd", clone.dir()});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.out, HasSubstr("\nfailed\tInstance\t" + url + " ("));
  // No user name stands before the text, because the token comes from the environment and no
  // request could tell whose it is.
  EXPECT_THAT(o.out, HasSubstr("\nskipped\tAccount\tnot checked while the instance does not answer\t\n"));
  EXPECT_THAT(o.out, HasSubstr("\nskipped\tRepository\to/r (git remote \"origin\"); not checked without a working "
                               "account\t\n"));
  // The five are Config, Instance, Account, Repository and Git. The skipped ones count in the
  // total but not as failures.
  EXPECT_EQ(o.err, "Error: 1 of 5 checks failed\n");
}

// The token is refused both times. What differs is whether a request without it gets the version,
// and in both cases the instance is ok and just the account fails.
TEST_F(Doctor, AnInstanceAnsweringSignedInRequestsOnly) {
  struct Case {
    bool anonymousAnswered;
    std::string detail;
  };
  for (const auto& c :
       std::vector<Case>{{false, " · answers signed-in requests only · "}, {true, " · Vorna 1.22.0 · "}}) {
    SCOPED_TRACE(c.detail);
    // Refers to the case of this turn of the loop. The next turn sets the route again before
    // doctor runs, so the reference is not used after its case.
    forge.Route("GET", "/api/v1/version", [&c](const vn::testing::RecordedRequest& r) {
      if (r.HasHeader("Authorization") || !c.anonymousAnswered) return Reply::Json(401, R"({"message":"no"})");
      return Reply::Json(200, R"({"version":"1.22.0"})");
    });
    forge.Route("GET", "/api/v1/user", Reply::Json(401, R"({"message":"token is invalid"})"));
    auto o = doctor({"--cwd", plain()});
    EXPECT_EQ(o.code, 1);
    EXPECT_THAT(o.out, ContainsRegex("\nok\tInstance\t" + forge.URL() + " \\([^)]+\\)" + c.detail + "[0-9]+ms"));
    EXPECT_THAT(o.out, HasSubstr("\nfailed\tAccount\talice: "));
    EXPECT_THAT(o.out, HasSubstr("\tvn auth login --host " + forge.URL() + "\n"));
  }
}

TEST_F(Doctor, ConfiguredHeadersWhoseVariableIsMissing) {
  h.env["VN_SET"] = "x";
  // The lookup tells a variable that is not set from one that is set but empty, because the two
  // are worded differently in the warning. VN_EMPTY is the empty one.
  h.adjust = [this](Dependencies& d) {
    d.LookupEnv = [this](std::string_view name) -> std::pair<std::string, bool> {
      if (name == "VN_EMPTY") return {"", true};
      auto it = h.env.find(std::string(name));
      return it == h.env.end() ? std::pair<std::string, bool>{"", false} : std::pair{it->second, true};
    };
  };
  const std::string host = " --host " + forge.URL();
  struct Case {
    std::string headers, line;
  };
  // clang-format off
  for (const auto& c : std::vector<Case>{
           {"      X-B: ${VN_SET}\n      X-A: plain\n", "ok\tHeaders\tX-A, X-B\t\n"},
           {"      X-A: $VN_UNSET\n",
            "warning\tHeaders\tX-A is not sent: $VN_UNSET is not set\tset the variable, or remove the header: vn config "
            "set headers \"X-A:\"" + host + "\n"},
           {"      X-A: $VN_UNSET\n      X-B: ${VN_EMPTY}\n      X-C: $VN_SET\n",
            "warning\tHeaders\tX-A is not sent: $VN_UNSET is not set; X-B is not sent: ${VN_EMPTY} is empty\tset the "
            "variables, or remove the headers: vn config set headers \"X-A:\"" + host +
                "; vn config set headers \"X-B:\"" + host + "\n"},
       }) {
    // clang-format on
    instance("    headers:\n" + c.headers);
    auto o = doctor({"--cwd", plain()});
    // Headers that cannot be sent are warnings, so the exit code stays 0 in the cases with missing
    // variables too.
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("\n" + c.line)) << c.headers;
  }
}

// The first case needs no client_key, as the combined file holds certificate and key. The second
// is a matching pair that has expired, which has to be reported before a request is made with it.
TEST_F(Doctor, TheClientCertificateIsLoadedAsRequestsWouldLoadIt) {
  h.dir.Write("certs/.keep", "");
  auto certs = vn::testing::MakeTestCertificates(h.dir.Join("certs"));
  struct Case {
    std::string settings, line;
  };
  for (const auto& c : std::vector<Case>{
           {"    client_cert: " + certs.client_combined + "\n",
            "\nok\tClient certificate\t" + certs.client_combined + "\t\n"},
           {"    client_cert: " + certs.expired_cert + "\n    client_key: " + certs.expired_key + "\n",
            "\nfailed\tClient certificate\t[^\t\n]+\tuse an unencrypted PEM certificate and key: vn config set "
            "client_cert FILE --host URL\n"},
       }) {
    instance(c.settings);
    EXPECT_THAT(doctor({"--cwd", plain()}).out, ContainsRegex(c.line)) << c.settings;
  }
}

TEST_F(Doctor, VornaTokenOfAnotherInstanceNamesBoth) {
  // The environment names one instance while -R names a repository on the forge, so the token
  // belongs elsewhere.
  h.env["VORNA_INSTANCE_URL"] = "https://other.example.com";
  h.env["VORNA_TOKEN"] = kFixtureToken;
  auto o = doctor({"--cwd", plain(), "-R", forge.URL() + "/o/r"});
  EXPECT_EQ(o.code, 1);
  // The instance is still ok: with the account unresolved it is asked without a token.
  EXPECT_THAT(o.out, HasSubstr("\nok\tInstance\t" + forge.URL() + " (--repo) · Vorna 1.22.0"));
  // clang-format off
  EXPECT_THAT(o.out, HasSubstr("\nfailed\tAccount\tVORNA_TOKEN belongs to https://other.example.com, but the instance "
                               "here is " + forge.URL() + " (--repo)\tpass --host https://other.example.com or -R a "
                               "repository there, or unset VORNA_TOKEN\n"));
  // clang-format on
  EXPECT_THAT(o.out, HasSubstr("\nskipped\tRepository\to/r (--repo); not checked without a working account\t\n"));
  // The repository must not be requested at all once the account has failed.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r"), 0u);
}

// Three setups in turn: an SSH remote that matches no instance, the same remote once ssh_host
// names its endpoint, and the ssh protocol without an SSH host, run outside the clone.
TEST_F(Doctor, TheRepositoryOfTheCloneAndHowItsSSHRemoteConnects) {
  vn::testing::GitRepo clone(h.dir.Join("clone"));
  clone.AddRemote("origin", "ssh://git@127.0.0.1:2222/o/r.git");
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":1,"full_name":"o/r","default_branch":"trunk"})"));

  auto o = doctor({"--cwd", clone.dir()});
  EXPECT_EQ(o.code, 0) << o.err;
  // clang-format off
  EXPECT_THAT(o.out, HasSubstr("\nwarning\tSSH\tthe Git remote connects to 127.0.0.1:2222, which is no instance's SSH "
                               "host\tvn config set ssh_host 127.0.0.1:2222 --host " + forge.URL() + "\n"));
  // clang-format on

  instance("    ssh_host: 127.0.0.1:2222\n");
  o = doctor({"--cwd", clone.dir()});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("\nok\tRepository\to/r (git remote \"origin\") · default branch trunk\t\n"));
  EXPECT_THAT(o.out, HasSubstr("\nok\tSSH\tremotes connect to 127.0.0.1:2222 (ssh_host)\t\n"));

  // This replaces hosts.yml, so ssh_host is no longer set and the protocol alone brings up the
  // warning.
  instance("    git_protocol: ssh\n");
  o = doctor({"--cwd", plain()});
  EXPECT_THAT(o.out, HasSubstr("\nwarning\tSSH\tremotes connect to the web host on port 22\tvn config set --host " +
                               forge.URL() + " ssh_host HOST:PORT, if SSH listens elsewhere\n"));
}

}  // namespace
}  // namespace vn::app

/*
 * Drives the git-credential, token and refresh subcommands of auth through vn::run and compares
 * exit codes, standard output and standard error. A harness writes a hosts file and tokens to disk
 * and builds new dependencies for each run, so runs share state through the directory and the
 * harness environment but not through streams. Tests that need a server's reply start a fake forge
 * and point the configuration or environment at its URL. The last test has git start the built
 * executable instead.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "cmd/vn/run.h"
#include "internal/app/app_test_support.h"
#include "internal/auth/credentials.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// alice is the default when a command gets no --user. The key file of signer need not exist, since
// the tests expect a refusal for that account.
const char* const accounts =
    "hosts:\n"
    "  https://vorna.example.com:\n"
    "    user: alice\n"
    "    users:\n"
    "      alice: {auth_method: token, credential_store: file}\n"
    "      bob: {auth_method: token, credential_store: file}\n"
    "      signer: {auth_method: httpsign, ssh_key: /nonexistent/key}\n";

const std::string instance = "https://vorna.example.com";

// The harness with standard input and the file credential store of its
// configuration directory.
struct AuthHarness {
  Harness h;
  AuthHarness() {
    h.dir.Write("config/hosts.yml", accounts);
    save("alice", "tok-alice");
    save("bob", "tok-bob");
  }
  // Each call builds a new Store over the same directory, so a token saved through one is read
  // back from disk through another, including the one run hands to the command.
  auth::Store store() {
    auth::Store s;
    s.Dir = h.dir.Join("config");
    return s;
  }
  // Replaces the account's earlier token. The assertion needs a function returning void, which a
  // constructor is not; when it fails, only save returns and the test goes on.
  void save(const std::string& account, const std::string& token) {
    auth::Credential c;
    c.AccessToken = token;
    ASSERT_FALSE(store().Save(instance, account, "file", c));
  }
  // Streams are new for each call, so an Outcome holds the output of that run alone. h.deps() is
  // also called anew, which lets a test change h.env between two runs.
  Outcome run(std::vector<std::string> args, std::string input = "") {
    auto d = h.deps();
    d.Streams.In = std::make_shared<terminal::StringReader>(std::move(input));
    auto out = std::make_shared<terminal::Buffer>();
    auto err = std::make_shared<terminal::Buffer>();
    d.Streams.Out = out;
    d.Streams.ErrOut = err;
    d.Credentials = std::make_shared<auth::Store>(store());
    Outcome o;
    o.code = vn::run(Context::Background(), args, Execute, d);
    o.out = out->String();
    o.err = err->String();
    return o;
  }
};

TEST(AuthGitCredential, Answers) {
  AuthHarness a;
  const std::string https = "protocol=https\nhost=vorna.example.com\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string out;
    std::string err;
  };
  // Exit code 0 with empty output means no answer, which leaves git free to try another helper or
  // to prompt; unknown accounts, other hosts and ssh get this. Code 2 marks a malformed call or
  // request, 4 an account that cannot supply a password. In the second row BOB finds bob, and the
  // answer carries the configured spelling.
  std::vector<Case> cases = {
      {"active account", {"get"}, https + "path=o/r.git\n\n", 0, "username=alice\npassword=tok-alice\n\n", ""},
      {"request's username", {"get"}, https + "username=BOB\n\n", 0, "username=bob\npassword=tok-bob\n\n", ""},
      {"--user", {"get", "--user", "bob"}, https + "\n", 0, "username=bob\npassword=tok-bob\n\n", ""},
      {"username differs from --user", {"get", "--user", "bob"}, https + "username=alice\n\n", 0, "", ""},
      {"unknown account", {"get"}, https + "username=carol\n\n", 0, "", ""},
      {"other instance", {"get"}, "protocol=https\nhost=elsewhere.example.com\n\n", 0, "", ""},
      {"ssh request", {"get"}, "protocol=ssh\nhost=vorna.example.com\n\n", 0, "", ""},
      {"store changes nothing", {"store"}, https + "username=alice\npassword=x\n\n", 0, "", ""},
      {"erase changes nothing", {"erase"}, https + "username=alice\n\n", 0, "", ""},
      {"bad operation", {"fill"}, https + "\n", 2, "", "Git credential operation must be get, store, or erase"},
      {"ambiguous path", {"get"}, https + "path=o/../r.git\n\n", 2, "", "ambiguous Git credential path"},
      {"signing account", {"get", "--user", "signer"}, https + "\n", 4, "",
       "HTTP signature accounts cannot supply Git HTTPS credentials"},
      {"wrong count", {}, "", 2, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"auth", "git-credential"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = a.run(args, c.input);
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.err;
    EXPECT_EQ(o.out, c.out) << c.name;
    // An empty c.err means that standard error is not compared, not that it must be empty.
    if (!c.err.empty()) {
      EXPECT_THAT(o.err, HasSubstr(c.err)) << c.name;
    }
  }
}

TEST(AuthGitCredential, RefusesProtocolCharactersInTheAnswer) {
  AuthHarness a;
  // Git reads the answer as key=value lines, so this token would add a line protocol=http after
  // password=tok. The command must refuse before it prints anything, hence the empty output below.
  a.save("alice", "tok\nprotocol=http");
  auto o = a.run({"auth", "git-credential", "get"}, "protocol=https\nhost=vorna.example.com\n\n");
  EXPECT_EQ(o.code, 4);
  EXPECT_EQ(o.out, "");
  EXPECT_THAT(o.err, HasSubstr("stored Git credential contains invalid protocol characters; run vn auth login"));
}

TEST(AuthGitCredential, EnvironmentTokenAnswersForItsLogin) {
  vn::testing::FakeForge forge;
  // An environment token has no configured account, so its username comes from this endpoint,
  // spelled as the server spells it.
  forge.Route("GET", "/api/v1/user", vn::testing::Reply::Json(200, R"({"login":"Erin"})"));
  AuthHarness a;
  a.h.env["VORNA_TOKEN"] = "env-token";
  a.h.env["VORNA_CLI_HOST"] = forge.URL();
  const std::string req = "protocol=http\nhost=" + forge.HostPort() + "\n\n";
  auto o = a.run({"auth", "git-credential", "get"}, req);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "username=Erin\npassword=env-token\n\n");
  auto seen = forge.Requests("GET", "/api/v1/user");
  ASSERT_FALSE(seen.empty());
  EXPECT_THAT(seen.back().Header("Authorization"), HasSubstr("env-token"));
  // The token belongs to another login than the one asked for: no answer.
  o = a.run({"auth", "git-credential", "get", "--user", "frank"}, req);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
}

TEST(AuthToken, PrintsOnlyTheToken) {
  AuthHarness a;
  auto o = a.run({"auth", "token"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "tok-alice\n");
  EXPECT_EQ(o.err, "");
  o = a.run({"auth", "token", "--user", "BOB"});
  EXPECT_EQ(o.out, "tok-bob\n");

  // The environment's token of the target instance wins without a request.
  a.h.env["VORNA_TOKEN"] = "env-token";
  a.h.env["VORNA_CLI_HOST"] = "vorna.example.com";
  o = a.run({"auth", "token"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "env-token\n");
}

TEST(AuthToken, Refusals) {
  AuthHarness a;
  auto o = a.run({"auth", "token", "--user", "signer"});
  EXPECT_EQ(o.code, 4);
  EXPECT_THAT(o.err, HasSubstr("signer on " + instance + " signs requests with an SSH key and has no token"));
  o = a.run({"auth", "token", "--user", "carol"});
  EXPECT_EQ(o.code, 4);
  EXPECT_THAT(o.err, HasSubstr("account \"carol\" is not logged in on " + instance));
  EXPECT_EQ(o.out, "");
  // A stored credential that went missing.
  ASSERT_FALSE(a.store().Delete(instance, "bob", "file"));
  // bob is still listed in the hosts file, so unlike carol the account is found and the refusal
  // comes from the missing token.
  o = a.run({"auth", "token", "--user", "bob"});
  EXPECT_EQ(o.code, 4);
  EXPECT_EQ(o.out, "");
}

TEST(AuthRefresh, ForcedRefreshAndRefusals) {
  vn::testing::FakeForge forge;
  forge.Route("POST", "/login/oauth/access_token",
              vn::testing::Reply::Json(200, R"({"access_token":"fresh","token_type":"bearer","expires_in":3600})"));
  AuthHarness a;
  // Replaces the harness accounts with ones on the forge, so that the refresh request reaches the
  // fake endpoint.
  a.h.dir.Write("config/hosts.yml", "hosts:\n  " + forge.URL() +
                                        ":\n    user: dana\n    users:\n"
                                        "      dana: {auth_method: oauth, credential_store: file}\n"
                                        "      tim: {auth_method: token, credential_store: file}\n");
  auth::Credential c;
  c.AccessToken = "old";
  c.RefreshToken = "r1";
  c.ExpiresAt = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() +
                                                                       std::chrono::hours(24));
  ASSERT_FALSE(a.store().Save(forge.URL(), "dana", "file", c));

  // Far from expiry, the refresh still happens.
  auto o = a.run({"auth", "refresh"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("POST", "/login/oauth/access_token"), 1u);
  auto stored = a.store().Load(forge.URL(), "dana", "file");
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->AccessToken, "fresh");
  // The new token lasts 3600 seconds, so printing it must not cause a second refresh; the count of
  // 1 at the end of the test covers this run too.
  EXPECT_EQ(a.run({"auth", "token"}).out, "fresh\n");

  o = a.run({"auth", "refresh", "--user", "tim"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("only OAuth accounts can be refreshed; replace the token of tim with: vn auth login "
                               "--host " + forge.URL() + " --with-token"));
  o = a.run({"auth", "refresh", "--user", "nobody"});
  EXPECT_EQ(o.code, 4);
  EXPECT_EQ(forge.Count("POST", "/login/oauth/access_token"), 1u);
}

// git itself runs the built program as its helper and gets the stored token.
TEST(AuthGitCredential, AnswersGitCredentialFill) {
  const char* bin = std::getenv("VN_BINARY_DIR");
  const std::string vn = bin ? std::string(bin) + "/vn" : "";
  if (vn.empty() || ::access(vn.c_str(), X_OK) != 0) GTEST_SKIP() << "the vn executable is not built";
  AuthHarness a;
  auto env = vn::testing::IsolatedEnv(a.h.dir.path());
  // The helper is a separate process and gets nothing from AuthHarness::run, so the environment
  // has to lead it to the stored accounts.
  env["VORNA_CLI_CONFIG_DIR"] = a.h.dir.Join("config");
  // Makes git fail instead of waiting for a password when the helper gives no answer.
  env["GIT_TERMINAL_PROMPT"] = "0";
  vn::testing::RunOptions opts;
  opts.env = env;
  // The empty credential.helper clears helpers set in git's configuration files, so it must come
  // before the real one. The ! makes git run the rest as a shell command, to which it appends the
  // operation get.
  opts.args = {"-c", "credential.helper=", "-c", "credential.helper=!" + vn + " auth git-credential", "credential",
               "fill"};
  opts.stdin_text = "protocol=https\nhost=vorna.example.com\npath=o/r.git\n\n";
  auto r = vn::testing::RunCommand("git", opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("username=alice\npassword=tok-alice\n"));
}

}  // namespace
}  // namespace vn::app

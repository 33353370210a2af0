/*
 * Runs the vn auth commands through a harness and checks the exit code, both output streams and
 * the files and requests they leave behind. AuthHarness supplies a configuration directory whose
 * hosts.yml names the accounts and whose file store holds their tokens; LoginHarness builds on it,
 * starts logged out and adds a fake instance. Tests set environment, terminal flags and adjust
 * before a run, and scripted browsers and prompters reach the command through adjust. The files
 * outlive each run, so the order of runs within a test matters. Some tests also start git or the
 * ssh tools as real processes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <httplib.h>

#include "cmd/vn/run.h"
#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command_testing.h"
#include "internal/auth/credentials.h"
#include "internal/platform/urls/urls.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"
#include "internal/testing/tree.h"
#include "internal/app/auth/auth.h"
#include "internal/git/runner.h"
#include "internal/terminal/prompt/browser.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The user line makes alice the active account, the one used when a command names nobody. The
// signer entry has no credential_store because it signs with a key and holds no token. Tests count
// on exactly three accounts, for example in "1 of 3 credentials".
const char* const accounts =
    "hosts:\n"
    "  https://vorna.example.com:\n"
    "    user: alice\n"
    "    users:\n"
    "      alice: {auth_method: token, credential_store: file}\n"
    "      bob: {auth_method: token, credential_store: file}\n"
    "      signer: {auth_method: httpsign, ssh_key: /nonexistent/key}\n";

// Must equal the key under hosts in accounts: tokens are saved under this string, and a different
// spelling would separate them from their accounts.
const std::string instance = "https://vorna.example.com";

// The harness with the file credential store of its configuration directory.
struct AuthHarness {
  // Holds what lasts between runs: directory, environment, terminal flags and known secrets. A
  // test changes these fields directly, and a change stays in force until it is changed again.
  Harness h;
  // Changes the dependencies of every run (prompter, browser, git, ...).
  std::function<void(Dependencies&)> adjust;
  // Leaves alice and bob with a stored token each and signer with none, so the signer cases reach
  // the signing-account refusals rather than finding a token.
  AuthHarness() {
    h.dir.Write("config/hosts.yml", accounts);
    save("alice", "tok-alice");
    save("bob", "tok-bob");
    // Captures this, so the harness must stay at the address where it was built; a copy would
    // carry a lambda that still points at the first object. Because adjust is looked up when the
    // lambda is called, a test may assign it after construction or replace it between runs.
    h.adjust = [this](Dependencies& d) {
      d.Credentials = std::make_shared<auth::Store>(store());
      // Comes after the credential store is set, so a test's own adjust has the last word on every
      // dependency.
      if (adjust) adjust(d);
    };
  }
  // Builds a new object each time; the state is in the files under config. That is why a test can
  // save or delete a credential here and the next command sees the result.
  auth::Store store() {
    auth::Store s;
    s.Dir = h.dir.Join("config");
    return s;
  }
  // Saving again under the same account replaces the token, which some tests use to plant a
  // malformed one or to restore a deleted one. It returns void because ASSERT macros need that, so
  // a failed save ends only this helper and not the test that called it.
  void save(const std::string& account, const std::string& token) {
    auth::Credential c;
    c.AccessToken = token;
    // Registers the token as a secret with the harness. Tests whose command is meant to print a
    // token set showsSecrets first.
    h.secrets.push_back(token);
    ASSERT_FALSE(store().Save(instance, account, "file", c));
  }
  // Input is replaced on every run, and the empty default keeps a token piped into one command
  // from being read by the next.
  Outcome run(std::vector<std::string> args, std::string input = "") {
    h.input = std::move(input);
    return h.run(std::move(args));
  }
};

// Walks the credential helper protocol on one harness. Usernames match without regard to case and
// the answer uses the stored spelling: a request for BOB gets username=bob. An account, host or
// protocol that vn cannot serve is no error but an empty answer with code 0, which lets git go on
// to its next source.
TEST(AuthGitCredential, Answers) {
  AuthHarness a;
  a.h.showsSecrets = true;  // git asks for the token
  const std::string https = "protocol=https\nhost=vorna.example.com\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    // Code 0 with empty out means "no answer"; 2 stands for a malformed call or request, and 4 for
    // an account that cannot supply a password.
    int code;
    std::string out;
    std::string err;
  };
  // clang-format off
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
  // clang-format on
  for (const auto& c : cases) {
    std::vector<std::string> args = {"auth", "git-credential"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = a.run(args, c.input);
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.err;
    EXPECT_EQ(o.out, c.out) << c.name;
    // An empty err leaves the message unchecked instead of demanding silence. The wrong count
    // case, for example, fixes only the code and the empty output.
    if (!c.err.empty()) {
      EXPECT_THAT(o.err, HasSubstr(c.err)) << c.name;
    }
  }
}

// The helper protocol is one key=value per line. Printed as it is, this token would give
// password=tok and then a second line protocol=http that git would read as a field of its own, so
// the whole answer is withheld.
TEST(AuthGitCredential, RefusesProtocolCharactersInTheAnswer) {
  AuthHarness a;
  // Overwrites the token the harness stored for alice, the active account, so the plain get below
  // picks it up.
  a.save("alice", "tok\nprotocol=http");
  auto o = a.run({"auth", "git-credential", "get"}, "protocol=https\nhost=vorna.example.com\n\n");
  EXPECT_EQ(o.code, 4);
  EXPECT_EQ(o.out, "");
  EXPECT_THAT(o.err, HasSubstr("stored Git credential contains invalid protocol characters; run vn auth login"));
}

// An environment token carries no account name, so vn has to ask the instance whose it is. The
// login Erin exists only in the route's reply; hosts.yml has no such account and no such host.
TEST(AuthGitCredential, EnvironmentTokenAnswersForItsLogin) {
  vn::testing::FakeForge forge;
  forge.Route("GET", "/api/v1/user", vn::testing::Reply::Json(200, R"({"login":"Erin"})"));
  AuthHarness a;
  a.h.showsSecrets = true;  // git asks for the token
  a.h.env["VORNA_TOKEN"] = "env-token";
  a.h.env["VORNA_CLI_HOST"] = forge.URL();
  // The host field carries the port as well, since the fake instance is told apart by host and
  // port together.
  const std::string req = "protocol=http\nhost=" + forge.HostPort() + "\n\n";
  auto o = a.run({"auth", "git-credential", "get"}, req);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "username=Erin\npassword=env-token\n\n");
  auto seen = forge.Requests("GET", "/api/v1/user");
  ASSERT_FALSE(seen.empty());
  // Shows that the login was looked up with the environment token itself and not with one from the
  // store.
  EXPECT_THAT(seen.back().Header("Authorization"), HasSubstr("env-token"));
  // The token belongs to another login than the one asked for: no answer.
  o = a.run({"auth", "git-credential", "get", "--user", "frank"}, req);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
}

// Checks the whole of both streams, because scripts capture this output: one token, one line break
// and nothing on stderr.
TEST(AuthToken, PrintsOnlyTheToken) {
  AuthHarness a;
  a.h.showsSecrets = true;  // the token is what it asks for
  auto o = a.run({"auth", "token"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "tok-alice\n");
  EXPECT_EQ(o.err, "");
  o = a.run({"auth", "token", "--user", "BOB"});
  EXPECT_EQ(o.out, "tok-bob\n");

  // The environment's token of the target instance wins without a request.
  a.h.env["VORNA_TOKEN"] = "env-token";
  // Given without a scheme, the host still selects the https instance. No fake instance runs in
  // this test, so the environment token has to be printed without looking up its login.
  a.h.env["VORNA_CLI_HOST"] = "vorna.example.com";
  o = a.run({"auth", "token"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "env-token\n");
}

// Each refusal must leave stdout empty, so that a script capturing the token gets nothing instead
// of a message.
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
  o = a.run({"auth", "token", "--user", "bob"});
  EXPECT_EQ(o.code, 4);
  EXPECT_EQ(o.out, "");
  // A token with a line break would print as two lines.
  a.h.env["VORNA_CLI_HOST"] = "vorna.example.com";
  // Both line ending styles are tried, since a value read from a file may end its lines either
  // way.
  for (const char* token : {"env\ntoken", "env\r\ntoken"}) {
    a.h.env["VORNA_TOKEN"] = token;
    o = a.run({"auth", "token"});
    EXPECT_EQ(o.code, 4);
    EXPECT_THAT(o.err, HasSubstr("VORNA_TOKEN must contain one token"));
    EXPECT_EQ(o.out, "");
  }
}

// Covers the one account kind that can be refreshed and the ones that cannot. The request count
// ties it together: it must be 1 after the first refresh and still 1 at the end.
TEST(AuthRefresh, ForcedRefreshAndRefusals) {
  vn::testing::FakeForge forge;
  forge.Route("POST", "/login/oauth/access_token",
              vn::testing::Reply::Json(200, R"({"access_token":"fresh","token_type":"bearer","expires_in":3600})"));
  AuthHarness a;
  // tim has an entry but no stored credential. The refusal for him must therefore come from his
  // auth_method, before a missing credential could be reported.
  a.h.dir.Write("config/hosts.yml", "hosts:\n  " + forge.URL() +
                                        ":\n    user: dana\n    users:\n"
                                        "      dana: {auth_method: oauth, credential_store: file}\n"
                                        "      tim: {auth_method: token, credential_store: file}\n");
  auth::Credential c;
  c.AccessToken = "old";
  c.RefreshToken = "r1";
  // The sum has the clock's own tick, which differs between standard libraries; the cast brings it
  // to the nanoseconds that ExpiresAt holds. A day ahead rules out a refresh caused by expiry.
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
  // The new token is valid for 3600 seconds, so reading it must not start another refresh; the
  // final count would show one.
  EXPECT_EQ(a.run({"auth", "token"}).out, "fresh\n");

  o = a.run({"auth", "refresh", "--user", "tim"});
  EXPECT_EQ(o.code, 2);
  // clang-format off
  EXPECT_THAT(o.err, HasSubstr("only OAuth accounts can be refreshed; replace the token of tim with: vn auth login "
                               "--host " + forge.URL() + " --with-token"));
  // clang-format on
  o = a.run({"auth", "refresh", "--user", "nobody"});
  EXPECT_EQ(o.code, 4);
  // Neither the token command nor the two refused refreshes may have reached the token route.
  EXPECT_EQ(forge.Count("POST", "/login/oauth/access_token"), 1u);
}

// git itself runs the built program as its helper and gets the stored token.
TEST(AuthGitCredential, AnswersGitCredentialFill) {
  const std::string vn = vn::testing::binaryDir() / "vn";
  // Skips rather than fails, because the test program can be built without vn beside it.
  if (::access(vn.c_str(), X_OK) != 0) GTEST_SKIP() << "the vn executable is not built";
  AuthHarness a;
  auto env = vn::testing::IsolatedEnv(a.h.dir.path());
  // The helper runs as a child process and gets none of the harness's dependencies; this variable
  // is what leads it to the same accounts and tokens.
  env["VORNA_CLI_CONFIG_DIR"] = a.h.dir.Join("config");
  // Makes git fail instead of waiting at a prompt if the helper gives no answer.
  env["GIT_TERMINAL_PROMPT"] = "0";
  vn::testing::RunOptions opts;
  opts.env = env;
  // The empty credential.helper clears the helpers collected from configuration, so no other
  // helper can answer. In the second one the leading "!" makes git run the text as a shell
  // command, to which it appends the operation, here get.
  opts.args = {"-c",  "credential.helper=", "-c", "credential.helper=!" + vn + " auth git-credential", "credential",
               "fill"};
  opts.stdin_text = "protocol=https\nhost=vorna.example.com\npath=o/r.git\n\n";
  auto r = vn::testing::RunCommand("git", opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("username=alice\npassword=tok-alice\n"));
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::FakeForge;
using vn::testing::Reply;

// hosts.yml with one token account per name on `url`, the first active.
std::string hostsYAML(const std::string& url, const std::vector<std::string>& names, const std::string& active) {
  std::string y = "hosts:\n  " + url + ":\n";
  if (!active.empty()) y += "    user: " + active + "\n";
  y += "    users:\n";
  for (const auto& n : names) y += "      " + n + ": {auth_method: token, credential_store: file}\n";
  return y;
}

// A fake instance that knows two tokens, for a user who has no accounts yet. The login comes back
// as "Alice" with a capital, which lets tests see that the instance's spelling is the one stored.
struct LoginHarness : AuthHarness {
  FakeForge forge;
  LoginHarness() {
    // The base constructor has already written hosts.yml, so it is removed here. The tokens saved
    // for alice and bob stay in the store, but under another instance.
    vn::testing::RemoveAll(h.dir.Join("config/hosts.yml"));
    // Tells callers apart by the exact Authorization header: "token good" is Alice, "token
    // oauth-at" is dana, and a wrong or absent token gets 401. A test can register the same route
    // again to change this.
    forge.Route("GET", "/api/v1/user", [](const vn::testing::RecordedRequest& r) {
      if (r.Header("Authorization") == "token good") return Reply::Json(200, R"({"login":"Alice"})");
      if (r.Header("Authorization") == "token oauth-at") return Reply::Json(200, R"({"login":"dana"})");
      return Reply::Json(401, R"({"message":"token is required"})");
    });
  }
  // A missing file reads as an empty string, so a test can state "nothing was written" by
  // comparing with "".
  std::string hosts() { return h.dir.Read("config/hosts.yml").value_or(""); }
  std::string config() { return h.dir.Read("config/config.yml").value_or(""); }
};

// Follows one account from login to logout. Each step relies on what the previous one left on
// disk, so the runs cannot be reordered.
TEST(AuthLogin, TokenFromStdinThenStatusThenLogout) {
  LoginHarness a;
  a.h.outTTY = true;
  // The file store is named so that the result can be read back through store(); the line break
  // that ends the piped input is not part of the token.
  auto o = a.run({"auth", "login", "--host", a.forge.URL(), "--with-token", "--credential-store", "file"}, "good\n");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Logged in to " + a.forge.URL() + " as Alice (token, file store)"));
  EXPECT_THAT(o.err, HasSubstr("Set default_host to " + a.forge.URL()));
  EXPECT_THAT(a.hosts(), HasSubstr("user: Alice"));
  EXPECT_THAT(a.config(), HasSubstr("default_host: " + a.forge.URL()));
  EXPECT_THAT(o.out + o.err, Not(HasSubstr("good")));
  // The token sits in a private file.
  auto file = a.store().filename(a.forge.URL(), "Alice");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Masks out the file type bits and compares the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(a.run({"auth", "token"}).out, "good\n");

  // Off a terminal, status prints one tab-separated row per credential in place of the text for
  // people.
  a.h.outTTY = false;
  o = a.run({"auth", "status"});
  EXPECT_EQ(o.code, 0) << o.err;
  // Nine fields: instance, user, active, method, store, credential available, then three that are
  // empty here. The last one carries the reason when a credential cannot be used.
  EXPECT_EQ(o.out, a.forge.URL() + "\tAlice\ttrue\ttoken\tfile\ttrue\t\t\t\n");
  o = a.run({"auth", "status", "--verify", "--json", "user,verified,credential_available"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr(R"("verified":true)"));

  // Without a terminal the logout must be confirmed with --yes.
  o = a.run({"auth", "logout"});
  // A refused logout must change nothing, so the account is still listed afterwards.
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(a.hosts(), HasSubstr("Alice"));
  a.h.outTTY = true;
  o = a.run({"auth", "logout", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Logged out of " + a.forge.URL() + " (Alice)"));
  EXPECT_THAT(o.err, HasSubstr("Unset default_host"));
  EXPECT_THAT(a.hosts(), Not(HasSubstr("Alice")));
  // The stat call must now fail: logging out deletes the token's file as well as the account
  // entry.
  EXPECT_NE(::stat(file.c_str(), &st), 0);
  o = a.run({"auth", "status"});
  EXPECT_EQ(o.code, 4);
  EXPECT_THAT(o.err, HasSubstr("not logged in to any Vorna instance; run vn auth login"));
  // With --json, having no accounts is an ordinary empty list with code 0, while the text form
  // treats the same state as an error with code 4.
  o = a.run({"auth", "status", "--json", "user"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "[]\n");
}

// All cases run against one harness, so a case that stored something would disturb the later ones
// and the check on hosts after the loop. In "flag order fixed" the flags come in reverse, yet the
// message must name them in the same order.
TEST(AuthLogin, Refusals) {
  LoginHarness a;
  const std::string host = a.forge.URL();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    // Separates who is at fault: 2 for flags or input that do not fit, 4 when the instance rejects
    // the token, and 1 for input that is too long. The oversized case sends 65537 bytes, one more
    // than the limit.
    int code;
    std::string err;
  };
  // clang-format off
  std::vector<Case> cases = {
      {"key without cert", {"--client-key", "k.pem", "--with-token"}, "", 2, "--client-key requires --client-cert"},
      {"two methods", {"--oauth", "--with-token"}, "", 2, "--with-token cannot be combined with --oauth"},
      {"flag order fixed", {"--ssh-agent-key", "K", "--ssh-key", "F"}, "", 2,
       "--ssh-key cannot be combined with --ssh-agent-key"},
      {"client id", {"--client-id", "X", "--with-token"}, "", 2, "--client-id cannot be combined with --with-token"},
      {"scopes", {"--scopes", "read:user", "--ssh-key", "F"}, "", 2, "--scopes cannot be combined with --ssh-key"},
      {"unknown scope", {"--scopes", "read:nothing"}, "", 2, "--scopes must be all, read:activitypub"},
      {"no terminal", {}, "", 2, "auth login requires --with-token, --oauth or --ssh-key when it cannot ask on a terminal"},
      {"bad header", {"--header", "NoColon", "--with-token"}, "good", 2, "must have the form"},
      {"two lines", {"--with-token"}, "good\nmore\n", 2, "stdin must contain one nonempty token"},
      {"empty", {"--with-token"}, " \n", 2, "stdin must contain one nonempty token"},
      {"oversized", {"--with-token"}, std::string(65537, 'x'), 1,
       "standard input is over the limit of 65536 bytes for a secret"},
      {"rejected", {"--with-token"}, "bad\n", 4,
       "the token was rejected by " + host + "; check it or create a new one under Settings > Applications"},
      {"other account", {"--with-token", "--user", "bob"}, "good\n", 2,
       "token account does not match --user or VORNA_CLI_USER"},
      {"oauth without input", {"--oauth", "--no-input"}, "", 2,
       "OAuth authorization requires interaction; use --with-token with --no-input"},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<std::string> args = {"auth", "login", "--host", host};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = a.run(args, c.input);
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.err;
    EXPECT_THAT(o.err, HasSubstr(c.err)) << c.name;
    // A message may say what is wrong with the input but must not repeat the token. "good" is the
    // token in several cases, including one that fails only after the instance has accepted it.
    EXPECT_THAT(o.err, Not(HasSubstr("good"))) << c.name;
  }
  // Holds for the "other account" case too: its token is valid, but it belongs to Alice and not
  // bob, so nothing may be saved.
  EXPECT_EQ(a.hosts(), "");
  // Without an instance and without a terminal, the host flag is required.
  auto o = a.run({"auth", "login", "--with-token"}, "good\n");
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("auth login requires --host"));
}

// A replacement must be agreed to before the new token is used. Once it is, the account takes the
// spelling the instance reports, so alice turns into Alice and does not become a second entry.
TEST(AuthLogin, ReplacingAskedFirstAndSpellingOfTheInstanceKept) {
  LoginHarness a;
  const std::string host = a.forge.URL();
  // The appended text is indented like the first host, so it becomes a second instance. Its
  // account zed shows that writing the file back keeps unrelated entries.
  a.h.dir.Write("config/hosts.yml", hostsYAML(host, {"alice"}, "alice") +
                                        "  https://other.example.com:\n    users:\n      zed: {auth_method: token, "
                                        "credential_store: file}\n");
  a.save("alice", "old");
  // The question comes before the token is checked: nothing reaches the server.
  auto o = a.run({"auth", "login", "--host", host, "--with-token", "--user", "ALICE"}, "good\n");
  // The question cannot be asked without a terminal and --yes is absent, so the login stops here.
  // ALICE was still recognised as the stored alice.
  EXPECT_EQ(o.code, 2) << o.err;
  EXPECT_THAT(o.err, HasSubstr("replace the stored credential of alice on " + host));
  EXPECT_EQ(a.forge.Count("GET", "/api/v1/user"), 0u);
  o = a.run({"auth", "login", "--host", host, "--with-token", "--yes", "--credential-store", "file"}, "good\n");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(a.hosts(), HasSubstr("user: Alice"));
  // Looks for the old key with its colon. The match is case-sensitive, so the new entry "Alice:"
  // does not trip it.
  EXPECT_THAT(a.hosts(), Not(HasSubstr("alice:")));
  EXPECT_THAT(a.hosts(), HasSubstr("zed"));
  // Another instance had accounts: default_host is left alone.
  EXPECT_THAT(a.config(), Not(HasSubstr("default_host")));
}

// Follows the authorisation URL the way a browser would: the instance
// redirects to the loopback callback, which the browser then visits.
class FollowingBrowser : public terminal::Browser {
 public:
  // When false, Open records the URL and does nothing more, like a user who closes the page; the
  // login is then left to reach its time limit.
  bool follow = true;
  std::vector<std::string> opened;
  // Each jthread joins when destroyed, so clearing this vector, or dropping the browser, waits for
  // the visits that are still running.
  std::vector<std::jthread> visits;
  vn::Error Open(const Context&, const std::string& url, const std::string&) override {
    opened.push_back(url);
    if (!follow) return vn::Error();
    // The visit has its own thread so that Open returns at once and the login can go on to wait
    // for the callback. The URL is copied into the thread because the parameter is only a
    // reference, which may not outlast the call.
    visits.emplace_back([url] {
      auto u = urls::Parse(url, urls::Dialect::Transport);
      if (!u) return;
      httplib::Client forge(u->host.substr(0, u->host.find(':')), std::stoi(u->host.substr(u->host.find(':') + 1)));
      auto r = forge.Get(u->path + "?" + u->raw_query);
      // An httplib client does not follow redirects unless told to, so the 302 itself arrives here
      // and its Location can be read. On anything else the thread gives up, and the login sees no
      // callback.
      if (!r || r->status != 302) return;
      auto loc = urls::Parse(r->get_header_value("Location"), urls::Dialect::Transport);
      if (!loc) return;
      // Connects to the loopback address with just the port taken from Location. The reply is
      // dropped, since the login's own result tells whether the callback arrived.
      httplib::Client cb("127.0.0.1", std::stoi(loc->host.substr(loc->host.find(':') + 1)));
      (void)cb.Get((loc->path.empty() ? "/" : loc->path) + "?" + loc->raw_query);
    });
    return vn::Error();
  }
};

// Runs the whole chain: vn opens the authorize URL, the fake instance redirects to vn's loopback
// listener with a code, vn trades the code for tokens, and the access token oauth-at names the
// account dana.
TEST(AuthLogin, OAuthThroughTheLoopbackCallback) {
  LoginHarness a;
  const std::string host = a.forge.URL();
  a.forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"1.22.0"})"));
  a.forge.Route("GET", "/login/oauth/authorize", [](const vn::testing::RecordedRequest& r) {
    // Sends back the state it was given, as an OAuth server must for the client to tie the
    // callback to its own request. With redirect_uri R and state S the target is
    // R?code=C1&state=S.
    return Reply::Redirect(302, r.Param("redirect_uri") + "?code=C1&state=" + r.Param("state"));
  });
  a.forge.Route("POST", "/login/oauth/access_token",
                Reply::Json(200, R"({"access_token":"oauth-at","token_type":"bearer","refresh_token":"rt",)"
                                 R"("expires_in":7200})"));
  auto browser = std::make_shared<FollowingBrowser>();
  a.adjust = [browser](Dependencies& d) { d.Browser = browser; };
  // No method flag is given and there is no terminal to ask on; --scopes is what selects OAuth
  // here.
  auto o = a.run({"auth", "login", "--host", host, "--scopes", "read:user", "--credential-store", "file"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Joins the browser thread, so its last request is finished before the checks and the next
  // login.
  browser->visits.clear();
  ASSERT_EQ(browser->opened.size(), 1u);
  // The colon of read:user has to be percent-encoded in the query, hence %3A.
  EXPECT_THAT(browser->opened[0], HasSubstr("scope=read%3Auser"));
  EXPECT_THAT(o.err, HasSubstr("Open this URL to authorize vn: " + host + "/login/oauth/authorize?"));
  EXPECT_THAT(a.hosts(), HasSubstr("auth_method: oauth"));
  EXPECT_THAT(a.hosts(), HasSubstr("oauth_client_id: vorna-cli"));
  // Nobody typed the name dana. Finding the credential under it shows that the account came from
  // the login the instance reported for the new token.
  auto stored = a.store().Load(host, "dana", "file");
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->RefreshToken, "rt");
  EXPECT_TRUE(stored->ExpiresAt.has_value());

  // Nobody completes the authorisation: the login ends when its wait does.
  browser->follow = false;
  // Assigning adjust replaces the earlier function entirely, so the browser has to be set again
  // along with the shorter wait.
  a.adjust = [browser](Dependencies& d) {
    d.Browser = browser;
    d.LoginWait = std::chrono::milliseconds(300);
  };
  o = a.run({"auth", "login", "--host", host, "--oauth", "--user", "erin"});
  // A login that runs out of time has its own code, apart from wrong usage (2) and rejected
  // credentials (4).
  EXPECT_EQ(o.code, 3) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Error: the browser authorization was not completed within 300ms"));
  EXPECT_EQ(browser->opened.size(), 2u);
}

TEST(AuthLogin, OAuthStopsBeforeTheBrowserWhenTheInstanceDoesNotAnswer) {
  LoginHarness a;
  const std::string host = a.forge.URL();
  // The URL was taken beforehand and still names the port that no longer answers.
  a.forge.Stop();
  auto browser = std::make_shared<FollowingBrowser>();
  a.adjust = [browser](Dependencies& d) { d.Browser = browser; };
  auto o = a.run({"auth", "login", "--host", host, "--oauth"});
  EXPECT_NE(o.code, 0);
  // The user must not be sent to a page that cannot load, so the failure has to come before Open
  // is called.
  EXPECT_TRUE(browser->opened.empty());
}

// What a bare switch does depends on the number of accounts: with two it goes to the other one,
// with three it needs a name when it cannot ask, and with one it refuses. hosts.yml is rewritten
// between the runs to produce each state.
TEST(AuthSwitch, TogglesAndRefuses) {
  AuthHarness a;
  a.h.outTTY = true;
  auto o = a.run({"auth", "switch"});
  ASSERT_EQ(o.code, 2) << o.err;  // three accounts, no terminal
  EXPECT_THAT(o.err,
              HasSubstr("auth switch requires a user argument (accounts on " + instance + ": alice, bob, signer)"));
  a.h.dir.Write("config/hosts.yml", hostsYAML(instance, {"alice", "bob"}, "alice"));
  o = a.run({"auth", "switch"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Switched active account for " + instance + " to bob"));
  EXPECT_THAT(a.h.dir.Read("config/hosts.yml").value_or(""), HasSubstr("user: bob"));
  // The second bare switch starts from bob and goes back to alice, so it also shows that the first
  // one was saved.
  o = a.run({"auth", "switch"});
  EXPECT_THAT(o.err, HasSubstr("to alice"));
  o = a.run({"auth", "switch", "ALICE"});
  // Naming the account that is already active is a success, not an error, and the name matches in
  // any case.
  EXPECT_EQ(o.code, 0);
  EXPECT_THAT(o.err, HasSubstr("alice is already the active account on " + instance));
  o = a.run({"auth", "switch", "alice", "--user", "bob"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("the account argument alice does not match --user bob"));
  o = a.run({"auth", "switch", "carol"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("account \"carol\" is not logged in on " + instance + " (accounts: alice, bob)"));
  a.h.dir.Write("config/hosts.yml", hostsYAML(instance, {"alice"}, "alice"));
  o = a.run({"auth", "switch"});
  EXPECT_EQ(o.code, 2);
  // clang-format off
  EXPECT_THAT(o.err, HasSubstr("alice is the only account on " + instance + "; log in to another with vn auth "
                               "login --host " + instance));
  // clang-format on
}

// Two logouts take an instance from two accounts to none. The first hands the active role to bob;
// the second leaves nobody there, so default_host moves to the other instance.
TEST(AuthLogout, ActiveAccountAndDefaultHost) {
  AuthHarness a;
  a.h.outTTY = true;
  const std::string other = "https://other.example.com";
  // carl has an entry but no stored credential, and his instance can still become the default: the
  // entry alone counts.
  a.h.dir.Write("config/hosts.yml", hostsYAML(instance, {"alice", "bob"}, "alice") + "  " + other +
                                        ":\n    user: carl\n    users:\n      carl: {auth_method: token, "
                                        "credential_store: file}\n");
  a.h.dir.Write("config/config.yml", "default_host: " + instance + "\n");
  auto o = a.run({"auth", "logout", "--yes", "--host", instance});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Logged out of " + instance + " (alice)"));
  EXPECT_THAT(o.err, HasSubstr("Switched active account for " + instance + " to bob"));
  EXPECT_FALSE(a.store().Load(instance, "alice", "file"));
  // Only alice's token may go; bob's must survive the logout of another account on the same
  // instance.
  EXPECT_TRUE(a.store().Load(instance, "bob", "file"));
  o = a.run({"auth", "logout", "bob", "--yes", "--host", instance});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Set default_host to " + other));
  // No account is left on this instance to take over, so the message about a new active account
  // must not appear.
  EXPECT_THAT(o.err, Not(HasSubstr("Switched")));
  EXPECT_THAT(a.h.dir.Read("config/config.yml").value_or(""), HasSubstr(other));
  o = a.run({"auth", "logout", "--yes", "--host", instance});
  // Without accounts the instance counts as not logged in, and even --yes does not make a further
  // logout succeed.
  EXPECT_EQ(o.code, 2) << o.err;
  EXPECT_THAT(o.err, HasSubstr("not logged in to " + instance));
}

// Goes through three states in turn: a stored credential is missing, an environment token has no
// instance, and an environment token belongs to the listed instance. The environment set for one
// step stays in place for the next until it is erased.
TEST(AuthStatus, RowsErrorsAndEnvironmentToken) {
  AuthHarness a;
  // A missing credential makes the command fail after listing.
  ASSERT_FALSE(a.store().Delete(instance, "bob", "file"));
  auto o = a.run({"auth", "status"});
  EXPECT_EQ(o.code, 4);
  // The sixth field turns false and the last one gives the reason. The other accounts are still
  // listed, and only the exit code and stderr make the run a failure.
  EXPECT_THAT(o.out, HasSubstr(instance + "\tbob\tfalse\ttoken\tfile\tfalse\t\t\tcredential unavailable"));
  // A signing account has an empty store field. Its credential counts as available although the
  // configured key path does not exist, so without --verify a true here does not promise a usable
  // key.
  EXPECT_THAT(o.out, HasSubstr(instance + "\tsigner\tfalse\thttpsign\t\ttrue\t\t\t\n"));
  EXPECT_THAT(o.err, HasSubstr("1 of 3 credentials cannot authenticate; log in again with vn auth login"));

  // A token of unknown instance.
  a.save("bob", "tok-bob");
  // No host is set yet, so the row has an empty instance and user. It is listed even though --user
  // asks for alice, and it is what makes the run fail.
  a.h.env["VORNA_TOKEN"] = kFixtureToken;
  o = a.run({"auth", "status", "--user", "alice"});
  EXPECT_EQ(o.code, 4);
  EXPECT_THAT(o.out, HasSubstr("\t\ttrue\ttoken\tenvironment\tfalse\t\t\tVORNA_TOKEN requires VORNA_CLI_HOST"));
  EXPECT_THAT(o.err, HasSubstr("set VORNA_INSTANCE_URL to the instance of VORNA_TOKEN"));

  // On a terminal: the environment row leads its group and takes the mark.
  a.h.env["VORNA_CLI_HOST"] = instance;
  // Keeps colour codes out of the text, so the lines below can be compared literally.
  a.h.env["NO_COLOR"] = "1";
  a.h.outTTY = true;
  // The environment token takes precedence, so alice is listed as logged in but not marked active.
  o = a.run({"auth", "status"});
  EXPECT_EQ(o.code, 0) << o.err;
  // clang-format off
  EXPECT_THAT(o.out, HasSubstr(instance + "\n  \u2713 Using VORNA_TOKEN from the environment\n  \u2713 Logged in as alice "
                                          "(token, file store)\n"));
  // clang-format on
  EXPECT_THAT(o.out, Not(HasSubstr("active")));
  EXPECT_THAT(o.out, HasSubstr("Git credential helper: not configured; run vn auth setup-git"));

  // An environment row of unknown login counts as the asked account.
  EXPECT_EQ(a.run({"auth", "status", "--user", "nobody"}).code, 0);
  // With the environment token gone, no row is left that could be nobody, and the same command now
  // fails.
  a.h.env.erase("VORNA_TOKEN");
  o = a.run({"auth", "status", "--user", "nobody"});
  EXPECT_EQ(o.code, 4);
  EXPECT_THAT(o.err,
              HasSubstr("account \"nobody\" is not logged in on " + instance + " (accounts: alice, bob, signer)"));
}

// An instance that does not answer proves nothing about the token. The code is therefore 1 and the
// advice to log in again, which goes with code 4, is not given.
TEST(AuthStatus, UnansweredVerification) {
  FakeForge forge;
  AuthHarness a;
  a.h.dir.Write("config/hosts.yml", hostsYAML(forge.URL(), {"alice"}, "alice"));
  auth::Credential c;
  c.AccessToken = "t";
  ASSERT_FALSE(a.store().Save(forge.URL(), "alice", "file", c));
  forge.Stop();
  auto o = a.run({"auth", "status", "--verify"});
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_THAT(o.err, HasSubstr("1 of 1 credentials could not be checked because their instance did not answer"));
  EXPECT_THAT(o.out, HasSubstr("\tfalse\t\t"));
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

// Returns an empty string when vn is missing or not executable, which callers take as the sign to
// skip.
std::string builtVN() {
  std::string vn = vn::testing::binaryDir() / "vn";
  if (::access(vn.c_str(), X_OK) != 0) return "";
  return vn;
}

// After setup-git, plain git asks vn for the token; the instance checks it.
TEST(AuthSetupGit, GitCloneGetsItsCredentialsFromVN) {
  const auto vn = builtVN();
  if (vn.empty()) GTEST_SKIP() << "the vn executable is not built";
  vn::testing::FakeForge forge;
  vn::testing::TempDir work;
  AuthHarness a;
  const std::string url = forge.URL();
  // Replaces the harness's accounts with one on the fake instance. Its token has to be saved again
  // under that URL, because the store keys tokens by instance.
  a.h.dir.Write("config/hosts.yml", hostsYAML(url, {"alice"}, "alice"));
  auth::Credential c;
  c.AccessToken = "tok-alice";
  ASSERT_FALSE(a.store().Save(url, "alice", "file", c));

  auto env = vn::testing::IsolatedEnv(work.Join("home"));
  // Leaves out the machine's system-wide git configuration, where a credential helper could answer
  // in place of vn.
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  env["GIT_TERMINAL_PROMPT"] = "0";
  // The commit below needs an identity, and the .gitconfig written for this test sets a name but
  // no email.
  env["GIT_AUTHOR_NAME"] = env["GIT_COMMITTER_NAME"] = "T";
  env["GIT_AUTHOR_EMAIL"] = env["GIT_COMMITTER_EMAIL"] = "t@example.com";
  // Reads env by reference at each call, so the setup steps and the final clone share one
  // environment and one home directory.
  auto git = [&](std::vector<std::string> args) {
    vn::testing::RunOptions o;
    o.env = env;
    o.args = std::move(args);
    return vn::testing::RunCommand("git", o);
  };
  // An entry that exists before setup-git runs, so the test can show that it survives.
  work.Write("home/.gitconfig", "[user]\n\tname = Someone\n");
  work.Write("src/README", "hello\n");
  ASSERT_EQ(git({"-C", work.Join("src"), "init", "-q", "-b", "main"}).exit_code, 0);
  ASSERT_EQ(git({"-C", work.Join("src"), "add", "README"}).exit_code, 0);
  ASSERT_EQ(git({"-C", work.Join("src"), "commit", "-q", "-m", "first"}).exit_code, 0);
  ASSERT_EQ(git({"clone", "-q", "--bare", work.Join("src"), work.Join("bare.git")}).exit_code, 0);
  // Writes the index files a client needs to fetch a repository from a server that only hands out
  // files. Without them the clone could not discover the refs.
  ASSERT_EQ(git({"-C", work.Join("bare.git"), "update-server-info"}).exit_code, 0);
  // The repository over git's plain HTTP protocol, for the right token only.
  const std::string bare = work.Join("bare.git");
  // Serves the bare repository as plain files: /o/r.git/info/refs becomes bare.git/info/refs. The
  // path is captured by value, so the handler does not depend on the local variable.
  forge.Fallback([bare](const vn::testing::RecordedRequest& r) {
    const std::string prefix = "/o/r.git/";
    if (!r.path.starts_with(prefix) || r.path.find("..") != std::string::npos) return Reply::Text(404, "no\n");
    // git makes its first request without credentials. The 401 with its WWW-Authenticate challenge
    // is what makes it ask the helper and try again, so a successful clone shows that the helper
    // answered.
    if (r.Header("Authorization") != "Basic YWxpY2U6dG9rLWFsaWNl") {
      return Reply::Text(401, "who?\n").Header("WWW-Authenticate", "Basic realm=\"vorna\"");
    }
    // Opened in binary mode because git objects are compressed data that must arrive byte for
    // byte.
    std::ifstream in(bare + "/" + r.path.substr(prefix.size()), std::ios::binary);
    if (!in) return Reply::Text(404, "no\n");
    return Reply::Text(200, std::string((std::istreambuf_iterator<char>(in)), {}));
  });

  std::vector<std::string> gitEnv;
  for (const auto& [k, v] : env) gitEnv.push_back(k + "=" + v);
  a.adjust = [&](Dependencies& d) {
    auto runner = std::make_shared<git::System>();
    // Gives vn's own git calls the same home directory as the direct ones, so setup-git writes to
    // the .gitconfig that the clone later reads.
    runner->Env = gitEnv;
    runner->ErrOut = git::Discard();
    d.Git = runner;
    // The command runs inside the test program, whose own path would be of no use as a helper; git
    // has to be pointed at the built vn.
    d.Executable = [vn]() -> Result<std::string> { return vn; };
  };
  a.h.outTTY = true;
  auto o = a.run({"auth", "setup-git"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Configured git to use vn for " + url + " (global git configuration)"));
  // Again: nothing to change.
  auto before = work.Read("home/.gitconfig");
  ASSERT_EQ(a.run({"auth", "setup-git"}).code, 0);
  // Compares the whole file, so a repeated setup may not even add a second, equal entry.
  EXPECT_EQ(work.Read("home/.gitconfig"), before);

  auto r = git({"clone", "-q", url + "/o/r.git", work.Join("dest")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(work.Read("dest/README").value_or(""), "hello\n");

  // Only the user's own entry and vn's credential section are there.
  auto config = work.Read("home/.gitconfig").value_or("");
  EXPECT_THAT(config, HasSubstr("[user]\n\tname = Someone\n"));
  EXPECT_THAT(config, HasSubstr("[credential \"" + url + "\"]"));
  // Counts section headers by their opening bracket: [user] and [credential "..."] make 2. A
  // section written twice would make 3.
  EXPECT_EQ(std::count(config.begin(), config.end(), '['), 2) << config;

  // vn auth status finds the helper now.
  a.h.outTTY = false;
  o = a.run({"auth", "status", "--json", "user,git_credential_helper"});
  EXPECT_THAT(o.out, HasSubstr(R"("git_credential_helper":"global")"));

  // Logging out asks git's helpers to forget the token: a runner with input.
  o = a.run({"auth", "logout", "--yes"});
  EXPECT_EQ(o.code, 0) << o.err;
}

// None of these may configure git. The --cwd option points at an empty directory, so the outcome
// does not depend on the place the tests are started from.
TEST(AuthSetupGit, Refusals) {
  AuthHarness a;
  vn::testing::TempDir plain;
  auto o = a.run({"auth", "setup-git", "--local", "--cwd", plain.path()});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("setup-git --local requires a Git clone"));
  o = a.run({"auth", "setup-git", "--user", "signer", "--cwd", plain.path()});
  EXPECT_EQ(o.code, 4);
  EXPECT_THAT(o.err, HasSubstr("signer on " + instance + " signs requests with an SSH key and has no token"));
  o = a.run({"auth", "setup-git", "--user", "nobody", "--cwd", plain.path()});
  EXPECT_EQ(o.code, 4);
}

// Examines the arguments vn would hand to git without running git. The target is filled in by
// hand, so no configuration has to be written for the certificate, the insecure flag or the key.
TEST(AuthTransportArguments, HTTPSAndSSH) {
  AuthHarness a;
  auto d = a.h.deps();
  d.Executable = []() -> Result<std::string> { return std::string("/usr/bin/vn"); };
  directRun direct(d, {"auth", "setup-git"});
  auto env = direct.env();
  target t;
  t.Host = instance;
  t.User = "alice";
  t.host.Insecure = true;
  t.host.ClientCert = "/c.pem";
  t.host.Users["alice"] = settings::Account{};
  t.host.Users["signer"].SSHKey = "/keys/id";
  // The flag selects the transport: false asks for the HTTPS arguments, true for the SSH ones.
  auto args = env.gitTransport(false, t);
  ASSERT_TRUE(args) << args.error().Message();
  // Twelve entries form six pairs with the setting second, which is why the checks look at odd
  // positions.
  ASSERT_EQ(args->size(), 12u);
  EXPECT_EQ((*args)[1], "http." + instance + ".sslCert=/c.pem");
  EXPECT_EQ((*args)[5], "http." + instance + ".sslVerify=false");
  // The empty helper must come before vn's own at position 9: git reads an empty value as "forget
  // the helpers so far", so in the opposite order it would discard vn.
  EXPECT_EQ((*args)[7], "credential." + instance + ".helper=");
  // The helper command carries the configuration directory, host and user, so it answers for this
  // account even if another one is active by then.
  EXPECT_THAT((*args)[9], HasSubstr("VORNA_CLI_CONFIG_DIR=" + a.h.dir.Join("config") +
                                    " /usr/bin/vn auth git-credential --host " + instance + " --user alice"));
  // Makes git include the repository path in its credential requests, which it leaves out for HTTP
  // by default.
  EXPECT_EQ((*args)[11], "credential." + instance + ".useHttpPath=true");
  // Only the user changes; the key path comes from that user's entry in the same target.
  t.User = "signer";
  auto ssh = env.gitTransport(true, t);
  ASSERT_TRUE(ssh);
  ASSERT_EQ(ssh->size(), 2u);
  EXPECT_THAT((*ssh)[1], HasSubstr("/keys/id"));
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

// A prompter that answers the login form and the secret question as told.
class ScriptedPrompter : public terminal::Prompter, public terminal::LoginForm {
 public:
  terminal::LoginAnswers answers;
  // A copy of the last form's questions, which lets a test check what the command wanted to know.
  terminal::LoginQuestions asked;
  std::string secret;
  // Counts how often the form was shown, so a test can tell the form apart from the single secret
  // question.
  int forms = 0;
  // Fails on purpose, as does AskText: a question the test did not plan for becomes an error in
  // the command instead of passing unseen.
  vn::Result<std::string> Ask(const Context&, const std::string&, const terminal::Validator&) override {
    return vn::Fail(errors::New("unexpected question"));
  }
  vn::Result<std::string> AskText(const Context&, const std::string&, const std::string&) override {
    return vn::Fail(errors::New("unexpected question"));
  }
  // Agrees to every confirmation regardless of the default.
  vn::Result<bool> ConfirmDefault(const Context&, const std::string&, bool) override { return true; }
  vn::Result<std::string> SecretInput(const Context&, const std::string&) override { return secret; }
  vn::Error Login(const Context&, const terminal::LoginQuestions& q, terminal::LoginAnswers* a) override {
    ++forms;
    asked = q;
    // Copying the script over the answers would wipe out a host the command had already filled in,
    // so it is saved first and put back when the script names none.
    auto host = a->Host;
    *a = answers;
    if (a->Host.empty()) a->Host = host;
    return vn::Error();
  }
};

// Being void, it can use ASSERT, but a failure ends just this helper; the calling test goes on
// without the key.
void sshKeygen(std::vector<std::string> args) {
  vn::testing::RunOptions o;
  o.args = std::move(args);
  auto r = vn::testing::RunCommand("ssh-keygen", o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Logs the same person in three ways in a row: key file, certificate, agent. Each login after the
// first replaces the account Sam and needs --yes for that.
TEST(AuthLogin, SSHKeyFileCertificateAndAgent) {
  LoginHarness a;
  const std::string host = a.forge.URL();
  // Takes the place of the harness's token route. It looks only for the presence of a Signature
  // header and does not check the signature.
  a.forge.Route("GET", "/api/v1/user", [](const vn::testing::RecordedRequest& r) {
    if (r.HasHeader("Signature")) return Reply::Json(200, R"({"login":"Sam"})");
    return Reply::Json(401, R"({"message":"unauthorized"})");
  });
  vn::testing::TempDir keys;
  const std::string key = keys.Join("id");
  // The empty passphrase given with -N keeps ssh-keygen from prompting and makes a key vn can read
  // unaided.
  sshKeygen({"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", key});
  a.h.outTTY = true;
  auto o = a.run({"auth", "login", "--host", host, "--ssh-key", key});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Logged in to " + host + " as Sam (SSH key)"));
  EXPECT_THAT(a.hosts(), HasSubstr("auth_method: httpsign"));
  EXPECT_THAT(a.hosts(), HasSubstr("ssh_key: " + key));
  // There is no secret to keep for a key file account, only the path, so no store may be recorded.
  EXPECT_THAT(a.hosts(), Not(HasSubstr("credential_store")));
  a.h.outTTY = false;
  o = a.run({"auth", "status", "--verify", "--json", "user,verified,scopes"});
  // Turned off just for the status run above; the logins that follow are meant to run with a
  // terminal on stdout again.
  a.h.outTTY = true;
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr(R"("scopes":[])"));
  EXPECT_THAT(o.out, HasSubstr(R"("verified":true)"));

  // A certificate beside the key makes it a certificate account.
  sshKeygen({"-q", "-t", "ed25519", "-N", "", "-f", keys.Join("ca")});
  // Signing writes the certificate next to the public key as id-cert.pub. The login command below
  // is the same as before apart from --yes, so that file alone changes the outcome.
  sshKeygen({"-q", "-s", keys.Join("ca"), "-I", "id", "-n", "Sam", "-V", "+1h", key + ".pub"});
  o = a.run({"auth", "login", "--host", host, "--ssh-key", key, "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("as Sam (SSH certificate)"));
  EXPECT_THAT(a.hosts(), HasSubstr("auth_method: ssh"));

  // The same key from an agent, chosen by its fingerprint.
  vn::testing::TempDir agentDir;
  const std::string sock = agentDir.Join("agent.sock");
  // The -D flag keeps ssh-agent in the foreground, so it remains the child process held here
  // instead of going off into the background.
  vn::testing::Child agent("ssh-agent", {"-D", "-a", sock});
  // The socket appears some time after the process starts, and ssh-add would fail if it ran
  // earlier.
  ASSERT_TRUE(vn::testing::WaitForUnixSocket(sock));
  auto env = vn::testing::CurrentEnv();
  env["SSH_AUTH_SOCK"] = sock;
  // ssh-add also loads a certificate lying beside the key, so it is removed to leave a plain key
  // in the agent.
  std::filesystem::remove(key + "-cert.pub");
  vn::testing::RunOptions add;
  add.env = env;
  add.args = {"-q", key};
  ASSERT_EQ(vn::testing::RunCommand("ssh-add", add).exit_code, 0);
  vn::testing::RunOptions fp;
  fp.args = {"-l", "-E", "sha256", "-f", key + ".pub"};
  auto fingerprint = vn::testing::RunCommand("ssh-keygen", fp).out;
  // ssh-keygen prints the key size, the fingerprint, the comment and the type on one line. The
  // first cut drops what precedes SHA256: and the second ends at the next space, leaving the
  // fingerprint alone.
  fingerprint = fingerprint.substr(fingerprint.find("SHA256:"));
  fingerprint = fingerprint.substr(0, fingerprint.find(' '));
  // The login runs inside this process, so the socket is set in the process environment and not
  // just for ssh-add.
  vn::testing::ScopedEnv scoped({{"SSH_AUTH_SOCK", sock}});
  o = a.run({"auth", "login", "--host", host, "--ssh-agent-key", fingerprint, "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("as Sam (SSH key in ssh-agent)"));
  EXPECT_THAT(a.hosts(), HasSubstr("ssh_key_fingerprint: " + fingerprint));

  // A protected key is never asked for without a terminal.
  sshKeygen({"-q", "-t", "ed25519", "-N", "secret", "-f", keys.Join("locked")});
  o = a.run({"auth", "login", "--host", host, "--ssh-key", keys.Join("locked"), "--yes"});
  EXPECT_EQ(o.code, 4);
  EXPECT_THAT(o.err, HasSubstr("is passphrase protected; add it to ssh-agent with ssh-add"));
  EXPECT_THAT(o.err, Not(HasSubstr("secret")));
}

// Has the login ask for everything: no flags are given, so host, method, store and git setup all
// have to come from the form.
TEST(AuthLogin, LoginFormOnATerminal) {
  LoginHarness a;
  const std::string host = a.forge.URL();
  auto prompter = std::make_shared<ScriptedPrompter>();
  prompter->answers.Host = host;
  prompter->answers.Method = "token";
  prompter->answers.Token = "good";
  prompter->answers.Store = "file";
  prompter->answers.SetupGit = true;
  a.adjust = [prompter](Dependencies& d) {
    d.Prompter = prompter;
    // Makes the git setup chosen in the form fail, to show that a late failure does not undo a
    // finished login.
    d.Executable = []() -> Result<std::string> { return vn::Fail(errors::New("no executable")); };
  };
  // The form needs a user at the terminal, so input and both outputs are marked as one.
  a.h.inTTY = a.h.errTTY = a.h.outTTY = true;
  a.h.env["NO_COLOR"] = "1";
  auto o = a.run({"auth", "login"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(prompter->forms, 1);
  // The command received no flags, so not one of these questions may be left out.
  EXPECT_TRUE(prompter->asked.Host && prompter->asked.Method && prompter->asked.Store && prompter->asked.SetupGit);
  // Stops the test if there is no hint function, since calling an empty one on the next line would
  // throw.
  ASSERT_TRUE(prompter->asked.TokenHint);
  EXPECT_EQ(prompter->asked.TokenHint(host), "Create one at " + host + "/user/settings/applications");
  EXPECT_THAT(o.err, HasSubstr("Logged in to " + host + " as Alice (token, file store)"));
  // The git setup failed: a warning, and the login stands.
  EXPECT_THAT(o.err, HasSubstr("! Could not configure git: cannot locate vn's executable for Git authentication; run "
                               "vn auth setup-git"));
  EXPECT_THAT(a.hosts(), HasSubstr("Alice"));

  // --with-token on a terminal asks for the token, masked.
  prompter->secret = "  good \n";
  o = a.run({"auth", "login", "--host", host, "--with-token", "--yes", "--credential-store", "file"});
  EXPECT_EQ(o.code, 0) << o.err;
  // Still 1: with --with-token the secret came from the masked question and the form was not shown
  // again. The blanks and line break around the token were trimmed.
  EXPECT_EQ(prompter->forms, 1);
  prompter->secret = " ";
  o = a.run({"auth", "login", "--host", host, "--with-token", "--yes"});
  // A single blank is trimmed to nothing and refused before any request is made with it.
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("access token cannot be empty"));
  o = a.run({"auth", "login", "--host", host, "--with-token", "--no-input"});
  // Input is a terminal, so nothing is piped in, and --no-input forbids the question; no source
  // for the token remains.
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--with-token reads the token from stdin; pipe it in"));
}

// Uses the hidden command that shell completion calls. Its last argument is the word being typed,
// and a tab separates each candidate from its description.
TEST(AuthCompletion, AccountNames) {
  AuthHarness a;
  auto o = a.run({"__complete", "auth", "switch", ""});
  EXPECT_THAT(o.out, HasSubstr("alice\t" + instance + " (active)\n"));
  EXPECT_THAT(o.out, HasSubstr("bob\t" + instance + "\n"));
  // The typed prefix b keeps bob and drops alice. The flag is completed on a command outside auth
  // as well.
  o = a.run({"__complete", "issue", "list", "--user", "b"});
  EXPECT_THAT(o.out, HasSubstr("bob\t"));
  EXPECT_THAT(o.out, Not(HasSubstr("alice")));
  // switch takes one account, so after bob there is nothing more to offer.
  o = a.run({"__complete", "auth", "switch", "bob", ""});
  EXPECT_THAT(o.out, Not(HasSubstr("alice")));
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

// Answers a choice with a fixed value and remembers what it was shown.
class ScriptedChooser : public ScriptedPrompter, public terminal::Chooser {
 public:
  // Returned without checking that it was among the choices, so it must be the Value of one of
  // them.
  std::string pick;
  std::string title, preselected;
  std::vector<terminal::Choice> shown;
  vn::Result<std::string> Choose(const Context&, const std::string& t, const std::vector<terminal::Choice>& choices,
                                 const std::string& def) override {
    title = t;
    shown = choices;
    preselected = def;
    return pick;
  }
};

// The three accounts that are refused without a terminal lead to a question here. Input and stderr
// are marked as terminals and stdout is not touched, so asking must not depend on stdout.
TEST(AuthSwitch, AsksAmongSeveralOnATerminal) {
  AuthHarness a;
  auto chooser = std::make_shared<ScriptedChooser>();
  chooser->pick = "signer";
  a.adjust = [chooser](Dependencies& d) { d.Prompter = chooser; };
  a.h.inTTY = a.h.errTTY = true;
  auto o = a.run({"auth", "switch"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(chooser->title, "Which account of " + instance + " should be active?");
  EXPECT_EQ(chooser->preselected, "alice");
  ASSERT_EQ(chooser->shown.size(), 3u);
  // The label marks the active account for the reader, whereas the value returned is the bare
  // name, as with signer below.
  EXPECT_EQ(chooser->shown[0].Label, "alice (active)");
  EXPECT_EQ(chooser->shown[2].Value, "signer");
  EXPECT_THAT(a.h.dir.Read("config/hosts.yml").value_or(""), HasSubstr("user: signer"));
}

// A header value may name an environment variable. It is filled in when a request is sent, while
// hosts.yml keeps the name, so the value itself is not written to disk.
TEST(AuthLogin, HeadersAreSentAndStoredAsWritten) {
  LoginHarness a;
  const std::string host = a.forge.URL();
  a.h.env["PROXY_ID"] = "p-123";
  auto o = a.run({"auth", "login", "--host", host, "--with-token", "--credential-store", "file", "--header",
                  "x-proxy-id: $PROXY_ID", "--header", "X-Unset: ${NOT_SET}"},
                 "good\n");
  ASSERT_EQ(o.code, 0) << o.err;
  // A variable that is not set costs only its own header and a warning; the login goes on.
  EXPECT_THAT(o.err, HasSubstr("! X-Unset is not sent: ${NOT_SET} is not set"));
  auto seen = a.forge.Requests("GET", "/api/v1/user");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().Header("X-Proxy-Id"), "p-123");
  EXPECT_FALSE(seen.back().HasHeader("X-Unset"));
  EXPECT_THAT(a.hosts(), HasSubstr("$PROXY_ID"));
  EXPECT_THAT(a.hosts(), Not(HasSubstr("p-123")));
  // A variable name cannot start with a digit, so $1x is refused outright instead of being sent as
  // text.
  o = a.run({"auth", "login", "--host", host, "--with-token", "--header", "X-Bad: $1x"}, "good\n");
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("must name an environment variable"));
}

// The instance calls every token mallory, so the outcome depends only on the stored name and
// expiry. Mallory differs just in case and passes, dana has an expired token, and alice is plainly
// someone else.
TEST(AuthStatus, VerifyNamesAnotherLoginAndExpiredTokens) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"mallory"})"));
  AuthHarness a;
  a.h.dir.Write("config/hosts.yml", "hosts:\n  " + forge.URL() +
                                        ":\n    user: dana\n    users:\n"
                                        "      dana: {auth_method: oauth, credential_store: file}\n"
                                        "      Mallory: {auth_method: token, credential_store: file}\n");
  auth::Credential c;
  c.AccessToken = "old";
  // An hour in the past, so the token has expired whatever margin the command allows.
  c.ExpiresAt = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() -
                                                                       std::chrono::hours(1));
  ASSERT_FALSE(a.store().Save(forge.URL(), "dana", "file", c));
  // The same credential is used again without an expiry, so for Mallory and later alice only the
  // login can matter.
  c.ExpiresAt.reset();
  ASSERT_FALSE(a.store().Save(forge.URL(), "Mallory", "file", c));
  a.h.outTTY = true;
  a.h.env["NO_COLOR"] = "1";
  auto o = a.run({"auth", "status"});
  // Without --verify an expired OAuth token is only remarked on, because it would be refreshed at
  // its next use; the run still succeeds.
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("Logged in as dana (OAuth, file store) \u00b7 active \u00b7 token expired; vn refreshes "
                               "it when used"));
  // The refresh fails (the instance has no token route): dana is rejected;
  // Mallory's login matches ignoring case.
  o = a.run({"auth", "status", "--verify"});
  EXPECT_EQ(o.code, 4) << o.err;
  EXPECT_THAT(o.out, HasSubstr("X Logged in as dana"));
  EXPECT_THAT(o.out, HasSubstr("\u2713 Logged in as Mallory (token, file store) \u00b7 verified"));
  EXPECT_THAT(o.err, HasSubstr("1 of 2 credentials cannot authenticate; log in again with vn auth login"));
  a.h.outTTY = false;
  a.h.dir.Write("config/hosts.yml", hostsYAML(forge.URL(), {"alice"}, "alice"));
  ASSERT_FALSE(a.store().Save(forge.URL(), "alice", "file", c));
  o = a.run({"auth", "status", "--verify"});
  // The token itself works, but the login mallory is not alice, and that counts as a credential
  // that cannot authenticate.
  EXPECT_EQ(o.code, 4);
  EXPECT_THAT(o.out, HasSubstr("credential authenticates a different account"));
}

}  // namespace
}  // namespace vn::app

/*
 * Checks how resolution turns settings, environment, flags, clones and answers into a target, down
 * to the headers that arrive at the fake forge. A fixture test writes hosts.yml and any
 * credentials, calls app(), sets options on the application and compares the target or error it
 * gets back; sentAs shows which identity a client really sends. app() copies tty and now, so a
 * test sets them before the call. Several resolutions often go through one application, which lets
 * a test compare their clients and the last target.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/target_fixture_test.h"
#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using sp = std::pair<std::string, std::string>;
using sb = std::pair<std::string, bool>;

// Sharing shows only in pointer equality: the same instance and token must give the same client,
// another account a different one. sentAs then confirms that each client carries its own account's
// token.
TEST_F(TargetFixture, StoredTokensActThroughOneClientPerInstanceAndToken) {
  hosts({"alice", "bob"}, "alice");
  token("alice", "alice-token");
  token("bob", "bob-token");
  auto a = app();
  auto ctx = Context::Background();

  auto [first, err1] = a->resolve(ctx, false);
  ASSERT_FALSE(err1) << err1.Message();
  auto [second, err2] = a->resolve(ctx, false);
  ASSERT_FALSE(err2);
  EXPECT_EQ(first.Host, instance());
  EXPECT_EQ(first.HostSource, "only instance with an account");
  EXPECT_EQ(first.User, "alice");
  EXPECT_EQ(first.UserSource, "active instance account");
  EXPECT_EQ(first.client, second.client);
  EXPECT_EQ(sentAs(first), sp("token alice-token", ""));

  // Another account is another token, so another client; the stored spelling
  // wins over the flag's.
  a->opts.user = "BOB";
  auto [bob, err3] = a->resolve(ctx, false);
  ASSERT_FALSE(err3);
  EXPECT_EQ(bob.User, "bob");
  EXPECT_EQ(bob.UserSource, "--user");
  EXPECT_NE(bob.client, first.client);
  EXPECT_EQ(sentAs(bob).first, "token bob-token");
  EXPECT_EQ(a->lastTarget().User, "bob");
}

// The instance and token are the same as for alice acting as herself; only the Sudo header
// differs. A client cached under those two would send later requests as carol as well, so each
// resolution builds its own and `clients` stays empty.
TEST_F(TargetFixture, SudoClientsAreNeverShared) {
  hosts({"alice"}, "alice");
  token("alice", "alice-token");
  auto a = app();
  a->opts.sudo = "carol";
  auto [one, err1] = a->resolve(Context::Background(), false);
  auto [two, err2] = a->resolve(Context::Background(), false);
  ASSERT_FALSE(err1);
  ASSERT_FALSE(err2);
  EXPECT_NE(one.client, two.client);
  EXPECT_TRUE(a->clients.empty());
  EXPECT_EQ(sentAs(one), sp("token alice-token", "carol"));
  EXPECT_EQ(one.login().value(), "carol");

  // A bare repository name belongs to the sudo user.
  a->opts.repo = "tool";
  auto [t, err] = a->resolve(Context::Background(), true);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(t.Repo, "carol/tool");
}

// VORNA_TOKEN takes the place of the stored credential, and the account is the one /api/v1/user
// reports for it, not the active account of hosts.yml. In the table a nonzero `code` expects a
// failure: 2 when no instance is named, 4 when the token is malformed or belongs to another
// account.
TEST_F(TargetFixture, EnvironmentToken) {
  hosts({"alice"}, "alice");
  token("alice", "stored");
  // The server spells the login Dana while one case passes --user dana: the two match without
  // regard to case, and the target takes the server's spelling.
  forge.Route("GET", "/api/v1/user", vn::testing::Reply::Json(200, R"({"login":"Dana"})"));
  struct Case {
    std::string name, token, user, host;
    int code;
    std::string err, wantUser, wantSource;
  };
  std::vector<Case> cases = {
      {"line break", "a\nb", "", instance(), 4, "VORNA_TOKEN must contain one token", "", ""},
      {"no instance named", "env-token", "", "", 2,
       "VORNA_TOKEN requires VORNA_CLI_HOST or VORNA_INSTANCE_URL naming its instance", "", ""},
      {"other account", "env-token", "alice", instance(), 4,
       "VORNA_TOKEN does not belong to the selected account; supply its matching --user or remove the environment "
       "token to use stored credentials",
       "", ""},
      {"matching account", "env-token", "dana", instance(), 0, "", "Dana", "--user"},
      {"its own account", "env-token", "", instance(), 0, "", "Dana", "VORNA_TOKEN authenticated account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning the whole map drops the previous case's variables, and a new application keeps its
    // state out of the next case.
    env = {{"VORNA_TOKEN", c.token}, {"VORNA_CLI_HOST", c.host}};
    auto a = app();
    a->opts.user = c.user;
    auto [t, err] = a->resolve(Context::Background(), false);
    if (c.code) {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), c.err);
      EXPECT_EQ(exitCode(err), c.code);
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(t.User, c.wantUser);
    EXPECT_EQ(t.UserSource, c.wantSource);
    // The stored credential is never read.
    EXPECT_EQ(sentAs(t).first, "token env-token");
  }
}

// A 403 for a missing scope does not fail resolution by itself. The target gets an empty User and
// keeps the refusal in identityErr, which is returned once the login is needed: by expandMe, or by
// a repository name without an owner.
TEST_F(TargetFixture, EnvironmentTokenWithoutScopeLeavesTheAccountUnknown) {
  hosts({}, "");
  forge.Route("GET", "/api/v1/user",
              vn::testing::Reply::Json(
                  403, R"({"message":"token does not have at least one of required scope(s): [read:user]"})"));
  env = {{"VORNA_TOKEN", "env-token"}, {"VORNA_INSTANCE_URL", instance()}};
  auto a = app();
  a->opts.repo = "o/r";
  auto [t, err] = a->resolve(Context::Background(), true);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(t.User, "");
  EXPECT_EQ(t.UserSource, "");
  EXPECT_EQ(t.Repo, "o/r");
  ASSERT_TRUE(t.identityErr);
  EXPECT_EQ(t.expandMe("@me").error(), t.identityErr);

  // A bare name needs the owner, which only the refused call could tell.
  a->opts.repo = "r";
  auto [bare, bareErr] = a->resolve(Context::Background(), true);
  ASSERT_TRUE(bareErr);
  // The frame turns the refusal for a missing scope into exit code 4.
  EXPECT_TRUE(services::IsMissingScope(bareErr));
  EXPECT_EQ(bareErr, bare.identityErr);
}

// A quiet request leaves the token's account unknown rather than asking for it. The empty User
// alone would not prove that, since a lookup refused for a missing scope leaves it empty too;
// hence the request count.
TEST_F(TargetFixture, QuietRequestAsksTheServerNothing) {
  hosts({}, "");
  env = {{"VORNA_TOKEN", "env-token"}, {"VORNA_CLI_HOST", instance()}};
  auto a = app();
  targetRequest req;
  req.withClient = true;
  req.quiet = true;
  auto [t, err] = a->resolveRequest(Context::Background(), req);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(t.User, "");
  EXPECT_EQ(forge.Count("GET", "/api/v1/user"), 0u);
}

// The blocks depend on their order: the unknown --user block reuses the alice and bob accounts
// written by the block before it, and clears `env` itself. A block that is moved needs its setup
// moved with it.
TEST_F(TargetFixture, AccountChoiceAndItsErrors) {
  auto ctx = Context::Background();
  {
    SCOPED_TRACE("several accounts, none active, no terminal");
    hosts({"alice", "bob"}, "");
    auto a = app();
    auto [t, err] = a->resolve(ctx, false);
    ASSERT_TRUE(err);
    EXPECT_EQ(exitCode(err), 4);
    EXPECT_EQ(err.Message(),
              "no active account on " + instance() + " (accounts: alice, bob); pass --user or run vn auth switch");
  }
  {
    SCOPED_TRACE("blank VORNA_CLI_USER counts as unset");
    hosts({"alice", "bob"}, "bob");
    token("bob", "b");
    env = {{"VORNA_CLI_USER", "   "}};
    auto [t, err] = app()->resolve(ctx, false);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(t.User, "bob");
    EXPECT_EQ(t.UserSource, "active instance account");
  }
  {
    SCOPED_TRACE("unknown --user");
    env = {};
    auto a = app();
    a->opts.user = "zed";
    auto [t, err] = a->resolve(ctx, false);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "account \"zed\" is not logged in on " + instance() + " (accounts: alice, bob)");
    // Without a client nothing is read and nothing fails.
    auto [plain, plainErr] = a->resolveRequest(ctx, targetRequest{});
    ASSERT_FALSE(plainErr);
    EXPECT_EQ(plain.User, "zed");
    EXPECT_FALSE(plain.client);
  }
  {
    SCOPED_TRACE("no accounts, instance from the repository");
    // The forge is configured without an account while the other instance has one. As --repo names
    // the forge, resolution must stay there and report the missing account, not switch to the one
    // instance that has a login.
    writeFile(
        "hosts.yml",
        "hosts:\n  " + instance() +
            ":\n    insecure: false\n  https://other.example:\n    user: x\n    users:\n      x: {auth_method: token, credential_store: file}\n");
    auto a = app();
    a->opts.repo = instance() + "/o/r";
    auto [t, err] = a->resolve(ctx, true);
    ASSERT_TRUE(err);
    EXPECT_EQ(exitCode(err), 4);
    EXPECT_EQ(err.Message(), "no account for " + instance() + " (instance from --repo); run vn auth login --host " +
                                 instance() + ", or use -R to target another repository");
  }
}

// The expiry equals the `now` handed to the application, which pins the boundary: a token is
// already expired at its expiry time, not just after it. A fresh clock reading here would miss
// that exact moment.
TEST_F(TargetFixture, StoredTokenExpiringNowIsExpired) {
  hosts({"alice"}, "alice");
  token("alice", "old", std::chrono::time_point_cast<std::chrono::nanoseconds>(now));
  auto [t, err] = app()->resolve(Context::Background(), false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "access token expired");
  EXPECT_EQ(exitCode(err), 4);
}

// With work as the current directory, `tool` from -R could mean the repository or work/tool, so it
// is refused with exit code 2. The same name from VORNA_CLI_REPO is taken as a repository and gets
// the active account as owner: alice/tool.
TEST_F(TargetFixture, BareRepositoryNames) {
  hosts({"alice"}, "alice");
  token("alice", "t");
  std::filesystem::create_directories(dir.Join("work/tool"));
  auto ctx = Context::Background();
  {
    auto a = app();
    a->opts.repo = "tool";
    a->opts.cwd = dir.Join("work");
    auto [t, err] = a->resolve(ctx, true);
    ASSERT_TRUE(err);
    EXPECT_EQ(exitCode(err), 2);
    EXPECT_EQ(err.Message(),
              "\"tool\" is both a repository name and a directory here; use OWNER/tool for the repository, or --cwd "
              "tool for that checkout");
    // A failed resolution leaves the last target as it was.
    EXPECT_EQ(a->lastTarget().Host, "");
  }
  {
    env = {{"VORNA_CLI_REPO", "tool"}};
    auto a = app();
    a->opts.cwd = dir.Join("work");
    auto [t, err] = a->resolve(ctx, true);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(t.Repo, "alice/tool");
    EXPECT_EQ(t.RepoSource, "VORNA_CLI_REPO");
  }
}

// An SSH remote that two instances claim through ssh_host says so from the
// clone as -R with the same URL does.
TEST_F(TargetFixture, AnSSHRemoteOfTwoInstancesSaysSo) {
  writeFile("hosts.yml", "hosts:\n  " + instance() + ":\n    ssh_host: git.example.com\n" +
                             "  https://other.example.com:\n    ssh_host: git.example.com\n");
  vn::testing::GitRepo clone(dir.Join("clone"));
  const std::string url = "git@git.example.com:o/r.git";
  clone.AddRemote("origin", url);
  auto ctx = Context::Background();
  // The first pass finds the URL as the clone's origin, the second is also given it through -R.
  // Neither may pick one of the two instances by itself.
  for (bool flag : {false, true}) {
    auto a = app();
    a->opts.cwd = clone.dir();
    if (flag) a->opts.repo = url;
    auto [t, err] = a->resolve(ctx, true);
    ASSERT_TRUE(err) << flag;
    EXPECT_EQ(exitCode(err), 2) << flag;
    EXPECT_EQ(err.Message(), "SSH remote matches multiple instances; select --host") << flag;
  }
}

// The version check runs once the target is settled, so its error is returned although lastTarget
// already holds alice. A failure while choosing the target, by contrast, leaves the last one as it
// was.
TEST_F(TargetFixture, FailedVersionCheckKeepsTheNewTarget) {
  hosts({"alice"}, "alice");
  token("alice", "t");
  auto a = app();
  a->accounts.checkVornaVersion = [](const Context&, const target&) {
    return clierr::Wrap(2, errors::New("x requires Vorna 2.0 or newer"));
  };
  auto [t, err] = a->resolve(Context::Background(), false);
  ASSERT_TRUE(err);
  EXPECT_EQ(a->lastTarget().User, "alice");
}

TEST_F(TargetFixture, ConfiguredHeadersAndTimeout) {
  // A value that is wholly $NAME or ${NAME} is read from the environment, other text is sent as it
  // stands. With API_KEY=k1 the first header arrives as k1, X-Unset is left out because NOT_SET
  // has no value, and a$b stays literal.
  hosts({"alice"}, "alice",
        "    headers:\n      x-api-key: ${API_KEY}\n      X-Unset: $NOT_SET\n      X-Literal: a$b\n");
  token("alice", "t");
  env = {{"API_KEY", "k1"}};
  auto a = app();
  EXPECT_EQ(a->responseTimeout(), std::chrono::minutes(2));
  auto [t, err] = a->resolve(Context::Background(), false);
  ASSERT_FALSE(err) << err.Message();
  forge.ClearRequests();
  ASSERT_TRUE(t.client->Do(transport::RequestContext(Context::Background()), "GET", "/repos/o/r"));
  auto reqs = forge.Requests("GET", "/api/v1/repos/o/r");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("X-Api-Key"), "k1");
  EXPECT_FALSE(reqs[0].HasHeader("X-Unset"));
  EXPECT_EQ(reqs[0].Header("X-Literal"), "a$b");

  // Zero is a setting of its own and does not fall back to the two minutes used when the variable
  // is unset. Text that is no duration makes resolve fail with exit code 2.
  env = {{"VORNA_CLI_HTTP_TIMEOUT", "0"}};
  EXPECT_EQ(app()->responseTimeout(), std::chrono::nanoseconds(0));
  env = {{"VORNA_CLI_HTTP_TIMEOUT", "soon"}};
  auto [bad, badErr] = app()->resolve(Context::Background(), false);
  ASSERT_TRUE(badErr);
  EXPECT_EQ(exitCode(badErr), 2);
  EXPECT_THAT(badErr.Message(), HasSubstr("invalid VORNA_CLI_HTTP_TIMEOUT \"soon\": "));
}

// Answers every question with the next scripted answer and records it.
class scriptedPrompter : public terminal::Prompter {
 public:
  std::vector<std::string> answers, asked;
  // The prompt is recorded before an answer is looked for, so a question left without one still
  // counts in `asked`. The validator is ignored: an answer such as zed gets through, and the
  // resolution itself has to refuse it.
  Result<std::string> Ask(const Context&, const std::string& prompt, const terminal::Validator&) override {
    asked.push_back(prompt);
    if (answers.empty()) return Fail(errors::New("no answer"));
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  // This and ConfirmDefault return the value they were given and leave `asked` alone, while
  // SecretInput goes through Ask and uses up a scripted answer.
  Result<std::string> AskText(const Context&, const std::string&, const std::string& current) override {
    return current;
  }
  Result<bool> ConfirmDefault(const Context&, const std::string&, bool d) override { return d; }
  Result<std::string> SecretInput(const Context& ctx, const std::string& prompt) override {
    return Ask(ctx, prompt, nullptr);
  }
};

// hosts.yml lists bob first, yet the prompt names the accounts in sorted order. The answer " ALICE
// " is trimmed, matched without regard to case and replaced by the stored spelling, alice.
TEST_F(TargetFixture, AccountQuestion) {
  hosts({"bob", "alice"}, "");
  token("alice", "alice-token");
  auto p = std::make_shared<scriptedPrompter>();
  p->answers = {" ALICE ", "zed"};
  prompter = p;
  // Has to come before app(), which copies it; without a terminal the missing choice would be an
  // error, not a question.
  tty = true;
  auto a = app();
  auto [t, err] = a->resolve(Context::Background(), false);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(t.User, "alice");
  EXPECT_EQ(t.UserSource, "interactive account selection");
  ASSERT_EQ(p->asked.size(), 1u);
  EXPECT_EQ(p->asked[0], "account (alice, bob)");

  // Asked again at the next resolution; an unknown answer is refused.
  auto [u, uerr] = a->resolve(Context::Background(), false);
  ASSERT_TRUE(uerr);
  EXPECT_EQ(exitCode(uerr), 2);
  EXPECT_EQ(uerr.Message(), "account \"zed\" is not logged in on " + instance() + " (accounts: alice, bob)");

  // A request without a client never asks.
  auto [plain, plainErr] = a->resolveRequest(Context::Background(), targetRequest{});
  ASSERT_FALSE(plainErr);
  EXPECT_EQ(plain.User, "");
  EXPECT_EQ(p->asked.size(), 2u);
}

// Leaves a fixed header on the request, so the forge's record shows whether the client ran its
// signer.
class headerSigner : public transport::RequestSigner {
 public:
  Error SignRequest(transport::Request& req, const std::optional<std::string>&) override {
    req.header.Set("Signature", "signed");
    return {};
  }
};

// An ssh account has a key and no token, so its clients are not shared: each resolution calls the
// signer factory again, returns a client of its own and leaves `clients` empty.
TEST_F(TargetFixture, SigningAccountsGetAFreshClientEachTime) {
  writeFile("hosts.yml", "hosts:\n  " + instance() +
                             ":\n    user: kim\n    users:\n      kim: {auth_method: ssh, ssh_key: /k/id}\n");
  auto a = app();
  int built = 0;
  a->accounts.signer = [&built](std::function<Result<std::string>()> passphrase,
                                const settings::Account& account) -> Result<std::shared_ptr<transport::RequestSigner>> {
    ++built;
    EXPECT_FALSE(passphrase);  // no terminal, so no question
    EXPECT_EQ(account.SSHKey, "/k/id");
    return std::make_shared<headerSigner>();
  };
  auto [one, err1] = a->resolve(Context::Background(), false);
  ASSERT_FALSE(err1) << err1.Message();
  auto [two, err2] = a->resolve(Context::Background(), false);
  ASSERT_FALSE(err2);
  EXPECT_NE(one.client, two.client);
  EXPECT_EQ(built, 2);
  EXPECT_TRUE(a->clients.empty());
  // Clearing first makes at(0) the request sent on the next line; at() throws if none arrived.
  forge.ClearRequests();
  ASSERT_TRUE(one.client->Do(transport::RequestContext(Context::Background()), "GET", "/repos/o/r"));
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r").at(0).Header("Signature"), "signed");

  // An extension without credentials gets none, signed or not.
  a->deps.Credentials->Denied = errors::New("credentials are not granted to this extension");
  auto [denied, deniedErr] = a->resolve(Context::Background(), false);
  // No credential was ever saved for kim, so this passes only if the store's denial is checked for
  // signing accounts too.
  ASSERT_TRUE(deniedErr);
  EXPECT_EQ(exitCode(deniedErr), 4);
  EXPECT_EQ(deniedErr.Message(), "credentials are not granted to this extension");
}

// The stored token ran out a minute before `now`. A normal resolution calls the refresh hook and
// uses what it returns; a quiet request reports the expiry instead, unless `refresh` is set on it.
TEST_F(TargetFixture, OAuthTokensRefreshUnlessQuiet) {
  writeFile("hosts.yml",
            "hosts:\n  " + instance() +
                ":\n    user: olga\n    users:\n      olga: {auth_method: oauth, credential_store: file}\n");
  token("olga", "stale", std::chrono::time_point_cast<std::chrono::nanoseconds>(now - std::chrono::minutes(1)));
  auto a = app();
  std::vector<std::string> calls;
  a->accounts.refresh = [&calls](const Context&, const std::string& instance, const std::string& account,
                                 std::shared_ptr<transport::HTTPClient> http,
                                 std::chrono::system_clock::time_point) -> Result<auth::Credential> {
    EXPECT_TRUE(http);
    calls.push_back(instance + " " + account);
    // The hook hands the new credential back without saving it. The stale one therefore stays in
    // the store, and the quiet request further down still meets an expired token.
    return auth::Credential{"fresh", "r", std::nullopt, {}};
  };
  auto [t, err] = a->resolve(Context::Background(), false);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(calls, std::vector<std::string>{instance() + " olga"});
  EXPECT_EQ(sentAs(t).first, "token fresh");

  targetRequest quiet;
  quiet.withClient = true;
  quiet.quiet = true;
  auto [q, qerr] = a->resolveRequest(Context::Background(), quiet);
  ASSERT_TRUE(qerr);
  EXPECT_EQ(qerr.Message(), "access token expired");
  quiet.refresh = true;
  auto [r, rerr] = a->resolveRequest(Context::Background(), quiet);
  ASSERT_FALSE(rerr);
  EXPECT_EQ(calls.size(), 2u);
}

// The instance URL does not tell where its SSH server is: ssh.ci.example is not ci.example, so the
// remote matches nothing until VORNA_INSTANCE_SSH_HOST connects the two. The advice adds :22, the
// standard SSH port, as the remote names none.
TEST_F(TargetFixture, SSHRemoteOfTheTokenInstanceAdvisesItsSSHHost) {
  hosts({"alice"}, "alice");
  env = {{"VORNA_TOKEN", "t"}, {"VORNA_INSTANCE_URL", "https://ci.example"}};
  auto a = app();
  a->opts.repo = "git@ssh.ci.example:o/r.git";
  auto [t, err] = a->resolve(Context::Background(), true);
  ASSERT_TRUE(err);
  EXPECT_EQ(exitCode(err), 2);
  EXPECT_EQ(err.Message(),
            "SSH remote does not match a configured instance; if ssh.ci.example:22 is the SSH host of the VORNA_TOKEN "
            "instance, set VORNA_INSTANCE_SSH_HOST=ssh.ci.example:22");
  // With the override the same remote names the instance.
  env["VORNA_INSTANCE_SSH_HOST"] = "ssh.ci.example";
  auto b = app();
  b->opts.repo = "git@ssh.ci.example:o/r.git";
  targetRequest req;
  req.needsRepo = true;
  auto [u, uerr] = b->resolveRequest(Context::Background(), req);
  ASSERT_FALSE(uerr) << uerr.Message();
  EXPECT_EQ(u.Host, "https://ci.example");
  EXPECT_EQ(u.HostSource, "--repo");
  EXPECT_EQ(u.host.SSHHost, "ssh.ci.example");
}

// headerVariable returns a name and whether the value is a reference, and tolerates an unclosed
// brace: ${NAME gives {NAME. checkHeaderValue is the strict one and refuses that, as well as names
// that are empty, start with a digit or contain a hyphen.
TEST(HeaderValues, VariableReferences) {
  EXPECT_EQ(headerVariable("$NAME"), sb("NAME", true));
  EXPECT_EQ(headerVariable("${NAME}"), sb("NAME", true));
  EXPECT_EQ(headerVariable("${NAME"), sb("{NAME", true));
  EXPECT_EQ(headerVariable("a$b"), sb("a$b", false));
  // A dollar sign makes a reference at the start of a value, so literal$ passes as plain text
  // while a lone $ lacks its name.
  EXPECT_FALSE(checkHeaderValue("X-A", "literal$"));
  EXPECT_FALSE(checkHeaderValue("X-A", "${_A1}"));
  for (std::string bad : {"$1A", "$", "${}", "$A-B", "${NAME"}) {
    auto err = checkHeaderValue("X-A", bad);
    ASSERT_TRUE(err) << bad;
    EXPECT_EQ(err.Message(), "header X-A must name an environment variable as $NAME or ${NAME}, not \"" + bad + "\"");
  }
}

// The POST succeeds for the caller, yet the forge sees nothing and the request ends up in
// dryRunRequests. Unlike sudo clients, dry-run clients are shared between resolutions.
TEST_F(TargetFixture, DryRunClientsRecordWrites) {
  hosts({"alice"}, "alice");
  token("alice", "t");
  auto a = app();
  a->opts.dryRun = true;
  auto [t, err] = a->resolve(Context::Background(), false);
  ASSERT_FALSE(err);
  auto [again, err2] = a->resolve(Context::Background(), false);
  ASSERT_EQ(again.client, t.client);
  ASSERT_TRUE(again.client->Do(transport::RequestContext(Context::Background()), "POST", "/repos/o/r/issues"));
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/issues"), 0u);
  EXPECT_EQ(a->dryRunRequests->Requests().size(), 1u);
}

// Two instances have accounts, so the origin has to settle the instance as well as the repository.
// Its host and port match the forge, and the path gives Owner/Repo, with .git removed and the case
// kept.
TEST_F(TargetFixture, CloneRemoteNamesRepositoryAndInstance) {
  writeFile(
      "hosts.yml",
      "hosts:\n  " + instance() +
          ":\n    user: alice\n    users:\n      alice: {auth_method: token, credential_store: file}\n" +
          "  https://other.example:\n    user: x\n    users:\n      x: {auth_method: token, credential_store: file}\n");
  token("alice", "t");
  vn::testing::GitRepo repo(dir.Join("clone"));
  // Credentials in a remote are dropped before it is matched.
  repo.AddRemote("origin", "http://someone:secret@" + forge.HostPort() + "/Owner/Repo.git");
  auto a = app();
  a->opts.cwd = repo.dir();
  auto [t, err] = a->resolve(Context::Background(), true);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(t.Repo, "Owner/Repo");
  EXPECT_EQ(t.RepoSource, "remote origin");
  EXPECT_EQ(t.HostSource, "remote origin");
  EXPECT_EQ(a->suggestedRepo(t), "");

  // Outside the clone, two instances with accounts leave the choice open.
  a->opts.cwd = dir.Join("config");
  auto [none, noneErr] = a->resolve(Context::Background(), false);
  ASSERT_TRUE(noneErr);
  EXPECT_EQ(exitCode(noneErr), 2);
  EXPECT_THAT(noneErr.Message(), HasSubstr("instance required: select --host or set default_host (instances: "));
}

}  // namespace
}  // namespace vn::app

/*
 * Exercises the account manager with settings and credentials in a temporary directory, a fake
 * forge as the token endpoint and, where a write must fail, a keyring held in memory. Most checks
 * read both stores back after an operation, because the manager's main promise is that they agree,
 * also after a failure. The refresh tests pass the time in as an argument and count requests at
 * the forge to show when an exchange took place. One test starts this same binary twice as child
 * processes to check the locking between processes.
 */
#include "internal/auth/manager.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/auth/git_credential.h"
#include "internal/auth/oauth.h"
#include "internal/clierr/clierr.h"
#include "internal/settings/snapshot.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"
#include "internal/transport/client.h"

namespace vn::auth {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

constexpr const char* kInstance = "https://forge.example";

// Member order matters: the stores are built from dir, and mgr keeps pointers to the two stores.
// Destruction runs the other way, so the manager goes before the stores and the directory goes
// last.
struct Fixture {
  testing::TempDir dir;
  settings::Store settings{dir.path()};
  Store creds{dir.path(), nullptr, {}};
  Manager mgr{settings, creds};

  // Loads through the store at each call, so a check made after an operation sees its result.
  // EXPECT is used because ASSERT cannot return from a function with a value.
  settings::Snapshot snap() {
    auto [s, err] = settings.Load();
    EXPECT_FALSE(err) << err.Message();
    return s;
  }
  bool hasFile(const std::string& instance, const std::string& account) {
    return fs::exists(creds.filename(instance, account));
  }
};

// No refresh token and no expiry, so needsRefresh is false for it at any time.
Credential token(std::string t) { return Credential{std::move(t), "", std::nullopt, {}}; }

TEST(ManagerTest, RegisterNewInstanceAppliesOptionsAndActivates) {
  Fixture f;
  HostOptions opts;
  opts.Insecure = true;
  opts.OAuthClientID = "cid";
  opts.Headers = {{"X-Team", "blue"}};
  ASSERT_FALSE(f.mgr.Register(kInstance, "alice", "file", "token", opts, token("t1")));
  auto s = f.snap();
  const auto& h = s.Hosts.Hosts.at(kInstance);
  EXPECT_EQ(h.User, "alice");
  EXPECT_TRUE(h.Insecure);
  EXPECT_EQ(h.OAuthClientID, "cid");
  EXPECT_EQ(h.Headers.at("X-Team"), "blue");
  EXPECT_EQ(h.Users.at("alice").AuthMethod, "token");
  EXPECT_EQ(f.creds.Load(kInstance, "alice", "file")->AccessToken, "t1");

  // Without Replace an existing name is refused and nothing changes.
  auto err = f.mgr.Register(kInstance, "ALICE", "file", "token", {}, token("t2"));
  // ALICE equals alice when case is ignored. The refusal comes before the credential store is
  // touched, which is why t1 is still there below.
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "account already configured");
  EXPECT_EQ(f.creds.Load(kInstance, "alice", "file")->AccessToken, "t1");
}

TEST(ManagerTest, ReplaceByOtherCaseMovesAccountAndCredential) {
  Fixture f;
  ASSERT_FALSE(f.mgr.Register(kInstance, "name", "file", "oauth", {}, token("old")));
  HostOptions replace;
  replace.Replace = true;
  // The store stays the same but the key changes from name to Name, so this is not an overwrite:
  // the old credential is deleted and the new one saved under the new spelling.
  ASSERT_FALSE(f.mgr.Register(kInstance, "Name", "file", "token", replace, token("new")));
  auto s = f.snap();
  const auto& users = s.Hosts.Hosts.at(kInstance).Users;
  EXPECT_EQ(users.size(), 1u);
  ASSERT_TRUE(users.contains("Name"));
  EXPECT_EQ(users.at("Name").AuthMethod, "token");
  EXPECT_FALSE(f.hasFile(kInstance, "name"));
  EXPECT_EQ(f.creds.Load(kInstance, "Name", "file")->AccessToken, "new");
}

TEST(ManagerTest, ReloginKeepsUnknownKeysAndReplacesSSHAccountCredential) {
  Fixture f;
  ASSERT_FALSE(f.mgr.Register(kInstance, "bob", "file", "oauth", {}, token("o")));
  // Plants a key the program does not know, straight in the settings, to see whether a new login
  // carries it over.
  ASSERT_FALSE(f.settings.Update(settings::TargetHosts, [](settings::Snapshot& s) {
    auto& acc = s.Hosts.Hosts.at(kInstance).Users.at("bob");
    acc.Unknown = acc.Unknown.With("note", "kept");
    return Error();
  }));
  HostOptions replace;
  replace.Replace = true;
  ASSERT_FALSE(f.mgr.Register(kInstance, "bob", "file", "token", replace, token("t")));
  auto acc = f.snap().Hosts.Hosts.at(kInstance).Users.at("bob");
  EXPECT_EQ(acc.AuthMethod, "token");
  EXPECT_TRUE(acc.Unknown.Nodes().contains("note"));

  settings::Account ssh;
  ssh.AuthMethod = "httpsign";
  ssh.SSHKey = "/k";
  // Set on purpose although signing accounts have no credential store; the registration must clear
  // it.
  ssh.CredentialStore = "file";
  ASSERT_FALSE(f.mgr.RegisterHTTPSign(kInstance, "bob", ssh, replace));
  acc = f.snap().Hosts.Hosts.at(kInstance).Users.at("bob");
  EXPECT_EQ(acc.AuthMethod, "httpsign");
  EXPECT_EQ(acc.CredentialStore, "");
  EXPECT_EQ(acc.SSHKey, "/k");
  // Changing to a signing account saves no new credential, so the old one has to be deleted
  // explicitly.
  EXPECT_FALSE(f.hasFile(kInstance, "bob"));

  // Any method other than ssh and httpsign is refused before the transaction starts.
  ssh.AuthMethod = "token";
  EXPECT_EQ(f.mgr.RegisterHTTPSign(kInstance, "bob", ssh, replace).Message(),
            "HTTP signature registration requires auth_method ssh or httpsign");
}

TEST(ManagerTest, FailedWriteRestoresCredentials) {
  Fixture f;
  ASSERT_FALSE(f.mgr.Register(kInstance, "carol", "file", "token", {}, token("before")));
  HostOptions bad;
  bad.Replace = true;
  bad.Headers = {{"Bad Header", "x"}};  // refused by validation when hosts.yml is written
  // By the time the header is refused, carol's credential is deleted and Carol's is saved. The
  // rollback must therefore delete the second and write the first again.
  auto err = f.mgr.Register(kInstance, "Carol", "file", "token", bad, token("after"));
  ASSERT_TRUE(err);
  EXPECT_FALSE(f.hasFile(kInstance, "Carol"));
  EXPECT_EQ(f.creds.Load(kInstance, "carol", "file")->AccessToken, "before");
  EXPECT_TRUE(f.snap().Hosts.Hosts.at(kInstance).Users.contains("carol"));
}

TEST(ManagerTest, LogoutActiveAccountRules) {
  Fixture f;
  // Each registration makes its account the active one, so the order of the names decides who is
  // active.
  for (auto n : {"a", "b"}) ASSERT_FALSE(f.mgr.Register(kInstance, n, "file", "token", {}, token(n)));
  // b is active now; logging it out leaves the only other one active.
  auto c = f.mgr.Logout(kInstance, "b");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->AccessToken, "b");
  EXPECT_FALSE(f.hasFile(kInstance, "b"));
  EXPECT_EQ(f.snap().Hosts.Hosts.at(kInstance).User, "a");

  // Now a, b and c exist and c is active. Logging c out leaves two accounts, so no active one is
  // chosen.
  for (auto n : {"b", "c"}) ASSERT_FALSE(f.mgr.Register(kInstance, n, "file", "token", {}, token(n)));
  ASSERT_TRUE(f.mgr.Logout(kInstance, "c"));
  EXPECT_EQ(f.snap().Hosts.Hosts.at(kInstance).User, "");

  // A missing credential does not stop the logout.
  ASSERT_FALSE(f.creds.Delete(kInstance, "b", "file"));
  // Loading fails here, so the returned credential is empty. b was not active, so its removal does
  // not make a active either.
  c = f.mgr.Logout(kInstance, "b");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->AccessToken, "");
  ASSERT_TRUE(f.mgr.Logout(kInstance, "a"));
  // The last account is gone and the host has no settings of its own, so the whole entry is
  // removed.
  EXPECT_FALSE(f.snap().Hosts.Hosts.contains(kInstance));

  EXPECT_EQ(f.mgr.Logout(kInstance, "a").error().Message(), "account is not configured");
}

// An OAuth account on the fake forge whose token expires at `expiry`.
struct OAuthFixture : Fixture {
  // The forge must come first: instance takes its URL, and http is built from instance.
  testing::FakeForge forge;
  std::string instance = forge.URL();
  std::shared_ptr<transport::HTTPClient> http = transport::New(instance, "", false).HTTP;

  // Always uses the file store and registers through the manager, so dana also becomes active. A
  // failed ASSERT ends this helper but not the calling test.
  void add(system_clock::time_point expiry, std::string refresh = "r1") {
    Credential c{"old", std::move(refresh), time_point_cast<nanoseconds>(expiry), {}};
    ASSERT_FALSE(mgr.Register(instance, "dana", "file", "oauth", {}, c));
  }
  // Sets the reply of the token endpoint; without an exchange it goes unused.
  void answer(testing::Reply r) { forge.Route("POST", "/login/oauth/access_token", std::move(r)); }
};

TEST(ManagerRefreshTest, RefreshesOnlyWithinFiveMinutes) {
  OAuthFixture f;
  f.answer(testing::Reply::Json(200, R"({"access_token":"new","token_type":"bearer","expires_in":3600})"));
  const auto now = system_clock::now();
  // Six minutes is just outside the window at now. One minute later exactly five remain, which is
  // the inclusive edge, so the second call refreshes.
  f.add(now + minutes(6));
  auto c = f.mgr.Refresh(Context::Background(), f.instance, "dana", f.http, false, now);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->AccessToken, "old");
  EXPECT_EQ(f.forge.Count("POST", "/login/oauth/access_token"), 0u);

  c = f.mgr.Refresh(Context::Background(), f.instance, "dana", f.http, false, now + minutes(1));
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->AccessToken, "new");
  EXPECT_EQ(c->RefreshToken, "r1");  // the answer had none: the old one stays
  ASSERT_TRUE(c->ExpiresAt);
  // An expires_in of 3600 is 60 minutes, so this bound holds whether it is counted from the time
  // passed in or from the clock.
  EXPECT_GT(*c->ExpiresAt, now + minutes(59));
  auto reqs = f.forge.Requests("POST", "/login/oauth/access_token");
  ASSERT_EQ(reqs.size(), 1u);
  // The account was registered without a client ID, so the request carries the default one.
  EXPECT_EQ(reqs[0].body, "grant_type=refresh_token&refresh_token=r1&client_id=vorna-cli");
  EXPECT_EQ(f.creds.Load(f.instance, "dana", "file")->AccessToken, "new");

  // A token account is returned as stored.
  ASSERT_FALSE(f.mgr.Register(f.instance, "tok", "file", "token", {}, token("plain")));
  // Even force does not lead to an exchange here, as the method is checked before the expiry.
  c = f.mgr.Refresh(Context::Background(), f.instance, "tok", f.http, true, now);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->AccessToken, "plain");
}

TEST(ManagerRefreshTest, Failures) {
  struct Case {
    const char* name;
    testing::Reply reply;
    // The stored refresh token. When it is empty the refresh stops before any request, so that
    // case's reply is not used.
    std::string refresh;
    // A {} stands for the forge's URL, which is known only once the fixture runs.
    std::string want;
    int code;
  };
  // clang-format off
  std::vector<Case> cases = {
      {"oauth error", testing::Reply::Json(400, R"({"error":"invalid_grant"})"), "r", "OAuth refresh failed; run vn auth login", 4},
      {"oauth error with 200", testing::Reply::Json(200, R"({"error":"invalid_grant"})"), "r", "OAuth refresh failed; run vn auth login", 4},
      {"no refresh token", testing::Reply::Json(200, "{}"), "", "OAuth token cannot be refreshed; run vn auth login", 4},
      {"outage", testing::Reply::Text(502, "bad gateway"), "r", "OAuth refresh failed: {} answered HTTP 502 Bad Gateway; try again later", 1},
  };
  // clang-format on
  for (auto& c : cases) {
    OAuthFixture f;
    f.answer(c.reply);
    const auto now = system_clock::now();
    // Expired a minute ago, so the refresh is due without force.
    f.add(now - minutes(1), c.refresh);
    auto got = f.mgr.Refresh(Context::Background(), f.instance, "dana", f.http, false, now);
    ASSERT_FALSE(got) << c.name;
    std::string want = c.want;
    if (auto p = want.find("{}"); p != std::string::npos) want.replace(p, 2, f.instance);
    EXPECT_EQ(got.error().Message(), want) << c.name;
    EXPECT_EQ(clierr::ExitCode(got.error()), c.code) << c.name;
    // Only the outage has exit code 1. The transport error must still be found inside the returned
    // one, so that callers can read the status.
    if (c.code == 1) {
      auto api = errors::As<transport::APIError>(got.error());
      ASSERT_NE(api, nullptr);
      EXPECT_EQ(api->Status, 502);
      EXPECT_EQ(api->Endpoint, "/login/oauth/access_token");
    }
  }
  // No account is registered in this fixture, so the lookup fails before any credential is loaded.
  OAuthFixture f;
  auto got = f.mgr.Refresh(Context::Background(), f.instance, "nobody", f.http, false, system_clock::now());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "account is not configured");
  EXPECT_EQ(clierr::ExitCode(got.error()), 4);
}

TEST(ManagerRefreshTest, TimesOutWithOutageError) {
  OAuthFixture f;
  auto r = testing::Reply::Json(200, R"({"access_token":"late"})");
  // The reply takes ten times as long as the 200 ms limit set below, so a slow machine does not
  // change the outcome.
  r.delay = milliseconds(2000);
  f.answer(r);
  f.mgr.RefreshTimeout = milliseconds(200);
  const auto now = system_clock::now();
  f.add(now);
  auto got = f.mgr.Refresh(Context::Background(), f.instance, "dana", f.http, false, now);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "OAuth refresh timed out; try again");
  auto failure = errors::As<transport::RequestFailure>(got.error());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->Action, "OAuth refresh");
  EXPECT_EQ(failure->Err.Message(), "no answer within 200ms");
  // The save comes after the exchange, so a timeout leaves the stored token as it was.
  EXPECT_EQ(f.creds.Load(f.instance, "dana", "file")->AccessToken, "old");
}

// Run as a child process by the test below: refreshes the account named in
// the environment and prints the token it ends with.
TEST(RefreshChild, Run) {
  const char* dir = std::getenv("VN_REFRESH_CHILD_DIR");
  const char* url = std::getenv("VN_REFRESH_CHILD_URL");
  // In a normal run of the suite these variables are unset and the test is skipped.
  if (!dir || !url) GTEST_SKIP() << "only run as a child";
  settings::Store s{dir};
  Store creds{dir, nullptr, {}};
  Manager mgr{s, creds};
  auto c = mgr.Refresh(Context::Background(), url, "dana", transport::New(url, "", false).HTTP, false,
                       system_clock::now());
  // A failure here gives the child a nonzero exit code, which the parent checks.
  ASSERT_TRUE(c) << c.error().Message();
  // The parent searches the output for this exact line, newline included.
  std::cout << "TOKEN=" << c->AccessToken << std::endl;
}

TEST(ManagerRefreshTest, TwoProcessesRefreshOnce) {
  OAuthFixture f;
  auto r = testing::Reply::Json(200, R"({"access_token":"fresh","refresh_token":"r2","expires_in":3600})");
  // The slow answer keeps the first child inside the lock long enough for the second to arrive and
  // wait. A child that starts later finds the fresh token on its first look, so the count holds
  // either way.
  r.delay = milliseconds(300);
  f.answer(r);
  // Two minutes is inside the window, so both children would refresh if they did not see each
  // other's result.
  f.add(system_clock::now() + minutes(2));
  auto env = testing::CurrentEnv();
  env["VN_REFRESH_CHILD_DIR"] = f.dir.path();
  env["VN_REFRESH_CHILD_URL"] = f.instance;
  // The link names the running test binary, which is started again with a filter for the child
  // test. This path exists on Linux.
  const std::string self = fs::read_symlink("/proc/self/exe");
  std::vector<std::unique_ptr<testing::Child>> kids;
  // Both children start before either is waited for; waiting inside this loop would run them one
  // after the other.
  for (int i = 0; i < 2; ++i)
    kids.push_back(
        std::make_unique<testing::Child>(self, std::vector<std::string>{"--gtest_filter=RefreshChild.Run"}, env));
  for (auto& k : kids) {
    auto res = k->Wait();
    EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
    EXPECT_NE(res.out.find("TOKEN=fresh\n"), std::string::npos) << res.out;
  }
  // The child that came second loads the token again and finds it changed and good for an hour, so
  // it makes no request.
  EXPECT_EQ(f.forge.Count("POST", "/login/oauth/access_token"), 1u);
  auto stored = f.creds.Load(f.instance, "dana", "file");
  EXPECT_EQ(stored->RefreshToken, "r2");
}

TEST(ManagerTest, GitCredentialByAccountKind) {
  OAuthFixture f;
  f.answer(testing::Reply::Json(200, R"({"access_token":"refreshed","expires_in":3600})"));
  const auto now = system_clock::now();
  // Two minutes left, so the request from git itself triggers the refresh.
  f.add(now + minutes(2));
  auto c = f.mgr.GitCredential(Context::Background(), f.instance, "dana", f.http, now);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->AccessToken, "refreshed");

  ASSERT_FALSE(f.mgr.Register(f.instance, "tok", "file", "token", {}, token("plain")));
  EXPECT_EQ(f.mgr.GitCredential(Context::Background(), f.instance, "tok", f.http, now)->AccessToken, "plain");

  settings::Account ssh;
  ssh.AuthMethod = "ssh";
  ssh.SSHAgent = true;
  // No credential is passed or stored, which is why the request below is refused by account kind
  // and not by a failed load.
  ASSERT_FALSE(f.mgr.RegisterHTTPSign(f.instance, "sig", ssh, {}));
  EXPECT_EQ(f.mgr.GitCredential(Context::Background(), f.instance, "sig", f.http, now).error().Message(),
            "HTTP signature accounts cannot supply Git HTTPS credentials; use SSH remotes or a token account");
  EXPECT_EQ(f.mgr.GitCredential(Context::Background(), f.instance, "ghost", f.http, now).error().Message(),
            "selected Git account is not configured; run vn auth login");
}

// A keyring in memory whose writes can be refused.
class MemoryKeyring : public Keyring {
 public:
  std::map<std::pair<std::string, std::string>, std::string> entries;
  // While true, Set is refused, but Get and Delete go on working.
  bool failSet = false;
  Error Delete(const std::string& service, const std::string& user) override {
    // erase returns the number of entries removed, so zero means there was no such entry.
    if (!entries.erase({service, user})) return Error::Make<KeyringNotFoundError>();
    return {};
  }
  Result<std::string> Get(const std::string& service, const std::string& user) override {
    auto it = entries.find({service, user});
    if (it == entries.end()) return Fail(Error::Make<KeyringNotFoundError>());
    return it->second;
  }
  Error Set(const std::string& service, const std::string& user, const std::string& secret) override {
    // Returns before the map is touched, so a refused write leaves an earlier entry in place.
    if (failSet) return errors::New("collection is locked");
    entries[{service, user}] = secret;
    return {};
  }
};

TEST(ManagerTest, ReplaceIntoAnotherStoreMovesTheCredential) {
  Fixture f;
  auto ring = std::make_shared<MemoryKeyring>();
  // The manager points to this same store object, so a keyring set after construction is still
  // used.
  f.creds.Keyring = ring;
  ASSERT_FALSE(f.mgr.Register(kInstance, "erin", "file", "token", {}, token("in-file")));
  HostOptions replace;
  replace.Replace = true;
  // The name is unchanged but the store differs, so the file is deleted as well as the keyring
  // entry written.
  ASSERT_FALSE(f.mgr.Register(kInstance, "erin", "keyring", "token", replace, token("in-ring")));
  EXPECT_FALSE(f.hasFile(kInstance, "erin"));
  EXPECT_EQ(f.creds.Load(kInstance, "erin", "keyring")->AccessToken, "in-ring");
  EXPECT_EQ(f.snap().Hosts.Hosts.at(kInstance).Users.at("erin").CredentialStore, "keyring");

  // A refused save puts the old credential back and leaves hosts.yml alone.
  ring->failSet = true;
  // Name and store are the same, so the old entry is not deleted first, and the settings are not
  // edited once the save fails. Only the start of the message is compared, since an undo failure
  // may be joined to it.
  auto err = f.mgr.Register(kInstance, "erin", "keyring", "oauth", replace, token("refused"));
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("secure credential storage unavailable")) << err.Message();
  EXPECT_EQ(f.snap().Hosts.Hosts.at(kInstance).Users.at("erin").AuthMethod, "token");
}

TEST(ManagerRefreshTest, UnsavedRefreshKeepsTheNewTokenAndSaysSo) {
  OAuthFixture f;
  auto ring = std::make_shared<MemoryKeyring>();
  f.creds.Keyring = ring;
  f.answer(testing::Reply::Json(200, R"({"access_token":"new","refresh_token":"r2","expires_in":3600})"));
  const auto now = system_clock::now();
  // Built by hand because add() uses the file store, whose writes this keyring cannot refuse.
  Credential c{"old", "r1", time_point_cast<nanoseconds>(now), {}};
  ASSERT_FALSE(f.mgr.Register(f.instance, "dana", "keyring", "oauth", {}, c));
  // Set only now, since the registration above has to save through the same keyring.
  ring->failSet = true;
  auto got = f.mgr.Refresh(Context::Background(), f.instance, "dana", f.http, false, now);
  ASSERT_FALSE(got);
  EXPECT_EQ(clierr::ExitCode(got.error()), 4);
  EXPECT_NE(got.error().Message().find("the stored credential may be stale; run vn auth login"), std::string::npos)
      << got.error().Message();
  // The typed error must be found through the exit code wrapper, because that is how a caller
  // reaches the token the forge has already issued.
  auto unsaved = errors::As<UnsavedRefreshError>(got.error());
  ASSERT_NE(unsaved, nullptr);
  EXPECT_EQ(unsaved->Refreshed.AccessToken, "new");
}

// What the git-credential command does for "get", from the request git
// writes to the answer it prints.
TEST(ManagerTest, GitCredentialAnswerFromRequest) {
  OAuthFixture f;
  ASSERT_FALSE(f.mgr.Register(f.instance, "gil", "file", "token", {}, token("tok-123")));
  // The request names no user, and the empty line at the end closes it, as in git's credential
  // protocol.
  std::istringstream in("protocol=http\nhost=" + f.forge.HostPort() + "\npath=o/r.git\n\n");
  auto req = ReadGitRequest(in);
  ASSERT_TRUE(req) << req.error().Message();
  auto snap = f.snap();
  auto instance = MatchGitInstance(*req, snap.Hosts.Hosts, f.instance, "");
  ASSERT_TRUE(instance) << instance.error().Message();
  ASSERT_EQ(*instance, f.instance);
  // Without a username the active account is used, here gil, the only one registered.
  const std::string account = req->Username.empty() ? snap.Hosts.Hosts.at(*instance).User : req->Username;
  auto cred = f.mgr.GitCredential(Context::Background(), *instance, account, f.http, system_clock::now());
  ASSERT_TRUE(cred) << cred.error().Message();
  // The answer has the same form as the request: one key=value pair on each line, then an empty
  // line.
  EXPECT_EQ("username=" + account + "\npassword=" + cred->AccessToken + "\n\n", "username=gil\npassword=tok-123\n\n");
}

}  // namespace
}  // namespace vn::auth

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "internal/app/admin/admin.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

struct AdminUser : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  AdminUser() {
    h.env["VORNA_INSTANCE_URL"] = forge.URL();
    h.env["VORNA_TOKEN"] = kFixtureToken;
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"root","is_admin":true})"));
    forge.Route("GET", "/api/v1/settings/api",
                Reply::Json(200, R"({"max_response_items":50,"default_paging_num":30})"));
  }
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) {
      if (r.method != "GET") out.push_back(r.method + " " + r.path);
    }
    return out;
  }
};

TEST_F(AdminUser, ChecksBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"create", "--email", "a@b.c"}, "admin user create requires --username"},
      {{"create", "bob", "--username", "bob", "--email", "a@b.c"},
       "a username argument cannot be combined with --username"},
      {{"create", "bob", "--email", "Bob <bob@example.com>", "--password", "pw"},
       "--email: enter one email address, such as alice@example.com"},
      {{"create", "bob", "--email", "bob@example.com"}, "missing password: supply --password-file or --password"},
      {{"edit", "alice"}, "supply account fields to edit"},
      {{"edit", "alice", "--max-repo-creation=-2"}, "--max-repo-creation must be -1 or nonnegative"},
      {{"view", "a/b"}, "invalid account username"},
      {{"delete", "a b", "--yes"}, "invalid account username"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"admin", "user"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = h.run(args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(forge.Count("GET", "/api/v1/admin/users"), 0u);
}

TEST_F(AdminUser, CreateDryRunNeverShowsThePassword) {
  auto pw = h.dir.path() + "/pw";
  std::ofstream(pw) << "S3cret-pw\n";
  for (std::vector<std::string> source :
       {std::vector<std::string>{"--password", "S3cret-pw"}, std::vector<std::string>{"--password-file", pw}}) {
    std::vector<std::string> args{"admin",           "user",      "create", "--username", "bob", "--email",
                                  "bob@example.com", "--dry-run", "--debug"};
    args.insert(args.end(), source.begin(), source.end());
    auto o = h.run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("Dry run: would send POST " + forge.URL() + "/api/v1/admin/users"));
    EXPECT_THAT(o.out + o.err, Not(HasSubstr("S3cret-pw")));
  }
  EXPECT_TRUE(writes().empty());
}

// A password of one letter stays out of the output and changes nothing
// else: the dry run reads as it does for any other password, and the
// server's answer means what it says.
TEST_F(AdminUser, ShortPasswordsChangeNothingElse) {
  auto dryRun = [&](const std::string& password) {
    h.input = password + "\n";
    auto o = h.run(
        {"admin", "user", "create", "neo", "--email", "neo@example.com", "--password-file", "-", "--dry-run"});
    EXPECT_EQ(o.code, 0) << password << ": " << o.err;
    return o.out;
  };
  const std::string shown = dryRun("a-long-password-9");
  EXPECT_THAT(shown, HasSubstr("Dry run: would send POST " + forge.URL() + "/api/v1/admin/users {"));
  EXPECT_THAT(shown, HasSubstr(R"("password":"[REDACTED]")"));
  // Also those that stand as words of the URL and the body.
  for (const std::string password : {"p", "a", "e", "s", "1", "v1", "api", "users", "neo", "example"})
    EXPECT_EQ(dryRun(password), shown) << password;
  EXPECT_TRUE(writes().empty());

  forge.Route("POST", "/api/v1/admin/users", Reply::Json(422, R"({"message":"user already exists [name: neo]"})"));
  h.input = "e\n";
  auto o = h.run({"admin", "user", "create", "neo", "--email", "neo@example.com", "--password-file", "-"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("user \"neo\" already exists")) << o.err;
}

TEST_F(AdminUser, CreateWithRestrictionsThatFailNamesWhatIsMissing) {
  forge.Route("POST", "/api/v1/admin/users", Reply::Json(201, R"({"id":7,"login":"bob","email":"bob@example.com"})"));
  forge.Route("PATCH", "/api/v1/admin/users/bob", Reply::Json(500, R"({"message":"boom"})"));
  h.input = "S3cret-pw\r\n";
  auto o = h.run({"admin", "user", "create", "bob", "--email", "bob@example.com", "--password-file", "-",
                  "--restricted", "--prohibit-login"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("user bob created but account restrictions could not be applied (still missing: "
                               "--restricted, --prohibit-login): "));
  auto post = forge.Requests("POST", "/api/v1/admin/users");
  ASSERT_EQ(post.size(), 1u);
  EXPECT_THAT(post[0].body, HasSubstr(R"("password":"S3cret-pw")"));
  EXPECT_THAT(post[0].body, HasSubstr(R"("must_change_password":true)"));

  // A plain create prints the account's page, or the record.
  forge.Route("POST", "/api/v1/admin/users",
              Reply::Json(201, R"({"id":8,"login":"ann","email":"a@b.c","html_url":"http://h/ann"})"));
  o = h.run({"admin", "user", "create", "ann", "--email", "a@b.c", "--password", "pw", "--json", "id,username"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":8,\"username\":\"ann\"}\n");
  EXPECT_THAT(forge.Requests("POST", "/api/v1/admin/users").back().body, HasSubstr(R"("visibility":null)"));
}

TEST_F(AdminUser, CreateAsksOnATerminal) {
  struct answers : terminal::FormPrompter {
    using FormPrompter::FormPrompter;
    std::vector<std::string> secrets{"one", "two"};
    std::vector<std::string> asked;
    Result<std::string> SecretInput(const Context&, const std::string& prompt) override {
      asked.push_back(prompt);
      auto s = secrets.front();
      secrets.erase(secrets.begin());
      return s;
    }
  };
  std::shared_ptr<answers> p;
  h.inTTY = h.outTTY = h.errTTY = true;
  h.adjust = [&p](Dependencies& d) {
    p = std::make_shared<answers>(d.Streams);
    d.Prompter = p;
  };
  auto o = h.run({"admin", "user", "create", "bob", "--email", "bob@example.com"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("passwords do not match"));
  EXPECT_EQ(p->asked, (std::vector<std::string>{"Password for bob", "Confirm password"}));
  EXPECT_TRUE(writes().empty());
}

TEST_F(AdminUser, EditSendsOnlyWhatWasGiven) {
  forge.Route("GET", "/api/v1/admin/users?q=alice", Reply::Json(200, R"([{"id":5,"login":"alice","is_admin":true}])"));
  forge.Route("PATCH", "/api/v1/admin/users/alice", Reply(204, {}, ""));
  auto o = h.run({"admin", "user", "edit", "alice", "--admin=false", "--max-repo-creation", "-1", "--json", "id"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":5}\n");
  auto body = forge.Requests("PATCH", "/api/v1/admin/users/alice").at(0).body;
  EXPECT_THAT(body, HasSubstr(R"("admin":false)"));
  EXPECT_THAT(body, HasSubstr(R"("max_repo_creation":-1)"));
  EXPECT_THAT(body, HasSubstr(R"("restricted":null)"));
  EXPECT_THAT(body, HasSubstr(R"("must_change_password":null)"));
  EXPECT_THAT(body, HasSubstr(R"("password":"")"));
}

TEST_F(AdminUser, DeleteHintsAtTransferAndPurges) {
  forge.Route("GET", "/api/v1/admin/users?q=alice", Reply::Json(200, R"([{"id":5,"login":"alice"}])"));
  forge.Route("DELETE", "/api/v1/admin/users/alice",
              Reply::Json(422, R"({"message":"user still has ownership of repositories"})"));
  auto o = h.run({"admin", "user", "delete", "alice", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("user \"alice\" still owns repositories; transfer them with vn repo transfer or "
                               "delete them, or pass --purge to delete them with the user"));
  auto lookup = forge.Requests("GET", "/api/v1/admin/users").at(0);
  EXPECT_EQ(lookup.Param("q"), "alice");
  EXPECT_EQ(lookup.Param("limit"), "50");
  EXPECT_EQ(lookup.Param("page"), "1");

  o = h.run({"admin", "user", "delete", "alice", "--purge"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("purge user alice"));

  forge.Route("DELETE", "/api/v1/admin/users/alice", Reply(204, {}, ""));
  o = h.run({"admin", "user", "delete", "alice", "--purge", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Requests("DELETE", "/api/v1/admin/users/alice").back().Param("purge"), "true");
}

TEST_F(AdminUser, ListViewAndRename) {
  forge.Route("GET", "/api/v1/admin/users?q=zed", Reply::Json(200, "[]"));
  auto o = h.run({"admin", "user", "list", "--query", "zed", "--json", "id"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[]\n");

  forge.Route("GET", "/api/v1/admin/users",
              Reply::Json(200, R"([{"id":5,"login":"alice","full_name":"Alice","is_admin":true,"active":true,
                                   "created":"2024-01-02T03:04:05Z"}])"));
  o = h.run({"admin", "user", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("alice\tAlice"));
  EXPECT_THAT(o.out, HasSubstr("admin\tactive\t2024-01-02T03:04:05Z"));

  forge.Route("GET", "/api/v1/admin/users?q=ALICE", Reply::Json(200, R"([{"id":5,"login":"alice","active":true}])"));
  o = h.run({"admin", "user", "view", "ALICE"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("alice"));
  EXPECT_THAT(o.out, HasSubstr("active"));

  forge.Route("POST", "/api/v1/admin/users/alice/rename", Reply(204, {}, ""));
  forge.Route("GET", "/api/v1/admin/users?q=alicia", Reply::Json(200, R"([{"id":5,"login":"alicia"}])"));
  o = h.run({"admin", "user", "rename", "alice", "alicia"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(forge.Count("GET", "/api/v1/admin/users"), 3u);
  o = h.run({"admin", "user", "rename", "alice", "alicia", "--json", "username"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"username\":\"alicia\"}\n");
  EXPECT_THAT(forge.Requests("POST", "/api/v1/admin/users/alice/rename").at(0).body,
              HasSubstr(R"("new_username":"alicia")"));
}

const std::string edKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICIiwFubLd0JOJZ6Dh3c4EdQ1MQxBYreb0lcLB31hhPE";

TEST_F(AdminUser, KeyAndBadgeChecksBeforeAnyRequest) {
  const std::string priv = h.dir.Write("id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nxx\n");
  const std::string bare = h.dir.Write("bare.pub", edKey + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"key", "create", "alice", priv},
       priv + " holds a private key; add its public key instead: vn admin user key create alice " + priv + ".pub"},
      {{"key", "create", "alice", bare}, "key title cannot be empty; pass --title"},
      {{"key", "create", "a/b", bare}, "invalid account username"},
      {{"key", "delete", "alice", "0", "--yes"}, "invalid resource number \"0\""},
      {{"key", "delete", "--yes", "alice", "--", "-3"}, "invalid resource number \"-3\""},
      {{"key", "delete", "alice", "twelve", "--yes"}, "invalid resource number \"twelve\""},
      {{"badge", "add", "alice"}, "missing slug"},
      {{"badge", "add", "alice", " "}, "badge slug cannot be empty"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"admin", "user"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = h.run(args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  h.inTTY = true;
  auto o = h.run({"admin", "user", "key", "create", "alice"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("supply a public key file or pipe a key to stdin"));
  EXPECT_TRUE(writes().empty());
}

TEST_F(AdminUser, KeysAddedAndDeletedForAnAccount) {
  forge.Route("POST", "/api/v1/admin/users/alice/keys",
              Reply::Json(201, R"({"id":12,"title":"me@host","key":"k","fingerprint":"SHA256:abc"})"));
  // A piped key, and "-" which reads standard input even on a terminal.
  for (bool tty : {false, true}) {
    h.inTTY = tty;
    h.input = edKey + " me@host\n";
    std::vector<std::string> args{"admin", "user", "key", "add", "alice", "--json", "id,title"};
    if (tty) args.push_back("-");
    auto o = h.run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "{\"id\":12,\"title\":\"me@host\"}\n");
  }
  EXPECT_EQ(forge.Requests("POST", "/api/v1/admin/users/alice/keys").at(0).body,
            R"({"title":"me@host","key":")" + edKey + R"( me@host","read_only":false})");

  forge.Route("POST", "/api/v1/admin/users/alice/keys",
              Reply::Json(422, R"({"message":"a key with the same name already exists"})"));
  h.inTTY = false;
  auto o = h.run({"admin", "user", "key", "create", "alice", "--title", "work"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("another SSH key is titled \"work\"; pass a different --title"));

  forge.Route("DELETE", "/api/v1/admin/users/alice/keys/12", Reply(204, {}, ""));
  o = h.run({"admin", "user", "key", "delete", "alice", "12"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--yes"));
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/admin/users/alice/keys/12"), 0u);
  o = h.run({"admin", "user", "key", "delete", "alice", "#12", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/admin/users/alice/keys/12"), 1u);
}

TEST_F(AdminUser, BadgesListedAwardedAndTaken) {
  forge.Route("GET", "/api/v1/admin/users/alice/badges", Reply::Json(200, "[]"));
  h.outTTY = true;
  auto o = h.run({"admin", "user", "badge", "list", "alice"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out + o.err, HasSubstr("alice has no badges"));
  h.outTTY = false;
  o = h.run({"admin", "user", "badge", "list", "alice", "--json", "slug"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[]\n");

  forge.Route("POST", "/api/v1/admin/users/alice/badges", Reply(204, {}, ""));
  forge.Route("DELETE", "/api/v1/admin/users/alice/badges", Reply(204, {}, ""));
  h.outTTY = h.errTTY = true;
  o = h.run({"admin", "user", "badge", "add", "alice", "early", "helper"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Awarded badges early, helper to alice"));
  auto added = forge.Requests("POST", "/api/v1/admin/users/alice/badges");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].body, R"({"badge_slugs":["early","helper"]})");
  o = h.run({"admin", "user", "badge", "delete", "alice", "helper"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Took badges helper from alice"));
  EXPECT_EQ(forge.Requests("DELETE", "/api/v1/admin/users/alice/badges").at(0).body, R"({"badge_slugs":["helper"]})");
}

TEST_F(AdminUser, OrganizationsOfTheInstance) {
  auto o = h.run({"admin", "org", "create", "infra"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("admin org create requires --owner"));
  o = h.run({"admin", "org", "create", " ", "--owner", "alice"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("organization name cannot be empty"));
  EXPECT_TRUE(writes().empty());

  forge.Route("POST", "/api/v1/admin/users/alice/orgs",
              Reply::Json(201, R"({"id":3,"name":"infra","full_name":"Infra"})"));
  o = h.run({"admin", "org", "create", " infra ", "--owner", "alice", "--full-name", "Infra"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, forge.URL() + "/infra\n");
  auto body = forge.Requests("POST", "/api/v1/admin/users/alice/orgs").at(0).body;
  EXPECT_THAT(body, HasSubstr(R"("username":"infra")"));
  EXPECT_THAT(body, HasSubstr(R"("visibility":"public")"));

  forge.Route("GET", "/api/v1/admin/orgs", Reply::Json(200, R"([{"id":3,"username":"infra","visibility":"private"}])"));
  o = h.run({"admin", "org", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("infra\t\tprivate"));
}

TEST_F(AdminUser, CronTasksAndEmails) {
  forge.Route("GET", "/api/v1/admin/cron",
              Reply::Json(200, R"([{"name":"update_mirrors","schedule":"@every 10m","next":"2024-01-02T03:04:05Z",
                                    "exec_times":7}])"));
  auto o = h.run({"admin", "cron", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("update_mirrors\t@every 10m\t2024-01-02T03:04:05Z\t"));
  EXPECT_THAT(o.out, HasSubstr("\t7"));

  forge.Route("POST", "/api/v1/admin/cron/nope", Reply::Json(404, R"({"message":"Not Found"})"));
  o = h.run({"admin", "cron", "run", "nope"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("cron task \"nope\" not found"));
  o = h.run({"admin", "cron", "run", "update_mirrors", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("would send POST " + forge.URL() + "/api/v1/admin/cron/update_mirrors"));
  EXPECT_EQ(forge.Count("POST", "/api/v1/admin/cron/update_mirrors"), 0u);

  forge.Route("GET", "/api/v1/admin/emails/search",
              Reply::Json(200, R"([{"email":"a@example.com","username":"ann","user_id":4,"primary":true}])"));
  o = h.run({"admin", "email", "list", "--query", "example.com"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("a@example.com\tann\tyes\tno"));
  EXPECT_EQ(forge.Requests("GET", "/api/v1/admin/emails/search").at(0).Param("q"), "example.com");
}

TEST(AdminChecks, EmailAddresses) {
  for (std::string good : {"a@b.c", "first.last+tag@example.com", "\"odd name\"@example.com", "x@[127.0.0.1]"}) {
    EXPECT_FALSE(validEmail(good)) << good;
  }
  for (std::string bad :
       {"", "plain", " a@b.c", "a@b.c ", "A <a@b.c>", "<a@b.c>", "a@@b.c", "a..b@c.d", "@b.c", "a@"}) {
    EXPECT_TRUE(validEmail(bad)) << bad;
  }
}

}  // namespace
}  // namespace vn::app

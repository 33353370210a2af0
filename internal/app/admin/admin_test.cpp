#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "internal/app/admin/admin.h"
#include "internal/app/app_test_support.h"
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
    h.env["VORNA_TOKEN"] = "tok";
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"root","is_admin":true})"));
    forge.Route("GET", "/api/v1/settings/api", Reply::Json(200, R"({"max_response_items":50,"default_paging_num":30})"));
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
  for (std::vector<std::string> source : {std::vector<std::string>{"--password", "S3cret-pw"},
                                          std::vector<std::string>{"--password-file", pw}}) {
    std::vector<std::string> args{"admin", "user", "create", "--username", "bob", "--email", "bob@example.com",
                                  "--dry-run", "--debug"};
    args.insert(args.end(), source.begin(), source.end());
    auto o = h.run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("Dry run: would send POST " + forge.URL() + "/api/v1/admin/users"));
    EXPECT_THAT(o.out + o.err, Not(HasSubstr("S3cret-pw")));
  }
  EXPECT_TRUE(writes().empty());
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
  EXPECT_THAT(forge.Requests("POST", "/api/v1/admin/users/alice/rename").at(0).body, HasSubstr(R"("new_username":"alicia")"));
}

TEST(AdminChecks, EmailAddresses) {
  for (std::string good : {"a@b.c", "first.last+tag@example.com", "\"odd name\"@example.com", "x@[127.0.0.1]"}) {
    EXPECT_FALSE(validEmail(good)) << good;
  }
  for (std::string bad : {"", "plain", " a@b.c", "a@b.c ", "A <a@b.c>", "<a@b.c>", "a@@b.c", "a..b@c.d", "@b.c", "a@"}) {
    EXPECT_TRUE(validEmail(bad)) << bad;
  }
}

}  // namespace
}  // namespace vn::app

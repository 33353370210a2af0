/*
 * Runs the AdminUsers calls against a fake forge and checks both sides: the requests that went out
 * and the values or errors that came back. Each case routes canned replies first, calls the
 * service next and reads the recorded requests last. Routing a method and path again replaces the
 * earlier reply, which is how one test moves from success to refusal. The fixture is built anew
 * for every test, but within a test the recorded requests pile up until ClearRequests.
 */
#include "internal/services/admin_users.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// The member order matters: the client is built from the forge's URL and users from the client,
// and members are initialised in the order they are declared.
struct AdminUsersTest : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "tok3n", false);
  AdminUsers users{client};
  Ctx ctx;

  // The 50 here is the page size that the View test expects back as `limit`.
  void SetUp() override {
    forge.Route("GET", "/api/v1/settings/api",
                Reply::Json(200, R"({"max_response_items":50,"default_paging_num":30})"));
  }
  // GET /admin/users?q=`q` answering `body`.
  void listing(const std::string& q, const std::string& body) {
    // `q` goes into the route unescaped, so pass plain letters. The limit and page that a request
    // also carries don't keep it from matching.
    forge.Route("GET", "/api/v1/admin/users?q=" + q, Reply::Json(200, body));
  }
};

TEST_F(AdminUsersTest, ViewMatchesTheLoginIgnoringCaseAndSkipsNulls) {
  // The near miss comes before the exact login, so taking the first hit would give ID 4 instead of
  // 5.
  listing("Alice", R"([null,{"id":4,"login":"alicex"},{"id":5,"login":"alice","source_id":0,"full_name":"Alice A",
                      "is_admin":true,"active":true,"html_url":"http://h/alice","created":"2024-05-01T10:00:00.5+02:00"}])");
  auto u = users.View(ctx, "Alice");
  ASSERT_TRUE(u) << u.error().Message();
  EXPECT_EQ(u->ID, 5);
  EXPECT_EQ(u->Username, "alice");
  EXPECT_TRUE(u->Admin);
  EXPECT_EQ(u->URL, "http://h/alice");
  // 10:00:00.5 at +02:00 is 08:00:00 in UTC; the half second is dropped.
  EXPECT_EQ(u->CreatedAt, "2024-05-01T08:00:00Z");
  auto req = forge.Requests("GET", "/api/v1/admin/users");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].Param("limit"), "50");
  EXPECT_EQ(req[0].Param("page"), "1");

  // Both logins contain "bo" but neither equals it, so a search hit alone doesn't count as the
  // account.
  listing("bo", R"([{"id":1,"login":"bob"},{"id":2,"login":"bobby"}])");
  EXPECT_EQ(users.View(ctx, "bo").error().Message(), "user \"bo\" not found");

  // The same three-entry answer gives two items here: the null is dropped, while alicex stays
  // because List doesn't ask for an exact login.
  auto p = users.List(ctx, "Alice", 30, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Items.size(), 2u);
}

TEST_F(AdminUsersTest, ViewStopsAtThePageCap) {
  // Every page is full, holds ann0 to ann49 and links to a next one, so neither a match for "an"
  // nor a last page can end the walk.
  forge.Route("GET", "/api/v1/admin/users", [](const testing::RecordedRequest& r) {
    std::string body = "[";
    for (int i = 0; i < 50; ++i) body += fmt::format("{}{{\"id\":{},\"login\":\"ann{}\"}}", i ? "," : "", i + 1, i);
    return Reply::Json(200, body + "]")
        .Header("Link", "<http://x/?page=" + std::to_string(std::stoi(r.Param("page")) + 1) + ">; rel=\"next\"");
  });
  // Giving up is reported as such and not as "not found", since the pages left unread could still
  // hold the login. The count below shows that page 101 is never asked for.
  EXPECT_EQ(users.View(ctx, "an").error().Message(), "listing exceeded 100 pages");
  EXPECT_EQ(forge.Count("GET", "/api/v1/admin/users"), 100u);
}

TEST_F(AdminUsersTest, CreateSendsTheEditOnlyForRestrictions) {
  forge.Route("POST", "/api/v1/admin/users",
              Reply::Json(201, R"({"id":9,"login":"bob","login_name":"bob","source_id":0,"email":"bob@example.com"})"));
  AdminUserOptions opt;
  opt.Email = "bob@example.com";
  opt.Password = "S3cret-pw";
  opt.MustChangePassword = true;
  auto plain = users.Create(ctx, "bob", opt);
  ASSERT_FALSE(plain.Err) << plain.Err.Message();
  EXPECT_EQ(plain.Value.ID, 9);
  // None of the options set so far needs the follow-up PATCH, so the POST is the only request.
  ASSERT_EQ(forge.Requests().size(), 1u);
  EXPECT_NE(forge.Requests()[0].body.find(R"("must_change_password":true)"), std::string::npos);
  // An option left unset goes out as null, which stays distinct from a present false or an empty
  // string.
  EXPECT_NE(forge.Requests()[0].body.find(R"("visibility":null)"), std::string::npos);

  // Drops the first create's POST from the record; the routes stay, so the POST below is answered
  // with ID 9 again.
  forge.ClearRequests();
  forge.Route("PATCH", "/api/v1/admin/users/bob", Reply::Json(500, R"({"message":"boom"})"));
  opt.Restricted = true;
  opt.ProhibitLogin = true;
  auto partial = users.Create(ctx, "bob", opt);
  ASSERT_TRUE(partial.Err);
  // The account exists although the PATCH failed, so the caller gets it together with the error.
  EXPECT_EQ(partial.Value.ID, 9);
  // rfind with position 0 matches at the start only, so this checks the prefix and leaves the
  // wording of the cause after the colon open.
  EXPECT_EQ(partial.Err.Message().rfind(
                "user bob created but account restrictions could not be applied (still missing: --restricted, "
                "--prohibit-login): ",
                0),
            0u)
      << partial.Err.Message();
  auto patch = forge.Requests("PATCH", "/api/v1/admin/users/bob");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_NE(patch[0].body.find(R"("restricted":true)"), std::string::npos);
  EXPECT_NE(patch[0].body.find(R"("admin":null)"), std::string::npos);

  // A present false is still a change worth sending.
  forge.ClearRequests();
  // The 204 has no body, so the account as it stands after the edit can come only from the listing
  // routed next.
  forge.Route("PATCH", "/api/v1/admin/users/bob", Reply(204, {}, ""));
  listing("bob", R"([{"id":9,"login":"bob","admin":false}])");
  AdminUserOptions revoke;
  revoke.Email = "bob@example.com";
  revoke.Password = "pw";
  // Set to false rather than left unset, so the PATCH must go out and carry `"admin":false`, where
  // the create above sent null.
  revoke.Admin = false;
  auto done = users.Create(ctx, "bob", revoke);
  ASSERT_FALSE(done.Err) << done.Err.Message();
  EXPECT_NE(forge.Requests("PATCH", "/api/v1/admin/users/bob").at(0).body.find(R"("admin":false)"), std::string::npos);
}

TEST_F(AdminUsersTest, CreateRefusals) {
  struct Case {
    int status;
    std::string message, want;
  } cases[] = {
      {400, "PasswordComplexity", "password does not meet the instance's complexity rules"},
      {400, "PasswordIsRequired", "password is shorter than the instance's minimum length"},
      {422, "user already exists [name: bob]", "user \"bob\" already exists"},
  };
  AdminUserOptions opt;
  opt.Email = "b@c.d";
  opt.Password = "S3cret-pw";
  for (const auto& c : cases) {
    // The doubled braces are fmt's escape for single ones. The message is pasted in raw, so a case
    // must not contain quotes or backslashes.
    forge.Route("POST", "/api/v1/admin/users", Reply::Json(c.status, fmt::format(R"({{"message":"{}"}})", c.message)));
    auto r = users.Create(ctx, "bob", opt);
    EXPECT_EQ(r.Err.Message(), c.want) << c.message;
  }
  // The password code is only part of this message, so it must not be taken for the refusal that
  // the exact text gives.
  forge.Route("POST", "/api/v1/admin/users", Reply::Json(400, R"({"message":"bad: PasswordComplexity"})"));
  EXPECT_EQ(errors::As<RefusedError>(users.Create(ctx, "bob", opt).Err), nullptr);
}

TEST_F(AdminUsersTest, EditDeleteAndRename) {
  listing("ghost", "[]");
  AdminUserOptions opt;
  opt.FullName = "G";
  EXPECT_EQ(users.Edit(ctx, "ghost", opt).error().Message(), "user \"ghost\" not found");
  // The account is looked up before anything is changed, so an unknown login costs no PATCH.
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/admin/users/ghost"), 0u);

  // login_name differs from the login, and source_id isn't 0, so the checks below can tell values
  // taken from the found account from defaults or the typed name.
  listing("ann", R"([{"id":3,"login":"ann","login_name":"ann-ldap","source_id":2}])");
  forge.Route("PATCH", "/api/v1/admin/users/ann", Reply(204, {}, ""));
  // A negative limit must reach the server unchanged. `opt` still holds the full name from above.
  opt.MaxRepoCreation = -1;
  auto e = users.Edit(ctx, "ann", opt);
  ASSERT_TRUE(e) << e.error().Message();
  auto body = forge.Requests("PATCH", "/api/v1/admin/users/ann").at(0).body;
  EXPECT_NE(body.find(R"("source_id":2)"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("login_name":"ann-ldap")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("max_repo_creation":-1)"), std::string::npos) << body;

  forge.Route("DELETE", "/api/v1/admin/users/alice",
              Reply::Json(422, R"({"message":"user still has ownership of repositories"})"));
  Error err = users.Delete(ctx, "alice", false);
  // The 422 has to arrive as a typed conflict with a reason, so that callers needn't parse the
  // message.
  auto* c = errors::As<ConflictError>(err);
  ASSERT_NE(c, nullptr) << err.Message();
  EXPECT_EQ(c->Reason, "owns repositories");
  forge.Route("DELETE", "/api/v1/admin/users/alice", Reply(204, {}, ""));
  // An Error tests true when it holds a failure, so false means the deletion succeeded.
  EXPECT_FALSE(users.Delete(ctx, "alice", true));
  // back() picks the second DELETE; the first one, without purge, is on record under the same
  // path.
  EXPECT_EQ(forge.Requests("DELETE", "/api/v1/admin/users/alice").back().Param("purge"), "true");

  forge.Route("POST", "/api/v1/admin/users/ann/rename", Reply::Json(422, R"({"message":"user already exists"})"));
  // The name reported as taken is the new one, bea, not the account being renamed.
  EXPECT_EQ(users.Rename(ctx, "ann", "bea").Message(), "user \"bea\" already exists");
}

TEST_F(AdminUsersTest, KeysAndBadges) {
  forge.Route("POST", "/api/v1/admin/users/ann/keys",
              Reply::Json(201, R"({"id":12,"title":"laptop","key":"ssh-ed25519 AAAA","fingerprint":"SHA256:x",
                                  "created_at":"2024-01-02T03:04:05Z"})"));
  auto key = users.CreateKey(ctx, "ann", "laptop", "ssh-ed25519 AAAA");
  ASSERT_TRUE(key) << key.error().Message();
  EXPECT_EQ(key->ID, 12);
  EXPECT_EQ(key->CreatedAt, "2024-01-02T03:04:05Z");
  // The whole body is compared, so the order of the keys and the explicit `"read_only":false` are
  // fixed too.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/admin/users/ann/keys").at(0).body,
            R"({"title":"laptop","key":"ssh-ed25519 AAAA","read_only":false})");
  forge.Route("POST", "/api/v1/admin/users/ann/keys",
              Reply::Json(422, R"({"message":"Key content has been used as non-deploy key"})"));
  Error inUse = users.CreateKey(ctx, "ann", "laptop", "ssh-ed25519 AAAA").error();
  ASSERT_NE(errors::As<ConflictError>(inUse), nullptr);
  EXPECT_EQ(inUse.Message(), "this SSH key is already registered");

  // An ID beyond 32 bits reaches the server whole.
  forge.Route("DELETE", "/api/v1/admin/users/ann/keys/4294967303", Reply(204, {}, ""));
  // 4294967303 is 2^32 + 7. Cut to 32 bits it would be 7, a path that has no route yet at this
  // point.
  EXPECT_FALSE(users.DeleteKey(ctx, "ann", 4294967303));
  forge.Route("DELETE", "/api/v1/admin/users/ann/keys/7", Reply::Json(404, R"({"message":"not found"})"));
  EXPECT_EQ(users.DeleteKey(ctx, "ann", 7).Message(), "SSH key 7 not found");

  forge.Route(
      "GET", "/api/v1/admin/users/ann/badges",
      Reply::Json(200, R"([null,{"id":1,"slug":"early","description":"Early bird","image_url":"http://i/1"}])"));
  auto badges = users.Badges(ctx, "ann");
  ASSERT_TRUE(badges) << badges.error().Message();
  // The null entry is left out, so one badge remains of two entries.
  ASSERT_EQ(badges->size(), 1u);
  EXPECT_EQ((*badges)[0].Slug, "early");
  EXPECT_EQ((*badges)[0].ImageURL, "http://i/1");
  forge.Route("GET", "/api/v1/admin/users/ghost/badges", Reply::Json(404, R"({"message":"user does not exist"})"));
  // The server's message names no user; the login in the error comes from the call.
  EXPECT_EQ(users.Badges(ctx, "ghost").error().Message(), "user \"ghost\" not found");

  forge.Route("POST", "/api/v1/admin/users/ann/badges", Reply(204, {}, ""));
  forge.Route("DELETE", "/api/v1/admin/users/ann/badges", Reply(204, {}, ""));
  EXPECT_FALSE(users.AddBadges(ctx, "ann", {"early", "helper"}));
  EXPECT_FALSE(users.RemoveBadges(ctx, "ann", {"early"}));
  // Both slugs are in the first request's body, in the order given.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/admin/users/ann/badges").at(0).body,
            R"({"badge_slugs":["early","helper"]})");
  EXPECT_EQ(forge.Requests("DELETE", "/api/v1/admin/users/ann/badges").at(0).body, R"({"badge_slugs":["early"]})");
}

}  // namespace
}  // namespace vn::services

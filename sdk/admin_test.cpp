// Administration endpoints.
#include <gtest/gtest.h>

#include "internal/transport/dryrun.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

// The body expected from an edit in which only Admin was set. So "admin" is true here, the other
// optional fields are null, and the plain ones carry 0 or "". It is compared as text, so the keys
// must keep the order of the EditUserOption record.
const char* kAllNullEdit =
    R"({"source_id":0,"login_name":"","email":null,"full_name":null,"password":"","description":null,)"
    R"("must_change_password":null,"website":null,"location":null,"active":null,"admin":true,"allow_git_hook":null,)"
    R"("allow_import_local":null,"max_repo_creation":null,"prohibit_login":null,"allow_create_organization":null,)"
    R"("restricted":null,"visibility":null})";

// Builds list options with only the paging set, so a row shows just the filters it adds.
AdminListUsersOptions users(ListOptions list) {
  AdminListUsersOptions o;
  o.List = list;
  return o;
}

// Wraps the slugs so that the optional is always present, even for an empty list. The row that
// needs an absent list uses UserBadgeOption{} directly.
UserBadgeOption slugs(std::vector<std::string> s) { return UserBadgeOption{std::move(s)}; }

// Rows go either through the client's own forwarding calls, such as AdminEditUser, or straight to
// c.Admin. Deleting with options is tested on the service itself, and the forwarded delete is
// shown to send no purge key. Rows with an empty request line and status 0 must fail before
// anything is sent.
TEST(Admin, Accounts) {
  // clang-format off
  test::runCases({
      {"list, paging only", [](Client& c, const Context& x) { auto a = c.AdminListUsers(x, users({0, 20})); return out(a, a.Value.at(0).UserName); },
       "GET /api/v1/admin/users?limit=20&page=1", "", Reply::Json(200, R"([{"login":"root","is_admin":true}])"), {"root", "", 200}},
      {"list, every filter", [](Client& c, const Context& x) {
         auto o = users({2, 5});
         o.SourceID = 3;
         // The space tests query escaping, which writes it as "+": login_name=l+n. In a path the
         // same character becomes %20, as in the delete row for "a b".
         o.LoginName = "l n";
         o.Query = "ann";
         o.Sort = "newest";
         o.Order = "desc";
         o.Visibility = "private";
         // Mixing false and true shows that a filter for false is really sent. If the code tested
         // the value instead of its presence, is_active, is_restricted and is_prohibit_login would
         // be missing from the query.
         o.IsActive = false;
         o.IsAdmin = true;
         o.IsRestricted = false;
         o.Is2FAEnabled = true;
         o.IsProhibitLogin = false;
         return out(c.AdminListUsers(x, o));
       },
       "GET /api/v1/admin/users?is_2fa_enabled=true&is_active=false&is_admin=true&is_prohibit_login=false&is_restricted=false"
       "&limit=5&login_name=l+n&order=desc&page=2&q=ann&sort=newest&source_id=3&visibility=private",
       "", Reply::Json(200, "[]"), {"", "", 200}},
      {"list, source 0 not sent", [](Client& c, const Context& x) { auto o = users({1, 5}); o.SourceID = -2; return out(c.AdminListUsers(x, o)); },
       "GET /api/v1/admin/users?limit=5&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"create, nothing set", [](Client& c, const Context& x) { return out(c.AdminCreateUser(x, CreateUserOption{})); }, "", "", {}, {"", "email is empty", 0}},
      {"create, no user name", [](Client& c, const Context& x) { CreateUserOption o; o.Email = "a@x"; return out(c.AdminCreateUser(x, o)); },
       "", "", {}, {"", "username is empty", 0}},
      {"create, absent optionals as null", [](Client& c, const Context& x) {
         // Email, Username and Password are set and the rest left alone. The expected body
         // therefore shows null for the two optionals, and false, 0 or "" for the plain fields.
         // The reply names the account under "login", which is read into UserName.
         CreateUserOption o;
         o.Email = "a@x";
         o.Username = "ann";
         o.Password = "s3cret-pw";
         auto a = c.AdminCreateUser(x, o);
         return out(a, a.Value.UserName);
       },
       "POST /api/v1/admin/users",
       R"({"source_id":0,"login_name":"","username":"ann","full_name":"","email":"a@x","password":"s3cret-pw","must_change_password":null,"send_notify":false,"visibility":null})",
       Reply::Json(201, R"({"login":"ann"})"), {"ann", "", 201}},
      {"create, set optionals", [](Client& c, const Context& x) {
         CreateUserOption o;
         o.Email = "a@x";
         o.Username = "ann";
         // An explicit false must appear as false. Together with the null in the row above, this
         // proves that the two are kept apart.
         o.MustChangePassword = false;
         o.SendNotify = true;
         o.Visibility = "limited";
         // The 422 reply checks that the server's own message becomes the error. It also shows
         // that a request without a password passes the local checks and is sent.
         return out(c.AdminCreateUser(x, o));
       },
       "POST /api/v1/admin/users",
       R"({"source_id":0,"login_name":"","username":"ann","full_name":"","email":"a@x","password":"","must_change_password":false,"send_notify":true,"visibility":"limited"})",
       Reply::Json(422, R"({"message":"e-mail already in use"})"), {"", "e-mail already in use", 422}},
      {"edit, only admin set", [](Client& c, const Context& x) { EditUserOption o; o.Admin = true; return out(c.AdminEditUser(x, "ann", o)); },
       "PATCH /api/v1/admin/users/ann", kAllNullEdit, Reply::Json(200, R"({"login":"ann"})"), {"", "", 200}},
      {"edit, no name", [](Client& c, const Context& x) { return out(c.AdminEditUser(x, "", EditUserOption{})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"delete with purge", [](Client& c, const Context& x) { return out(c.Admin.DeleteUserWithOption(x, "ann", DeleteUserOption{true})); },
       "DELETE /api/v1/admin/users/ann?purge=true", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete without purge has no query", [](Client& c, const Context& x) { return out(c.Admin.DeleteUserWithOption(x, "ann", DeleteUserOption{false})); },
       "DELETE /api/v1/admin/users/ann", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete", [](Client& c, const Context& x) { return out(c.Admin.DeleteUser(x, "a b")); }, "DELETE /api/v1/admin/users/a%20b", "", Reply::Text(204, ""), {"", "", 204}},
      {"forwarded delete never purges", [](Client& c, const Context& x) { return out(c.AdminDeleteUser(x, "ann")); },
       "DELETE /api/v1/admin/users/ann", "", Reply::Json(422, R"({"message":"user still owns repositories"})"), {"", "user still owns repositories", 422}},
      {"rename", [](Client& c, const Context& x) { return out(c.AdminRenameUser(x, "ann", RenameUserOption{"anna"})); },
       "POST /api/v1/admin/users/ann/rename", R"({"new_username":"anna"})", Reply::Text(204, ""), {"", "", 204}},
      {"key for an account", [](Client& c, const Context& x) { auto a = c.AdminCreateUserPublicKey(x, "ann", CreateKeyOption{"t", "ssh-ed25519 A", true}); return out(a, std::to_string(a.Value.ID)); },
       "POST /api/v1/admin/users/ann/keys", R"({"title":"t","key":"ssh-ed25519 A","read_only":true})", Reply::Json(201, R"({"id":9})"), {"9", "", 201}},
      {"delete an account's key", [](Client& c, const Context& x) { return out(c.AdminDeleteUserPublicKey(x, "ann", 9)); },
       "DELETE /api/v1/admin/users/ann/keys/9", "", Reply::Text(204, ""), {"", "", 204}},
  });
  // clang-format on
}

// Covers the remaining administration calls. Repository and organisation rows show that the body
// is not checked locally, though an empty account name still is. The badge rows pin down the
// accepted status codes: adding passes with 201 and 204 but not 200, and removing fails with 201.
TEST(Admin, RepositoriesTasksEmailsBadges) {
  // clang-format off
  test::runCases({
      {"repository for an account, not checked here", [](Client& c, const Context& x) { return out(c.AdminCreateRepo(x, "ann", CreateRepoOption{})); },
       "POST /api/v1/admin/users/ann/repos", "-", Reply::Json(422, R"({"message":"name is empty"})"), {"", "name is empty", 422}},
      {"repository, no account", [](Client& c, const Context& x) { return out(c.AdminCreateRepo(x, "", CreateRepoOption{})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"organisation for an account, not checked here", [](Client& c, const Context& x) {
         // The organisation has no name and an unusual visibility, yet the request must go out,
         // because judging the body is left to the server.
         CreateOrgOption o;
         o.Visibility = "secret";
         auto a = c.AdminCreateOrg(x, "ann", o);
         // Organisations carry their name under "username" in the reply, where accounts use
         // "login". Both end up in a UserName field.
         return out(a, a.Value.UserName);
       },
       "POST /api/v1/admin/users/ann/orgs", "-", Reply::Json(201, R"({"id":4,"username":"acme"})"), {"acme", "", 201}},
      {"organisation, no account", [](Client& c, const Context& x) { return out(c.AdminCreateOrg(x, "", CreateOrgOption{})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"organisations", [](Client& c, const Context& x) { auto a = c.AdminListOrgs(x, AdminListOrgsOptions{{0, 30}}); return out(a, a.Value.at(0).UserName); },
       "GET /api/v1/admin/orgs?limit=30&page=1", "", Reply::Json(200, R"([{"username":"acme"}])"), {"acme", "", 200}},
      {"unadopted", [](Client& c, const Context& x) { auto a = c.ListUnadoptedRepos(x, ListUnadoptedReposOptions{{0, 10}, ""}); return out(a, a.Value.at(1)); },
       "GET /api/v1/admin/unadopted?limit=10&page=1", "", Reply::Json(200, R"(["a/x","b/y"])"), {"b/y", "", 200}},
      {"unadopted, pattern", [](Client& c, const Context& x) { return out(c.ListUnadoptedRepos(x, ListUnadoptedReposOptions{{1, 10}, "a*"})); },
       "GET /api/v1/admin/unadopted?limit=10&page=1&pattern=a%2A", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"adopt", [](Client& c, const Context& x) { return out(c.AdoptUnadoptedRepo(x, "a", "x")); }, "POST /api/v1/admin/unadopted/a/x", "", Reply::Text(204, ""), {"", "", 204}},
      {"adopt, no repository", [](Client& c, const Context& x) { return out(c.AdoptUnadoptedRepo(x, "a", "")); }, "", "", {}, {"", "path segment [1] is empty", 0}},
      {"delete unadopted", [](Client& c, const Context& x) { return out(c.DeleteUnadoptedRepo(x, "a", "x")); }, "DELETE /api/v1/admin/unadopted/a/x", "", Reply::Text(204, ""), {"", "", 204}},
      {"tasks", [](Client& c, const Context& x) { auto a = c.ListCronTasks(x, ListCronTaskOptions{{-1, 10}});
         // Reads the name and the run count from the reply. The reply has no "prev" key, so the
         // row also shows that a task is decoded without one.
         return out(a, a.Value.at(0).Name + " " + std::to_string(a.Value.at(0).ExecTimes)); },
       "GET /api/v1/admin/cron?limit=0&page=0", "", Reply::Json(200, R"([{"name":"gc","schedule":"@every 24h","next":"2024-01-02T00:00:00Z","exec_times":4}])"),
       {"gc 4", "", 200}},
      {"run a task", [](Client& c, const Context& x) { return out(c.RunCronTasks(x, "repo health")); }, "POST /api/v1/admin/cron/repo%20health", "", Reply::Text(204, ""), {"", "", 204}},
      {"run, no task", [](Client& c, const Context& x) { return out(c.RunCronTasks(x, "")); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"run, unknown task", [](Client& c, const Context& x) { return out(c.RunCronTasks(x, "x")); },
       "POST /api/v1/admin/cron/x", "", Reply::Json(404, R"({"message":"task not found"})"), {"", "task not found", 404}},
      {"e-mails", [](Client& c, const Context& x) { auto a = c.ListAdminEmails(x, ListAdminEmailsOptions{{0, 5}}); return out(a, a.Value.at(0).Username + " " + std::to_string(a.Value.at(0).UserID)); },
       "GET /api/v1/admin/emails?limit=5&page=1", "", Reply::Json(200, R"([{"email":"a@x","user_id":2,"username":"ann"}])"), {"ann 2", "", 200}},
      {"e-mail search", [](Client& c, const Context& x) { return out(c.SearchAdminEmails(x, SearchAdminEmailsOptions{{0, 5}, "@x.org"})); },
       "GET /api/v1/admin/emails/search?limit=5&page=1&q=%40x.org", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"e-mail search, no query", [](Client& c, const Context& x) { return out(c.SearchAdminEmails(x, SearchAdminEmailsOptions{{0, 5}, ""})); },
       "GET /api/v1/admin/emails/search?limit=5&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"badges", [](Client& c, const Context& x) { auto a = c.ListUserBadges(x, "ann"); return out(a, a.Value.at(0).Slug + " " + a.Value.at(0).ImageURL); },
       "GET /api/v1/admin/users/ann/badges", "", Reply::Json(200, R"([{"id":1,"slug":"early","image_url":"https://i/e.png"}])"), {"early https://i/e.png", "", 200}},
      {"add badges, 201", [](Client& c, const Context& x) { return out(c.AddUserBadges(x, "ann", slugs({"early", "beta"}))); },
       "POST /api/v1/admin/users/ann/badges", R"({"badge_slugs":["early","beta"]})", Reply::Text(201, ""), {"", "", 201}},
      {"add badges, 204", [](Client& c, const Context& x) { return out(c.AddUserBadges(x, "ann", slugs({"early"}))); },
       "POST /api/v1/admin/users/ann/badges", R"({"badge_slugs":["early"]})", Reply::Text(204, ""), {"", "", 204}},
      {"add badges, 200", [](Client& c, const Context& x) { return out(c.AddUserBadges(x, "ann", slugs({"early"}))); },
       "POST /api/v1/admin/users/ann/badges", R"({"badge_slugs":["early"]})", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
      {"add badges, none given", [](Client& c, const Context& x) { return out(c.AddUserBadges(x, "ann", UserBadgeOption{})); },
       "POST /api/v1/admin/users/ann/badges", R"({"badge_slugs":null})", Reply::Json(422, R"({"message":"no"})"), {"", "unexpected status: 422", 422}},
      {"remove a badge", [](Client& c, const Context& x) { return out(c.DeleteUserBadge(x, "ann", slugs({"early"}))); },
       "DELETE /api/v1/admin/users/ann/badges", R"({"badge_slugs":["early"]})", Reply::Text(204, ""), {"", "", 204}},
      {"remove a badge, 201", [](Client& c, const Context& x) { return out(c.DeleteUserBadge(x, "ann", slugs({"early"}))); },
       "DELETE /api/v1/admin/users/ann/badges", R"({"badge_slugs":["early"]})", Reply::Text(201, ""), {"", "unexpected status: 201", 201}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk

namespace vn::sdk {
namespace {

// A password set for an account stays out of the debug log, the errors and
// the dry-run report, also when the server echoes it.
TEST(Admin, PasswordsNeverShown) {
  // One value is used for both calls and all searches below, so a single find is enough to detect
  // a leak in any of the outputs.
  const std::string pw = "s3cret-pw";
  testing::FakeForge forge;
  // Every request is refused with a message that repeats the password. The error text is thus
  // built from server data that contains the secret, and not only from what the client sent. The
  // lambda refers to pw, which must live as long as the forge may answer.
  forge.Fallback([&](const testing::RecordedRequest&) {
    return Reply::Json(422, R"({"message":"password )" + pw + R"( is too weak"})");
  });
  // Declared before the transport because the debug callback appends to it by reference. All lines
  // are joined, so the searches cover the whole log.
  std::string log;
  auto tc = transport::New(forge.URL(), "", false).Debug([&](std::string_view line) { log += line; });
  // The client is built on the debugging transport, so the requests and replies of both calls pass
  // through the log.
  auto c = NewClient(forge.URL(), {SetHTTPClient(tc.API()), SetVornaVersion("")});
  // Creating a client can fail, and the pointer inside is used below, so the test must stop here
  // if there is none.
  ASSERT_TRUE(c.has_value());
  CreateUserOption create;
  // Email and user name are needed to get past the local validation. Without them the create call
  // would never be sent and its redaction would go untested.
  create.Email = "a@x";
  create.Username = "ann";
  create.Password = pw;
  EditUserOption edit;
  edit.Password = pw;
  // Set so that the dry-run part can check a second field, and thereby that redaction leaves the
  // rest of the body in place.
  edit.MustChangePassword = true;
  auto a = (*c)->AdminCreateUser(Context(), create);
  auto b = (*c)->AdminEditUser(Context(), "ann", edit);
  // Only the password is replaced and the words around it stay, so the error is still useful to
  // the caller.
  EXPECT_EQ(a.Err.Message(), "password [REDACTED] is too weak");
  EXPECT_EQ(b.Err.Message(), "password [REDACTED] is too weak");
  // Guards the index into the request list on the next line, and shows that both calls reached the
  // server in spite of their errors.
  ASSERT_EQ(forge.Requests().size(), 2u);
  EXPECT_NE(forge.Requests()[0].body.find(pw), std::string::npos);  // the server does get it
  // The marker must be present. Otherwise an empty log would satisfy the next check without
  // proving anything.
  EXPECT_NE(log.find("[REDACTED]"), std::string::npos) << log;
  EXPECT_EQ(log.find(pw), std::string::npos) << log;

  // Shared with the transport, which fills it during the calls, so the test can read the records
  // afterwards.
  auto rec = std::make_shared<transport::DryRunRecorder>();
  // The second half repeats both calls with a transport that records requests. It uses the same
  // options, so the password is again part of both bodies.
  auto dry = transport::New(forge.URL(), "", false).DryRun(rec);
  auto d = NewClient(forge.URL(), {SetHTTPClient(dry.API()), SetVornaVersion("")});
  ASSERT_TRUE(d.has_value());
  // The forge refuses whatever it receives with a 422, so calls that end without an error did not
  // get their answer from it.
  EXPECT_FALSE((*d)->AdminCreateUser(Context(), create).Err);
  EXPECT_FALSE((*d)->AdminEditUser(Context(), "ann", edit).Err);
  auto recs = rec->Requests();
  // Must hold before the loop and the index below: with no records the loop would check nothing,
  // and recs[1] would be out of range.
  ASSERT_EQ(recs.size(), 2u);
  for (const auto& r : recs) {
    // Two checks are needed: the first proves that the password is gone, the second that the key
    // is still there with the marker as a quoted string, so the field was not simply dropped.
    EXPECT_EQ(r.Body.find(pw), std::string::npos) << r.Body;
    EXPECT_NE(r.Body.find(R"("password":"[REDACTED]")"), std::string::npos) << r.Body;
  }
  // Records are in call order, so index 1 is the edit. Its other field must have survived the
  // redaction unchanged.
  EXPECT_NE(recs[1].Body.find(R"("must_change_password":true)"), std::string::npos) << recs[1].Body;
}

}  // namespace
}  // namespace vn::sdk

// Migration, push mirror, transfer, fork and upstream endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

MigrateRepoOption migration(std::string name, std::string description = {}) {
  MigrateRepoOption o;
  o.CloneAddr = "https://elsewhere/a/b.git";
  o.RepoName = std::move(name);
  o.Description = std::move(description);
  return o;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Migrate, Endpoints) {
  // clang-format off
  test::runCases({
      {"migrate: every key sent",
       [](Client& c, const Context& x) {
         auto o = migration("b");
         o.Service = "github";
         o.Mirror = true;
         o.Issues = true;
         auto a = c.MigrateRepo(x, o);
         return out(a, a.Value.FullName);
       },
       "POST /api/v1/repos/migrate",
       R"({"repo_name":"b","repo_owner":"","uid":0,"clone_addr":"https://elsewhere/a/b.git","service":"github",)"
       R"("auth_username":"","auth_password":"","auth_token":"","mirror":true,"private":false,"description":"",)"
       R"("wiki":false,"milestones":false,"labels":false,"issues":true,"pull_requests":false,"releases":false,)"
       R"("mirror_interval":"","lfs":false,"lfs_endpoint":""})",
       Reply::Json(201, R"({"full_name":"me/b"})"), {"me/b", "", 201}},
      {"migrate, no address and no name: the address first",
       [](Client& c, const Context& x) { return out(c.MigrateRepo(x, MigrateRepoOption{})); }, "", "", {},
       {"", "clone addr required", 0}},
      {"migrate, no name", [](Client& c, const Context& x) { return out(c.MigrateRepo(x, migration(""))); }, "", "",
       {}, {"", "repo name required", 0}},
      {"migrate, name of 100 bytes",
       [](Client& c, const Context& x) { return out(c.MigrateRepo(x, migration(std::string(100, 'n')))); },
       "POST /api/v1/repos/migrate", "-", Reply::Json(201, "{}"), {"", "", 201}},
      {"migrate, name of 101 bytes",
       [](Client& c, const Context& x) { return out(c.MigrateRepo(x, migration(std::string(101, 'n')))); }, "", "",
       {}, {"", "repo name too long", 0}},
      {"migrate, 2048 characters of two bytes each",
       [](Client& c, const Context& x) { return out(c.MigrateRepo(x, migration("b", repeat("é", 2048)))); },
       "POST /api/v1/repos/migrate", "-", Reply::Json(201, "{}"), {"", "", 201}},
      {"migrate, 2049 characters",
       [](Client& c, const Context& x) { return out(c.MigrateRepo(x, migration("b", repeat("é", 2049)))); }, "", "",
       {}, {"", "description too long", 0}},
      {"migrate, invalid bytes count one each",
       [](Client& c, const Context& x) { return out(c.MigrateRepo(x, migration("b", std::string(2049, '\xff')))); },
       "", "", {}, {"", "description too long", 0}},
      {"migrate, server refuses",
       [](Client& c, const Context& x) { return out(c.MigrateRepo(x, migration("b"))); }, "POST /api/v1/repos/migrate",
       "-", Reply::Json(409, R"({"message":"exists"})"), {"", "exists", 409}},
      {"new push mirror",
       [](Client& c, const Context& x) {
         auto a = c.PushMirrors(x, "o", "r", CreatePushMirrorOption{"8h", "https://t/x.git", "pw", "u", true});
         return out(a, a.Value.RemoteName);
       },
       "POST /api/v1/repos/o/r/push_mirrors",
       R"({"interval":"8h","remote_address":"https://t/x.git","remote_password":"pw","remote_username":"u","sync_on_commit":true})",
       Reply::Json(201, R"({"remote_name":"remote_mirror_1"})"), {"remote_mirror_1", "", 201}},
      {"push mirrors, page 0",
       [](Client& c, const Context& x) { return out(c.ListPushMirrors(x, "o", "r", ListOptions{0, 5})); },
       "GET /api/v1/repos/o/r/push_mirrors?limit=5&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"push mirror by remote",
       [](Client& c, const Context& x) {
         auto a = c.GetPushMirrorByRemoteName(x, "o", "r", "m 1");
         return out(a, a.Value.LastError);
       },
       "GET /api/v1/repos/o/r/push_mirrors/m%201", "", Reply::Json(200, R"({"last_error":"denied"})"),
       {"denied", "", 200}},
      {"push mirror, no remote",
       [](Client& c, const Context& x) { return out(c.GetPushMirrorByRemoteName(x, "o", "r", "")); }, "", "", {},
       {"", "path segment [2] is empty", 0}},
      {"delete push mirror", [](Client& c, const Context& x) { return out(c.DeletePushMirror(x, "o", "r", "m1")); },
       "DELETE /api/v1/repos/o/r/push_mirrors/m1", "", Reply::Text(204, ""), {"", "", 204}},
      {"sync push mirrors", [](Client& c, const Context& x) { return out(c.TriggerPushMirrorsSync(x, "o", "r")); },
       "POST /api/v1/repos/o/r/push_mirrors-sync", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"transfer without teams",
       [](Client& c, const Context& x) { return out(c.TransferRepo(x, "o", "r", TransferRepoOption{"org", {}})); },
       "POST /api/v1/repos/o/r/transfer", R"({"new_owner":"org","team_ids":null})", Reply::Json(202, "{}"),
       {"", "", 202}},
      {"transfer with teams",
       [](Client& c, const Context& x) {
         return out(c.TransferRepo(x, "o", "r", TransferRepoOption{"org", std::vector<std::int64_t>{3, 4}}));
       },
       "POST /api/v1/repos/o/r/transfer", R"({"new_owner":"org","team_ids":[3,4]})", Reply::Json(202, "{}"),
       {"", "", 202}},
      {"accept transfer",
       [](Client& c, const Context& x) { auto a = c.AcceptRepoTransfer(x, "o", "r"); return out(a, a.Value.Name); },
       "POST /api/v1/repos/o/r/transfer/accept", "", Reply::Json(202, R"({"name":"r"})"), {"r", "", 202}},
      {"reject transfer", [](Client& c, const Context& x) { return out(c.RejectRepoTransfer(x, "o", "r")); },
       "POST /api/v1/repos/o/r/transfer/reject", "", Reply::Json(404, R"({"message":"no transfer"})"),
       {"", "no transfer", 404}},
      {"forks, negative page",
       [](Client& c, const Context& x) { return out(c.ListForks(x, "o", "r", ListForksOptions{{-1, 9}})); },
       "GET /api/v1/repos/o/r/forks?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"fork, nothing named",
       [](Client& c, const Context& x) { return out(c.CreateFork(x, "o", "r", CreateForkOption{})); },
       "POST /api/v1/repos/o/r/forks", R"({"organization":null,"name":null})", Reply::Json(202, "{}"),
       {"", "", 202}},
      {"fork into an organisation",
       [](Client& c, const Context& x) {
         return out(c.CreateFork(x, "o", "r", CreateForkOption{std::string("team"), std::string("")}));
       },
       "POST /api/v1/repos/o/r/forks", R"({"organization":"team","name":""})", Reply::Json(202, "{}"),
       {"", "", 202}},
      {"fork, no owner", [](Client& c, const Context& x) { return out(c.CreateFork(x, "", "r", CreateForkOption{})); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"merge upstream",
       [](Client& c, const Context& x) {
         auto a = c.MergeUpstream(x, "o", "r", MergeUpstreamRequest{"main", true});
         return out(a, a.Value.MergeStyle);
       },
       "POST /api/v1/repos/o/r/merge-upstream", R"({"branch":"main","ff_only":true})",
       Reply::Json(200, R"({"merge_type":"fast-forward"})"), {"fast-forward", "", 200}},
  });
  // clang-format on
}

// Which bodiless requests still carry the JSON type.
TEST(Migrate, JSONTypeOfBodilessRequests) {
  struct row {
    std::string name;
    std::function<void(Client&)> call;
    bool json;
  };
  for (const auto& r : std::vector<row>{
           {"sync", [](Client& c) { (void)c.TriggerPushMirrorsSync(Context(), "o", "r"); }, false},
           {"accept", [](Client& c) { (void)c.AcceptRepoTransfer(Context(), "o", "r"); }, true},
           {"reject", [](Client& c) { (void)c.RejectRepoTransfer(Context(), "o", "r"); }, true},
           {"wiki page", [](Client& c) { (void)c.GetWikiPage(Context(), "o", "r", "Home"); }, true},
           {"wiki delete", [](Client& c) { (void)c.DeleteWikiPage(Context(), "o", "r", "Home"); }, true},
           {"wiki list", [](Client& c) { (void)c.ListWikiPages(Context(), "o", "r", ListWikiPagesOptions{}); }, true},
       }) {
    SCOPED_TRACE(r.name);
    testing::FakeForge forge;
    forge.Fallback([](const testing::RecordedRequest&) { return Reply::Json(200, "{}"); });
    auto c = test::newTestClient(forge);
    r.call(*c);
    auto reqs = forge.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].body.empty());
    EXPECT_EQ(reqs[0].Header("Content-Type"), r.json ? "application/json" : "");
  }
}

// Servers before 1.13 want a token as the user name and the owner by number.
TEST(Migrate, OldServer) {
  struct row {
    std::string name;
    std::string version;
    MigrateRepoOption opt;
    std::string err;
    std::vector<std::string> want;  // requests after the version query
    std::string bodyHas;
  };
  auto opt = [](std::string owner, std::int64_t uid, std::string service) {
    auto o = migration("b");
    o.AuthUsername = "me";
    o.AuthPassword = "pw";
    o.AuthToken = "tok";
    o.RepoOwner = std::move(owner);
    o.RepoOwnerID = uid;
    o.Service = std::move(service);
    return o;
  };
  // clang-format off
  for (const auto& r : std::vector<row>{
           {"owner by name", "1.12.0", opt("org", 0, "git"), "",
            {"GET /api/v1/users/org", "POST /api/v1/repos/migrate"},
            R"("repo_owner":"org","uid":5,"clone_addr":"https://elsewhere/a/b.git","service":"git","auth_username":"tok","auth_password":"","auth_token":"")"},
           {"owner by number kept", "1.12.0", opt("", 9, "git"), "", {"POST /api/v1/repos/migrate"}, R"("uid":9)"},
           {"no owner: the signed-in account", "1.12.0", opt("", 0, "git"), "",
            {"GET /api/v1/user", "POST /api/v1/repos/migrate"}, R"("uid":7)"},
           {"owner lookup fails", "1.12.0", opt("ghost", 0, "git"), "user does not exist",
            {"GET /api/v1/users/ghost"}, ""},
           {"from another instance", "1.12.0", opt("", 0, "vorna"),
            "migrate from service vorna need vorna >= 1.13.0", {}, ""},
           {"gogs on 1.13", "1.13.0", opt("", 0, "gogs"), "migrate from service gogs need vorna >= 1.14.0", {}, ""},
           {"current server: sent as given", "1.20.0", opt("org", 0, "gogs"), "", {"POST /api/v1/repos/migrate"},
            R"("repo_owner":"org","uid":0,"clone_addr":"https://elsewhere/a/b.git","service":"gogs","auth_username":"me","auth_password":"pw","auth_token":"tok")"},
       }) {
    // clang-format on
    SCOPED_TRACE(r.name);
    testing::FakeForge forge;
    forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":")" + r.version + R"("})"));
    forge.Route("GET", "/api/v1/users/org", Reply::Json(200, R"({"id":5,"login":"org"})"));
    forge.Route("GET", "/api/v1/users/ghost", Reply::Json(404, R"({"message":"user does not exist"})"));
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":7,"login":"me"})"));
    forge.Route("POST", "/api/v1/repos/migrate", Reply::Json(201, "{}"));
    auto c = test::newTestClient(forge, true);
    auto a = c->MigrateRepo(Context(), r.opt);
    EXPECT_EQ(a.Err ? a.Err.Message() : "", r.err);
    auto reqs = forge.Requests();
    ASSERT_EQ(reqs.size(), r.want.size() + 1);
    for (std::size_t i = 0; i < r.want.size(); ++i) EXPECT_EQ(reqs[i + 1].method + " " + reqs[i + 1].path, r.want[i]);
    if (!r.bodyHas.empty()) {
      EXPECT_NE(reqs.back().body.find(r.bodyHas), std::string::npos) << reqs.back().body;
    }
  }
}

}  // namespace
}  // namespace vn::sdk

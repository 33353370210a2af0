// Team endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

std::string teamNames(const std::vector<Team>& v) {
  std::string s;
  for (const auto& t : v) s += (s.empty() ? "" : ",") + t.Name;
  return s;
}

CreateTeamOption createOpt(std::string name, std::string permission) {
  CreateTeamOption o;
  o.Name = std::move(name);
  o.Permission = std::move(permission);
  return o;
}

TEST(Teams, Endpoints) {
  // clang-format off
  test::runCases({
      {"list", [](Client& c, const Context& x) { auto a = c.ListOrgTeams(x, "acme", ListTeamsOptions{{0, 10}});
         return out(a, teamNames(a.Value)); },
       "GET /api/v1/orgs/acme/teams?limit=10&page=1", "", Reply::Json(200, R"([{"name":"core"},{"name":"docs"}])"),
       {"core,docs", "", 200}},
      {"list, no organisation", [](Client& c, const Context& x) { return out(c.ListOrgTeams(x, "", ListTeamsOptions{})); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"read, with its organisation and units", [](Client& c, const Context& x) { auto a = c.GetTeam(x, 7);
         const auto& t = a.Value;
         return out(a, t.Name + " of " + (t.Organization ? t.Organization->UserName : "-") + " " + t.Permission +
                           " units=" + std::to_string(t.Units.size()) + " code=" + (t.UnitsMap.count("repo.code") ? t.UnitsMap.at("repo.code") : "-")); },
       "GET /api/v1/teams/7", "",
       Reply::Json(200, R"({"id":7,"name":"core","organization":{"username":"acme"},"permission":"write",
         "units":["repo.code"],"units_map":{"repo.code":"write"}})"),
       {"core of acme write units=1 code=write", "", 200}},
      {"create", [](Client& c, const Context& x) { CreateTeamOption o = createOpt("core", "read");
         o.Units = std::vector<RepoUnitType>{"repo.code"}; auto a = c.CreateTeam(x, "acme", o); return out(a, std::to_string(a.Value.ID)); },
       "POST /api/v1/orgs/acme/teams",
       R"({"name":"core","description":"","permission":"read","can_create_org_repo":false,"includes_all_repositories":false,"units":["repo.code"],"units_map":null})",
       Reply::Json(201, R"({"id":9})"), {"9", "", 201}},
      {"create, owner is sent as admin", [](Client& c, const Context& x) { const CreateTeamOption o = createOpt("core", "owner");
         auto a = c.CreateTeam(x, "acme", o); return out(a, o.Permission); },
       "POST /api/v1/orgs/acme/teams",
       R"({"name":"core","description":"","permission":"admin","can_create_org_repo":false,"includes_all_repositories":false,"units":null,"units_map":null})",
       Reply::Json(201, "{}"), {"owner", "", 201}},
      {"create, the organisation first", [](Client& c, const Context& x) { return out(c.CreateTeam(x, "", createOpt("", "guest"))); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"edit, empty name and permission are sent", [](Client& c, const Context& x) { return out(c.EditTeam(x, 7, EditTeamOption{})); },
       "PATCH /api/v1/teams/7",
       R"({"name":"","description":null,"permission":"","can_create_org_repo":null,"includes_all_repositories":null,"units":null,"units_map":null})",
       Reply::Json(200, "{}"), {"", "", 200}},
      {"edit, owner and a map", [](Client& c, const Context& x) { EditTeamOption o; o.Permission = "owner"; o.Description = "";
         o.UnitsMap = std::map<std::string, std::string>{{"repo.wiki", "read"}, {"repo.code", "write"}};
         return out(c.EditTeam(x, 7, o)); },
       "PATCH /api/v1/teams/7",
       R"({"name":"","description":"","permission":"admin","can_create_org_repo":null,"includes_all_repositories":null,"units":null,"units_map":{"repo.code":"write","repo.wiki":"read"}})",
       Reply::Json(200, "{}"), {"", "", 200}},
      {"edit, refused", [](Client& c, const Context& x) { return out(c.EditTeam(x, 7, EditTeamOption{})); },
       "PATCH /api/v1/teams/7", "-", Reply::Json(403, R"({"message":"no"})"), {"", "no", 403}},
      {"update answers the team", [](Client& c, const Context& x) { EditTeamOption o; o.Name = "n";
         auto a = c.Organizations.UpdateTeam(x, 7, o); return out(a, a.Value.Name); },
       "PATCH /api/v1/teams/7", "-", Reply::Json(200, R"({"name":"n"})"), {"n", "", 200}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteTeam(x, 7)); },
       "DELETE /api/v1/teams/7", "", Reply::Json(204, ""), {"", "", 204}},
      {"members", [](Client& c, const Context& x) { auto a = c.ListTeamMembers(x, 7, ListTeamMembersOptions{{-1, 9}});
         return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/teams/7/members?limit=0&page=0", "", Reply::Json(200, R"([{"login":"a"}])"), {"1", "", 200}},
      {"member", [](Client& c, const Context& x) { auto a = c.GetTeamMember(x, 7, "a b"); return out(a, a.Value.UserName); },
       "GET /api/v1/teams/7/members/a%20b", "", Reply::Json(200, R"({"login":"a b"})"), {"a b", "", 200}},
      {"member, dot name", [](Client& c, const Context& x) { return out(c.GetTeamMember(x, 7, ".")); },
       "", "", {}, {"", "path segment [0] is \".\"", 0}},
      {"add member", [](Client& c, const Context& x) { return out(c.AddTeamMember(x, 7, "u")); },
       "PUT /api/v1/teams/7/members/u", "", Reply::Json(204, ""), {"", "", 204}},
      {"add member, no user", [](Client& c, const Context& x) { return out(c.AddTeamMember(x, 7, "")); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"remove member", [](Client& c, const Context& x) { return out(c.RemoveTeamMember(x, 7, "u")); },
       "DELETE /api/v1/teams/7/members/u", "", Reply::Json(404, R"({"message":"gone"})"), {"", "gone", 404}},
      {"repositories", [](Client& c, const Context& x) { auto a = c.ListTeamRepositories(x, 7, ListTeamRepositoriesOptions{{2, 5}});
         return out(a, a.Value.empty() ? "" : a.Value.front().FullName); },
       "GET /api/v1/teams/7/repos?limit=5&page=2", "", Reply::Json(200, R"([{"full_name":"acme/r"}])"), {"acme/r", "", 200}},
      {"repository", [](Client& c, const Context& x) { auto a = c.GetTeamRepository(x, 7, "acme", "r"); return out(a, a.Value.Name); },
       "GET /api/v1/teams/7/repos/acme/r", "", Reply::Json(200, R"({"name":"r"})"), {"r", "", 200}},
      {"repository, no name", [](Client& c, const Context& x) { return out(c.GetTeamRepository(x, 7, "acme", "")); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"add repository", [](Client& c, const Context& x) { return out(c.AddTeamRepository(x, 7, "acme", "r")); },
       "PUT /api/v1/teams/7/repos/acme/r", "", Reply::Json(204, ""), {"", "", 204}},
      {"remove repository", [](Client& c, const Context& x) { return out(c.RemoveTeamRepository(x, 7, "", "r")); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"remove repository, sent", [](Client& c, const Context& x) { return out(c.RemoveTeamRepository(x, 7, "acme", "r")); },
       "DELETE /api/v1/teams/7/repos/acme/r", "", Reply::Json(204, ""), {"", "", 204}},
  });
  // clang-format on
}

TEST(Teams, OptionChecks) {
  std::string n255(255, 'a'), n256(256, 'a'), wide;
  for (int i = 0; i < 128; ++i) wide += "\xc3\xa9";  // 128 characters, 256 bytes
  struct {
    const char* name;
    CreateTeamOption opt;
    const char* want;
  } creates[] = {
      {"empty permission", createOpt("core", ""), "permission mode invalid"},
      {"permission before name", createOpt("", "guest"), "permission mode invalid"},
      {"capital permission", createOpt("core", "Read"), "permission mode invalid"},
      {"no name", createOpt("", "write"), "name required"},
      {"255 bytes", createOpt(n255, "admin"), ""},
      {"256 bytes", createOpt(n256, "admin"), "name too long"},
      {"256 bytes in 128 characters", createOpt(wide, "admin"), "name too long"},
  };
  for (auto& tc : creates) {
    auto err = tc.opt.Validate();
    EXPECT_EQ(err ? err.Message() : "", tc.want) << tc.name;
  }
  CreateTeamOption longDesc = createOpt("core", "read");
  longDesc.Description = n256;
  auto err = longDesc.Validate();
  EXPECT_EQ(err ? err.Message() : "", "description too long");

  EditTeamOption e;
  EXPECT_FALSE(e.Validate());
  e.Permission = "owner";
  EXPECT_FALSE(e.Validate());
  EXPECT_EQ(e.Permission, "admin");
  e.Permission = "guest";
  err = e.Validate();
  EXPECT_EQ(err ? err.Message() : "", "permission mode invalid");
  e = EditTeamOption{};
  e.Name = n256;
  err = e.Validate();
  EXPECT_EQ(err ? err.Message() : "", "name too long");
  e = EditTeamOption{};
  e.Description = n256;
  err = e.Validate();
  EXPECT_EQ(err ? err.Message() : "", "description to long");

  // The endpoint refuses before sending.
  // clang-format off
  test::runCases({
      {"create, refused option", [&](Client& c, const Context& x) { return out(c.CreateTeam(x, "acme", longDesc)); },
       "", "", {}, {"", "description too long", 0}},
      {"edit, refused option", [&](Client& c, const Context& x) { return out(c.EditTeam(x, 7, e)); },
       "", "", {}, {"", "description to long", 0}},
  });
  // clang-format on
}

TEST(Teams, Search) {
  // clang-format off
  test::runCases({
      {"found", [](Client& c, const Context& x) { SearchTeamsOptions o; o.List = {0, 50}; o.Query = "co re";
         o.IncludeDescription = true; auto a = c.SearchOrgTeams(x, "acme", o); return out(a, teamNames(a.Value)); },
       "GET /api/v1/orgs/acme/teams/search?include_desc=true&limit=50&page=1&q=co+re", "",
       Reply::Json(200, R"({"ok":true,"data":[{"name":"core"}]})"), {"core", "", 200}},
      {"ok without data", [](Client& c, const Context& x) { SearchTeamsOptions o; auto a = c.SearchOrgTeams(x, "acme", o);
         return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/orgs/acme/teams/search?include_desc=false&limit=0&page=1&q=", "", Reply::Json(200, R"({"ok":true})"),
       {"0", "", 200}},
      {"refused by the server", [](Client& c, const Context& x) { SearchTeamsOptions o; return out(c.SearchOrgTeams(x, "acme", o)); },
       "GET /api/v1/orgs/acme/teams/search?include_desc=false&limit=0&page=1&q=", "",
       Reply::Json(200, R"({"ok":false,"error":"boom","data":[{"name":"x"}]})"), {"", "vorna error: boom", 200}},
      {"refused without a text", [](Client& c, const Context& x) { SearchTeamsOptions o; return out(c.SearchOrgTeams(x, "acme", o)); },
       "GET /api/v1/orgs/acme/teams/search?include_desc=false&limit=0&page=1&q=", "", Reply::Json(200, R"({"ok":false})"),
       {"", "vorna error: ", 200}},
      {"failed", [](Client& c, const Context& x) { SearchTeamsOptions o; return out(c.SearchOrgTeams(x, "acme", o)); },
       "GET /api/v1/orgs/acme/teams/search?include_desc=false&limit=0&page=1&q=", "",
       Reply::Json(404, R"({"message":"no org"})"), {"", "no org", 404}},
      // The organisation is escaped and checked like every other segment.
      {"organisation escaped", [](Client& c, const Context& x) { SearchTeamsOptions o; return out(c.SearchOrgTeams(x, "a/../b", o)); },
       "GET /api/v1/orgs/a%2F..%2Fb/teams/search?include_desc=false&limit=0&page=1&q=", "",
       Reply::Json(200, R"({"ok":true})"), {"", "", 200}},
      {"no organisation", [](Client& c, const Context& x) { SearchTeamsOptions o; return out(c.SearchOrgTeams(x, "", o)); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"dot-dot organisation", [](Client& c, const Context& x) { SearchTeamsOptions o; return out(c.SearchOrgTeams(x, "..", o)); },
       "", "", {}, {"", "path segment [0] is \"..\"", 0}},
  });
  // clang-format on
}

// The page adjustment of these two lands in the caller's options.
TEST(Teams, PageWrittenBack) {
  testing::FakeForge forge;
  forge.Fallback([](const testing::RecordedRequest& r) {
    return Reply::Json(200, r.path.ends_with("search") ? R"({"ok":true})" : "[]");
  });
  auto c = test::newTestClient(forge);
  SearchTeamsOptions s;
  s.List = {-1, 30};
  s.Query = "q";
  s.IncludeDescription = true;
  EXPECT_FALSE(c->SearchOrgTeams(Context(), "acme", s).Err);
  EXPECT_EQ(s.List.Page, 0);
  EXPECT_EQ(s.List.PageSize, 0);
  EXPECT_EQ(s.Query, "q");
  EXPECT_TRUE(s.IncludeDescription);
  ListTeamsOptions mine{{0, 20}};
  EXPECT_FALSE(c->ListMyTeams(Context(), mine).Err);
  EXPECT_EQ(mine.List.Page, 1);
  ListTeamsOptions negative{{-3, 20}};
  EXPECT_FALSE(c->ListMyTeams(Context(), negative).Err);
  EXPECT_EQ(negative.List.PageSize, 0);
  auto reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].raw_query, "include_desc=true&limit=0&page=0&q=q");
  EXPECT_EQ(reqs[1].path + "?" + reqs[1].raw_query, "/api/v1/user/teams?limit=20&page=1");
  EXPECT_EQ(reqs[2].raw_query, "limit=0&page=0");
  for (const auto& r : reqs) EXPECT_EQ(r.Header("Content-Type"), "") << r.path;
}

}  // namespace
}  // namespace vn::sdk

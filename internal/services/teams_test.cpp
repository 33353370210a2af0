/*
 * Checks how team access is computed and which requests the team service sends. The access tests
 * build records through teamFrom without any network, while the fixture tests run the service
 * against a fake forge with canned replies. Many expectations compare the recorded requests,
 * because the number, order and exact bodies of the calls are part of the behaviour, above all for
 * Edit. Paths without a route are answered as not found, and several tests rely on that for their
 * error cases.
 */
#include "internal/services/teams.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/platform/data/encode.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// Goes through teamFrom instead of filling a Team directly, because that is where Access gets
// computed.
Team team(std::string permission, std::map<std::string, std::string> units) {
  sdk::Team t;
  t.ID = 1;
  t.Name = "devs";
  t.Permission = std::move(permission);
  t.UnitsMap = std::move(units);
  return teamFrom(t);
}

TEST(TeamAccess, EffectiveAccessAndUnitLevels) {
  struct Case {
    std::string permission;
    std::map<std::string, std::string> units;
    std::string access;
    std::map<std::string, std::string> levels;
  };
  // Rows worth knowing: permission "read" with code "write" is "custom", since code has write and
  // the other units read; code "none" under "read" stays "read", as a unit cannot go below the
  // permission; "write" on an external unit counts as "read" and does not show in the access; a
  // unit level of "admin" is not recognised and gives "none"; an unknown unit has "none" in a
  // write team but "owner" in an owner team.
  const std::vector<Case> cases{
      {"write", {}, "write", {{"repo.wiki", "write"}, {"repo.ext_issues", "read"}, {"repo.ext_wiki", "read"}}},
      {"none",
       {{"repo.code", "write"}, {"repo.issues", "write"}, {"repo.pulls", "write"}},
       "write (code, issues, pulls)",
       {{"repo.code", "write"}, {"repo.wiki", "none"}}},
      {"none", {{"repo.code", "read"}, {"repo.wiki", "write"}}, "custom", {}},
      {"read", {{"repo.code", "write"}}, "custom", {{"repo.code", "write"}, {"repo.actions", "read"}}},
      {"read", {{"repo.code", "none"}}, "read", {{"repo.code", "read"}}},
      {"none", {}, "none", {}},
      {"none", {{"repo.code", "none"}}, "none", {}},
      {"none", {{"repo.ext_issues", "write"}}, "none", {{"repo.ext_issues", "read"}}},
      {"owner", {}, "owner", {{"repo.wiki", "owner"}, {"repo.ext_wiki", "read"}, {"repo.unknown", "owner"}}},
      {"admin", {}, "admin", {{"repo.code", "admin"}}},
      {"none", {{"repo.code", "admin"}}, "none", {{"repo.code", "none"}}},
      {"write", {{"repo.unknown", "write"}}, "write", {{"repo.unknown", "none"}}},
  };
  for (const auto& c : cases) {
    Team t = team(c.permission, c.units);
    EXPECT_EQ(t.Access, c.access) << c.permission << " " << c.units.size();
    // Only the units named in the row are checked; an empty map means that just the access string
    // matters.
    for (const auto& [unit, level] : c.levels) EXPECT_EQ(t.UnitLevel(unit), level) << c.permission << " " << unit;
  }
}

TEST(TeamAccess, RecordFromAnswer) {
  sdk::Team t;
  t.ID = 4;
  t.Name = "ops";
  // Without an organization the slug is the bare name.
  EXPECT_EQ(teamFrom(t).Slug(), "ops");
  t.Organization = sdk::Organization{};
  // Only the user name is set, so this covers the fallback for an organization with an empty name.
  t.Organization->UserName = "acme";
  Team withOrg = teamFrom(t);
  EXPECT_EQ(withOrg.Organization, "acme");
  EXPECT_EQ(withOrg.Slug(), "acme/ops");
  auto json = data::ToValue(withOrg);
  ASSERT_TRUE(json);
  std::string text;
  ASSERT_FALSE(data::AppendJSON(text, *json, false));
  // A team without unit entries must print an empty object, not null and not a missing key.
  EXPECT_NE(text.find(R"("units":{})"), std::string::npos) << text;
}

struct TeamsTest : ::testing::Test {
  // Declared before the client, which is built from its URL; the service in turn copies its setup
  // from the client.
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "tok3n", false);
  Teams teams{client};
  Ctx ctx;

  // A listing whose first page is `first` and every later one `rest`.
  void firstPage(const std::string& path, std::string first, std::string rest) {
    // A handler is used because the reply depends on the page parameter. A fixed reply would
    // return the same teams for page 2 as for page 1.
    forge.Route("GET", path, [first, rest](const testing::RecordedRequest& r) {
      return Reply::Json(200, r.Param("page") == "1" ? first : rest);
    });
  }

  // Flattens each request to "METHOD path body", with the body left out when empty, so that a
  // whole sequence can be compared as one list.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests())
      out.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
    return out;
  }
};

TEST_F(TeamsTest, FindByIDNameAndCase) {
  // The data is built to collide: the name "7" belongs to team 3 while another team has ID 7, and
  // "Ops" and "OPS" differ only in case.
  firstPage("/api/v1/orgs/acme/teams/search", R"({"ok":true,"data":[{"id":3,"name":"7"},{"id":7,"name":"developers"},
                {"id":8,"name":"Ops"},{"id":9,"name":"OPS"},null]})",
            R"({"ok":true,"data":[]})");
  struct Case {
    std::string text;
    std::string query;
    std::string result;  // the ID found, or the error
  };
  // "7" sends an empty query and the ID beats the equal name. "Developers" matches once case is
  // ignored. "ops" equals neither name exactly and fits two without case, so it is ambiguous,
  // whereas "OPS" is an exact match and picks 9 straight away.
  const std::vector<Case> cases{
      {"7", "", "7"},
      {"Developers", "Developers", "7"},
      {"ops", "ops", "team \"ops\" is ambiguous in acme (IDs 8, 9); pass an ID"},
      {"OPS", "OPS", "9"},
      {"nobody", "nobody", "team \"nobody\" not found in acme"},
  };
  for (const auto& c : cases) {
    // Without clearing, front() below would return the first request of an earlier case.
    forge.ClearRequests();
    auto t = teams.Find(ctx, "acme", c.text);
    EXPECT_EQ(t ? std::to_string(t->ID) : t.error().Message(), c.result) << c.text;
    ASSERT_FALSE(forge.Requests().empty());
    EXPECT_EQ(forge.Requests().front().Param("q"), c.query) << c.text;
    EXPECT_EQ(forge.Requests().front().Param("limit"), "50") << c.text;
    if (t) {
      EXPECT_EQ(t->Organization, "acme");
    }
  }
  // A number that is no ID is still tried as a name.
  firstPage("/api/v1/orgs/acme/teams/search", R"({"ok":true,"data":[{"id":5,"name":"7"}]})",
            R"({"ok":true,"data":[]})");
  EXPECT_EQ(teams.Find(ctx, "acme", "7").value().ID, 5);
}

TEST_F(TeamsTest, ListAndByName) {
  // The null must be dropped, and the two names fall on the same lower-case key.
  firstPage("/api/v1/orgs/acme/teams", R"([{"id":1,"name":"Devs"},null,{"id":2,"name":"devs"}])", "[]");
  auto p = teams.List(ctx, "acme", 50, 1);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_EQ(p->Items.size(), 2u);
  EXPECT_EQ(p->Items[0].Organization, "acme");
  auto byName = teams.ByName(ctx, "acme");
  ASSERT_TRUE(byName) << byName.error().Message();
  ASSERT_EQ(byName->size(), 1u);
  // The team listed later replaces the earlier one under the shared key.
  EXPECT_EQ(byName->at("devs").ID, 2);
  // No route exists for this organization or for team 77, so both calls get a not-found answer;
  // the name is quoted in the message, the numeric ID is not.
  EXPECT_EQ(teams.List(ctx, "gone", 50, 1).error().Message(), "organization \"gone\" not found");
  EXPECT_EQ(teams.View(ctx, 77).error().Message(), "team 77 not found");
}

TEST_F(TeamsTest, EditPlans) {
  struct Case {
    const char* name;
    // Also served in cases that should not read it, so an unneeded GET would succeed and then show
    // up as a difference in the request list.
    std::string current;  // the GET /teams/5 answer
    TeamOptions given;
    std::vector<std::string> want;
  };
  // Lets a case set just the options it needs inside the table; everything else stays "not given".
  auto opts = [](auto set) {
    TeamOptions o;
    set(o);
    return o;
  };
  const std::string writeTeam = R"({"id":5,"name":"devs","permission":"write","units_map":{"repo.code":"write"}})";
  const std::string readTeam = R"({"id":5,"name":"devs","permission":"read"})";
  // Each entry lists the complete request sequence. A leading GET appears only where Edit needs
  // the current team, and fields not given show as null, except name and permission, which are
  // sent as empty strings.
  const std::vector<Case> cases{
      {"repository policy keeps permission and units",
       writeTeam,
       opts([](TeamOptions& o) { o.AllRepositories = true; }),
       {"GET /api/v1/teams/5",
        R"(PATCH /api/v1/teams/5 {"name":"","description":null,"permission":"write","can_create_org_repo":null,"includes_all_repositories":true,"units":null,"units_map":{"repo.code":"write"}})"}},
      {"units merged into the full map of a read team",
       readTeam,
       opts([](TeamOptions& o) {
         // The read team has no unit map, so all ten units are first written out as "read" and
         // then repo.wiki is raised to "write". The keys come out in alphabetical order because
         // the map is sorted.
         o.Units = std::map<std::string, std::string>{{"repo.wiki", "write"}};
       }),
       {"GET /api/v1/teams/5",
        R"(PATCH /api/v1/teams/5 {"name":"","description":null,"permission":"","can_create_org_repo":null,"includes_all_repositories":null,"units":null,"units_map":{"repo.actions":"read","repo.code":"read","repo.ext_issues":"read","repo.ext_wiki":"read","repo.issues":"read","repo.packages":"read","repo.projects":"read","repo.pulls":"read","repo.releases":"read","repo.wiki":"write"}})"}},
      {"replaced units are sent as given, without a read",
       readTeam,
       opts([](TeamOptions& o) {
         o.Units = std::map<std::string, std::string>{{"repo.wiki", "write"}};
         // With the whole policy given there is nothing to merge, so no GET is expected and the
         // map holds the single unit.
         o.ReplaceUnits = true;
       }),
       {R"(PATCH /api/v1/teams/5 {"name":"","description":null,"permission":"","can_create_org_repo":null,"includes_all_repositories":null,"units":null,"units_map":{"repo.wiki":"write"}})"}},
      {"permission with units: two updates",
       readTeam,
       opts([](TeamOptions& o) {
         // A given permission together with units takes two updates: the first carries the
         // permission with a null map, the second repeats it with the units.
         o.Permission = "write";
         o.Units = std::map<std::string, std::string>{{"repo.code", "read"}};
         o.ReplaceUnits = true;
       }),
       {R"(PATCH /api/v1/teams/5 {"name":"","description":null,"permission":"write","can_create_org_repo":null,"includes_all_repositories":null,"units":null,"units_map":null})",
        R"(PATCH /api/v1/teams/5 {"name":"","description":null,"permission":"write","can_create_org_repo":null,"includes_all_repositories":null,"units":null,"units_map":{"repo.code":"read"}})"}},
      {"a new name alone: one update",
       readTeam,
       opts([](TeamOptions& o) { o.Name = "core"; }),
       {R"(PATCH /api/v1/teams/5 {"name":"core","description":null,"permission":"","can_create_org_repo":null,"includes_all_repositories":null,"units":null,"units_map":null})"}},
  };
  for (const auto& c : cases) {
    forge.ClearRequests();
    forge.Route("GET", "/api/v1/teams/5", Reply::Json(200, c.current));
    // The reply is the same for every case, since the test looks at what was sent and not at the
    // returned team.
    forge.Route("PATCH", "/api/v1/teams/5", Reply::Json(200, R"({"id":5,"name":"devs","permission":"write"})"));
    auto t = teams.Edit(ctx, 5, c.given);
    ASSERT_TRUE(t) << c.name << ": " << t.error().Message();
    // Comparing the full list checks the order and also that no further request was made.
    EXPECT_EQ(sent(), c.want) << c.name;
  }
}

TEST_F(TeamsTest, EditRefusalsAndConflicts) {
  forge.Route("GET", "/api/v1/teams/5",
              Reply::Json(200, R"({"id":5,"name":"Owners","permission":"owner","organization":{"name":"acme"}})"));
  TeamOptions policy;
  // False is refused as well: what counts is that the option was given, not its value.
  policy.AllRepositories = false;
  auto owner = teams.Edit(ctx, 5, policy);
  ASSERT_FALSE(owner);
  EXPECT_NE(errors::As<CapabilityError>(owner.error()), nullptr);
  EXPECT_EQ(owner.error().Message(),
            "owner-team repository policy editing is unsupported: owner teams already manage all organization "
            "repositories");
  // The refusal comes after the read but before any change.
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/teams/5"), 0u);

  forge.Route("PATCH", "/api/v1/teams/5",
              Reply::Json(422, R"({"message":"team already exists [org_id: 1, name: ops]"})"));
  TeamOptions rename;
  rename.Name = "ops";
  // A rename alone needs no read beforehand; the GET route above is still used afterwards, to find
  // "acme" for the conflict message.
  auto taken = teams.Edit(ctx, 5, rename);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Message(), "team \"ops\" already exists in acme");
}

TEST_F(TeamsTest, CreateSizesAndMembership) {
  forge.Route("POST", "/api/v1/orgs/acme/teams", Reply::Json(201, R"({"id":6,"name":"ops","permission":"read"})"));
  TeamOptions o;
  o.Name = "ops";
  o.Permission = "read";
  auto made = teams.Create(ctx, "acme", o);
  ASSERT_TRUE(made) << made.error().Message();
  // The reply has no organization, so the value must come from the argument.
  EXPECT_EQ(made->Organization, "acme");
  // Create writes out false for flags that were not given, where an edit sends null, and always
  // sends an empty units list.
  EXPECT_EQ(
      forge.Requests().back().body,
      R"({"name":"ops","description":"","permission":"read","can_create_org_repo":false,"includes_all_repositories":false,"units":[],"units_map":null})");
  EXPECT_EQ(teams.Create(ctx, "gone", o).error().Message(), "organization \"gone\" not found");

  forge.ClearRequests();
  // An empty input must return at once, with no error and no request.
  auto none = teams.Sizes(ctx, {});
  EXPECT_TRUE(none.Value.empty());
  EXPECT_FALSE(none.Err);
  EXPECT_TRUE(forge.Requests().empty());

  // Three situations in one call: both counts available, a team covering all repositories, and a
  // team whose member count fails.
  Team a, b, c;
  a.ID = 1;
  b.ID = 2;
  b.AllRepositories = true;
  c.ID = 3;
  // The list is empty while the header says 4, so the count can only come from X-Total-Count.
  forge.Route("GET", "/api/v1/teams/1/members", Reply::Json(200, "[]").Header("X-Total-Count", "4"));
  forge.Route("GET", "/api/v1/teams/1/repos", Reply::Json(200, "[]").Header("X-Total-Count", "9"));
  forge.Route("GET", "/api/v1/teams/2/members", Reply::Json(200, "[]").Header("X-Total-Count", "2"));
  forge.Route("GET", "/api/v1/teams/3/members", Reply::Json(500, R"({"message":"down"})"));
  // Team 3 fails, yet all three entries come back in input order and the values of the others are
  // intact, with the error beside them.
  auto [sizes, err] = teams.Sizes(ctx, {a, b, c});
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0].Members, 4);
  EXPECT_EQ(sizes[0].Repositories, 9);
  EXPECT_EQ(sizes[1].Members, 2);
  EXPECT_EQ(sizes[1].Repositories, std::nullopt);
  EXPECT_EQ(sizes[2].Members, std::nullopt);
  EXPECT_TRUE(err);
  // Neither count is requested: team 2 covers all repositories, and team 3 stops after its failed
  // member count.
  EXPECT_EQ(forge.Count("GET", "/api/v1/teams/2/repos"), 0u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/teams/3/repos"), 0u);

  forge.Route("GET", "/api/v1/teams/1/members/ann", Reply::Json(200, R"({"id":1,"login":"ann"})"));
  // bo has no membership route but exists as a user, so the answer is false. ghost is missing in
  // both places and must give an error instead of false.
  forge.Route("GET", "/api/v1/users/bo", Reply::Json(200, R"({"id":2,"login":"bo"})"));
  forge.Route("GET", "/api/v1/users/ghost", Reply::Json(404, R"({"message":"user does not exist"})"));
  EXPECT_TRUE(teams.IsMember(ctx, 1, "ann").value());
  EXPECT_FALSE(teams.IsMember(ctx, 1, "bo").value());
  EXPECT_EQ(teams.IsMember(ctx, 1, "ghost").error().Message(), "user \"ghost\" not found");
  EXPECT_EQ(teams.SetRepository(ctx, 1, "o/gone", true).Message(), "repository o/gone not found");
}

}  // namespace
}  // namespace vn::services

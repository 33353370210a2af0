/*
 * Runs whole vn team command lines against a fake server and checks the exit code, the output and
 * the requests that were sent. The fixture signs in and serves four teams of ORG, and each test
 * adds the routes it needs or replaces earlier ones. Requests accumulate over a test, so one that
 * counts or compares them in stages clears them in between. Exit code 2 stands for a refused
 * command line, 1 for a run that failed or only partly worked. The reference parser and the name
 * joiner are also tested directly, without the server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/team/team.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// The arguments are pasted in unescaped, so names must not contain quotes or backslashes. No units
// are included, which leaves commands with nothing but the team-wide permission to go by.
std::string teamJSON(int id, const std::string& name, const std::string& permission, bool all = false) {
  return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\",\"permission\":\"" + permission +
         "\",\"includes_all_repositories\":" + (all ? "true" : "false") + ",\"organization\":{\"name\":\"ORG\"}}";
}

// The four teams cover the cases that commands treat differently: devs (9) is an ordinary team,
// Owners (1) the owner team, admins (3) has admin access, and everything (4) reaches all
// repositories.
struct Team : ::testing::Test {
  Harness h;
  // A reference into h, so h has to be declared, and thus constructed, first.
  vn::testing::FakeForge& forge = h.forge();
  Team() {
    h.signIn("alice");
    serveTeams({teamJSON(9, "devs", "write"), teamJSON(1, "Owners", "owner"), teamJSON(3, "admins", "admin"),
                teamJSON(4, "everything", "read", true)});
  }
  // Serves the same teams from the search and the plain list. The teams appear only under page=1
  // of the search; the bare search path answers with none. Calling it again swaps in another set
  // of teams.
  void serveTeams(const std::vector<std::string>& teams) {
    std::string list;
    for (const auto& t : teams) list += (list.empty() ? "" : ",") + t;
    forge.Route("GET", "/api/v1/orgs/ORG/teams/search", Reply::Json(200, R"({"ok":true,"data":[]})"));
    forge.Route("GET", "/api/v1/orgs/ORG/teams/search?page=1",
                Reply::Json(200, R"({"ok":true,"data":[)" + list + "]}"));
    forge.Route("GET", "/api/v1/orgs/ORG/teams", Reply::Json(200, "[" + list + "]"));
  }
  // Gives each request other than a GET as "METHOD path body", in the order sent, with no trailing
  // space when the body is empty. Lookups are left out, so tests can compare exactly what would
  // change the server.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) {
      if (r.method != "GET") out.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }
  struct refusal {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case must exit with 2 and mention its message. Writes made earlier in the test would fail
  // the final check, so clear the requests first if there were any.
  void expectRefused(const std::vector<refusal>& cases) {
    for (const auto& c : cases) {
      auto o = h.run(c.args);
      EXPECT_EQ(o.code, 2) << c.message << "\n" << o.err;
      EXPECT_THAT(o.err, HasSubstr(c.message));
    }
    // One check after the loop covers all the cases, since nothing clears the requests between
    // them. Lookups by GET are allowed.
    EXPECT_TRUE(writes().empty());
  }
};

TEST(TeamReference, ParsesOrgTeamOrID) {
  struct c {
    std::string text;
    std::string org, team;
    std::int64_t id;
  };
  // The outer spaces and the '#' go, but the space inside "ORG/ dev" stays. "ORG/12" keeps 12 as
  // the team text with ID 0, because a slash rules out the ID form.
  for (const auto& want : std::vector<c>{
           {" #12 ", "", "", 12}, {"12", "", "", 12}, {"ORG/12", "ORG", "12", 0}, {"ORG/ dev", "ORG", " dev", 0}}) {
    auto ref = parseTeam(want.text);
    ASSERT_TRUE(ref) << want.text;
    EXPECT_EQ(ref->Organization, want.org);
    EXPECT_EQ(ref->Team, want.team);
    EXPECT_EQ(ref->ID, want.id);
  }
  // "#" has no digits left, "ORG/" and "/TEAM" lack one half, and "ORG/A/B" has a slash too many.
  for (const char* bad : {"0", "-3", "#", "twelve", "ORG/", "/TEAM", "ORG/A/B", ""}) {
    EXPECT_FALSE(parseTeam(bad)) << bad;
  }
  EXPECT_EQ(joinNames({"A", "B", "C"}), "A, B and C");
  EXPECT_EQ(joinNames({"A", "B"}), "A and B");
  EXPECT_EQ(joinNames({"A"}), "A");
}

// Covers three ways to arrive at a unit policy, and compares the bodies as exact text, so field
// order matters too.
TEST_F(Team, CreateSendsTheWholeUnitPolicy) {
  forge.Route("POST", "/api/v1/orgs/ORG/teams",
              Reply::Json(201, R"({"id":9,"name":"devs","permission":"read","organization":{"name":"ORG"}})"));
  // With neither --permission nor --unit, all ten units are sent as read.
  auto o = h.run({"team", "create", "ORG", "devs"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, forge.URL() + "/org/ORG/teams/devs\n");
  // The level covers the repository units, the external units stay at read, and the --unit pair
  // then lowers the wiki from write to read.
  o = h.run({"team", "create", "ORG/devs", "--permission", "write", "--unit", "repo.wiki=read"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Two uses of --unit add up. Without --permission only these two units are sent, although the
  // body still carries "permission":"read".
  o = h.run({"team", "create", "ORG", "--name", "devs", "--unit", "repo.code=write", "--unit", "repo.ext_wiki=none"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string readAll =
      R"("units_map":{"repo.actions":"read","repo.code":"read","repo.ext_issues":"read","repo.ext_wiki":"read",)"
      R"("repo.issues":"read","repo.packages":"read","repo.projects":"read","repo.pulls":"read",)"
      R"("repo.releases":"read","repo.wiki":"read"})";
  // The unit keys appear in sorted order, not in the table order that the unknown-unit message
  // uses.
  EXPECT_EQ(writes(),
            (std::vector<std::string>{
                R"(POST /api/v1/orgs/ORG/teams {"name":"devs","description":"","permission":"read",)"
                R"("can_create_org_repo":false,"includes_all_repositories":false,"units":[],)" +
                    readAll + "}",
                R"(POST /api/v1/orgs/ORG/teams {"name":"devs","description":"","permission":"write",)"
                R"("can_create_org_repo":false,"includes_all_repositories":false,"units":[],)"
                R"("units_map":{"repo.actions":"write","repo.code":"write","repo.ext_issues":"read",)"
                R"("repo.ext_wiki":"read","repo.issues":"write","repo.packages":"write","repo.projects":"write",)"
                R"("repo.pulls":"write","repo.releases":"write","repo.wiki":"read"}})",
                R"(POST /api/v1/orgs/ORG/teams {"name":"devs","description":"","permission":"read",)"
                R"("can_create_org_repo":false,"includes_all_repositories":false,"units":[],)"
                R"("units_map":{"repo.code":"write","repo.ext_wiki":"none"}})"}));
}

TEST_F(Team, BadReferencesAndFlagsAreRefusedBeforeAnyRequest) {
  // Drops whatever the set-up sent, so that the empty request list below speaks for this run
  // alone.
  forge.ClearRequests();
  auto o = h.run({"team", "view", "0"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("invalid team \"0\": use ORG/TEAM, such as "));
  EXPECT_THAT(o.err, HasSubstr("/developers, or a team ID"));
  // A malformed reference fails in parseTeam, before any lookup. The cases below only promise that
  // nothing is written: several messages name a team as the server spells it, such as ORG/Owners
  // for the typed ORG/owners, which takes a lookup.
  EXPECT_TRUE(forge.Requests().empty());
  // clang-format off
  expectRefused({
      {{"team", "create", "ORG", "devs", "--unit", "code=write"},
       "unknown unit \"code\"; use one of repo.code, repo.issues, repo.pulls, repo.releases, repo.wiki, "
       "repo.projects, repo.packages, repo.actions, repo.ext_issues, repo.ext_wiki"},
      {{"team", "create", "ORG", "devs", "--unit", "repo.ext_wiki=write"},
       "--unit repo.ext_wiki=write: access must be none, read"},
      {{"team", "create", "ORG", "devs", "--unit", ""}, "--unit needs at least one unit, such as repo.code=write"},
      {{"team", "create", "ORG", "devs", "--permission", "admin", "--unit", "repo.code=read"},
       "--unit cannot restrict administrator access"},
      {{"team", "create", "ORG/devs", "devs"}, "supply the team name once: as ORG/NAME, as an argument, or with --name"},
      {{"team", "create", "ORG"}, "team create requires --name"},
      {{"team", "create", " /x"}, "organization name cannot be empty"},
      {{"team", "edit", "ORG/devs", "--unit-replace"}, "--unit-replace requires --unit"},
      {{"team", "edit", "ORG/devs"}, "supply team fields to edit"},
      {{"team", "edit", "ORG/devs", "--name", " "}, "team name cannot be empty"},
      {{"team", "edit", "ORG/owners", "--can-create-repo"},
       "team ORG/Owners is the organization's owner team, whose access cannot be changed; drop --can-create-repo"},
      {{"team", "edit", "ORG/owners", "--permission", "write", "--unit", "repo.wiki=read"},
       "whose access cannot be changed; drop --permission and --unit"},
      {{"team", "edit", "ORG/owners", "--name", "bosses"},
       "team ORG/Owners is the organization's owner team and cannot be renamed"},
      {{"team", "edit", "ORG/admins", "--unit", "repo.wiki=read"},
       "--unit cannot restrict the admin access of team ORG/admins; pass --permission read or write, or --unit-replace"},
      {{"team", "delete", "ORG/owners"},
       "team \"Owners\" (ID 1) from ORG is the organization's owner team and its members would lose owner access; "
       "pass --force to delete it"},
      {{"team", "delete", "ORG/devs"}, "confirmation required to delete team \"devs\" (ID 9) from ORG; rerun with --yes"},
  });
  // clang-format on
}

// The PATCH replies are fixed, whatever is sent, so the test can set what the server reports
// against what was asked for.
TEST_F(Team, EditAndDelete) {
  forge.Route("PATCH", "/api/v1/teams/1", Reply::Json(200, teamJSON(1, "Owners", "owner")));
  forge.Route("PATCH", "/api/v1/teams/3", Reply::Json(200, teamJSON(3, "admins", "write")));
  forge.Route("DELETE", "/api/v1/teams/1", Reply::Text(204, ""));
  // Naming the owner team "Owners" again is no rename and passes, while "bosses" is refused in the
  // test above. Its description may change freely.
  auto o = h.run({"team", "edit", "ORG/owners", "--description", "The bosses", "--name", "Owners"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The admins team has admin access, so --unit alone would be refused; --unit-replace makes it
  // acceptable. The printed access comes from the reply, which says write.
  o = h.run({"team", "edit", "ORG/admins", "--unit-replace", "--unit", "repo.wiki=read", "--json", "access"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"access\":\"write\"}\n");
  // The reply still says write although admin was requested. The edit has been sent by then, so
  // this ends with 1, not 2, and the message says that the other changes were applied.
  o = h.run({"team", "edit", "ORG/admins", "--permission", "admin"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("team ORG/admins was edited, but its access is write instead of the requested admin; "
                               "other changes were applied"));
  // The owner team needs --force, and deleting without a prompt needs --yes.
  o = h.run({"team", "delete", "ORG/owners", "--force", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto sent = writes();
  // Three edits and one deletion. The edit that ended with 1 counts as well, since its request
  // reached the server.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_THAT(sent[0], HasSubstr(R"("description":"The bosses")"));
  EXPECT_THAT(sent[1], HasSubstr(R"("units_map":{"repo.wiki":"read"})"));
  EXPECT_EQ(sent[3], "DELETE /api/v1/teams/1");
}

TEST_F(Team, ListCountsShortPagesForPeopleOnly) {
  // The bodies are empty lists, so the counts can only come from X-Total-Count. Using the ID as
  // the member count gives every team a different number.
  for (int id : {9, 1, 3, 4}) {
    const std::string base = "/api/v1/teams/" + std::to_string(id);
    forge.Route("GET", base + "/members", Reply::Json(200, "[]").Header("X-Total-Count", std::to_string(id)));
    forge.Route("GET", base + "/repos", Reply::Json(200, "[]").Header("X-Total-Count", "2"));
  }
  auto o = h.run({"team", "list", "ORG"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The last two columns are members and repositories. Team 4 shows "all" in place of its count of
  // 2, and its repositories are never asked for.
  EXPECT_EQ(o.out,
            "9\tdevs\twrite\t9\t2\n1\tOwners\towner\t1\t2\n3\tadmins\tadmin\t3\t2\n4\teverything\tread\t4\tall\n");
  EXPECT_EQ(forge.Count("GET", "/api/v1/teams/4/repos"), 0u);

  forge.ClearRequests();
  // Neither requested field needs a count, so no member request may be made.
  o = h.run({"team", "list", "ORG", "--json", "name,access"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr(R"({"access":"write","name":"devs"})"));
  EXPECT_EQ(forge.Count("GET", "/api/v1/teams/9/members"), 0u);

  std::vector<std::string> many;
  // IDs 10 to 20 make eleven teams. For a page of this length the counts are skipped, and each
  // line ends after the access column.
  for (int i = 10; i < 21; ++i) many.push_back(teamJSON(i, "t" + std::to_string(i), "read"));
  serveTeams(many);
  o = h.run({"team", "list", "ORG"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("10\tt10\tread\n"));
  EXPECT_EQ(forge.Count("GET", "/api/v1/teams/10/members"), 0u);
}

TEST_F(Team, ViewListsSomeMembersAndRepositories) {
  std::string members;
  // Twenty logins, u0 to u19, against a stated total of 45 leave the 25 that the output sums up as
  // "and 25 more".
  for (int i = 0; i < 20; ++i)
    members += (i ? "," : "") + std::string(R"({"id":1,"login":"u)") + std::to_string(i) + "\"}";
  forge.Route("GET", "/api/v1/teams/9/members", Reply::Json(200, "[" + members + "]").Header("X-Total-Count", "45"));
  forge.Route("GET", "/api/v1/teams/9/repos", Reply::Json(200, R"([{"id":2,"full_name":"ORG/service"}])"));
  auto o = h.run({"team", "view", "ORG/devs"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("u18, u19 and 25 more\n"));
  EXPECT_THAT(o.out, HasSubstr("repositories:\tORG/service\n"));
  // The served team has no unit map, so these levels follow from its team-wide write permission.
  // The "repo." prefix is not shown.
  EXPECT_THAT(o.out, HasSubstr("units:\tcode: write, issues: write"));

  // Being refused the member list is not an error for view: the line is left out and the command
  // still succeeds.
  forge.Route("GET", "/api/v1/teams/9/members", Reply::Json(403, R"({"message":"no"})"));
  o = h.run({"team", "view", "ORG/devs"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, Not(HasSubstr("members:")));

  forge.ClearRequests();
  // This team is fetched by its ID and has no unit data, so units comes out as an empty object.
  // Asking for units alone must not fetch the members.
  forge.Route("GET", "/api/v1/teams/2", Reply::Json(200, R"({"id":2,"name":"x","permission":"read"})"));
  o = h.run({"team", "view", "2", "--json", "units"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"units\":{}}\n");
  EXPECT_EQ(forge.Count("GET", "/api/v1/teams/2/members"), 0u);
}

// One failing user must not stop the rest, yet the run as a whole still reports failure.
TEST_F(Team, MemberBatchesGoOnPastFailures) {
  forge.Route("PUT", "/api/v1/teams/9/members/u1", Reply::Text(204, ""));
  forge.Route("PUT", "/api/v1/teams/9/members/u2", Reply::Text(204, ""));
  // No route exists for ghost, so that request fails as not found, and u2 behind it must still be
  // sent.
  auto o = h.run({"team", "member", "add", "ORG/devs", "u1", "ghost", "u2"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("user ghost: not found\n"));
  EXPECT_EQ(writes(), (std::vector<std::string>{"PUT /api/v1/teams/9/members/u1", "PUT /api/v1/teams/9/members/ghost",
                                                "PUT /api/v1/teams/9/members/u2"}));

  forge.ClearRequests();
  forge.Route("GET", "/api/v1/teams/9/members/u1", Reply::Json(200, R"({"id":11,"login":"u1"})"));
  forge.Route("GET", "/api/v1/teams/9/members/u2", Reply::Json(200, R"({"id":12,"login":"u2"})"));
  forge.Route("DELETE", "/api/v1/teams/9/members/u1", Reply::Text(204, ""));
  forge.Route("DELETE", "/api/v1/teams/9/members/u2", Reply::Text(204, ""));
  // nobody is a known user without a membership route, while ghost has neither. The first is
  // merely reported and the run succeeds; the second makes it fail.
  forge.Route("GET", "/api/v1/users/nobody", Reply::Json(200, R"({"id":8,"login":"nobody"})"));
  o = h.run({"team", "member", "remove", "ORG/devs", "nobody"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("nobody is not a member of team ORG/devs"));
  o = h.run({"team", "member", "remove", "ORG/devs", "nobody", "ghost"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("user ghost: not found"));
  // Without --yes the run stops with 2, and the message names everyone who would be removed.
  o = h.run({"team", "member", "remove", "ORG/devs", "u1", "u2"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("confirmation required to remove u1 and u2 from team ORG/devs"));
  // Covers all the removal runs so far: neither the reported users nor the unconfirmed batch led
  // to a DELETE.
  EXPECT_TRUE(writes().empty());
  o = h.run({"team", "member", "remove", "ORG/devs", "u1", "u2", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes(),
            (std::vector<std::string>{"DELETE /api/v1/teams/9/members/u1", "DELETE /api/v1/teams/9/members/u2"}));
}

TEST_F(Team, RepositoriesMustBelongToTheOrganization) {
  forge.Route("PUT", "/api/v1/teams/9/repos/ORG/service", Reply::Text(204, ""));
  // A bare name belongs to the team's organization, and "org" matches ORG regardless of case. Both
  // arguments therefore become ORG/service, and the repeat is sent twice, not merged.
  auto o = h.run({"team", "repo", "add", "ORG/devs", "service", "org/service"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes(), (std::vector<std::string>{"PUT /api/v1/teams/9/repos/ORG/service",
                                                "PUT /api/v1/teams/9/repos/ORG/service"}));
  // The two PUT requests above would otherwise fail the check for writes in expectRefused.
  forge.ClearRequests();
  // In the a/b/c case the valid "service" comes first, so the empty write list shows that all
  // names are checked before anything is sent. The removals are refused for teams whose access
  // does not depend on single repositories.
  expectRefused({
      {{"team", "repo", "add", "ORG/devs", "OTHER/service"},
       "OTHER/service is not owned by organization ORG; teams can only be granted repositories of their organization"},
      {{"team", "repo", "add", "ORG/devs", "service", "a/b/c"}, "invalid repository \"a/b/c\": use NAME or ORG/NAME"},
      {{"team", "repo", "add", "ORG/devs", "service", "-R", "ORG/other"},
       "--repo is not used by team repo add; name the repositories as arguments: vn team repo add <team> <repository>"},
      {{"team", "repo", "remove", "ORG/everything", "service"},
       "team ORG/everything has access to all repositories of ORG; revoke it with vn team edit ORG/everything "
       "--all-repositories=false first"},
      {{"team", "repo", "remove", "ORG/Owners", "service"},
       "team ORG/Owners is the owner team of ORG, which always has access to all of its repositories"},
  });
}

TEST_F(Team, UnitValuesComplete) {
  // Only the item after the last comma is completed, and the finished pair before it is repeated
  // in the candidate.
  auto o = h.run({"__complete", "team", "create", "ORG", "x", "--unit", "repo.code=read,repo.wi"});
  EXPECT_THAT(o.out, HasSubstr("repo.code=read,repo.wiki=\n"));
  o = h.run({"__complete", "team", "create", "ORG", "x", "--unit", "repo.ext_issues="});
  // The ":" that follows belongs to the line after the candidates, so read must be the last one
  // and write is not offered for an external unit.
  EXPECT_THAT(o.out, HasSubstr("repo.ext_issues=none\nrepo.ext_issues=read\n:"));
}

TEST_F(Team, LaterArgumentsCompleteFromTheNamedTeam) {
  forge.Route("GET", "/api/v1/teams/9/members", Reply::Json(200, R"([{"id":5,"login":"bob","full_name":"Bob B"}])"));
  forge.Route("GET", "/api/v1/teams/9/repos",
              Reply::Json(200, R"([{"id":2,"name":"service","full_name":"ORG/service"}])"));
  // The candidates are the members of the team named earlier on the line, with the full name as a
  // description after the tab.
  auto o = h.run({"__complete", "team", "member", "remove", "ORG/devs", ""});
  EXPECT_THAT(o.out, HasSubstr("bob\tBob B\n"));
  // Offers the bare name, without ORG, which the command accepts as well.
  o = h.run({"__complete", "team", "repo", "remove", "ORG/devs", "s"});
  EXPECT_THAT(o.out, HasSubstr("service\n"));
  // An unknown team simply yields no candidates from another team.
  o = h.run({"__complete", "team", "member", "remove", "ORG/nobody", ""});
  EXPECT_THAT(o.out, Not(HasSubstr("bob")));
}

}  // namespace
}  // namespace vn::app

/*
 * Runs org commands against a fake forge and checks exit codes, both output streams and the
 * requests received. The base fixture signs in alice and serves one organization; the derived one
 * adds the membership routes for bob. Each test registers the replies it needs, runs command lines
 * through the harness and then inspects the forge. Registering a method and path again replaces
 * the earlier reply, which is how a test moves the server to a new state. Recorded requests pile
 * up over a test, so an expected list of writes covers every run before it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

struct Org : ::testing::Test {
  Harness h;
  // Bound from h, so it has to stay declared after it: members are initialised in declaration
  // order.
  vn::testing::FakeForge& forge = h.forge();
  Org() {
    h.signIn("alice");
    forge.Route("GET", "/api/v1/orgs/ORG",
                Reply::Json(200, R"({"id":1,"name":"ORG","full_name":"The Org","visibility":"limited",)"
                                 R"("website":"https://o.example","description":"We build."})"));
  }
  // The body is an empty array whatever the total, so a count that a command reports can only come
  // from the header.
  static Reply counted(int total) { return Reply::Json(200, "[]").Header("X-Total-Count", std::to_string(total)); }
  // Gives every request that is not a GET as one string, in the order received. The body is
  // appended only when there is one, so a plain deletion reads "DELETE /api/v1/orgs/ORG" without a
  // trailing blank.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) {
      if (r.method != "GET") out.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }
  std::vector<std::string> reads() const {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) {
      // The lookup of the signed-in user is left out, so the result holds only what the command
      // itself read.
      if (r.method == "GET" && r.path != "/api/v1/user") out.push_back(r.path);
    }
    return out;
  }
};

// Takes one deletion through three server states: three repositories, none, and a reply without a
// total. Nothing may be written before the last run.
TEST_F(Org, DeleteIsRefusedWhileRepositoriesRemainAndElseConfirmed) {
  forge.Route("GET", "/api/v1/orgs/ORG/repos", counted(3));
  forge.Route("DELETE", "/api/v1/orgs/ORG", Reply::Text(204, ""));
  auto o = h.run({"org", "delete", "ORG"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "Error: organization ORG still owns repositories; transfer them with vn repo transfer or delete them first "
            "(see vn repo list ORG)\n");
  // One repository is enough to refuse, so the command asks for a single entry and relies on the
  // total of 3 in the header.
  auto probes = forge.Requests("GET", "/api/v1/orgs/ORG/repos");
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].Param("limit"), "1");
  EXPECT_EQ(probes[0].Param("page"), "1");

  // With a total of 0 the refusal falls away and the missing confirmation stops the command
  // instead, with code 2 rather than 1.
  forge.Route("GET", "/api/v1/orgs/ORG/repos", counted(0));
  o = h.run({"org", "delete", "ORG"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("confirmation required to delete organization ORG; rerun with --yes"));

  // A dry run needs no --yes: it prints the request and sends nothing.
  o = h.run({"org", "delete", "ORG", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("DELETE"));
  EXPECT_TRUE(writes().empty());

  // An unreadable count leaves the refusal to the server.
  forge.Route("GET", "/api/v1/orgs/ORG/repos", Reply::Json(200, "[]"));
  h.outTTY = true;
  // The blanks around the name must be gone by the time the path is built, which the exact match
  // on the written request shows.
  o = h.run({"org", "delete", " ORG ", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Deleted organization ORG"));
  EXPECT_EQ(writes(), std::vector<std::string>{"DELETE /api/v1/orgs/ORG"});
}

// Each count costs a further request, so a run that prints only JSON fields must read the
// organization and nothing else.
TEST_F(Org, ViewCountsOnlyForPeople) {
  forge.Route("GET", "/api/v1/orgs/ORG/members", counted(1));
  forge.Route("GET", "/api/v1/orgs/ORG/teams", counted(2));
  // A refused listing must not fail the view; its count is left out of the output instead of being
  // shown as zero.
  forge.Route("GET", "/api/v1/orgs/ORG/repos", Reply::Json(403, R"({"message":"no"})"));
  auto o = h.run({"org", "view", "ORG", "--json", "name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"name\":\"ORG\"}\n");
  EXPECT_EQ(reads(), std::vector<std::string>{"/api/v1/orgs/ORG"});

  h.outTTY = true;
  o = h.run({"org", "view", "ORG"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("The Org"));
  EXPECT_THAT(o.out, HasSubstr("(ORG)"));
  EXPECT_THAT(o.out, HasSubstr("1 member • 2 teams"));
  // The stem matches both the singular and the plural, so no form of the repository count can slip
  // through.
  EXPECT_THAT(o.out, Not(HasSubstr("repositor")));

  h.outTTY = false;
  o = h.run({"org", "view", "ORG"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("name:\tORG\n"));
  EXPECT_THAT(o.out, HasSubstr("visibility:\tlimited\n"));
  // The organization reply does not contain this setting, and a missing value prints as no.
  EXPECT_THAT(o.out, HasSubstr("repo admins manage team access:\tno\n"));
  EXPECT_THAT(o.out, HasSubstr("members:\t1\n"));
  EXPECT_THAT(o.out, HasSubstr("teams:\t2\n"));
  EXPECT_THAT(o.out, HasSubstr("We build."));
}

// Create sends the full record with its defaults, while edit sends only the fields whose flags
// were given.
TEST_F(Org, CreateAndEditSendTheFieldsGiven) {
  forge.Route("POST", "/api/v1/orgs", Reply::Json(201, R"({"id":4,"name":"new"})"));
  forge.Route("PATCH", "/api/v1/orgs/ORG", Reply::Json(200, R"({"id":1,"name":"ORG","full_name":"F"})"));
  auto o = h.run({"org", "create", " new "});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, forge.URL() + "/new\n");
  o = h.run({"org", "edit", "ORG", "--full-name", "F"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  // An explicit false is not the same as a flag left out: it has to appear in the body, whereas
  // the edit before it sent full_name alone.
  o = h.run({"org", "edit", "ORG", "--repo-admins-can-change-team-access=false"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(writes(), (std::vector<std::string>{
                          R"(POST /api/v1/orgs {"username":"new","full_name":"","email":"","description":"",)"
                          R"("website":"","location":"","visibility":"public","repo_admin_change_team_access":false})",
                          R"(PATCH /api/v1/orgs/ORG {"full_name":"F"})",
                          R"(PATCH /api/v1/orgs/ORG {"repo_admin_change_team_access":false})"}));

  // Command lines that must end as usage errors, with code 2 and a message containing the given
  // text.
  struct refusal {
    std::vector<std::string> args;
    std::string message;
  };
  for (const auto& c : std::vector<refusal>{
           {{"org", "edit", "ORG"}, "supply organization fields to edit"},
           {{"org", "create", "  "}, "organization name cannot be empty"},
           {{"org", "create", "x", "--visibility", "secret"}, "--visibility"},
           {{"org", "list", "--all", "--username", "bob"}, "--all cannot be combined with --username"},
       }) {
    o = h.run(c.args);
    EXPECT_EQ(o.code, 2) << c.message;
    EXPECT_THAT(o.err, HasSubstr(c.message));
  }
  // These are the three writes of the successful runs above, so none of the refused command lines
  // changed anything.
  EXPECT_EQ(writes().size(), 3u);
}

// Without flags the user's own organizations are listed, --all lists those of the instance and
// --username those of another user.
TEST_F(Org, ListPicksTheListingByFlags) {
  // The null entry must not break the listing, which still succeeds and shows ORG.
  forge.Route("GET", "/api/v1/user/orgs", Reply::Json(200, R"([{"id":1,"name":"ORG","visibility":"public"},null])"));
  forge.Route("GET", "/api/v1/orgs", Reply::Json(200, "[]"));
  // The name arrives here under username only, yet the JSON output has to give it as name.
  forge.Route("GET", "/api/v1/users/bob/orgs", Reply::Json(200, R"([{"id":2,"username":"b-org"}])"));
  h.outTTY = true;
  // An empty --username counts as not given, so this reads the user's own organizations.
  auto o = h.run({"org", "list", "--username", ""});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("organizations you belong to"));
  EXPECT_THAT(o.out, HasSubstr("ORG"));
  o = h.run({"org", "list", "--all"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("no organizations on "));
  h.outTTY = false;
  o = h.run({"org", "list", "--username", "bob", "--json", "name"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[{\"name\":\"b-org\"}]\n");
}

// Makes bob a public member. For alice there is a user but no membership route, so the commands
// take her for a non-member until a test adds one.
struct OrgMember : Org {
  OrgMember() {
    forge.Route("GET", "/api/v1/users/alice", Reply::Json(200, R"({"id":2,"login":"alice"})"));
    forge.Route("GET", "/api/v1/orgs/ORG/members/bob", Reply::Text(204, ""));
    forge.Route("GET", "/api/v1/orgs/ORG/public_members/bob", Reply::Text(204, ""));
    forge.Route("PUT", "/api/v1/orgs/ORG/public_members/bob", Reply::Text(204, ""));
    forge.Route("DELETE", "/api/v1/orgs/ORG/public_members/bob", Reply::Text(204, ""));
    forge.Route("DELETE", "/api/v1/orgs/ORG/members/bob", Reply::Text(204, ""));
  }
};

// A missing membership is an error when changing visibility but only a warning when removing,
// because the wanted state already holds.
TEST_F(OrgMember, NonMembersFailOrWarn) {
  auto o = h.run({"org", "member", "publicize", "ORG", "alice"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: alice is not a member of ORG\n");
  o = h.run({"org", "member", "remove", "ORG", "alice"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("! alice is not a member of ORG"));
  EXPECT_TRUE(writes().empty());

  // This redirect is taken to mean that the caller is not a member, so alice's membership stays
  // unknown and the command must fail rather than call her a non-member.
  forge.Route("GET", "/api/v1/orgs/ORG/members/alice", Reply::Redirect(303, "/api/v1/orgs/ORG/public_members/alice"));
  o = h.run({"org", "member", "conceal", "ORG", "alice"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: checking memberships of ORG requires membership of ORG\n");
}

TEST_F(OrgMember, VisibilityChangesOnlyWhenNeeded) {
  auto o = h.run({"org", "member", "publicize", "ORG", "bob"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("bob's membership of ORG is already public"));
  EXPECT_TRUE(writes().empty());
  // The command private leads to the same DELETE as conceal, here only printed.
  o = h.run({"org", "member", "private", "ORG", "bob", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("DELETE"));
  EXPECT_TRUE(writes().empty());
  h.outTTY = true;
  o = h.run({"org", "member", "conceal", "ORG", "bob"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Concealed bob's membership of ORG"));

  h.outTTY = false;
  // Concealing went through unconfirmed; removing a member needs --yes.
  o = h.run({"org", "member", "remove", "ORG", "bob"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("confirmation required to remove bob from organization ORG; rerun with --yes"));
  o = h.run({"org", "member", "remove", "ORG", "bob", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Five runs leave two writes: the one that found nothing to change, the dry run and the
  // unconfirmed removal add none.
  EXPECT_EQ(writes(), (std::vector<std::string>{"DELETE /api/v1/orgs/ORG/public_members/bob",
                                                "DELETE /api/v1/orgs/ORG/members/bob"}));
}

// Visibility is missing from the member listing and takes a second request for the public members,
// which must not be made when only id and username are asked for.
TEST_F(OrgMember, ListAsksForVisibilityOnlyWhenShown) {
  forge.Route("GET", "/api/v1/orgs/ORG/members",
              Reply::Json(200, R"([{"id":5,"login":"bob","full_name":"Bob"},{"id":6,"login":"cy"}])"));
  forge.Route("GET", "/api/v1/orgs/ORG/public_members", Reply::Json(200, R"([{"id":5,"login":"bob"}])"));
  auto o = h.run({"org", "member", "list", "ORG", "--json", "id,username"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[{\"id\":5,\"username\":\"bob\"},{\"id\":6,\"username\":\"cy\"}]\n");
  EXPECT_EQ(forge.Count("GET", "/api/v1/orgs/ORG/public_members"), 0u);

  o = h.run({"org", "member", "list", "ORG"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Only bob is in the public listing, so cy counts as concealed. cy has no full name, and the
  // empty column is kept between its two tabs.
  EXPECT_EQ(o.out, "bob\tBob\tpublic\ncy\t\tconcealed\n");
}

}  // namespace
}  // namespace vn::app

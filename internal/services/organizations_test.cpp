/*
 * Runs the organisation service against a fake forge that answers over HTTP with canned replies,
 * and checks both the results and the requests that reached the forge. The tests set routes, call
 * a service method, then compare values, error texts, paths, bodies or request counts. Routing the
 * same method and path again replaces the earlier reply, which lets one test move through several
 * server states. Request logs build up within a forge, so tests that count requests clear the log
 * or start a forge of their own.
 */
#include "internal/services/organizations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/platform/context/context.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// The member order matters: the client takes its address from the running forge, and the service
// is built from that client.
struct OrganizationsTest : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "tok3n", false);
  Organizations orgs{client};
  Ctx ctx;

  // Decides whether the signed-in account is a site administrator. The doubled braces come out as
  // single ones, and a bool formats as true or false, so the body stays valid JSON.
  void account(bool admin) {
    forge.Route("GET", "/api/v1/user",
                Reply::Json(200, fmt::format(R"({{"id":1,"login":"me","is_admin":{}}})", admin)));
  }
};

TEST_F(OrganizationsTest, ListViewAndConversion) {
  // The name is empty here, so "acme" has to come from the username field. The null entry is
  // dropped from the items, yet the total stays at the 2 the header states.
  forge.Route("GET", "/api/v1/user/orgs",
              Reply::Json(200, R"([{"id":1,"name":"","username":"acme","email":"x@y","full_name":"Acme"},null])")
                  .Header("X-Total-Count", "2"));
  // The flag for one's own organisations outranks the user name: "ann" is given, but the reply
  // comes from /user/orgs.
  auto p = orgs.List(ctx, true, "ann", 30, 1);
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_EQ(p->Items.size(), 1u);
  EXPECT_EQ(p->Items[0].Name, "acme");
  EXPECT_EQ(p->Items[0].FullName, "Acme");
  EXPECT_TRUE(p->Counted);
  EXPECT_EQ(p->Total, 2);

  forge.Route("GET", "/api/v1/users/ghost/orgs", Reply::Json(404, R"({"message":"user does not exist"})"));
  EXPECT_EQ(orgs.List(ctx, false, "ghost", 30, 1).error().Message(), "user \"ghost\" not found");
  forge.Route("GET", "/api/v1/orgs", Reply::Json(200, "[]"));
  ASSERT_TRUE(orgs.List(ctx, false, "", 30, 1));
  EXPECT_EQ(forge.Requests().back().path, "/api/v1/orgs");

  // No route exists for "gone", so the forge's answer to an unknown path must surface as a message
  // naming the organisation.
  EXPECT_EQ(orgs.View(ctx, "gone").error().Message(), "organization \"gone\" not found");
  EXPECT_EQ(orgs.Delete(ctx, "gone").Message(), "organization \"gone\" not found");
}

TEST_F(OrganizationsTest, SizeReadsHeadersOnly) {
  // A refused listing leaves only its own count absent; the team and repository counts must still
  // arrive.
  forge.Route("GET", "/api/v1/orgs/o/members", Reply::Json(403, R"({"message":"no"})"));
  forge.Route("GET", "/api/v1/orgs/o/teams", Reply::Json(200, "[]").Header("X-Total-Count", "4"));
  forge.Route("GET", "/api/v1/orgs/o/repos", Reply::Json(200, "[]").Header("X-Total-Count", "12"));
  auto s = orgs.Size(ctx, "o");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Members, std::nullopt);
  EXPECT_EQ(s->Teams, 4);
  EXPECT_EQ(s->Repositories, 12);
  // The replies carry empty arrays, so 4 and 12 can only come from the headers. One item per page
  // keeps each request small.
  for (const auto& r : forge.Requests()) EXPECT_EQ(r.raw_query, "limit=1&page=1") << r.path;

  // The empty string stands for a reply without the header; the other two are a negative and a
  // non-numeric value. Each leaves the total unknown without failing the call.
  for (std::string bad : {"", "-3", "many"}) {
    testing::FakeForge f;
    auto reply = Reply::Json(200, "[]");
    if (!bad.empty()) reply.Header("X-Total-Count", bad);
    f.Route("GET", "/api/v1/orgs/o/repos", reply);
    Organizations o{transport::New(f.URL(), "tok3n", false)};
    auto c = o.RepositoryCount(ctx, "o");
    ASSERT_TRUE(c) << bad;
    EXPECT_FALSE(c->Known) << bad;
  }
  // A server error also counts as an unknown total rather than a failure.
  forge.Route("GET", "/api/v1/orgs/o/repos", Reply::Json(500, R"({"message":"down"})"));
  auto failed = orgs.RepositoryCount(ctx, "o");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->Known);

  // A cancelled context, unlike the server errors above, must fail the call, or the caller would
  // take an abandoned request for missing counts.
  auto [ended, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_FALSE(orgs.Size(Ctx(ended), "o"));
}

TEST_F(OrganizationsTest, CreateAndEditBodies) {
  forge.Route("POST", "/api/v1/orgs", Reply::Json(201, R"({"id":3,"name":"new"})"));
  OrganizationOptions create;
  create.Name = "new";
  auto made = orgs.Create(ctx, create);
  ASSERT_TRUE(made) << made.error().Message();
  // Create sends the whole record, with unset options as empty strings or false. Edit, further
  // down, sends only the fields that were given.
  EXPECT_EQ(
      forge.Requests().back().body,
      R"({"username":"new","full_name":"","email":"","description":"","website":"","location":"","visibility":"","repo_admin_change_team_access":false})");

  // With the log emptied first, the final check proves that both refusals happen before anything
  // is sent.
  forge.ClearRequests();
  EXPECT_EQ(orgs.Create(ctx, OrganizationOptions{}).error().Message(), "empty org name");
  // The options still hold the name "new", so the visibility is what gets refused.
  create.Visibility = "secret";
  EXPECT_EQ(orgs.Create(ctx, create).error().Message(), "invalid visibility option");
  EXPECT_TRUE(forge.Requests().empty());

  forge.Route("PATCH", "/api/v1/orgs/acme", Reply::Json(200, R"({"id":3,"name":"acme","full_name":"A"})"));
  OrganizationOptions edit;
  // The path already names the organisation, so a name among the edit options must not reach the
  // body.
  edit.Name = "ignored";
  edit.FullName = "A";
  auto edited = orgs.Edit(ctx, "acme", edit);
  ASSERT_TRUE(edited) << edited.error().Message();
  EXPECT_EQ(forge.Requests().back().body, R"({"full_name":"A"})");
}

// GET /orgs/o/public_members with `n` members (IDs 1..n), and the probes of
// single public memberships: the listed IDs are public, or only the odd ones
// (the list a site administrator gets holds everyone).
void servePublic(testing::FakeForge& forge, int n, bool counted, bool oddOnly = false) {
  // Serves the slice of IDs for the requested page. With 120 members and a limit of 50, page 2
  // holds 51 to 100 and links onward because 100 < 120; page 3 holds 101 to 120 and has no link,
  // which marks the end.
  forge.Route("GET", "/api/v1/orgs/o/public_members", [n, counted](const testing::RecordedRequest& r) {
    int page = std::stoi(r.Param("page")), limit = std::stoi(r.Param("limit"));
    std::string body = "[";
    for (int i = (page - 1) * limit + 1; i <= std::min(n, page * limit); ++i) {
      if (body.size() > 1) body += ",";
      body += fmt::format(R"({{"id":{},"login":"u{}"}})", i, i);
    }
    auto reply = Reply::Json(200, body + "]");
    if (counted) reply.Header("X-Total-Count", std::to_string(n));
    if (page * limit < n) reply.Header("Link", fmt::format("<{}?page={}>; rel=\"next\"", r.path, page + 1));
    return reply;
  });
  // Single probes have no route of their own and land here, where the ID is read from the path:
  // "u7" gives 7. A 204 means public and a 404 means not public.
  forge.Fallback([n, oddOnly](const testing::RecordedRequest& r) {
    const std::string prefix = "/api/v1/orgs/o/public_members/u";
    if (r.path.starts_with(prefix)) {
      int id = std::stoi(r.path.substr(prefix.size()));
      if (oddOnly ? id % 2 == 1 : id <= n) return Reply::Text(204, "");
    }
    return Reply::Json(404, R"({"message":"Not Found"})");
  });
  // The limit of 50 items fixes the page counts the tests expect: 120 members make 3 pages.
  forge.Route("GET", "/api/v1/settings/api", Reply::Json(200, R"({"max_response_items":50,"default_paging_num":30})"));
}

// Visibility starts out absent, so a value found later was put there by the service.
std::vector<OrganizationMember> members(std::vector<int> ids) {
  std::vector<OrganizationMember> out;
  for (int i : ids) out.push_back({i, fmt::format("u{}", i), "", std::nullopt});
  return out;
}

// The trailing slash keeps requests for the list itself out of the count.
std::size_t probes(const testing::FakeForge& forge) {
  std::size_t n = 0;
  for (const auto& r : forge.Requests()) n += r.path.starts_with("/api/v1/orgs/o/public_members/") ? 1 : 0;
  return n;
}

TEST_F(OrganizationsTest, VisibilityByListOrProbes) {
  // The last two fields are the expected costs: pages read from the public list, and single
  // membership probes.
  struct Case {
    const char* name;
    bool admin;
    bool counted;
    int listed;
    int asked;
    std::size_t listPages;
    std::size_t probes;
  };
  // With pages of 50, the first page's total of 120 means 3 pages. For 2 members, probing costs
  // less, hence 1 page and 2 probes; for 30 members, reading on costs less. Without a total, 2
  // members allow 2 pages; 120 entries do not end there, so 2 probes follow, while 60 entries do
  // end on page 2 and need none.
  const std::vector<Case> cases{
      {"2 of 120: the total shows 3 pages, so probe", false, true, 120, 2, 1, 2},
      {"30 of 120: read the 3 pages", false, true, 120, 30, 3, 0},
      {"no total: read until min(N, 100) pages", false, false, 120, 2, 2, 2},
      {"no total, the list ends", false, false, 60, 3, 2, 0},
      {"members beyond the list are concealed", false, true, 1, 3, 1, 0},
      {"site administrator: probes only", true, true, 120, 30, 0, 30},
  };
  for (const auto& c : cases) {
    // A fresh forge per case starts the counts at zero. For the administrator, the list holds
    // everyone and only odd IDs are public, so trusting the list would give wrong answers.
    testing::FakeForge f;
    servePublic(f, c.listed, c.counted, c.admin);
    f.Route("GET", "/api/v1/user", Reply::Json(200, fmt::format(R"({{"id":1,"login":"me","is_admin":{}}})", c.admin)));
    Organizations o{transport::New(f.URL(), "tok3n", false)};
    std::vector<int> ids;
    for (int i = 1; i <= c.asked; ++i) ids.push_back(i);
    auto v = o.withVisibility(ctx, "o", members(ids));
    ASSERT_TRUE(v) << c.name << ": " << v.error().Message();
    EXPECT_EQ(f.Requests("GET", "/api/v1/orgs/o/public_members").size(), c.listPages) << c.name;
    EXPECT_EQ(probes(f), c.probes) << c.name;
    for (const auto& m : v->Members) {
      // Repeats the forge's own rule: odd IDs for the administrator, otherwise the IDs on the
      // list.
      const bool pub = c.admin ? m.ID % 2 == 1 : m.ID <= c.listed;
      EXPECT_EQ(m.Visibility, pub ? "public" : "concealed") << c.name << " " << m.Username;
    }
  }
}

// The total is the largest 64-bit signed value, so rounding it up to whole pages by addition would
// overflow. Every page answers with the same 50 entries and a link onward, so the list never ends
// and its IDs are not usable. Asking for 2 members allows 2 pages.
TEST_F(OrganizationsTest, HugeTotalCountsAsUncounted) {
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"me"})"));
  std::string full = "[";
  for (int i = 1; i <= 50; ++i) full += fmt::format(R"({}{{"id":{},"login":"u{}"}})", i == 1 ? "" : ",", i, i);
  forge.Route("GET", "/api/v1/orgs/o/public_members",
              Reply::Json(200, full + "]")
                  .Header("X-Total-Count", "9223372036854775807")
                  .Header("Link", "</api/v1/orgs/o/public_members?page=2>; rel=\"next\""));
  auto ids = orgs.publicIDs(ctx, "o", 2);
  ASSERT_TRUE(ids) << ids.error().Message();
  EXPECT_FALSE(ids->Usable);
  // The total did not stop the reading: both allowed pages were read.
  EXPECT_EQ(forge.Count("GET", "/api/v1/orgs/o/public_members"), 2u);
}

TEST_F(OrganizationsTest, AnonymousAndPublicMembersPaging) {
  testing::FakeForge f;
  servePublic(f, 10, true);
  // An empty token makes the client anonymous, so there is no account whose administrator status
  // could be looked up.
  Organizations anonymous{transport::New(f.URL(), "", false)};
  auto p = anonymous.Members(ctx, "o", true, false, 5, 1);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(f.Count("GET", "/api/v1/user"), 0u);
  ASSERT_EQ(p->Items.size(), 5u);
  EXPECT_EQ(p->Items[0].Visibility, "public");

  // As a site administrator the public list holds everyone: probes filter it.
  servePublic(forge, 200, true, true);
  account(true);
  // Page 2 of 30 covers the 31st to 60th public members. Two list pages yield only 50 odd IDs, so
  // a third is needed; its 75 also show that more follow.
  auto page2 = orgs.publicMembers(ctx, "o", 30, 2);
  ASSERT_TRUE(page2) << page2.error().Message();
  ASSERT_EQ(page2->Items.size(), 30u);
  EXPECT_EQ(page2->Items.front().ID, 61);  // the 31st odd ID
  EXPECT_EQ(page2->Items.back().ID, 119);
  EXPECT_TRUE(page2->More);
  // The header's 200 counts everyone on the list, not just the public members, so it must not be
  // passed on as the total.
  EXPECT_FALSE(page2->Counted);
  EXPECT_EQ(forge.Count("GET", "/api/v1/orgs/o/public_members"), 3u);  // 75 public found after 3 pages

  forge.ClearRequests();
  forge.Route("GET", "/api/v1/orgs/o/members", Reply::Json(200, R"([{"id":1,"login":"u1"}])"));
  // Without a request for visibility, the field stays absent and the member list is the only call
  // made.
  auto plain = orgs.Members(ctx, "o", false, false, 30, 1);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Items[0].Visibility, std::nullopt);
  EXPECT_EQ(forge.Requests().size(), 1u);
}

TEST_F(OrganizationsTest, MembershipChecks) {
  forge.Route("GET", "/api/v1/orgs/o/members/ann", Reply::Text(204, ""));
  forge.Route("GET", "/api/v1/orgs/o", Reply::Json(200, R"({"id":7,"name":"o"})"));
  forge.Route("GET", "/api/v1/users/bo", Reply::Json(200, R"({"id":2,"login":"bo"})"));
  forge.Route("GET", "/api/v1/users/ghost", Reply::Json(404, R"({"message":"user does not exist"})"));
  EXPECT_TRUE(orgs.IsMember(ctx, "o", "ann").value());
  // A 404 from the probe is ambiguous. It means "no" only once both the organisation and the user
  // are found, as for "bo"; a missing one becomes an error that names it.
  auto no = orgs.IsMember(ctx, "o", "bo");
  ASSERT_TRUE(no) << no.error().Message();
  EXPECT_FALSE(*no);
  EXPECT_EQ(orgs.IsMember(ctx, "o", "ghost").error().Message(), "user \"ghost\" not found");
  EXPECT_EQ(orgs.IsMember(ctx, "gone", "bo").error().Message(), "organization \"gone\" not found");

  // A redirect in place of an answer means that the asker may not see memberships, and it is
  // reported as a 403. An empty organisation name falls back to general wording in the message.
  for (std::string org : {"acme", ""}) {
    testing::FakeForge f;
    f.Fallback([](const testing::RecordedRequest&) { return Reply::Redirect(303, "/acme"); });
    Organizations o{transport::New(f.URL(), "tok3n", false)};
    // The probe asks for the same path in both rounds; only the name handed to the check changes
    // the message.
    auto refused = o.check(ctx, org, "", [](const Ctx& c, sdk::Client& api) {
      auto a = api.Organizations.CheckOrgMembership(c, "acme", "ann");
      return sdk::Answer<>{{}, a.Resp, a.Err};
    });
    ASSERT_FALSE(refused);
    const std::string x = org.empty() ? "the organization" : org;
    EXPECT_EQ(refused.error().Message(), "checking memberships of " + x + " requires membership of " + x);
    ASSERT_NE(apiError(refused.error()), nullptr);
    EXPECT_EQ(apiError(refused.error())->Status, 403);
    EXPECT_EQ(f.Requests().size(), 1u) << "the redirect is not followed";
  }
}

TEST_F(OrganizationsTest, CanGrantTeamAccess) {
  account(true);
  // For a site administrator the account lookup settles the answer, so exactly one request is
  // made.
  EXPECT_TRUE(orgs.CanGrantTeamAccess(ctx, "o", 5).value());
  EXPECT_EQ(forge.Requests().size(), 1u);

  // Someone who is neither administrator nor owner needs both the organisation's setting and
  // membership of the team. The 403 on the team lookup counts as "no", not as a failure.
  account(false);
  forge.Route("GET", "/api/v1/users/me/orgs/o/permissions", Reply::Json(200, R"({"is_owner":false})"));
  forge.Route("GET", "/api/v1/orgs/o", Reply::Json(200, R"({"id":7,"name":"o","repo_admin_change_team_access":true})"));
  forge.Route("GET", "/api/v1/teams/5/members/me", Reply::Json(403, R"({"message":"no"})"));
  auto refused = orgs.CanGrantTeamAccess(ctx, "o", 5);
  ASSERT_TRUE(refused) << refused.error().Message();
  EXPECT_FALSE(*refused);
  forge.Route("GET", "/api/v1/teams/5/members/me", Reply::Json(200, R"({"id":1,"login":"me"})"));
  EXPECT_TRUE(orgs.CanGrantTeamAccess(ctx, "o", 5).value());
  // The team lookup still succeeds here, so the absent setting alone turns the answer to false.
  forge.Route("GET", "/api/v1/orgs/o", Reply::Json(200, R"({"id":7,"name":"o"})"));
  EXPECT_FALSE(orgs.CanGrantTeamAccess(ctx, "o", 5).value());
  // An owner may grant access even though the setting is still absent.
  forge.Route("GET", "/api/v1/users/me/orgs/o/permissions", Reply::Json(200, R"({"is_owner":true})"));
  EXPECT_TRUE(orgs.CanGrantTeamAccess(ctx, "o", 5).value());
}

}  // namespace
}  // namespace vn::services

/*
 * Tests the branch service and its protection rules against a fake HTTP server. A test routes
 * canned replies by method and path, calls the service through a real transport client, then
 * checks the result, the exact error text and often the requests the server recorded. Paths
 * without a route are expected to come back as 404, and many of the "not found" cases rest on
 * that. Repository o/r exists in each fixture test, while o/gone is routed to a 404 wherever a
 * missing repository is needed.
 */
#include "internal/services/branches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/data/encode.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

// Failures come back as text in angle brackets, so a broken encoding shows up in the comparison's
// output instead of needing a check in each test.
std::string json(const auto& v) {
  auto value = data::ToValue(v);
  if (!value) return "<" + value.error().Message() + ">";
  std::string out;
  if (auto err = data::AppendJSON(out, *value, false)) return "<" + err.Message() + ">";
  return out;
}

constexpr const char* kRepo = R"({"id":7,"full_name":"o/r"})";
// The same body serves for missing repositories and missing rules, so the messages the tests
// expect cannot come from the server's text; the service has to build them.
constexpr const char* kGone = R"({"message":"The target couldn't be found."})";

// The members are built in order: the client needs the forge's URL and branches needs the client,
// so forge must stay first.
struct BranchService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Branches branches{client};
  void SetUp() override {
    resetPageSizes();
    // With o/r readable, a 404 on one of its branches or rules is blamed on that item and not on
    // the repository.
    forge.Route("GET", "/api/v1/repos/o/r", testing::Reply::Json(200, kRepo));
  }
  // Counts the requests that could change something, meaning those with a method other than GET;
  // the comparison adds 1 or 0.
  std::size_t writes() const {
    std::size_t n = 0;
    for (const auto& r : forge.Requests()) n += r.method != "GET";
    return n;
  }
};

TEST_F(BranchService, ListsAPageOfBranches) {
  // Four entries cover a full branch, a null, a commit with the zero time and a branch with no
  // commit at all.
  forge.Route("GET", "/api/v1/repos/o/r/branches", testing::Reply::Json(200, R"([
    {"name":"main","protected":true,"required_approvals":2,"user_can_push":true,"user_can_merge":true,
     "enable_status_check":true,"effective_branch_protection_name":"main",
     "commit":{"id":"0123456789abcdef0123456789abcdef01234567","message":"first line\nsecond",
               "timestamp":"2024-01-02T05:04:05.25+02:00"}},
    null,
    {"name":"old","commit":{"id":"ab","message":"m","timestamp":"0001-01-01T00:00:00Z"}},
    {"name":"bare"}])"));
  auto page = branches.ListPage(ctx, "o/r", 30, 1);
  ASSERT_TRUE(page) << page.error().Message();
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/branches");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("page"), "1");
  EXPECT_EQ(sent[0].Param("limit"), "30");
  // The null entry is dropped, so four entries give three items and "old" moves up to index 1.
  ASSERT_EQ(page->Items.size(), 3u);
  // The time is turned to UTC and loses its fraction: 05:04:05.25 at +02:00 becomes 03:04:05Z.
  // Server fields that Branch does not have, such as enable_status_check, do not appear.
  EXPECT_EQ(json(page->Items[0]),
            R"({"can_merge":true,"can_push":true,"message":"first line\nsecond","name":"main","protected":true,)"
            R"("required_approvals":2,"sha":"0123456789abcdef0123456789abcdef01234567",)"
            R"("updated_at":"2024-01-02T03:04:05Z"})");
  EXPECT_EQ(page->Items[1].UpdatedAt, std::nullopt);  // the zero time
  // A missing commit gives empty strings and a null time, and the keys are still written.
  EXPECT_EQ(json(page->Items[2]), R"({"can_merge":false,"can_push":false,"message":"","name":"bare","protected":false,)"
                                  R"("required_approvals":0,"sha":"","updated_at":null})");
}

TEST_F(BranchService, ViewNeverReadsTheRepositoryFindDoes) {
  forge.Route("GET", "/api/v1/repos/o/gone", testing::Reply::Json(404, kGone));
  EXPECT_EQ(branches.View(ctx, "o/r", "x").error().Message(), "branch \"x\" not found in o/r");
  // This count has to be taken before Find runs, as Find does read the repository.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r"), 0u);
  Error viewed = branches.View(ctx, "o/r", "x").error();
  ASSERT_NE(errors::As<NotFoundError>(viewed), nullptr);
  EXPECT_TRUE(IsNotFound(viewed));  // callers tell a missing branch by the 404

  EXPECT_EQ(branches.Find(ctx, "o/r", "x").error().Message(), "branch \"x\" not found in o/r");
  // The branch request fails with 404 here as well; only the extra read of o/gone changes the
  // message.
  EXPECT_EQ(branches.Find(ctx, "o/gone", "x").error().Message(), "repository o/gone not found");
}

TEST_F(BranchService, NamesWithSlashesTravelAsEscapedSegments) {
  // A slash in a branch name stays a path separator while the space becomes %20. Protection rule
  // names differ: their slash is escaped as well.
  forge.Route("GET", "/api/v1/repos/o/r/branches/feature/l%20x",
              testing::Reply::Json(200, R"({"name":"feature/l x"})"));
  auto b = branches.View(ctx, "o/r", "feature/l x");
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(b->Name, "feature/l x");
}

TEST_F(BranchService, RequireAll) {
  forge.Route("GET", "/api/v1/repos/o/r/branches/a", testing::Reply::Json(200, R"({"name":"a"})"));
  forge.Route("GET", "/api/v1/repos/o/gone", testing::Reply::Json(404, kGone));

  EXPECT_FALSE(branches.RequireAll(ctx, "o/r", {}));
  // An empty list of names succeeds without a single request. This must stay ahead of the other
  // calls, since the recorded requests pile up.
  EXPECT_TRUE(forge.Requests().empty());

  EXPECT_FALSE(branches.RequireAll(ctx, "o/r", {"a"}));
  // The existing "a" between two missing names shows that only failures are reported, one per line
  // in argument order.
  EXPECT_EQ(branches.RequireAll(ctx, "o/r", {"b", "a", "c"}).Message(),
            "branch \"b\" not found in o/r\nbranch \"c\" not found in o/r");
  // All four names fail, yet the result is one repository error and not four branch errors.
  EXPECT_EQ(branches.RequireAll(ctx, "o/gone", {"a", "b", "c", "d"}).Message(), "repository o/gone not found");
  // The repository is read once for the whole call, not once per missing name.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/gone"), 1u);
}

TEST_F(BranchService, CreateSendsTheSourceOnlyWhenGiven) {
  forge.Route("POST", "/api/v1/repos/o/r/branches",
              testing::Reply::Json(201, R"({"name":"x","commit":{"id":"0123456789abcdef0123456789abcdef01234567"}})"));
  // With no source, no lookup of a commit is routed or needed.
  auto b = branches.Create(ctx, "o/r", "x", "");
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(b->SHA, "0123456789abcdef0123456789abcdef01234567");
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/branches");
  ASSERT_EQ(posts.size(), 1u);
  // The old_ref_name key is left out when the source is empty, while old_branch_name is sent empty
  // in both cases.
  EXPECT_EQ(posts[0].body, R"({"new_branch_name":"x","old_branch_name":""})");

  // Drops the first POST, so that the count of one below covers only the second create.
  forge.ClearRequests();
  // A source is looked up through the commit list; one commit in the reply is enough for "v1" to
  // count as existing.
  forge.Route("GET", "/api/v1/repos/o/r/commits", testing::Reply::Json(200, R"([{"sha":"abc"}])"));
  ASSERT_TRUE(branches.Create(ctx, "o/r", "y", "v1"));
  posts = forge.Requests("POST", "/api/v1/repos/o/r/branches");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"new_branch_name":"y","old_branch_name":"","old_ref_name":"v1"})");
  // The source travels as the sha parameter of that lookup, even when it is a tag name.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/commits").at(0).Param("sha"), "v1");
}

TEST_F(BranchService, CreateWithAnUnknownSourceSendsNothing) {
  // The lookup of the source gets the 404, so the message names the source and not the new branch.
  forge.Route("GET", "/api/v1/repos/o/r/commits",
              testing::Reply::Json(404, R"({"message":"object does not exist [id: nope, rel_path: ]"})"));
  auto b = branches.Create(ctx, "o/r", "x", "nope");
  EXPECT_EQ(b.error().Message(), "branch, tag or commit \"nope\" not found in o/r");
  // Checks that the lookup came first: a create sent before it would be counted here.
  EXPECT_EQ(writes(), 0u);
}

TEST_F(BranchService, CreateFailures) {
  // One reply of the server and the error text expected for it. An empty want means that the API
  // error should pass through without a rewrite.
  struct Case {
    int status;
    std::string message;
    std::string want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {500, "", "Vorna refused to create branch x in o/r without saying why (HTTP 500); a protection rule matching "
                "the name, or a pre-receive hook, may forbid it"},
      {500, "branch x is a protected branch", "a protection rule of o/r refuses to create branch x"},
      {500, "disk full", ""},  // the API error's own text
      {404, "Git Repository is empty.", "o/r is empty; push a commit first"},
      {409, "The branch already exists.", "branch \"x\" already exists in o/r"},
      {409, "The branch with the same tag already exists.",
       "tag \"x\" already exists in o/r; choose another branch name"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The route is set again for each case and takes the place of the one before.
    forge.Route("POST", "/api/v1/repos/o/r/branches",
                testing::Reply::Json(c.status, R"({"message":")" + c.message + R"("})"));
    auto b = branches.Create(ctx, "o/r", "x", "");
    ASSERT_FALSE(b) << c.message;
    if (c.want.empty()) {
      ASSERT_NE(apiError(b.error()), nullptr);
      // A 500 with a message of its own must not be turned into a refusal.
      EXPECT_EQ(errors::As<RefusedError>(b.error()), nullptr);
      EXPECT_NE(b.error().Message().find("disk full"), std::string::npos) << b.error().Message();
    } else {
      EXPECT_EQ(b.error().Message(), c.want);
      // A rewritten error still wraps the API error, so callers can get at the status.
      EXPECT_NE(apiError(b.error()), nullptr) << c.want;
    }
  }
  // A plain 404 that does not speak of an empty repository leads to a read of the repository,
  // which is missing here.
  forge.Route("POST", "/api/v1/repos/o/gone/branches", testing::Reply::Json(404, kGone));
  forge.Route("GET", "/api/v1/repos/o/gone", testing::Reply::Json(404, kGone));
  EXPECT_EQ(branches.Create(ctx, "o/gone", "x", "").error().Message(), "repository o/gone not found");
}

TEST_F(BranchService, RenameAndDelete) {
  forge.Route("PATCH", "/api/v1/repos/o/r/branches/a",
              testing::Reply::Json(409, R"({"message":"branch already exists"})"));
  // A conflict names the new name "b", as that is the one already taken.
  EXPECT_EQ(branches.Rename(ctx, "o/r", "a", "b").Message(), "branch \"b\" already exists in o/r");
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/o/r/branches/a").at(0).body, R"({"name":"b"})");
  // A missing branch is reported by its old name, even though "b" was the name asked for.
  EXPECT_EQ(branches.Rename(ctx, "o/r", "gone", "b").Message(), "branch \"gone\" not found in o/r");

  forge.Route("DELETE", "/api/v1/repos/o/r/branches/a", testing::Reply::Json(204, ""));
  EXPECT_FALSE(branches.Delete(ctx, "o/r", "a"));
  EXPECT_EQ(branches.Delete(ctx, "o/r", "b").Message(), "branch \"b\" not found in o/r");
  forge.Route("DELETE", "/api/v1/repos/o/r/branches/main",
              testing::Reply::Json(403, R"({"message":"branch main is protected"})"));
  // A 403 is not a missing branch, so the API error stays reachable with its status.
  Error refused = branches.Delete(ctx, "o/r", "main");
  ASSERT_NE(apiError(refused), nullptr);
  EXPECT_EQ(apiError(refused)->Status, 403);
}

// Protection rules ---------------------------------------------------------------

TEST(MissingNames, IgnoresCaseAndKeepsTheWantedOrder) {
  // "ALICE" covers "Alice" despite the case, "dave" is ignored as nobody asked for him, and the
  // rest keep their order and spelling.
  EXPECT_EQ(missingNames({"Alice", "bob", "carol"}, {"ALICE", "dave"}), (std::vector<std::string>{"bob", "carol"}));
  EXPECT_TRUE(missingNames({}, {"x"}).empty());
}

TEST_F(BranchService, ProtectSendsTheRuleAndReportsDroppedPushers) {
  // The server accepts the rule with 201 but returns empty push lists, which is how a dropped
  // pusher shows.
  forge.Route(
      "POST", "/api/v1/repos/o/r/branch_protections",
      testing::Reply::Json(201, R"({"rule_name":"main","push_whitelist_usernames":[],"push_whitelist_teams":[]})"));
  services::Protection p;
  p.Rule = "main";
  p.RequiredApprovals = 1;
  p.PushUsers = {"alice"};
  auto got = branches.Protect(ctx, "o/r", p);
  // Changed and Err are both set: the rule exists now, though without alice.
  EXPECT_TRUE(got.Changed);
  // Alice was the only pusher asked for, so the message adds that nobody can push.
  EXPECT_EQ(got.Err.Message(),
            "the rule was created without alice among those who may push, as only users and teams with write access "
            "to o/r can push; nobody can push to main now; to retry, grant them write access and protect again with "
            "the same --allow-push");
  // The requests are recorded in order, so at(0) is the first Protect even after a later call.
  auto body = forge.Requests("POST", "/api/v1/repos/o/r/branch_protections").at(0).body;
  for (const char* want :
       {R"("branch_name":"")", R"("rule_name":"main")", R"("enable_push":true)", R"("enable_push_whitelist":true)",
        R"("push_whitelist_usernames":["alice"])", R"("push_whitelist_teams":[])", R"("required_approvals":1)",
        R"("enable_status_check":false)", R"("enable_force_push":false)", R"("require_signed_commits":false)"}) {
    EXPECT_NE(body.find(want), std::string::npos) << want << " in " << body;
  }

  // A team left out while a user stays: named with its organisation, nobody is not said.
  forge.Route("POST", "/api/v1/repos/o/r/branch_protections",
              testing::Reply::Json(201, R"({"rule_name":"main","push_whitelist_usernames":["ALICE"]})"));
  p.PushTeams = {"ops"};
  // The reply's "ALICE" counts as alice, which leaves only the team missing. One pusher remains,
  // so the sentence about nobody is gone.
  EXPECT_EQ(branches.Protect(ctx, "o/r", p).Err.Message(),
            "the rule was created without team o/ops among those who may push, as only users and teams with write "
            "access to o/r can push; to retry, grant them write access and protect again with the same --allow-push");
}

TEST_F(BranchService, ProtectOfAnExistingRuleOrAMissingRepository) {
  forge.Route("POST", "/api/v1/repos/o/r/branch_protections",
              testing::Reply::Json(403, R"({"message":"Branch protection already exist"})"));
  services::Protection p;
  p.Rule = "main";
  // A rule that already exists is no failure: the 403 with this message gives neither a change nor
  // an error.
  auto got = branches.Protect(ctx, "o/r", p);
  EXPECT_FALSE(got.Changed);
  EXPECT_FALSE(got.Err);
  forge.Route("POST", "/api/v1/repos/o/gone/branch_protections", testing::Reply::Json(404, kGone));
  EXPECT_EQ(branches.Protect(ctx, "o/gone", p).Err.Message(), "repository o/gone not found");
}

TEST_F(BranchService, EditSendsOnlyTheChangedSettings) {
  forge.Route("PATCH", "/api/v1/repos/o/r/branch_protections/release%2F%2A",
              testing::Reply::Json(200, R"({"rule_name":"release/*"})"));
  services::Protection p;
  p.Rule = "release/*";
  // Set on purpose without its flag in fields: the value 2 must not be sent, and the body below
  // has null for it.
  p.RequiredApprovals = 2;
  ProtectionFields fields;
  // The flag is on while the list of pushers is empty, so the edit clears the setting: false and
  // empty arrays are sent, not null.
  fields.Pushers = true;
  fields.StatusChecks = true;
  EXPECT_FALSE(branches.EditProtection(ctx, "o/r", p, fields));
  auto body = forge.Requests("PATCH", "/api/v1/repos/o/r/branch_protections/release%2F%2A").at(0).body;
  for (const char* want :
       {R"("enable_push":false)", R"("enable_push_whitelist":false)", R"("push_whitelist_usernames":[])",
        R"("push_whitelist_teams":[])", R"("enable_status_check":false)", R"("status_check_contexts":[])",
        R"("required_approvals":null)", R"("dismiss_stale_approvals":null)"}) {
    EXPECT_NE(body.find(want), std::string::npos) << want << " in " << body;
  }
  forge.Route("PATCH", "/api/v1/repos/o/r/branch_protections/gone", testing::Reply::Json(404, kGone));
  p.Rule = "gone";
  // The repository o/r exists, so the 404 is put down to the rule.
  EXPECT_EQ(branches.EditProtection(ctx, "o/r", p, fields).Message(), "protection rule \"gone\" not found in o/r");
}

TEST_F(BranchService, Unprotect) {
  forge.Route("DELETE", "/api/v1/repos/o/r/branch_protections/main", testing::Reply::Json(204, ""));
  forge.Route("GET", "/api/v1/repos/o/gone", testing::Reply::Json(404, kGone));
  auto removed = branches.Unprotect(ctx, "o/r", "main");
  EXPECT_TRUE(removed.Changed);
  EXPECT_FALSE(removed.Err);
  // No rule "dev" is routed, so the delete meets a 404; with the repository present that means
  // nothing to remove, not an error.
  auto none = branches.Unprotect(ctx, "o/r", "dev");
  EXPECT_FALSE(none.Changed);
  EXPECT_FALSE(none.Err);
  EXPECT_EQ(branches.Unprotect(ctx, "o/gone", "main").Err.Message(), "repository o/gone not found");
  forge.Route("DELETE", "/api/v1/repos/o/r/branch_protections/x", testing::Reply::Json(403, R"({"message":"no"})"));
  auto refused = branches.Unprotect(ctx, "o/r", "x");
  EXPECT_FALSE(refused.Changed);
  // Failures other than a missing rule do come back, with Changed left false.
  EXPECT_EQ(apiError(refused.Err)->Status, 403);
}

TEST_F(BranchService, ProtectionsReadEveryPageInTheServersOrder) {
  auto page1 = testing::Reply::Json(200, R"([
      {"rule_name":"main","enable_status_check":false,"status_check_contexts":["ci"],"created_at":"2024-01-02T03:04:05Z"},
      null,
      {"branch_name":"legacy","enable_status_check":true}])");
  // The Link header is what leads to a second page.
  page1.Header("Link", "<" + forge.URL() + "/api/v1/repos/o/r/branch_protections?page=2&limit=3>; rel=\"next\"");
  forge.Route("GET", "/api/v1/repos/o/r/branch_protections", page1);
  forge.Route("GET", "/api/v1/repos/o/r/branch_protections?page=2",
              testing::Reply::Json(200, R"([{"rule_name":"a/*"}])"));
  auto rules = branches.Protections(ctx, "o/r");
  ASSERT_TRUE(rules) << rules.error().Message();
  std::vector<std::string> names;
  for (const auto& r : *rules) names.push_back(r.Rule);
  EXPECT_EQ(names, (std::vector<std::string>{"main", "legacy", "a/*"}));
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/branch_protections");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].raw_query, "limit=0&page=0");
  // The second request carries the page and limit found in the link.
  EXPECT_EQ(sent[1].raw_query, "limit=3&page=2");

  const auto& main = rules->at(0);
  EXPECT_TRUE(main.StatusChecks.empty());  // contexts only count when checks are required
  EXPECT_EQ(main.CreatedAt, "2024-01-02T03:04:05Z");
  EXPECT_EQ(main.UpdatedAt, std::nullopt);
  // This rule came with no lists at all, and each must still be written as an empty array rather
  // than null.
  std::string text = json(rules->at(1));
  for (const char* key : {"push_users", "push_teams", "force_push_users", "force_push_teams", "merge_users",
                          "merge_teams", "status_checks", "approval_users", "approval_teams"}) {
    EXPECT_NE(text.find(std::string("\"") + key + "\":[]"), std::string::npos) << key << " in " << text;
  }
}

TEST_F(BranchService, ProtectionsStopWithoutANextLinkOrAtAShortPage) {
  auto full = testing::Reply::Json(200, R"([{"rule_name":"a"},{"rule_name":"b"}])");
  full.Header("Link", "<" + forge.URL() + "/api/v1/repos/o/r/branch_protections?page=2>; rel=\"next\"");
  auto shorter = testing::Reply::Json(200, R"([{"rule_name":"c"}])");
  shorter.Header("Link", "<" + forge.URL() + "/api/v1/repos/o/r/branch_protections?page=3>; rel=\"next\"");
  // The third reply must stay unused: the second page has one rule against two on the first, so
  // reading stops there although it has a next link.
  forge.RouteSequence("GET", "/api/v1/repos/o/r/branch_protections", {full, shorter, full});
  auto rules = branches.Protections(ctx, "o/r");
  ASSERT_TRUE(rules) << rules.error().Message();
  // Two rules from the full page and one from the short page.
  EXPECT_EQ(rules->size(), 3u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/branch_protections"), 2u);

  forge.ClearRequests();
  // Without a Link header the first page is also the last.
  forge.Route("GET", "/api/v1/repos/o/r/branch_protections", testing::Reply::Json(200, R"([{"rule_name":"a"}])"));
  ASSERT_TRUE(branches.Protections(ctx, "o/r"));
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/branch_protections"), 1u);

  forge.Route("GET", "/api/v1/repos/o/gone/branch_protections", testing::Reply::Json(404, kGone));
  forge.Route("GET", "/api/v1/repos/o/gone", testing::Reply::Json(404, kGone));
  EXPECT_EQ(branches.Protections(ctx, "o/gone").error().Message(), "repository o/gone not found");
}

TEST_F(BranchService, OneProtectionRule) {
  // The whole rule name is one path segment, so "/" becomes %2F and "*" becomes %2A.
  forge.Route("GET", "/api/v1/repos/o/r/branch_protections/release%2F%2A",
              testing::Reply::Json(200, R"({"rule_name":"release/*","required_approvals":2})"));
  auto rule = branches.Protection(ctx, "o/r", "release/*");
  ASSERT_TRUE(rule) << rule.error().Message();
  EXPECT_EQ(rule->RequiredApprovals, 2);
  EXPECT_EQ(branches.Protection(ctx, "o/r", "dev").error().Message(), "protection rule \"dev\" not found in o/r");
}

}  // namespace
}  // namespace vn::services

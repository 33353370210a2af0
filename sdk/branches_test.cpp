// Branch, tag and protection-rule endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

std::string utf8Times(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "é";
  return s;
}

TEST(Branches, Endpoints) {
  // clang-format off
  test::runCases({
      {"list, page 0", [](Client& c, const Context& x) { return out(c.Repositories.ListRepoBranches(x, "o", "r", {{0, 20}})); },
       "GET /api/v1/repos/o/r/branches?limit=20&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"list, negative page", [](Client& c, const Context& x) { return out(c.Repositories.ListRepoBranches(x, "o", "r", {{-3, 20}})); },
       "GET /api/v1/repos/o/r/branches?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"read, slash kept", [](Client& c, const Context& x) {
         auto a = c.GetRepoBranch(x, "o", "r", "feature/login");
         return out(a, a.Value.Name + " " + (a.Value.Commit ? a.Value.Commit->ID : "-") + " " +
                           (a.Value.Commit && a.Value.Commit->Author ? a.Value.Commit->Author->UserName : "-"));
       },
       "GET /api/v1/repos/o/r/branches/feature/login", "",
       Reply::Json(200, R"({"name":"feature/login","commit":{"id":"abc","author":{"username":"ann"},"timestamp":"2024-01-01T00:00:00Z"},"protected":true})"),
       {"feature/login abc ann", "", 200}},
      {"read, empty name is sent", [](Client& c, const Context& x) { return out(c.GetRepoBranch(x, "o", "r", "")); },
       "GET /api/v1/repos/o/r/branches/", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"read, dot-dot piece", [](Client& c, const Context& x) { return out(c.GetRepoBranch(x, "o", "r", "a/../../x")); }, "", "", {}, {"", "path segment \"..\" is not allowed", 0}},
      {"create", [](Client& c, const Context& x) {
         CreateBranchOption o;
         o.BranchName = "new";
         auto a = c.CreateBranch(x, "o", "r", o);
         return out(a, a.Value.Name);
       },
       "POST /api/v1/repos/o/r/branches", R"({"new_branch_name":"new","old_branch_name":""})", Reply::Json(201, R"({"name":"new"})"), {"new", "", 201}},
      {"create from a ref", [](Client& c, const Context& x) {
         CreateBranchOption o{"new", "main", "refs/tags/v1"};
         return out(c.CreateBranch(x, "o", "r", o));
       },
       "POST /api/v1/repos/o/r/branches", R"({"new_branch_name":"new","old_branch_name":"main","old_ref_name":"refs/tags/v1"})", Reply::Json(201, "{}"), {"", "", 201}},
      {"create, no name", [](Client& c, const Context& x) { return out(c.CreateBranch(x, "o", "r", CreateBranchOption{})); }, "", "", {}, {"", "BranchName is empty", 0}},
      {"create, 101 bytes", [](Client& c, const Context& x) { CreateBranchOption o; o.BranchName = std::string(101, 'b'); return out(c.CreateBranch(x, "o", "r", o)); },
       "", "", {}, {"", "BranchName to long", 0}},
      {"create, 51 two-byte characters", [](Client& c, const Context& x) { CreateBranchOption o; o.BranchName = utf8Times(51); return out(c.CreateBranch(x, "o", "r", o)); },
       "", "", {}, {"", "BranchName to long", 0}},
      {"create, 50 two-byte characters", [](Client& c, const Context& x) { CreateBranchOption o; o.BranchName = utf8Times(50); return out(c.CreateBranch(x, "o", "r", o)); },
       "POST /api/v1/repos/o/r/branches", "-", Reply::Json(201, "{}"), {"", "", 201}},
      {"create, long old ref", [](Client& c, const Context& x) { CreateBranchOption o; o.BranchName = "b"; o.OldRefName = std::string(101, 'r'); return out(c.CreateBranch(x, "o", "r", o)); },
       "", "", {}, {"", "OldRefName too long", 0}},
      {"rename", [](Client& c, const Context& x) { auto a = c.RenameRepoBranch(x, "o", "r", "old/x", RenameRepoBranchOption{"new"}); return out(a, a.Value ? "true" : "false"); },
       "PATCH /api/v1/repos/o/r/branches/old/x", R"({"name":"new"})", Reply::Text(204, ""), {"true", "", 204}},
      {"rename, no name", [](Client& c, const Context& x) { return out(c.RenameRepoBranch(x, "o", "r", "old", RenameRepoBranchOption{})); }, "", "", {}, {"", "empty Name field", 0}},
      {"update ref", [](Client& c, const Context& x) { auto a = c.UpdateRepoBranchRef(x, "o", "r", "main", UpdateRepoBranchRefOption{"abc", "", false}); return out(a, a.Value ? "true" : "false"); },
       "PUT /api/v1/repos/o/r/branches/main", R"({"new_commit_id":"abc","old_commit_id":"","force":false})", Reply::Json(200, "{}"), {"false", "", 200}},
      {"update ref, no commit", [](Client& c, const Context& x) { return out(c.UpdateRepoBranchRef(x, "o", "r", "main", UpdateRepoBranchRefOption{})); }, "", "", {}, {"", "empty NewCommitID field", 0}},
      {"delete, 204", [](Client& c, const Context& x) { auto a = c.DeleteRepoBranch(x, "o", "r", "feature/x"); return out(a, a.Value ? "true" : "false"); },
       "DELETE /api/v1/repos/o/r/branches/feature/x", "", Reply::Text(204, ""), {"true", "", 204}},
      {"delete, 404", [](Client& c, const Context& x) { auto a = c.DeleteRepoBranch(x, "o", "r", "gone"); return out(a, a.Value ? "true" : "false"); },
       "DELETE /api/v1/repos/o/r/branches/gone", "", Reply::Json(404, R"({"message":"x"})"), {"false", "", 404}},
      {"delete, server failure", [](Client& c, const Context& x) { auto a = c.DeleteRepoBranch(x, "o", "r", "x"); return out(a, a.Value ? "true" : "false"); },
       "DELETE /api/v1/repos/o/r/branches/x", "", Reply::Json(500, R"({"message":"down"})"), {"false", "unexpected status: 500", 500}},
      {"rename, server failure", [](Client& c, const Context& x) { auto a = c.RenameRepoBranch(x, "o", "r", "a", RenameRepoBranchOption{"b"}); return out(a, a.Value ? "true" : "false"); },
       "PATCH /api/v1/repos/o/r/branches/a", "-", Reply::Json(503, "{}"), {"false", "unexpected status: 503", 503}},
      {"tags", [](Client& c, const Context& x) { auto a = c.Repositories.ListRepoTags(x, "o", "r", {{2, 5}}); return out(a, a.Value.at(0).Commit->SHA); },
       "GET /api/v1/repos/o/r/tags?limit=5&page=2", "", Reply::Json(200, R"([{"name":"v1","commit":{"sha":"abc","created":"2024-01-01T00:00:00Z"}}])"), {"abc", "", 200}},
      {"tag, slash escaped", [](Client& c, const Context& x) { auto a = c.GetTag(x, "o", "r", "release/v1"); return out(a, a.Value.ID); },
       "GET /api/v1/repos/o/r/tags/release%2Fv1", "", Reply::Json(200, R"({"id":"t1"})"), {"t1", "", 200}},
      {"tag, no name", [](Client& c, const Context& x) { return out(c.GetTag(x, "o", "r", "")); }, "", "", {}, {"", "path segment [2] is empty", 0}},
      {"annotated tag", [](Client& c, const Context& x) { auto a = c.GetAnnotatedTag(x, "o", "r", "t1"); return out(a, a.Value.Tagger->Identity.Name + " " + a.Value.Object->SHA); },
       "GET /api/v1/repos/o/r/git/tags/t1", "", Reply::Json(200, R"({"tag":"v1","tagger":{"name":"ann","email":"a@x","date":"now"},"object":{"sha":"c1"}})"), {"ann c1", "", 200}},
      {"create tag, empty texts sent", [](Client& c, const Context& x) { return out(c.CreateTag(x, "o", "r", CreateTagOption{"v2", "", ""})); },
       "POST /api/v1/repos/o/r/tags", R"({"tag_name":"v2","message":"","target":""})", Reply::Json(201, "{}"), {"", "", 201}},
      {"create tag, no name", [](Client& c, const Context& x) { return out(c.CreateTag(x, "o", "r", CreateTagOption{})); }, "", "", {}, {"", "TagName is required", 0}},
      {"delete tag", [](Client& c, const Context& x) { return out(c.DeleteTag(x, "o", "r", "v1")); }, "DELETE /api/v1/repos/o/r/tags/v1", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete tag, 404", [](Client& c, const Context& x) { return out(c.DeleteTag(x, "o", "r", "v1")); },
       "DELETE /api/v1/repos/o/r/tags/v1", "", Reply::Json(404, R"({"message":"tag not found"})"), {"", "tag not found", 404}},
  });
  // clang-format on
}

TEST(Protection, Endpoints) {
  const std::string editOnlyPush =
      R"({"enable_push":true,"enable_push_whitelist":null,"push_whitelist_usernames":null,"push_whitelist_teams":null,"push_whitelist_deploy_keys":null,"enable_force_push":null,"enable_force_push_allowlist":null,"force_push_allowlist_usernames":null,"force_push_allowlist_teams":null,"force_push_allowlist_deploy_keys":null,"enable_merge_whitelist":null,"merge_whitelist_usernames":null,"merge_whitelist_teams":null,"enable_status_check":null,"status_check_contexts":[],"required_approvals":null,"enable_approvals_whitelist":null,"approvals_whitelist_username":null,"approvals_whitelist_teams":null,"block_on_rejected_reviews":null,"block_on_official_review_requests":null,"block_on_outdated_branch":null,"dismiss_stale_approvals":null,"ignore_stale_approvals":null,"require_signed_commits":null,"protected_file_patterns":null,"unprotected_file_patterns":null,"block_admin_merge_override":null})";
  const std::string createBare =
      R"({"branch_name":"main","rule_name":"","enable_push":false,"enable_push_whitelist":false,"push_whitelist_usernames":null,"push_whitelist_teams":null,"push_whitelist_deploy_keys":false,"enable_force_push":false,"enable_force_push_allowlist":false,"force_push_allowlist_usernames":null,"force_push_allowlist_teams":null,"force_push_allowlist_deploy_keys":false,"enable_merge_whitelist":false,"merge_whitelist_usernames":null,"merge_whitelist_teams":null,"enable_status_check":false,"status_check_contexts":null,"required_approvals":0,"enable_approvals_whitelist":false,"approvals_whitelist_username":["ann"],"approvals_whitelist_teams":null,"block_on_rejected_reviews":false,"block_on_official_review_requests":false,"block_on_outdated_branch":false,"dismiss_stale_approvals":false,"ignore_stale_approvals":false,"require_signed_commits":false,"protected_file_patterns":"","unprotected_file_patterns":"","block_admin_merge_override":false})";
  // clang-format off
  test::runCases({
      {"list, zero options unchanged", [](Client& c, const Context& x) { return out(c.Repositories.ListBranchProtections(x, "o", "r", {})); },
       "GET /api/v1/repos/o/r/branch_protections?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"read, slash escaped", [](Client& c, const Context& x) {
         auto a = c.GetBranchProtection(x, "o", "r", "release/*");
         return out(a, a.Value.RuleName + " " + std::to_string(a.Value.ApprovalsWhitelistUsernames.size()) + " " +
                           (a.Value.IgnoreStaleApprovals ? "ignore" : "keep"));
       },
       "GET /api/v1/repos/o/r/branch_protections/release%2F%2A", "",
       Reply::Json(200, R"({"rule_name":"release/*","approvals_whitelist_username":["a","b"],"ignore_stale_approvals":true,"created_at":"2024-01-01T00:00:00Z"})"),
       {"release/* 2 ignore", "", 200}},
      {"read, no rule name", [](Client& c, const Context& x) { return out(c.GetBranchProtection(x, "o", "r", "")); }, "", "", {}, {"", "path segment [2] is empty", 0}},
      {"create, unset lists are null", [](Client& c, const Context& x) {
         CreateBranchProtectionOption o;
         o.BranchName = "main";
         o.ApprovalsWhitelistUsernames = std::vector<std::string>{"ann"};
         return out(c.CreateBranchProtection(x, "o", "r", o));
       },
       "POST /api/v1/repos/o/r/branch_protections", createBare, Reply::Json(201, "{}"), {"", "", 201}},
      {"edit, only push set, an empty list stays []", [](Client& c, const Context& x) {
         EditBranchProtectionOption o;
         o.EnablePush = true;
         o.StatusCheckContexts = std::vector<std::string>{};
         return out(c.EditBranchProtection(x, "o", "r", "main", o));
       },
       "PATCH /api/v1/repos/o/r/branch_protections/main", editOnlyPush, Reply::Json(200, "{}"), {"", "", 200}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteBranchProtection(x, "o", "r", "a/b")); },
       "DELETE /api/v1/repos/o/r/branch_protections/a%2Fb", "", Reply::Text(204, ""), {"", "", 204}},
      {"priorities", [](Client& c, const Context& x) { return out(c.UpdateBranchProtectionPriorities(x, "o", "r", std::vector<std::int64_t>{3, 1})); },
       "POST /api/v1/repos/o/r/branch_protections/priority", R"({"ids":[3,1]})", Reply::Text(204, ""), {"", "", 204}},
      {"priorities, 200", [](Client& c, const Context& x) { return out(c.UpdateBranchProtectionPriorities(x, "o", "r", std::vector<std::int64_t>{})); },
       "POST /api/v1/repos/o/r/branch_protections/priority", R"({"ids":[]})", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
      {"tag rules", [](Client& c, const Context& x) { auto a = c.Repositories.ListTagProtection(x, "o", "r", {{2, 0}}); return out(a, a.Value.at(0).NamePattern); },
       "GET /api/v1/repos/o/r/tag_protections?limit=0&page=2", "", Reply::Json(200, R"([{"id":1,"name_pattern":"v*"}])"), {"v*", "", 200}},
      {"tag rule", [](Client& c, const Context& x) { auto a = c.GetTagProtection(x, "o", "r", 9); return out(a, std::to_string(a.Value.ID)); },
       "GET /api/v1/repos/o/r/tag_protections/9", "", Reply::Json(200, R"({"id":9})"), {"9", "", 200}},
      {"create tag rule", [](Client& c, const Context& x) { return out(c.CreateTagProtection(x, "o", "r", CreateTagProtectionOption{"v*", std::vector<std::string>{"a"}, std::nullopt})); },
       "POST /api/v1/repos/o/r/tag_protections", R"({"name_pattern":"v*","whitelist_usernames":["a"],"whitelist_teams":null})", Reply::Json(201, "{}"), {"", "", 201}},
      {"edit tag rule", [](Client& c, const Context& x) { return out(c.EditTagProtection(x, "o", "r", 4, EditTagProtectionOption{})); },
       "PATCH /api/v1/repos/o/r/tag_protections/4", R"({"name_pattern":null,"whitelist_usernames":null,"whitelist_teams":null})", Reply::Json(200, "{}"), {"", "", 200}},
      {"delete tag rule, 404", [](Client& c, const Context& x) { return out(c.DeleteTagProtection(x, "o", "r", 4)); },
       "DELETE /api/v1/repos/o/r/tag_protections/4", "", Reply::Json(404, R"({"message":"nope"})"), {"", "nope", 404}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk

// Collaborator, reviewer, assignee, team and repository miscellany endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

using test::yesNo;

// Wraps a permission word without checking it, so that a row can also hand in a word that
// AddCollaborator must refuse. An empty braced argument, perm({}), gives an unset optional, not an
// empty string, and such an option goes out as {"permission":null}. The word "none" ends in the
// same body, while "owner" is sent as "admin".
AddCollaboratorOption perm(std::optional<std::string> p) { return AddCollaboratorOption{std::move(p)}; }

// Each row gives a name, the call, the expected request line, the expected body, the canned reply,
// and the expected text, error and status. Rows whose request line is empty expect the call to
// fail before anything is sent, which shows as status 0. Path segments are counted from owner as
// [0] and repo as [1], so a missing user name is reported as segment [2]. IsCollaborator takes 204
// as yes and both 403 and 404 as no without an error, while CheckRepoIssueAssignee takes 204 as
// yes, 404 as no and reports a 200 as an unexpected status.
TEST(Collaborators, Endpoints) {
  // clang-format off
  test::runCases({
      {"list, page 0",
       [](Client& c, const Context& x) {
         // The braces hold page number and page size. Page 0 goes out as page=1 while the size of
         // 10 is passed on as limit=10, and the query keys come out in alphabetical order, so
         // limit stands before page in the expected line.
         auto a = c.ListCollaborators(x, "o", "r", ListCollaboratorsOptions{{0, 10}});
         return out(a, a.Value.at(0).UserName);
       },
       "GET /api/v1/repos/o/r/collaborators?limit=10&page=1", "", Reply::Json(200, R"([{"login":"ann"}])"),
       {"ann", "", 200}},
      {"is collaborator, 204", [](Client& c, const Context& x) { auto a = c.IsCollaborator(x, "o", "r", "ann"); return out(a, yesNo(a)); },
       "GET /api/v1/repos/o/r/collaborators/ann", "", Reply::Text(204, ""), {"yes", "", 204}},
      {"is collaborator, 404", [](Client& c, const Context& x) { auto a = c.IsCollaborator(x, "o", "r", "ann"); return out(a, yesNo(a)); },
       "GET /api/v1/repos/o/r/collaborators/ann", "", Reply::Json(404, "{}"), {"no", "", 404}},
      {"is collaborator, 403", [](Client& c, const Context& x) { auto a = c.IsCollaborator(x, "o", "r", "ann"); return out(a, yesNo(a)); },
       "GET /api/v1/repos/o/r/collaborators/ann", "", Reply::Json(403, "{}"), {"no", "", 403}},
      {"is collaborator, server failure is no answer",
       [](Client& c, const Context& x) { auto a = c.IsCollaborator(x, "o", "r", "ann"); return out(a, yesNo(a)); },
       "GET /api/v1/repos/o/r/collaborators/ann", "", Reply::Json(500, "{}"), {"no", "unexpected status: 500", 500}},
      {"is collaborator, no name", [](Client& c, const Context& x) { return out(c.IsCollaborator(x, "o", "r", "")); },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"permission, 200",
       [](Client& c, const Context& x) {
         auto a = c.CollaboratorPermission(x, "o", "r", "ann");
         // Joins all three fields, so that a mistake in one JSON name shows in the text:
         // permission, role_name and the nested user's login give "write Writer ann". Only Value
         // is tested before it is read; User is read directly, so the canned reply has to include
         // a user.
         return out(a, a.Value ? a.Value->Permission + " " + a.Value->Role + " " + a.Value->User->UserName : "none");
       },
       "GET /api/v1/repos/o/r/collaborators/ann/permission", "",
       Reply::Json(200, R"({"permission":"write","role_name":"Writer","user":{"login":"ann"}})"),
       {"write Writer ann", "", 200}},
      {"permission, 201: no record",
       [](Client& c, const Context& x) {
         // The body here is well-formed JSON, yet the call leaves Value empty for a 201 and gives
         // no error. A caller therefore can't take a missing error as proof that there is a
         // record.
         auto a = c.CollaboratorPermission(x, "o", "r", "ann");
         return out(a, a.Value ? "record" : "none");
       },
       "GET /api/v1/repos/o/r/collaborators/ann/permission", "", Reply::Json(201, R"({"permission":"write"})"),
       {"none", "", 201}},
      {"permission, undecodable answer",
       [](Client& c, const Context& x) {
         // A 200 doesn't promise a record either. Decoding stops at the first character of
         // "<html>", and the answer then carries the parse error, an empty Value and the status
         // 200 together, so the status alone doesn't tell success from failure.
         auto a = c.CollaboratorPermission(x, "o", "r", "ann");
         return out(a, a.Value ? "record" : "none");
       },
       "GET /api/v1/repos/o/r/collaborators/ann/permission", "", Reply::Text(200, "<html>"),
       {"none", "invalid character '<' looking for beginning of value", 200}},
      {"permission, not found",
       [](Client& c, const Context& x) { return out(c.CollaboratorPermission(x, "o", "r", "ann")); },
       "GET /api/v1/repos/o/r/collaborators/ann/permission", "", Reply::Json(404, R"({"message":"no user"})"),
       {"", "no user", 404}},
      {"add as owner sends admin", [](Client& c, const Context& x) { return out(c.AddCollaborator(x, "o", "r", "ann", perm("owner"))); },
       "PUT /api/v1/repos/o/r/collaborators/ann", R"({"permission":"admin"})", Reply::Text(204, ""), {"", "", 204}},
      {"add with none sends null", [](Client& c, const Context& x) { return out(c.AddCollaborator(x, "o", "r", "ann", perm("none"))); },
       "PUT /api/v1/repos/o/r/collaborators/ann", R"({"permission":null})", Reply::Text(204, ""), {"", "", 204}},
      {"add, no permission", [](Client& c, const Context& x) { return out(c.AddCollaborator(x, "o", "r", "ann", perm({}))); },
       "PUT /api/v1/repos/o/r/collaborators/ann", R"({"permission":null})", Reply::Text(204, ""), {"", "", 204}},
      {"add as writer", [](Client& c, const Context& x) { return out(c.AddCollaborator(x, "o", "r", "a b", perm("write"))); },
       "PUT /api/v1/repos/o/r/collaborators/a%20b", R"({"permission":"write"})", Reply::Json(422, R"({"message":"bad"})"),
       {"", "bad", 422}},
      {"add, unknown word", [](Client& c, const Context& x) { return out(c.AddCollaborator(x, "o", "r", "ann", perm("maintain"))); },
       "", "", {}, {"", "permission mode invalid", 0}},
      {"add, no name wins over the word", [](Client& c, const Context& x) { return out(c.AddCollaborator(x, "o", "r", "", perm("maintain"))); },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"remove", [](Client& c, const Context& x) { return out(c.DeleteCollaborator(x, "o", "r", "ann")); },
       "DELETE /api/v1/repos/o/r/collaborators/ann", "", Reply::Text(204, ""), {"", "", 204}},
      {"reviewers",
       [](Client& c, const Context& x) { auto a = c.GetReviewers(x, "o", "r"); return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/repos/o/r/reviewers", "", Reply::Json(200, R"([{"login":"a"},{"login":"b"}])"), {"2", "", 200}},
      {"assignees",
       [](Client& c, const Context& x) { auto a = c.GetAssignees(x, "o", "r"); return out(a, a.Value.at(0).UserName); },
       "GET /api/v1/repos/o/r/assignees", "", Reply::Json(200, R"([{"login":"ann"}])"), {"ann", "", 200}},
      {"assignees, no repo", [](Client& c, const Context& x) { return out(c.GetAssignees(x, "o", "")); }, "", "", {},
       {"", "path segment [1] is empty", 0}},
      {"teams",
       [](Client& c, const Context& x) { auto a = c.GetRepoTeams(x, "o", "r"); return out(a, a.Value.at(0).Name); },
       "GET /api/v1/repos/o/r/teams", "", Reply::Json(200, R"([{"id":1,"name":"core"}])"), {"core", "", 200}},
      {"add team, name escaped", [](Client& c, const Context& x) { return out(c.AddRepoTeam(x, "o", "r", "team a/b")); },
       "PUT /api/v1/repos/o/r/teams/team%20a%2Fb", "", Reply::Text(204, ""), {"", "", 204}},
      {"remove team", [](Client& c, const Context& x) { return out(c.RemoveRepoTeam(x, "o", "r", "core")); },
       "DELETE /api/v1/repos/o/r/teams/core", "", Reply::Json(403, R"({"message":"no"})"), {"", "no", 403}},
      {"check team, has access",
       [](Client& c, const Context& x) { auto a = c.CheckRepoTeam(x, "o", "r", "core"); return out(a, a.Value ? a.Value->Name : "none"); },
       "GET /api/v1/repos/o/r/teams/core", "", Reply::Json(200, R"({"name":"core"})"), {"core", "", 200}},
      {"check team, 404 is no team",
       [](Client& c, const Context& x) { auto a = c.CheckRepoTeam(x, "o", "r", "core"); return out(a, a.Value ? a.Value->Name : "none"); },
       "GET /api/v1/repos/o/r/teams/core", "", Reply::Json(404, R"({"message":"x"})"), {"none", "", 404}},
      {"check team, server failure",
       [](Client& c, const Context& x) { auto a = c.CheckRepoTeam(x, "o", "r", "core"); return out(a, a.Value ? a.Value->Name : "none"); },
       "GET /api/v1/repos/o/r/teams/core", "", Reply::Json(500, R"({"message":"boom"})"), {"none", "boom", 500}},
      {"assignee check, 204",
       [](Client& c, const Context& x) { auto a = c.Repositories.CheckRepoIssueAssignee(x, "o", "r", "ann"); return out(a, yesNo(a)); },
       "GET /api/v1/repos/o/r/assignees/ann", "", Reply::Text(204, ""), {"yes", "", 204}},
      {"assignee check, 404",
       [](Client& c, const Context& x) { auto a = c.Repositories.CheckRepoIssueAssignee(x, "o", "r", "ann"); return out(a, yesNo(a)); },
       "GET /api/v1/repos/o/r/assignees/ann", "", Reply::Json(404, R"({"message":"x"})"), {"no", "", 404}},
      {"assignee check, 200 is unexpected",
       [](Client& c, const Context& x) { auto a = c.Repositories.CheckRepoIssueAssignee(x, "o", "r", "ann"); return out(a, yesNo(a)); },
       "GET /api/v1/repos/o/r/assignees/ann", "", Reply::Json(200, R"({"ok":1})"),
       {"no", R"(unexpected status code 200, body: {"ok":1})", 200}},
      {"assignee check, 500",
       [](Client& c, const Context& x) { auto a = c.Repositories.CheckRepoIssueAssignee(x, "o", "r", "ann"); return out(a, yesNo(a)); },
       "GET /api/v1/repos/o/r/assignees/ann", "", Reply::Json(500, R"({"message":"boom"})"), {"no", "boom", 500}},
      {"assignee check, a name cannot leave its segment",
       [](Client& c, const Context& x) { return out(c.Repositories.CheckRepoIssueAssignee(x, "o", "r", "../../admin?x")); },
       "GET /api/v1/repos/o/r/assignees/..%2F..%2Fadmin%3Fx", "", Reply::Text(204, ""), {"", "", 204}},
      {"assignee check, '..' refused",
       [](Client& c, const Context& x) { return out(c.Repositories.CheckRepoIssueAssignee(x, "o", "r", "..")); }, "", "",
       {}, {"", "path segment [2] is \"..\"", 0}},
  });
  // clang-format on
}

// Rows have the same shape as in the test above. They also fix some less obvious outcomes: an
// empty JSON list of licences is a success with no entries, a failed ssh key request keeps the raw
// body in Value beside the error, and a page of -2 with size 30 goes out as limit=0 and page=0.
// For ApplyRepoDiffPatch the path is checked before the content, so with both owner and content
// missing the owner is the one reported.
TEST(RepoMiscellany, Endpoints) {
  // clang-format off
  test::runCases({
      {"issue config",
       [](Client& c, const Context& x) {
         auto a = c.GetIssueConfig(x, "o", "r");
         return out(a, (a.Value.BlankIssuesEnabled ? "blank " : "") + a.Value.ContactLinks.at(0).URL);
       },
       "GET /api/v1/repos/o/r/issue_config", "",
       Reply::Json(200, R"({"blank_issues_enabled":true,"contact_links":[{"name":"n","url":"https://h","about":"a"}]})"),
       {"blank https://h", "", 200}},
      {"issue config validation",
       [](Client& c, const Context& x) {
         // An invalid configuration is still a successful call: the reply is 200 with no error,
         // and the verdict and its reason have to be read from Value.
         auto a = c.ValidateIssueConfig(x, "o", "r");
         return out(a, (a.Value.Valid ? "valid " : "invalid ") + a.Value.Message);
       },
       "GET /api/v1/repos/o/r/issue_config/validate", "", Reply::Json(200, R"({"valid":false,"message":"bad yaml"})"),
       {"invalid bad yaml", "", 200}},
      {"pins allowed",
       [](Client& c, const Context& x) {
         // The two flags differ in the reply, so that swapping them in the decoding would turn
         // "i-" into "-p".
         auto a = c.CheckPinAllowed(x, "o", "r");
         // The first part is made a std::string because two character pointers can't be joined
         // with +.
         return out(a, std::string(a.Value.Issues ? "i" : "-") + (a.Value.PullRequests ? "p" : "-"));
       },
       "GET /api/v1/repos/o/r/new_pin_allowed", "", Reply::Json(200, R"({"issues":true,"pull_requests":false})"),
       {"i-", "", 200}},
      {"licences, none",
       [](Client& c, const Context& x) { auto a = c.GetRepoLicenses(x, "o", "r"); return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/repos/o/r/licenses", "", Reply::Json(200, "[]"), {"0", "", 200}},
      {"licences",
       [](Client& c, const Context& x) { auto a = c.GetRepoLicenses(x, "o", "r"); return out(a, a.Value.at(1)); },
       "GET /api/v1/repos/o/r/licenses", "", Reply::Json(200, R"(["MIT","Apache-2.0"])"), {"Apache-2.0", "", 200}},
      {"gpg key",
       [](Client& c, const Context& x) { auto a = c.GetRepoSigningKeyGPG(x, "o", "r"); return out(a, a.Value); },
       "GET /api/v1/repos/o/r/signing-key.gpg", "", Reply::Text(200, "-----BEGIN PGP"), {"-----BEGIN PGP", "", 200}},
      {"ssh key, 404: the body beside the error",
       [](Client& c, const Context& x) { auto a = c.GetRepoSigningKeySSH(x, "o", "r"); return out(a, a.Value); },
       "GET /api/v1/repos/o/r/signing-key.pub", "", Reply::Json(404, R"({"message":"no key"})"),
       {R"({"message":"no key"})", "no key", 404}},
      {"subscribers, negative page",
       [](Client& c, const Context& x) { return out(c.ListRepoSubscribers(x, "o", "r", ListOptions{-2, 30})); },
       "GET /api/v1/repos/o/r/subscribers?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"apply patch, unset branch sent empty",
       [](Client& c, const Context& x) {
         // Only the message and the content are set, so the expected body shows how the rest goes
         // out: unset branches as empty strings, unset dates as year 1 in UTC, and unset flags as
         // false. None of them is left out of the JSON.
         ApplyDiffPatchFileOptions o;
         o.FileOptions.Message = "fix";
         // Content has to be non-empty, as the next row gets "empty Content field" without a
         // request. The line breaks travel as \n escapes inside the JSON string.
         o.Content = "--- a\n+++ b\n";
         auto a = c.ApplyRepoDiffPatch(x, "o", "r", o);
         // Commit is tested first because it can be unset. The reply has sha directly inside
         // commit, while the C++ side reaches it through Meta, so this also covers the flattening
         // of Meta into its parent.
         return out(a, a.Value.Commit ? a.Value.Commit->Meta.SHA : "none");
       },
       "POST /api/v1/repos/o/r/diffpatch",
       R"({"message":"fix","branch":"","new_branch":"","force_push":false,"author":{"name":"","email":""},)"
       R"("committer":{"name":"","email":""},"dates":{"author":"0001-01-01T00:00:00Z",)"
       R"("committer":"0001-01-01T00:00:00Z"},"signoff":false,"content":"--- a\n+++ b\n"})",
       Reply::Json(200, R"({"commit":{"sha":"abc"}})"), {"abc", "", 200}},
      {"apply patch, no content", [](Client& c, const Context& x) { return out(c.ApplyRepoDiffPatch(x, "o", "r", ApplyDiffPatchFileOptions{})); },
       "", "", {}, {"", "empty Content field", 0}},
      {"apply patch, no owner wins over no content",
       [](Client& c, const Context& x) { return out(c.ApplyRepoDiffPatch(x, "", "r", ApplyDiffPatchFileOptions{})); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk

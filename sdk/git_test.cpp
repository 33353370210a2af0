// Commit, status, comparison and git-data endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

std::string refs(const std::vector<Reference>& rs) {
  std::string s;
  for (const auto& r : rs) s += (s.empty() ? "" : ",") + r.Ref;
  return s;
}

TEST(Commits, Endpoints) {
  // clang-format off
  test::runCases({
      {"one commit", [](Client& c, const Context& x) {
         auto a = c.GetSingleCommit(x, "o", "r", "abc");
         const auto& v = a.Value;
         return out(a, v.Meta.SHA + " " + v.RepoCommit->Author->Identity.Email + " " + v.RepoCommit->Author->Date + " " +
                           (v.Author ? v.Author->UserName : "-") + " " + std::to_string(v.Parents.size()) + " " +
                           std::to_string(v.Stats->Additions));
       },
       "GET /api/v1/repos/o/r/git/commits/abc", "",
       Reply::Json(200, R"({"sha":"abc","url":"u","created":"2024-01-01T00:00:00Z","commit":{"author":{"name":"A","email":"a@x","date":"2024-01-01"}},"author":null,"parents":[{"sha":"p"}],"stats":{"additions":4}})"),
       {"abc a@x 2024-01-01 - 1 4", "", 200}},
      {"commits, zero options", [](Client& c, const Context& x) { return out(c.Repositories.ListRepoCommits(x, "o", "r", {})); },
       "GET /api/v1/repos/o/r/commits?files=false&limit=0&page=1&stat=false&verification=false", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"commits, negative page and filters", [](Client& c, const Context& x) {
         ListCommitOptions o;
         o.List = {-1, 30};
         o.SHA = "main";
         o.Path = "a b";
         o.Stat = true;
         o.Not = "x";
         return out(c.Repositories.ListRepoCommits(x, "o", "r", o));
       },
       "GET /api/v1/repos/o/r/commits?files=false&limit=0&not=x&page=0&path=a+b&sha=main&stat=true&verification=false", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"diff", [](Client& c, const Context& x) { auto a = c.GetCommitDiff(x, "o", "r", "abc"); return out(a, a.Value); },
       "GET /api/v1/repos/o/r/git/commits/abc.diff", "", Reply::Text(200, "diff --git"), {"diff --git", "", 200}},
      {"patch, query characters escaped", [](Client& c, const Context& x) { return out(c.GetCommitPatch(x, "o", "r", "a?b#c")); },
       "GET /api/v1/repos/o/r/git/commits/a%3Fb%23c.patch", "", Reply::Text(200, ""), {"", "", 200}},
      {"diff failing keeps the body", [](Client& c, const Context& x) { auto a = c.GetCommitDiff(x, "o", "r", "abc"); return out(a, a.Value); },
       "GET /api/v1/repos/o/r/git/commits/abc.diff", "", Reply::Json(404, R"({"message":"no"})"), {R"({"message":"no"})", "no", 404}},
      {"create status", [](Client& c, const Context& x) {
         auto a = c.CreateStatus(x, "o", "r", "a b/c", CreateStatusOption{"success", "", "", "ci"});
         return out(a, a.Value.State);
       },
       "POST /api/v1/repos/o/r/statuses/a+b%2Fc", R"({"state":"success","target_url":"","description":"","context":"ci"})",
       Reply::Json(201, R"({"status":"success","state":"ignored"})"), {"success", "", 201}},
      {"status word only under state", [](Client& c, const Context& x) { auto a = c.CreateStatus(x, "o", "r", "abc", CreateStatusOption{}); return out(a, "[" + a.Value.State + "]"); },
       "POST /api/v1/repos/o/r/statuses/abc", "-", Reply::Json(201, R"({"state":"success"})"), {"[]", "", 201}},
      {"create status, dot-dot commit", [](Client& c, const Context& x) { return out(c.CreateStatus(x, "o", "r", "..", CreateStatusOption{})); },
       "", "", {}, {"", "path segment [2] is \"..\"", 0}},
      {"statuses", [](Client& c, const Context& x) { ListStatusesOption o; o.List = {1, 50}; o.State = "pending"; return out(c.Repositories.ListStatuses(x, "o", "r", "main", o)); },
       "GET /api/v1/repos/o/r/commits/main/statuses?limit=50&page=1&state=pending", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"statuses by sha, no sha", [](Client& c, const Context& x) { return out(c.Repositories.ListStatusesBySHA(x, "o", "r", "", {})); }, "", "", {}, {"", "path segment [2] is empty", 0}},
      {"statuses by sha", [](Client& c, const Context& x) { return out(c.Repositories.ListStatusesBySHA(x, "o", "r", "abc", {})); },
       "GET /api/v1/repos/o/r/statuses/abc?limit=0&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"combined status, empty 200 is an error", [](Client& c, const Context& x) { auto a = c.GetCombinedStatus(x, "o", "r", "main"); return out(a, "[" + a.Value.State + "]"); },
       "GET /api/v1/repos/o/r/commits/main/status", "", Reply::Text(200, ""), {"[]", "unexpected end of JSON input", 200}},
      {"combined status", [](Client& c, const Context& x) { auto a = c.GetCombinedStatus(x, "o", "r", "main"); return out(a, a.Value.State + " " + a.Value.Repository->FullName); },
       "GET /api/v1/repos/o/r/commits/main/status", "", Reply::Json(200, R"({"state":"pending","repository":{"full_name":"o/r"},"statuses":[{"status":"pending"}]})"), {"pending o/r", "", 200}},
      {"combined status, 500", [](Client& c, const Context& x) { return out(c.GetCombinedStatus(x, "o", "r", "main")); },
       "GET /api/v1/repos/o/r/commits/main/status", "", Reply::Json(500, R"({"message":"down"})"), {"", "down", 500}},
      {"compare", [](Client& c, const Context& x) { auto a = c.CompareCommits(x, "o", "r", "release/1.0", "dev"); return out(a, std::to_string(a.Value.TotalCommits) + " " + a.Value.Commits.at(0).Meta.SHA); },
       "GET /api/v1/repos/o/r/compare/release%2F1.0...dev", "", Reply::Json(200, R"({"total_commits":1,"commits":[{"sha":"c1"}]})"), {"1 c1", "", 200}},
      {"compare, no head", [](Client& c, const Context& x) { return out(c.CompareCommits(x, "o", "r", "main", "")); }, "", "", {}, {"", "path segment [3] is empty", 0}},
  });
  // clang-format on
}

TEST(GitData, Endpoints) {
  const std::string two = R"([{"ref":"refs/heads/topic-old"},{"ref":"refs/heads/topic","object":{"sha":"s2"}}])";
  // clang-format off
  test::runCases({
      {"ref of a pull request", [](Client& c, const Context& x) { auto a = c.GetRepoRef(x, "o", "r", "refs/pull/7/head"); return out(a, a.Value.Ref); },
       "GET /api/v1/repos/o/r/git/refs/pull/7/head", "", Reply::Json(200, R"({"ref":"refs/pull/7/head","object":{"sha":"x"}})"), {"refs/pull/7/head", "", 200}},
      {"exact match among several", [](Client& c, const Context& x) { auto a = c.GetRepoRef(x, "o", "r", "heads/topic"); return out(a, a.Value.Object->SHA); },
       "GET /api/v1/repos/o/r/git/refs/heads/topic", "", Reply::Json(200, two), {"s2", "", 200}},
      {"no exact match", [](Client& c, const Context& x) { return out(c.GetRepoRef(x, "o", "r", "heads/topic")); },
       "GET /api/v1/repos/o/r/git/refs/heads/topic", "", Reply::Json(200, R"([{"ref":"refs/heads/topic-old"}])"), {"", "no exact match found for this ref", 200}},
      {"refs, empty list", [](Client& c, const Context& x) { return out(c.GetRepoRefs(x, "o", "r", "heads")); },
       "GET /api/v1/repos/o/r/git/refs/heads", "", Reply::Json(200, "[]"), {"", "unexpected response: an array of refs with length 0", 200}},
      {"refs, a string", [](Client& c, const Context& x) { return out(c.GetRepoRefs(x, "o", "r", "heads")); },
       "GET /api/v1/repos/o/r/git/refs/heads", "", Reply::Json(200, R"("x")"),
       {"", "unmarshalling failed for both single and multiple refs: cannot read string as object and cannot read string as array", 200}},
      {"refs/ alone", [](Client& c, const Context& x) { auto a = c.GetRepoRefs(x, "o", "r", "refs/"); return out(a, refs(a.Value)); },
       "GET /api/v1/repos/o/r/git/refs/", "", Reply::Json(200, two), {"refs/heads/topic-old,refs/heads/topic", "", 200}},
      {"refs without the slash", [](Client& c, const Context& x) { return out(c.GetRepoRefs(x, "o", "r", "refs")); },
       "GET /api/v1/repos/o/r/git/refs/refs", "", Reply::Json(200, two), {"", "", 200}},
      {"refs, dot-dot piece", [](Client& c, const Context& x) { return out(c.GetRepoRefs(x, "o", "r", "heads/../../../x")); }, "", "", {}, {"", "path segment \"..\" is not allowed", 0}},
      {"all refs", [](Client& c, const Context& x) { auto a = c.ListAllGitRefs(x, "o", "r"); return out(a, refs(a.Value)); },
       "GET /api/v1/repos/o/r/git/refs", "", Reply::Json(200, two), {"refs/heads/topic-old,refs/heads/topic", "", 200}},
      {"blob", [](Client& c, const Context& x) { auto a = c.GetBlob(x, "o", "r", "b1"); return out(a, a.Value.Encoding + std::to_string(a.Value.Size)); },
       "GET /api/v1/repos/o/r/git/blobs/b1", "", Reply::Json(200, R"({"content":"aGk=","encoding":"base64","size":2})"), {"base642", "", 200}},
      {"blob, no sha", [](Client& c, const Context& x) { return out(c.GetBlob(x, "o", "r", "")); }, "", "", {}, {"", "path segment [2] is empty", 0}},
      {"note, verification false", [](Client& c, const Context& x) { GetRepoNoteOptions o; o.Verification = false; auto a = c.GetRepoNote(x, "o", "r", "abc", o); return out(a, a.Value.Message); },
       "GET /api/v1/repos/o/r/git/notes/abc?verification=false", "", Reply::Json(200, R"({"message":"n","commit":{"sha":"abc"}})"), {"n", "", 200}},
      {"note, both", [](Client& c, const Context& x) { return out(c.GetRepoNote(x, "o", "r", "abc", GetRepoNoteOptions{true, true})); },
       "GET /api/v1/repos/o/r/git/notes/abc?files=true&verification=true", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"tree, recursive", [](Client& c, const Context& x) {
         ListTreeOptions o;
         o.List = {2, 50};
         o.Ref = "main/x";
         o.Recursive = true;
         auto a = c.GetTrees(x, "o", "r", o);
         return out(a, a.Value.Entries.at(0).Path);
       },
       "GET /api/v1/repos/o/r/git/trees/main%2Fx?limit=50&page=2&recursive=1", "", Reply::Json(200, R"({"tree":[{"path":"a.txt","size":3}],"truncated":true})"), {"a.txt", "", 200}},
      {"tree, no ref", [](Client& c, const Context& x) { return out(c.GetTrees(x, "o", "r", ListTreeOptions{})); }, "", "", {}, {"", "path segment [2] is empty", 0}},
      {"hooks", [](Client& c, const Context& x) { auto a = c.Git.ListRepoGitHooks(x, "o", "r", {}); return out(a, a.Value.at(0).Name); },
       "GET /api/v1/repos/o/r/hooks/git?limit=0&page=1", "", Reply::Json(200, R"([{"name":"pre-receive","is_active":true}])"), {"pre-receive", "", 200}},
      {"hook", [](Client& c, const Context& x) { auto a = c.GetRepoGitHook(x, "o", "r", "update"); return out(a, a.Value.Content); },
       "GET /api/v1/repos/o/r/hooks/git/update", "", Reply::Json(200, R"({"name":"update","content":"#!/bin/sh"})"), {"#!/bin/sh", "", 200}},
      {"edit hook, empty content", [](Client& c, const Context& x) { return out(c.EditRepoGitHook(x, "o", "r", "update", EditGitHookOption{})); },
       "PATCH /api/v1/repos/o/r/hooks/git/update", R"({"content":""})", Reply::Json(200, "{}"), {"", "", 200}},
      {"delete hook, refused", [](Client& c, const Context& x) { return out(c.DeleteRepoGitHook(x, "o", "r", "update")); },
       "DELETE /api/v1/repos/o/r/hooks/git/update", "", Reply::Json(403, R"({"message":"admins only"})"), {"", "admins only", 403}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk

// Issue endpoints.
#include <gtest/gtest.h>

#include "internal/platform/data/time.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

const char* kIssue = R"({"id":9,"number":7,"title":"t","user":{"login":"u"},"labels":[{"id":1,"name":"bug"}],
  "milestone":{"id":2,"title":"m"},"assignees":[{"login":"a"}],"state":"open","is_locked":true,"comments":3,
  "created_at":"2024-05-01T10:00:00+02:00","closed_at":null,"due_date":"2024-06-01T00:00:00Z",
  "pull_request":{"merged":true},"repository":{"full_name":"o/r"},"unknown":1})";

std::string issueSummary(const Issue& i) {
  return "#" + std::to_string(i.Index) + " " + i.Title + " by=" + (i.Poster ? i.Poster->UserName : "-") +
         " labels=" + std::to_string(i.Labels.size()) + " milestone=" + (i.Milestone ? i.Milestone->Title : "-") +
         " assignees=" + std::to_string(i.Assignees.size()) + " " + i.State + (i.IsLocked ? " locked" : "") +
         " closed=" + (i.Closed ? "y" : "n") + " due=" + (i.Deadline ? data::Timestamp(*i.Deadline) : "-") +
         " pr=" + (i.PullRequest && i.PullRequest->HasMerged ? "merged" : "-") +
         " repo=" + (i.Repository ? i.Repository->FullName : "-") + " created=" + data::Timestamp(i.Created);
}

std::string indexes(const std::vector<Issue>& v) {
  std::string s;
  for (const auto& i : v) s += (s.empty() ? "" : ",") + std::to_string(i.Index);
  return s;
}

Time timeAt(const char* text) {
  auto t = data::ParseTimeLayout(data::RFC3339, text);
  EXPECT_TRUE(t.has_value());
  return t ? Time(*t) : Time();
}

TEST(Issues, Listing) {
  // clang-format off
  test::runCases({
      {"search, only paging", [](Client& c, const Context& x) { ListIssueOption o; o.List = {1, 50};
         auto a = c.ListIssues(x, o); return out(a, indexes(a.Value)); },
       "GET /api/v1/repos/issues/search?limit=50&page=1&type=", "", Reply::Json(200, R"([{"number":1},{"number":2}])"),
       {"1,2", "", 200}},
      {"search, negative page", [](Client& c, const Context& x) { ListIssueOption o; o.List = {-1, 30};
         return out(c.ListIssues(x, o)); },
       "GET /api/v1/repos/issues/search?limit=0&page=0&type=", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"search, every filter", [](Client& c, const Context& x) {
         ListIssueOption o;
         o.List = {2, 0};
         o.State = "closed";
         o.Type = "pulls";
         o.Labels = {"docs", "ui"};
         o.Milestones = {"v1"};
         o.KeyWord = "a b";
         o.Since = timeAt("2024-05-01T10:00:00.5+02:00");
         o.Before = timeAt("2024-06-01T00:00:00Z");
         o.CreatedBy = "c";
         o.AssignedBy = "as";
         o.MentionedBy = "m";
         o.Owner = "o";
         o.Team = "t";
         o.Assigned = o.Created = o.Mentioned = o.ReviewRequested = o.Reviewed = true;
         return out(c.ListIssues(x, o)); },
       "GET /api/v1/repos/issues/search?assigned=true&assigned_by=as&before=2024-06-01T00%3A00%3A00Z&created=true&"
       "created_by=c&labels=docs%2Cui&limit=0&mentioned=true&mentioned_by=m&milestones=v1&owner=o&page=2&q=a+b&"
       "review_requested=true&reviewed=true&since=2024-05-01T10%3A00%3A00%2B02%3A00&state=closed&team=t&type=pulls",
       "", Reply::Json(200, "[]"), {"", "", 200}},
      {"search, false flags and empty lists add nothing", [](Client& c, const Context& x) {
         ListIssueOption o; o.Type = "all"; o.Labels = {}; o.Assigned = false; return out(c.ListIssues(x, o)); },
       "GET /api/v1/repos/issues/search?limit=0&page=1&type=all", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"repository, escaped", [](Client& c, const Context& x) { ListIssueOption o; o.State = "open";
         return out(c.ListRepoIssues(x, "team a/b", "r", o)); },
       "GET /api/v1/repos/team%20a%2Fb/r/issues?limit=0&page=1&state=open&type=", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"repository, no name", [](Client& c, const Context& x) { return out(c.ListRepoIssues(x, "o", "", ListIssueOption{})); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"repository, dot owner", [](Client& c, const Context& x) { return out(c.ListRepoIssues(x, ".", "r", ListIssueOption{})); },
       "", "", {}, {"", "path segment [0] is \".\"", 0}},
      {"repository, empty body", [](Client& c, const Context& x) { return out(c.ListRepoIssues(x, "o", "r", ListIssueOption{})); },
       "GET /api/v1/repos/o/r/issues?limit=0&page=1&type=", "", Reply::Json(200, ""), {"", "unexpected end of JSON input", 200}},
      {"blocks", [](Client& c, const Context& x) { auto a = c.ListIssueBlocks(x, "o", "r", 7, ListIssueBlocksOptions{{0, 10}});
         return out(a, indexes(a.Value)); },
       "GET /api/v1/repos/o/r/issues/7/blocks?limit=10&page=1", "", Reply::Json(200, R"([{"number":3}])"), {"3", "", 200}},
      {"dependencies", [](Client& c, const Context& x) { return out(c.ListIssueDependencies(x, "o", "r", 7, ListIssueDependenciesOptions{{3, 5}})); },
       "GET /api/v1/repos/o/r/issues/7/dependencies?limit=5&page=3", "", Reply::Json(200, "[]"), {"", "", 200}},
  });
  // clang-format on
}

TEST(Issues, SingleIssue) {
  // clang-format off
  test::runCases({
      {"read", [](Client& c, const Context& x) { auto a = c.GetIssue(x, "o", "r", 7); return out(a, issueSummary(a.Value)); },
       "GET /api/v1/repos/o/r/issues/7", "", Reply::Json(200, kIssue),
       {"#7 t by=u labels=1 milestone=m assignees=1 open locked closed=n due=2024-06-01T00:00:00Z pr=merged repo=o/r "
        "created=2024-05-01T08:00:00Z", "", 200}},
      {"read, no owner", [](Client& c, const Context& x) { return out(c.GetIssue(x, "", "r", 7)); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"read, not found", [](Client& c, const Context& x) { return out(c.GetIssue(x, "o", "r", 7)); },
       "GET /api/v1/repos/o/r/issues/7", "", Reply::Json(404, R"({"message":"not found"})"), {"", "not found", 404}},
      {"read, plain-text error", [](Client& c, const Context& x) { return out(c.GetIssue(x, "o", "r", 7)); },
       "GET /api/v1/repos/o/r/issues/7", "", Reply::Text(404, "oops"),
       {"", "unknown API error: 404\nRequest: '/api/v1/repos/o/r/issues/7' with 'GET' method and 'oops' body", 404}},
      {"create", [](Client& c, const Context& x) {
         CreateIssueOption o; o.Title = "a<b"; o.Labels = {1, 2}; o.Assignees = {"u"};
         auto a = c.CreateIssue(x, "o", "r", o); return out(a, std::to_string(a.Value.Index)); },
       "POST /api/v1/repos/o/r/issues",
       R"({"title":"a\u003cb","body":"","ref":"","assignees":["u"],"due_date":null,"milestone":0,"labels":[1,2],"closed":false})",
       Reply::Json(201, R"({"number":8})"), {"8", "", 201}},
      {"create, blank title", [](Client& c, const Context& x) { CreateIssueOption o; o.Title = "   ";
         return out(c.CreateIssue(x, "o", "r", o)); },
       "", "", {}, {"", "title is empty", 0}},
      {"create, no repository wins over the title", [](Client& c, const Context& x) {
         return out(c.CreateIssue(x, "o", "", CreateIssueOption{})); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"edit, only the state", [](Client& c, const Context& x) { EditIssueOption o; o.State = "closed";
         return out(c.EditIssue(x, "o", "r", 7, o)); },
       "PATCH /api/v1/repos/o/r/issues/7",
       R"({"title":"","body":null,"ref":null,"assignees":null,"milestone":null,"state":"closed","due_date":null,"unset_due_date":null})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"edit, present empty values are sent", [](Client& c, const Context& x) {
         EditIssueOption o; o.Title = "n"; o.Body = ""; o.Milestone = 0; o.RemoveDeadline = false; o.Assignees = std::vector<std::string>{};
         return out(c.EditIssue(x, "o", "r", 7, o)); },
       "PATCH /api/v1/repos/o/r/issues/7",
       R"({"title":"n","body":"","ref":null,"assignees":[],"milestone":0,"state":null,"due_date":null,"unset_due_date":false})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"edit, blank title", [](Client& c, const Context& x) { EditIssueOption o; o.Title = " \t";
         return out(c.EditIssue(x, "o", "r", 7, o)); },
       "", "", {}, {"", "title is empty", 0}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteIssue(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/issues/7", "", Reply::Json(204, ""), {"", "", 204}},
      {"delete, forbidden", [](Client& c, const Context& x) { return out(c.DeleteIssue(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/issues/7", "", Reply::Json(403, R"({"message":"no"})"), {"", "no", 403}},
      {"lock", [](Client& c, const Context& x) { return out(c.LockIssue(x, "o", "r", 7, LockIssueOption{"spam"})); },
       "PUT /api/v1/repos/o/r/issues/7/lock", R"({"lock_reason":"spam"})", Reply::Json(204, ""), {"", "", 204}},
      {"lock, 200 is not success", [](Client& c, const Context& x) { return out(c.LockIssue(x, "o", "r", 7, LockIssueOption{})); },
       "PUT /api/v1/repos/o/r/issues/7/lock", R"({"lock_reason":""})", Reply::Json(200, "{}"),
       {"", "unexpected status: 200", 200}},
      {"lock, forbidden", [](Client& c, const Context& x) { return out(c.LockIssue(x, "o", "r", 7, LockIssueOption{})); },
       "PUT /api/v1/repos/o/r/issues/7/lock", "-", Reply::Json(403, R"({"message":"no"})"),
       {"", "unexpected status: 403", 403}},
      {"unlock", [](Client& c, const Context& x) { return out(c.UnlockIssue(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/issues/7/lock", "", Reply::Json(204, ""), {"", "", 204}},
      {"unlock, not found", [](Client& c, const Context& x) { return out(c.UnlockIssue(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/issues/7/lock", "", Reply::Json(404, "{}"), {"", "unexpected status: 404", 404}},
      {"deadline", [](Client& c, const Context& x) { EditDeadlineOption o; o.Deadline = timeAt("2024-06-01T12:30:00+02:00");
         auto a = c.UpdateIssueDeadline(x, "o", "r", 7, o); return out(a, a.Value ? issueSummary(*a.Value) : "none"); },
       "POST /api/v1/repos/o/r/issues/7/deadline", R"({"due_date":"2024-06-01T12:30:00+02:00"})",
       Reply::Json(201, "null"), {"none", "", 201}},
      {"deadline removed", [](Client& c, const Context& x) { return out(c.UpdateIssueDeadline(x, "o", "r", 7, EditDeadlineOption{})); },
       "POST /api/v1/repos/o/r/issues/7/deadline", R"({"due_date":null})", Reply::Json(201, "{}"), {"", "", 201}},
  });
  // clang-format on
}

TEST(Issues, Relations) {
  auto found = [](const Answer<std::optional<Issue>>& a) {
    return out(a, a.Value ? std::to_string(a.Value->Index) : "none");
  };
  // clang-format off
  test::runCases({
      {"dependency in the same repository", [&](Client& c, const Context& x) {
         return found(c.CreateIssueDependency(x, "o", "r", 7, IssueMeta{5, "", ""})); },
       "POST /api/v1/repos/o/r/issues/7/dependencies", R"({"index":5,"owner":"o","repo":"r"})",
       Reply::Json(201, R"({"number":7})"), {"7", "", 201}},
      {"dependency, only the owner given", [&](Client& c, const Context& x) {
         return found(c.CreateIssueDependency(x, "o", "r", 7, IssueMeta{5, "x", ""})); },
       "POST /api/v1/repos/o/r/issues/7/dependencies", R"({"index":5,"owner":"x","repo":""})",
       Reply::Json(201, "null"), {"none", "", 201}},
      {"the body names the repository unescaped", [&](Client& c, const Context& x) {
         return found(c.RemoveIssueDependency(x, "a b", "r", 7, IssueMeta{5, "", ""})); },
       "DELETE /api/v1/repos/a%20b/r/issues/7/dependencies", R"({"index":5,"owner":"a b","repo":"r"})",
       Reply::Json(200, "null"), {"none", "", 200}},
      {"block", [&](Client& c, const Context& x) { return found(c.CreateIssueBlocking(x, "o", "r", 7, IssueMeta{5, "p", "q"})); },
       "POST /api/v1/repos/o/r/issues/7/blocks", R"({"index":5,"owner":"p","repo":"q"})", Reply::Json(201, "{}"),
       {"0", "", 201}},
      {"unblock, refused", [&](Client& c, const Context& x) { return found(c.RemoveIssueBlocking(x, "o", "r", 7, IssueMeta{5, "", ""})); },
       "DELETE /api/v1/repos/o/r/issues/7/blocks", "-", Reply::Json(422, R"({"message":"bad"})"), {"none", "bad", 422}},
      {"relation, dot-dot repository", [&](Client& c, const Context& x) {
         return found(c.CreateIssueBlocking(x, "o", "..", 7, IssueMeta{5, "", ""})); },
       "", "", {}, {"none", "path segment [1] is \"..\"", 0}},
  });
  // clang-format on
}

// Bodyless listing and unlock requests still name JSON as their content type.
TEST(Issues, JSONHeaderWithoutBody) {
  testing::FakeForge forge;
  forge.Fallback([](const testing::RecordedRequest& r) {
    return r.method == "GET" ? Reply::Json(200, "[]") : Reply::Json(204, "");
  });
  auto c = test::newTestClient(forge);
  EXPECT_FALSE(c->ListIssues(Context(), ListIssueOption{}).Err);
  EXPECT_FALSE(c->ListRepoIssues(Context(), "o", "r", ListIssueOption{}).Err);
  EXPECT_FALSE(c->UnlockIssue(Context(), "o", "r", 1).Err);
  EXPECT_FALSE(c->DeleteIssue(Context(), "o", "r", 1).Err);
  auto reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reqs[i].Header("Content-Type"), "application/json") << reqs[i].path;
  EXPECT_EQ(reqs[3].Header("Content-Type"), "");
}

}  // namespace
}  // namespace vn::sdk

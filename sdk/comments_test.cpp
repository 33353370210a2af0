// Issue comment endpoints.
#include <gtest/gtest.h>

#include "internal/platform/data/time.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

using test::at;

TEST(IssueComments, Endpoints) {
  // clang-format off
  test::runCases({
      {"list", [](Client& c, const Context& x) {
         // The .25 must vanish from the query, while the offset +02:00 must stay and be escaped to
         // %2B02%3A00, because a bare plus in a query is commonly read as a blank.
         ListIssueCommentOptions o; o.List = {0, 20}; o.Since = at("2024-05-01T10:00:00.25+02:00");
         auto a = c.ListIssueComments(x, "o", "r", 7, o);
         // The empty list is tested first because front() on an empty vector is undefined. Poster
         // gets its own test, so a comment without a user would show as "-".
         return out(a, a.Value.empty() ? "" : a.Value.front().Body + " by " + (a.Value.front().Poster ? a.Value.front().Poster->UserName : "-") +
                           " files=" + std::to_string(a.Value.front().Attachments.size())); },
       "GET /api/v1/repos/o/r/issues/7/comments?limit=20&page=1&since=2024-05-01T10%3A00%3A00%2B02%3A00", "",
       Reply::Json(200, R"([{"id":1,"body":"hi","user":{"login":"u"},"assets":[{"id":4,"name":"f"}]}])"), {"hi by u files=1", "", 200}},
      {"list, only before", [](Client& c, const Context& x) {
         // Since and the paging stay unset: since is missing from the query, but limit=0 and
         // page=1 are still sent.
         ListIssueCommentOptions o; o.Before = at("2024-06-01T00:00:00Z"); return out(c.ListRepoIssueComments(x, "o", "r", o)); },
       "GET /api/v1/repos/o/r/issues/comments?before=2024-06-01T00%3A00%3A00Z&limit=0&page=1", "", Reply::Json(200, "[]"),
       {"", "", 200}},
      {"list, no repository", [](Client& c, const Context& x) { return out(c.ListRepoIssueComments(x, "o", "", ListIssueCommentOptions{})); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"read", [](Client& c, const Context& x) { auto a = c.GetIssueComment(x, "o", "r", 12);
         return out(a, a.Value ? a.Value->Body : "none"); },
       "GET /api/v1/repos/o/r/issues/comments/12", "", Reply::Json(200, R"({"body":"b"})"), {"b", "", 200}},
      {"read, null", [](Client& c, const Context& x) { auto a = c.GetIssueComment(x, "o", "r", 12);
         // The reply is the bare word null, which must give an empty Value and no error; reading
         // Value untested would be undefined here.
         return out(a, a.Value ? a.Value->Body : "none"); },
       "GET /api/v1/repos/o/r/issues/comments/12", "", Reply::Json(200, "null"), {"none", "", 200}},
      {"create, one blank", [](Client& c, const Context& x) { return out(c.CreateIssueComment(x, "o", "r", 7, CreateIssueCommentOption{" "})); },
       "POST /api/v1/repos/o/r/issues/7/comments", R"({"body":" "})", Reply::Json(201, "{}"), {"", "", 201}},
      {"create, empty", [](Client& c, const Context& x) { return out(c.CreateIssueComment(x, "o", "r", 7, CreateIssueCommentOption{})); },
       "", "", {}, {"", "body is empty", 0}},
      {"edit", [](Client& c, const Context& x) { return out(c.EditIssueComment(x, "o", "r", 12, EditIssueCommentOption{"a&b"})); },
       "PATCH /api/v1/repos/o/r/issues/comments/12", R"({"body":"a\u0026b"})", Reply::Json(200, "{}"), {"", "", 200}},
      {"edit, empty", [](Client& c, const Context& x) { return out(c.EditIssueComment(x, "o", "r", 12, EditIssueCommentOption{})); },
       "", "", {}, {"", "body is empty", 0}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteIssueComment(x, "o", "r", 12)); },
       "DELETE /api/v1/repos/o/r/issues/comments/12", "", Reply::Json(204, ""), {"", "", 204}},
      {"delete, not found", [](Client& c, const Context& x) { return out(c.DeleteIssueComment(x, "o", "r", 12)); },
       "DELETE /api/v1/repos/o/r/issues/comments/12", "", Reply::Json(404, R"({"message":"gone"})"), {"", "gone", 404}},
  });
  // clang-format on
}

// Checks that one record type takes six kinds of event, each with its own set of fields, and that
// fields absent from an event stay empty instead of carrying over from the one before.
TEST(IssueComments, Timeline) {
  const char* events = R"([
    {"id":1,"type":"comment","body":"hi","user":{"login":"u"}},
    {"id":2,"type":"label","label":{"name":"bug"}},
    {"id":3,"type":"milestone","milestone":{"title":"v2"},"old_milestone":{"title":"v1"}},
    {"id":4,"type":"change_title","old_title":"a","new_title":"b"},
    {"id":5,"type":"assignees","assignee_team":{"name":"core","organization":{"username":"acme"}},"removed_assignee":true},
    {"id":6,"type":"add_dependency","dependent_issue":{"number":9}}])";
  // Writes one "type:...;" part for each event and adds only the fields that are present, so a
  // field showing up in the wrong event would change the text.
  auto summary = [](const std::vector<TimelineComment>& v) {
    std::string s;
    for (const auto& e : v) {
      s += e.Type + ":";
      if (e.Poster) s += e.Poster->UserName + " " + e.Body;
      if (e.Label) s += e.Label->Name;
      // Both milestones are needed, and the old one is written first: event 3 gives
      // "milestone:v1>v2;".
      if (e.NewMilestone && e.OldMilestone) s += e.OldMilestone->Title + ">" + e.NewMilestone->Title;
      if (!e.NewTitle.empty()) s += e.OldTitle + ">" + e.NewTitle;
      // The team's organization is optional too and shows as "?" when missing; event 5 gives
      // "-core@acme".
      if (e.AssigneeTeam)
        s += "-" + e.AssigneeTeam->Name + "@" +
             (e.AssigneeTeam->Organization ? e.AssigneeTeam->Organization->UserName : "?");
      // The JSON field "number" ends up in Index, so event 6 gives "#9".
      if (e.DependentIssue) s += "#" + std::to_string(e.DependentIssue->Index);
      s += ";";
    }
    return s;
  };
  // clang-format off
  test::runCases({
      {"events", [&](Client& c, const Context& x) { ListIssueCommentOptions o; o.List = {0, 20}; o.Before = at("2024-06-01T00:00:00Z");
         auto a = c.ListIssueTimeline(x, "o", "r", 7, o); return out(a, summary(a.Value)); },
       "GET /api/v1/repos/o/r/issues/7/timeline?before=2024-06-01T00%3A00%3A00Z&limit=20&page=1", "", Reply::Json(200, events),
       {"comment:u hi;label:bug;milestone:v1>v2;change_title:a>b;assignees:-core@acme;add_dependency:#9;", "", 200}},
      {"no repository", [&](Client& c, const Context& x) { return out(c.ListIssueTimeline(x, "o", "", 7, ListIssueCommentOptions{})); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"server failure", [&](Client& c, const Context& x) { return out(c.ListIssueTimeline(x, "o", "r", 7, ListIssueCommentOptions{})); },
       "GET /api/v1/repos/o/r/issues/7/timeline?limit=0&page=1", "", Reply::Json(500, R"({"message":"boom"})"), {"", "boom", 500}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk

// Project board endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::Outcome;
using test::out;
using testing::Reply;

// Shows the user name raw, "a b", although a URL would carry it as a%20b. It belongs to the scope
// UserProjectScope("a b") in the test below, so the two must be changed together.
const char* kNamedUserRefusal =
    "scope /users/a b only supports listing projects, use CurrentUserProjectScope for the authenticated user";

// Takes any list whose elements have an integer ID, and is used here for projects and for issues.
// IDs 1 and 2 give "1,2"; an empty list, as after a failed call, gives an empty string.
std::string ids(const auto& v) {
  std::string s;
  for (const auto& e : v) s += (s.empty() ? "" : ",") + std::to_string(e.ID);
  return s;
}

// Checks the path and the query for each kind of scope. Names are escaped ("team a/b" becomes
// team%20a%2Fb), and an empty name is refused with its place in the path: [0] for an owner,
// organisation or user, [1] for a repository. Options left at zero give limit=0&page=1, while page
// -1 gives limit=0&page=0 even with a size of 30.
TEST(Projects, ScopesBuildThePath) {
  // Builds the call for a row, so that a row states just its scope and, if it matters, its
  // options.
  auto list = [](ProjectScope scope, ListProjectsOptions o = {}) {
    // Captures copies because the inner lambda is run by runCases, long after the parameters of
    // the outer one are gone.
    return [scope, o](Client& c, const Context& x) {
      auto a = c.Projects.ListProjects(x, scope, o);
      return out(a, ids(a.Value));
    };
  };
  // clang-format off
  test::runCases({
      {"the account", list(CurrentUserProjectScope()), "GET /api/v1/user/projects?limit=0&page=1", "",
       Reply::Json(200, R"([{"id":1},{"id":2}])"), {"1,2", "", 200}},
      {"the zero scope is the account", list(ProjectScope{}), "GET /api/v1/user/projects?limit=0&page=1", "",
       Reply::Json(200, "[]"), {"", "", 200}},
      {"a repository, escaped", list(RepoProjectScope("team a/b", "r")),
       "GET /api/v1/repos/team%20a%2Fb/r/projects?limit=0&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"an organisation, with state and page", list(OrgProjectScope("org"), {{2, 20}, "closed"}),
       "GET /api/v1/orgs/org/projects?limit=20&page=2&state=closed", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a named user lists", list(UserProjectScope("a b"), {{-1, 30}, ""}),
       "GET /api/v1/users/a%20b/projects?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a repository without a name", list(RepoProjectScope("o", "")), "", "", {}, {"", "path segment [1] is empty", 0}},
      {"a repository without an owner", list(RepoProjectScope("", "r")), "", "", {}, {"", "path segment [0] is empty", 0}},
      {"an organisation without a name", list(OrgProjectScope("")), "", "", {}, {"", "path segment [0] is empty", 0}},
      {"a named user without a name", list(UserProjectScope("")), "", "", {}, {"", "path segment [0] is empty", 0}},
      {"a refused answer", list(OrgProjectScope("org")), "GET /api/v1/orgs/org/projects?limit=0&page=1", "",
       Reply::Json(403, R"({"message":"projects are disabled"})"), {"", "projects are disabled", 403}},
  });
  // clang-format on
}

// Every method but the listing refuses a named-user scope before sending;
// a blank option is reported before the scope is looked at.
TEST(Projects, OnlyListingOnANamedUser) {
  // The space in the name matters: it shows that the refusal quotes the name as given and not in
  // its escaped form.
  auto user = UserProjectScope("a b");
  // This scope passes the named-user check but fails when the path is built. It shows that each
  // method hands the path's own error back as well.
  auto noRepo = RepoProjectScope("o", "");
  using Call = std::function<Outcome(Client&, const Context&, const ProjectScope&)>;
  // The scope is a parameter of the call, so one entry serves both the named-user and the
  // missing-repository case.
  struct Method {
    std::string name;
    Call call;
  };
  // clang-format off
  std::vector<Method> methods = {
      {"GetProject", [](Client& c, const Context& x, const ProjectScope& s) { return out(c.Projects.GetProject(x, s, 1)); }},
      {"CreateProject", [](Client& c, const Context& x, const ProjectScope& s) {
         // The title must not be blank, or the option check would answer first and the scope would
         // never be reached.
         return out(c.Projects.CreateProject(x, s, CreateProjectOption{"t", "", "", ""})); }},
      {"EditProject", [](Client& c, const Context& x, const ProjectScope& s) { return out(c.Projects.EditProject(x, s, 1, {})); }},
      {"DeleteProject", [](Client& c, const Context& x, const ProjectScope& s) { return out(c.Projects.DeleteProject(x, s, 1)); }},
      {"ListProjectColumns", [](Client& c, const Context& x, const ProjectScope& s) {
         // The empty braces are zero paging, which has no check that could get in ahead of the
         // scope.
         return out(c.Projects.ListProjectColumns(x, s, 1, {})); }},
      {"GetProjectColumn", [](Client& c, const Context& x, const ProjectScope& s) {
         // In this table 1 is the project and 2 the column. The values do not matter to the
         // outcome, since no path gets finished.
         return out(c.Projects.GetProjectColumn(x, s, 1, 2)); }},
      {"CreateProjectColumn", [](Client& c, const Context& x, const ProjectScope& s) {
         // Needs a title for the same reason as a project does; the empty colour is allowed.
         return out(c.Projects.CreateProjectColumn(x, s, 1, {"c", ""})); }},
      {"EditProjectColumn", [](Client& c, const Context& x, const ProjectScope& s) {
         // An edit with nothing set still reaches the scope, because edits have no option check.
         return out(c.Projects.EditProjectColumn(x, s, 1, 2, {})); }},
      {"DeleteProjectColumn", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.DeleteProjectColumn(x, s, 1, 2)); }},
      {"SetDefaultProjectColumn", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.SetDefaultProjectColumn(x, s, 1, 2)); }},
      {"MoveProjectColumns", [](Client& c, const Context& x, const ProjectScope& s) {
         // The outer braces are the options and the inner ones the list of IDs. It is filled so
         // that the check for an empty order passes.
         return out(c.Projects.MoveProjectColumns(x, s, 1, {{2, 3}})); }},
      {"ListProjectColumnIssues", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.ListProjectColumnIssues(x, s, 1, 2, {})); }},
      {"AddIssueToProjectColumn", [](Client& c, const Context& x, const ProjectScope& s) {
         // The last number, 3, is the issue's ID.
         return out(c.Projects.AddIssueToProjectColumn(x, s, 1, 2, 3)); }},
      {"RemoveIssueFromProjectColumn", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.RemoveIssueFromProjectColumn(x, s, 1, 2, 3)); }},
      {"MoveProjectIssue", [](Client& c, const Context& x, const ProjectScope& s) {
         // The issue comes directly after the project here, as the call takes no column. The
         // column, 2, is in the options, with no position set.
         return out(c.Projects.MoveProjectIssue(x, s, 1, 3, {2, {}})); }},
      {"ListProjectWorkflows", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.ListProjectWorkflows(x, s, 1, {})); }},
      {"GetProjectWorkflow", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.GetProjectWorkflow(x, s, 1, 4)); }},
      {"CreateProjectWorkflow", [](Client& c, const Context& x, const ProjectScope& s) {
         // The event has to be set by hand, as a blank one would be refused ahead of the scope.
         CreateProjectWorkflowOption o; o.Event = "item_closed"; return out(c.Projects.CreateProjectWorkflow(x, s, 1, o)); }},
      {"EditProjectWorkflow", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.EditProjectWorkflow(x, s, 1, 4, {})); }},
      {"DeleteProjectWorkflow", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.DeleteProjectWorkflow(x, s, 1, 4)); }},
  };
  // clang-format on
  // clang-format off
  std::vector<Case> cases;
  // Each method gives two cases, so the 20 methods give 40, and the four added below make 44. All
  // of them expect an empty request line and status 0. A new method of the service belongs in the
  // table above to be held to the same rule.
  for (const auto& m : methods) {
    // The method is captured by copy, because m is a reference that is only good for one turn of
    // the loop, while the cases run after it.
    cases.push_back({m.name + " on a named user", [m, user](Client& c, const Context& x) { return m.call(c, x, user); },
                     "", "", {}, {"", kNamedUserRefusal, 0}});
    // Expects index [1], since the owner "o" is present at [0] and the repository is the empty
    // segment.
    cases.push_back({m.name + " without a repository name",
                     [m, noRepo](Client& c, const Context& x) { return m.call(c, x, noRepo); }, "", "", {},
                     {"", "path segment [1] is empty", 0}});
  }
  // Both the title and the scope are wrong, so the message tells which check came first. The title
  // is a space and a tab, which trims to nothing.
  cases.push_back({"a blank title wins over the scope", [user](Client& c, const Context& x) {
                     return out(c.Projects.CreateProject(x, user, CreateProjectOption{" \t", "", "", ""})); },
                   "", "", {}, {"", "title is empty", 0}});
  // Uses the scope without a repository, so here the option check is set against the error from
  // building the path: "title is empty" must win over "path segment [1] is empty".
  cases.push_back({"a blank column title wins over the path", [noRepo](Client& c, const Context& x) {
                     return out(c.Projects.CreateProjectColumn(x, noRepo, 1, {"  ", "red"})); },
                   "", "", {}, {"", "title is empty", 0}});
  // The empty braces are options without column IDs, the one thing that check refuses.
  cases.push_back({"an empty column order wins over the scope", [user](Client& c, const Context& x) {
                     return out(c.Projects.MoveProjectColumns(x, user, 1, {})); },
                   "", "", {}, {"", "column_ids is empty", 0}});
  cases.push_back({"a blank event wins over the scope", [user](Client& c, const Context& x) {
                     // A single space is enough to count as blank, since the event is trimmed
                     // before the check.
                     CreateProjectWorkflowOption o; o.Event = " ";
                     return out(c.Projects.CreateProjectWorkflow(x, user, 1, o)); },
                   "", "", {}, {"", "event is empty", 0}});
  // clang-format on
  test::runCases(cases);
}

// Covers the calls on a project itself. Those that decode an answer and those that do not differ
// on an empty one: reading fails with "unexpected end of JSON input" although the status is 200,
// whereas deleting accepts an empty 204.
TEST(Projects, Boards) {
  auto repo = RepoProjectScope("o", "r");
  // clang-format off
  test::runCases({
      {"read", [repo](Client& c, const Context& x) {
         // The printed text covers a nested record, counts and optional fields in one go, so a
         // wrong JSON key shows up as a difference in it.
         auto a = c.Projects.GetProject(x, repo, 5);
         const auto& p = a.Value;
         // An absent creator prints as "-", which avoids reading an empty optional. The reply has
         // 2 open issues of 3 and a null closed_at, so the text ends in "issues=2/3 closed=n".
         return out(a, p.Title + " " + p.State + " by=" + (p.Creator ? p.Creator->UserName : "-") + " " + p.TemplateType +
                           " issues=" + std::to_string(p.NumOpenIssues) + "/" + std::to_string(p.NumIssues) +
                           " closed=" + (p.Closed ? "y" : "n")); },
       "GET /api/v1/repos/o/r/projects/5", "",
       Reply::Json(200, R"({"id":5,"title":"Road","state":"open","creator":{"login":"u"},"template_type":"basic_kanban",
         "num_open_issues":2,"num_issues":3,"created_at":"2024-05-01T10:00:00Z","closed_at":null})"),
       {"Road open by=u basic_kanban issues=2/3 closed=n", "", 200}},
      {"create, only a title", [](Client& c, const Context& x) {
         auto a = c.Projects.CreateProject(x, CurrentUserProjectScope(), {"a<b", "", "", ""});
         return out(a, std::to_string(a.Value.ID)); },
       "POST /api/v1/user/projects", R"({"title":"a\u003cb"})", Reply::Json(201, R"({"id":8})"), {"8", "", 201}},
      {"create, every field", [](Client& c, const Context& x) {
         // The values are given by position: title, description, template, card type. With all
         // four set, all four keys must appear, in the order in which the record lists them.
         return out(c.Projects.CreateProject(x, OrgProjectScope("org"), {"t", "d", "bug_triage", "text_only"})); },
       "POST /api/v1/orgs/org/projects",
       R"({"title":"t","description":"d","template_type":"bug_triage","card_type":"text_only"})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"edit, only the state", [repo](Client& c, const Context& x) {
         // Only the state is set, so the body must hold that key alone; further keys would change
         // fields the caller did not mention.
         EditProjectOption o; o.State = "closed"; return out(c.Projects.EditProject(x, repo, 5, o)); },
       "PATCH /api/v1/repos/o/r/projects/5", R"({"state":"closed"})", Reply::Json(200, "{}"), {"", "", 200}},
      {"edit, a present empty description is sent", [repo](Client& c, const Context& x) {
         // The empty description must appear in the body. This is the case that needs optionals:
         // with plain strings it would look the same as not set.
         EditProjectOption o; o.Title = "n"; o.Description = ""; return out(c.Projects.EditProject(x, repo, 5, o)); },
       "PATCH /api/v1/repos/o/r/projects/5", R"({"title":"n","description":""})", Reply::Json(200, "{}"), {"", "", 200}},
      {"delete", [repo](Client& c, const Context& x) { return out(c.Projects.DeleteProject(x, repo, 5)); },
       "DELETE /api/v1/repos/o/r/projects/5", "", Reply::Json(204, ""), {"", "", 204}},
      {"delete, refused", [repo](Client& c, const Context& x) { return out(c.Projects.DeleteProject(x, repo, 5)); },
       "DELETE /api/v1/repos/o/r/projects/5", "", Reply::Json(404, R"({"message":"project not found"})"),
       {"", "project not found", 404}},
      {"read, an empty answer", [repo](Client& c, const Context& x) { return out(c.Projects.GetProject(x, repo, 5)); },
       "GET /api/v1/repos/o/r/projects/5", "", Reply::Json(200, ""), {"", "unexpected end of JSON input", 200}},
  });
  // clang-format on
}

// Covers columns and the issues on them in the account's scope, with project 5, column 2 and issue
// 77 throughout. Several changes are answered with an empty body and status 200, which must still
// count as success.
TEST(Projects, ColumnsAndIssues) {
  auto me = CurrentUserProjectScope();
  // clang-format off
  test::runCases({
      {"list columns", [me](Client& c, const Context& x) {
         // Page 0 with size 10 goes out as limit=10&page=1.
         auto a = c.Projects.ListProjectColumns(x, me, 5, {0, 10});
         std::string s;
         // A star marks the default column, and each entry ends in a space, hence the space at the
         // end of the expected text. The second column has no "default" key in the reply and must
         // therefore print without a star: "Done@1 ".
         for (const auto& col : a.Value) s += col.Title + (col.Default ? "*" : "") + "@" + std::to_string(col.Sorting) + " ";
         return out(a, s); },
       "GET /api/v1/user/projects/5/columns?limit=10&page=1", "",
       Reply::Json(200, R"([{"id":1,"title":"Todo","default":true,"sorting":0},{"id":2,"title":"Done","sorting":1}])"),
       {"Todo*@0 Done@1 ", "", 200}},
      {"read a column", [me](Client& c, const Context& x) { return out(c.Projects.GetProjectColumn(x, me, 5, 2)); },
       "GET /api/v1/user/projects/5/columns/2", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"create a column", [me](Client& c, const Context& x) {
         // The answer is decoded, so the new column's ID, 3, can be read from the result.
         auto a = c.Projects.CreateProjectColumn(x, me, 5, {"Doing", "#00ff00"}); return out(a, std::to_string(a.Value.ID)); },
       "POST /api/v1/user/projects/5/columns", R"({"title":"Doing","color":"#00ff00"})",
       Reply::Json(201, R"({"id":3})"), {"3", "", 201}},
      {"create a column without colour", [me](Client& c, const Context& x) {
         // An empty colour must be missing from the body, not sent as an empty string.
         return out(c.Projects.CreateProjectColumn(x, me, 5, {"Doing", ""})); },
       "POST /api/v1/user/projects/5/columns", R"({"title":"Doing"})", Reply::Json(201, "{}"), {"", "", 201}},
      {"edit a column, position 0 is sent", [me](Client& c, const Context& x) {
         // Position 0 is a real value, so it must be sent; leaving it out would lose a move to the
         // front.
         EditProjectColumnOption o; o.Sorting = 0; return out(c.Projects.EditProjectColumn(x, me, 5, 2, o)); },
       "PATCH /api/v1/user/projects/5/columns/2", R"({"sorting":0})", Reply::Json(200, "{}"), {"", "", 200}},
      {"delete a column", [me](Client& c, const Context& x) { return out(c.Projects.DeleteProjectColumn(x, me, 5, 2)); },
       "DELETE /api/v1/user/projects/5/columns/2", "", Reply::Json(204, ""), {"", "", 204}},
      {"default column", [me](Client& c, const Context& x) { return out(c.Projects.SetDefaultProjectColumn(x, me, 5, 2)); },
       "POST /api/v1/user/projects/5/columns/2/default", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"reorder columns", [me](Client& c, const Context& x) { return out(c.Projects.MoveProjectColumns(x, me, 5, {{3, 1, 2}})); },
       "POST /api/v1/user/projects/5/columns/move", R"({"column_ids":[3,1,2]})", Reply::Json(200, ""), {"", "", 200}},
      {"issues of a column", [me](Client& c, const Context& x) {
         // The reply has both id 77 and number 3, and the expected "77" shows that the ID is the
         // one read. Page -1 turns the size of 5 into limit=0.
         auto a = c.Projects.ListProjectColumnIssues(x, me, 5, 2, {-1, 5}); return out(a, ids(a.Value)); },
       "GET /api/v1/user/projects/5/columns/2/issues?limit=0&page=0", "", Reply::Json(200, R"([{"id":77,"number":3}])"),
       {"77", "", 200}},
      {"add an issue", [me](Client& c, const Context& x) { return out(c.Projects.AddIssueToProjectColumn(x, me, 5, 2, 77)); },
       "POST /api/v1/user/projects/5/columns/2/issues/77", "", Reply::Json(201, ""), {"", "", 201}},
      {"remove an issue", [me](Client& c, const Context& x) {
         // Expects the same path as for adding the issue, with DELETE in place of POST.
         return out(c.Projects.RemoveIssueFromProjectColumn(x, me, 5, 2, 77)); },
       "DELETE /api/v1/user/projects/5/columns/2/issues/77", "", Reply::Json(204, ""), {"", "", 204}},
      {"move an issue without a position", [me](Client& c, const Context& x) {
         // The 4 is the target column. With no position set, the body has only "column_id".
         return out(c.Projects.MoveProjectIssue(x, me, 5, 77, {4, {}})); },
       "POST /api/v1/user/projects/5/issues/77/move", R"({"column_id":4})", Reply::Json(200, ""), {"", "", 200}},
      {"move an issue to the top", [me](Client& c, const Context& x) {
         // Differs from the row above by a position of 0, which must show up in the body as
         // "sorting":0.
         return out(c.Projects.MoveProjectIssue(x, me, 5, 77, {4, 0})); },
       "POST /api/v1/user/projects/5/issues/77/move", R"({"column_id":4,"sorting":0})", Reply::Json(200, ""), {"", "", 200}},
      {"move an issue, refused", [me](Client& c, const Context& x) {
         // The same call as the one without a position, now answered with 422. The body was
         // compared there, and the "-" given here leaves it unchecked.
         return out(c.Projects.MoveProjectIssue(x, me, 5, 77, {4, {}})); },
       "POST /api/v1/user/projects/5/issues/77/move", "-", Reply::Json(422, R"({"message":"no such column"})"),
       {"", "no such column", 422}},
  });
  // clang-format on
}

// Covers the workflows in an organisation's scope, above all how filters and actions look in JSON:
// blank ones are sent as {} on creation, but are left out of an edit unless they are set.
TEST(Projects, Workflows) {
  auto org = OrgProjectScope("org");
  // clang-format off
  test::runCases({
      {"list", [org](Client& c, const Context& x) {
         auto a = c.Projects.ListProjectWorkflows(x, org, 5, {1, 50});
         std::string s;
         // Prints the number of labels, not their IDs, so label_ids [7,8] shows as "labels=2". A
         // plus stands for enabled. With source column 2 and target column 3 the text is
         // "item_column_changed+ from=2 labels=2 to=3 close".
         for (const auto& w : a.Value)
           s += w.Event + (w.Enabled ? "+" : "-") + " from=" + std::to_string(w.Filters.SourceColumnID) +
                " labels=" + std::to_string(w.Filters.LabelIDs.size()) + " to=" + std::to_string(w.Actions.ColumnID) +
                " " + w.Actions.IssueState;
         return out(a, s); },
       "GET /api/v1/orgs/org/projects/5/workflows?limit=50&page=1", "",
       Reply::Json(200, R"([{"id":1,"event":"item_column_changed","enabled":true,
         "filters":{"source_column_id":2,"label_ids":[7,8]},"actions":{"column_id":3,"issue_state":"close"}}])"),
       {"item_column_changed+ from=2 labels=2 to=3 close", "", 200}},
      {"read", [org](Client& c, const Context& x) { return out(c.Projects.GetProjectWorkflow(x, org, 5, 1)); },
       "GET /api/v1/orgs/org/projects/5/workflows/1", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"create, no filters and no actions", [org](Client& c, const Context& x) {
         // Enabled stays unset and must be missing from the body, while the blank filters and
         // actions still appear as empty objects.
         CreateProjectWorkflowOption o; o.Event = "item_closed"; return out(c.Projects.CreateProjectWorkflow(x, org, 5, o)); },
       "POST /api/v1/orgs/org/projects/5/workflows", R"({"event":"item_closed","filters":{},"actions":{}})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"create, disabled with filters and actions", [org](Client& c, const Context& x) {
         CreateProjectWorkflowOption o;
         o.Event = "item_added_to_project";
         // An explicit false has to reach the server; had it been treated as empty, the server
         // would not learn that the workflow is to start disabled.
         o.Enabled = false;
         o.Filters.IssueType = "pull_request";
         // The two label lists differ, so a mix-up of their JSON keys would be noticed.
         o.Actions.AddLabelIDs = {1};
         o.Actions.RemoveLabelIDs = {2};
         return out(c.Projects.CreateProjectWorkflow(x, org, 5, o)); },
       "POST /api/v1/orgs/org/projects/5/workflows",
       R"({"event":"item_added_to_project","enabled":false,"filters":{"issue_type":"pull_request"},)"
       R"("actions":{"add_label_ids":[1],"remove_label_ids":[2]}})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"edit, only the filters", [org](Client& c, const Context& x) {
         // The values stand for issue type, source column, target column and labels, so 4 is the
         // target column and the only filter sent.
         EditProjectWorkflowOption o; o.Filters = ProjectWorkflowFilters{"", 0, 4, {}};
         return out(c.Projects.EditProjectWorkflow(x, org, 5, 1, o)); },
       "PATCH /api/v1/orgs/org/projects/5/workflows/1", R"({"filters":{"target_column_id":4}})", Reply::Json(200, "{}"),
       {"", "", 200}},
      {"edit, nothing", [org](Client& c, const Context& x) {
         // An edit with nothing set is not refused: it is sent with the body {}.
         return out(c.Projects.EditProjectWorkflow(x, org, 5, 1, {})); },
       "PATCH /api/v1/orgs/org/projects/5/workflows/1", "{}", Reply::Json(200, "{}"), {"", "", 200}},
      {"delete", [org](Client& c, const Context& x) { return out(c.Projects.DeleteProjectWorkflow(x, org, 5, 1)); },
       "DELETE /api/v1/orgs/org/projects/5/workflows/1", "", Reply::Json(204, ""), {"", "", 204}},
  });
  // clang-format on
}

// Every project request names JSON as its content type, with or without a body.
TEST(Projects, JSONHeaderOnEveryRequest) {
  // Works on the server double directly instead of a table, because the header has to be read from
  // the recorded requests.
  testing::FakeForge forge;
  // Answers according to the method: a listing needs a JSON array to decode, while the changes
  // called below ignore the body, so an empty 204 will do.
  forge.Fallback([](const testing::RecordedRequest& r) {
    return r.method == "GET" ? Reply::Json(200, "[]") : Reply::Json(204, "");
  });
  auto c = test::newTestClient(forge);
  auto me = CurrentUserProjectScope();
  // One call through parsed() and three through dropped(), none of which has a body. They show
  // that the content type does not depend on there being one.
  EXPECT_FALSE(c->Projects.ListProjects(Context(), me, {}).Err);
  EXPECT_FALSE(c->Projects.DeleteProject(Context(), me, 1).Err);
  EXPECT_FALSE(c->Projects.SetDefaultProjectColumn(Context(), me, 1, 2).Err);
  EXPECT_FALSE(c->Projects.AddIssueToProjectColumn(Context(), me, 1, 2, 3).Err);
  auto reqs = forge.Requests();
  // Four calls must have made four requests. This is an ASSERT because the loop below would pass
  // without checking anything if none had been recorded.
  ASSERT_EQ(reqs.size(), 4u);
  // The method and path are added to the message, since the loop alone would not tell which
  // request lacked the header.
  for (const auto& r : reqs) EXPECT_EQ(r.Header("Content-Type"), "application/json") << r.method << " " << r.path;
}

// Every call on one project builds its path below the scope it is given:
// the account's, an organisation's or a repository's projects.
TEST(Projects, EveryCallBelowEachScope) {
  using Call = std::function<Outcome(Client&, const Context&, const ProjectScope&)>;
  // One call with what it should send, written without the scope, so the same entry can be checked
  // below several scopes.
  struct Method {
    // The HTTP method, one space, and what follows the scope's path. The space must be there even
    // when nothing follows it, because the text is split at it.
    std::string name, request;  // the request below the scope's projects: "GET /5"
    Call call;
    // The default "-" leaves the body unchecked, as the other tests compare it. Entries that must
    // send no body set this to an empty string.
    std::string body = "-";
    // The empty object suits calls that decode a single record or nothing. Listings set it to
    // "[]", since they decode an array.
    std::string answer = "{}";
  };
  // clang-format off
  const std::vector<Method> methods = {
      {"read", "GET /5", [](Client& c, const Context& x, const ProjectScope& s) { return out(c.Projects.GetProject(x, s, 5)); }},
      {"create", "POST ", [](Client& c, const Context& x, const ProjectScope& s) {
         // Creation posts to the list of projects itself, so its request is "POST " with an empty
         // rest.
         return out(c.Projects.CreateProject(x, s, CreateProjectOption{"t", "", "", ""})); }},
      {"edit", "PATCH /5", [](Client& c, const Context& x, const ProjectScope& s) { return out(c.Projects.EditProject(x, s, 5, {})); }},
      {"delete", "DELETE /5", [](Client& c, const Context& x, const ProjectScope& s) { return out(c.Projects.DeleteProject(x, s, 5)); }, ""},
      {"columns", "GET /5/columns?limit=10&page=1", [](Client& c, const Context& x, const ProjectScope& s) {
         // The query is part of the rest and so follows the scope's path too: page 0 is expected
         // as page=1.
         return out(c.Projects.ListProjectColumns(x, s, 5, {0, 10})); }, "", "[]"},
      {"read a column", "GET /5/columns/2", [](Client& c, const Context& x, const ProjectScope& s) {
         // The empty string after the call is the expected body: reading sends none.
         return out(c.Projects.GetProjectColumn(x, s, 5, 2)); }, ""},
      {"create a column", "POST /5/columns", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.CreateProjectColumn(x, s, 5, {"Doing", ""})); }},
      {"edit a column", "PATCH /5/columns/2", [](Client& c, const Context& x, const ProjectScope& s) {
         // Sets a position only so that the edit has something to send; the body is left
         // unchecked.
         EditProjectColumnOption o; o.Sorting = 1; return out(c.Projects.EditProjectColumn(x, s, 5, 2, o)); }},
      {"delete a column", "DELETE /5/columns/2", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.DeleteProjectColumn(x, s, 5, 2)); }, ""},
      {"default column", "POST /5/columns/2/default", [](Client& c, const Context& x, const ProjectScope& s) {
         // Posts without a body, as the path already names the column.
         return out(c.Projects.SetDefaultProjectColumn(x, s, 5, 2)); }},
      {"reorder columns", "POST /5/columns/move", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.MoveProjectColumns(x, s, 5, {{3, 1, 2}})); }},
      {"issues of a column", "GET /5/columns/2/issues?limit=5&page=1", [](Client& c, const Context& x, const ProjectScope& s) {
         // Page 1 with size 5 is sent unchanged, and the reply is an array because issues are
         // decoded as a list.
         return out(c.Projects.ListProjectColumnIssues(x, s, 5, 2, {1, 5})); }, "", "[]"},
      {"add an issue", "POST /5/columns/2/issues/77", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.AddIssueToProjectColumn(x, s, 5, 2, 77)); }},
      {"remove an issue", "DELETE /5/columns/2/issues/77", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.RemoveIssueFromProjectColumn(x, s, 5, 2, 77)); }, ""},
      {"move an issue", "POST /5/issues/77/move", [](Client& c, const Context& x, const ProjectScope& s) {
         // The path has no column, although the issue moves to column 4; that number is in the
         // body only.
         return out(c.Projects.MoveProjectIssue(x, s, 5, 77, {4, {}})); }},
      {"workflows", "GET /5/workflows?limit=50&page=1", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.ListProjectWorkflows(x, s, 5, {1, 50})); }, "", "[]"},
      {"read a workflow", "GET /5/workflows/1", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.GetProjectWorkflow(x, s, 5, 1)); }, ""},
      {"create a workflow", "POST /5/workflows", [](Client& c, const Context& x, const ProjectScope& s) {
         // Sets the event because creating a workflow without one is refused before a request is
         // made.
         CreateProjectWorkflowOption o; o.Event = "item_closed"; return out(c.Projects.CreateProjectWorkflow(x, s, 5, o)); }},
      {"edit a workflow", "PATCH /5/workflows/1", [](Client& c, const Context& x, const ProjectScope& s) {
         return out(c.Projects.EditProjectWorkflow(x, s, 5, 1, {})); }},
      {"delete a workflow", "DELETE /5/workflows/1", [](Client& c, const Context& x, const ProjectScope& s) {
         // Deleting sends no body, and the {} in the reply is ignored.
         return out(c.Projects.DeleteProjectWorkflow(x, s, 5, 1)); }, ""},
  };
  // clang-format on
  const std::vector<std::pair<ProjectScope, std::string>> scopes = {
      {CurrentUserProjectScope(), "/api/v1/user/projects"},
      {OrgProjectScope("org"), "/api/v1/orgs/org/projects"},
      {RepoProjectScope("o", "r"), "/api/v1/repos/o/r/projects"},
  };
  // Every method is combined with every scope: 20 methods below 3 scopes make 60 cases. The named
  // user is left out, since it would be refused for all of these calls.
  std::vector<test::Case> cases;
  for (const auto& [scope, base] : scopes)
    for (const auto& m : methods) {
      // Finds the end of the HTTP method. In "GET /5" the space is at 3, so the first part is
      // "GET" and the rest "/5".
      const auto space = m.request.find(' ');
      // For "POST " the space is at 4 and the text has length 5, so this takes substr(5), which is
      // allowed at exactly the length and gives an empty string. The expected request is then the
      // bare scope path, such as "POST /api/v1/user/projects".
      std::string tail = m.request.substr(space + 1);
      // The case name joins the call and the scope's path, so a failure tells which pair it was.
      // The call and the scope are copied into the lambda, which runs only after both loops have
      // ended. Every reply has status 200, creation and deletion included, as any 2xx counts as
      // success.
      cases.push_back({m.name + " below " + base,
                       [call = m.call, scope](Client& c, const Context& x) { return call(c, x, scope); },
                       m.request.substr(0, space) + " " + base + tail,
                       m.body,
                       Reply::Json(200, m.answer),
                       {"", "", 200}});
    }
  test::runCases(cases);
}

}  // namespace
}  // namespace vn::sdk

/*
 * Turns calls on project boards into HTTP requests below the path that a ProjectScope builds, and
 * decodes the JSON answers. A call checks its options first where they have a check, then builds
 * the path, then encodes the body; a failure at one of these steps returns through noSend and the
 * later steps do not run. The path methods stack up: writablePath() adds a refusal to path(),
 * projectPath() extends that, and the column and workflow paths extend projectPath(). ListProjects
 * alone starts from path() directly, which is why a named-user scope can list projects and do
 * nothing else. The service keeps no state besides its client pointer, so no call here depends on
 * an earlier one.
 */
#include "sdk/projects.h"

#include <fmt/format.h>

#include <utility>

#include "internal/platform/text/text.h"
#include "sdk/client.h"

namespace vn::sdk {
namespace {

// A change whose answer is not needed: any 2xx succeeds, the bytes are dropped.
Answer<> dropped(Client& c, const Context& ctx, std::string_view method, const std::string& path,
                 transport::BodyPtr body = nullptr) {
  // Nothing is decoded, so an empty body on a 200 or 204 is no error here, whereas parsed() would
  // report the end of the JSON input. The JSON header goes out even when body is null, and a test
  // relies on that.
  auto a = c.getResponseWithAuth(ctx, method, path, &jsonHeader(), std::move(body));
  // The response is handed back beside the error, so a caller can still read the status of a
  // refused change, such as 404.
  return {{}, a.Resp, a.Err};
}

// Sends `opt` as JSON to the path `where` built, decoding a T.
template <class T, class Opt>
Answer<T> sendJSON(Client& c, const Context& ctx, std::string_view method, const Result<std::string>& where,
                   const Opt& opt) {
  // Taking the path as a Result lets callers pass a path method's return value straight in. A path
  // error is reported before the options are encoded.
  if (!where) return noSend<T>(where.error());
  auto body = jsonBody(opt);
  if (!body) return noSend<T>(body.error());
  return parsed<T>(c, ctx, method, *where, &jsonHeader(), std::move(*body));
}

// Shared by the listings below a project, whose only options are paging. T is the element type,
// and the result is a vector of it.
template <class T>
Answer<std::vector<T>> listAt(Client& c, const Context& ctx, const Result<std::string>& where, ListOptions opt) {
  if (!where) return noSend<std::vector<T>>(where.error());
  // Must run before the query is built and before PageSize is read. It changes the local copy
  // only, so the caller's options stay as they were. With {0, 10} the query becomes
  // limit=10&page=1.
  opt.setDefaults();
  return parsed<std::vector<T>>(c, ctx, "GET", withQuery(*where, encodeQuery(opt.getURLQuery())), &jsonHeader(),
                                nullptr, listCapacity(opt.PageSize));
}

// Passes a failed base through untouched, so path pieces can be chained and the error checked once
// at the end. The suffix is not escaped; callers give it only fixed text and formatted integers,
// and a user's string must not come in this way.
Result<std::string> suffixed(Result<std::string> base, std::string_view suffix) {
  if (!base) return base;
  return *base + std::string(suffix);
}

}  // namespace

// Equals a default-constructed scope: kind currentUser with both names empty, neither of which
// path() reads for that kind.
ProjectScope CurrentUserProjectScope() { return {}; }
// Stores the names as given. An empty owner or repository is not noticed here but when a call asks
// for the path.
ProjectScope RepoProjectScope(std::string owner, std::string repo) {
  return {ProjectScope::Kind::repository, std::move(owner), std::move(repo)};
}
// The organisation's name is kept in owner, and repo stays empty because path() does not read it
// for this kind.
ProjectScope OrgProjectScope(std::string org) { return {ProjectScope::Kind::organization, std::move(org), {}}; }
ProjectScope UserProjectScope(std::string user) { return {ProjectScope::Kind::namedUser, std::move(user), {}}; }

// Works on copies because the escaping rewrites the strings through the pointers, while the scope
// must keep its raw names for later calls and for the message in writablePath(). Owner "team a/b"
// with repository "r" gives "/repos/team%20a%2Fb/r/projects".
Result<std::string> ProjectScope::path() const {
  std::string o = owner, r = repo;
  switch (kind) {
    case Kind::repository:
      // The order of the pointers sets the index in the error: an empty owner is segment [0], an
      // empty repository segment [1].
      if (auto err = escapeValidatePathSegments({&o, &r})) return Fail(err);
      return fmt::format("/repos/{}/{}/projects", o, r);
    case Kind::organization:
      if (auto err = escapeValidatePathSegments({&o})) return Fail(err);
      return fmt::format("/orgs/{}/projects", o);
    case Kind::namedUser:
      if (auto err = escapeValidatePathSegments({&o})) return Fail(err);
      return fmt::format("/users/{}/projects", o);
    // Serves currentUser, the kind without a name to escape, and gives the function a result for
    // every other value too.
    default: return std::string("/user/projects");
  }
}

// Refuses a named user before path() runs, so even an empty user name gives this refusal and not a
// segment error. The message shows the raw owner, not the escaped one. Reads of a single project,
// its columns and its workflows also pass through here.
Result<std::string> ProjectScope::writablePath() const {
  if (kind == Kind::namedUser)
    return Fail(errors::Format(
        "scope /users/{} only supports listing projects, use CurrentUserProjectScope for the authenticated user",
        owner));
  return path();
}

// The ID is an integer, so its text needs no escaping. Scope of the account and project 5 give
// "/user/projects/5".
Result<std::string> ProjectScope::projectPath(std::int64_t project) const {
  return suffixed(writablePath(), fmt::format("/{}", project));
}

// Column 2 of project 5 in the account's scope gives "/user/projects/5/columns/2".
Result<std::string> ProjectScope::columnPath(std::int64_t project, std::int64_t column) const {
  return suffixed(projectPath(project), fmt::format("/columns/{}", column));
}

Result<std::string> ProjectScope::workflowPath(std::int64_t project, std::int64_t workflow) const {
  return suffixed(projectPath(project), fmt::format("/workflows/{}", workflow));
}

// Does not set the paging defaults itself; ListProjects does so before calling. Options {{2, 20},
// "closed"} become "limit=20&page=2&state=closed".
std::string ListProjectsOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  // An empty state leaves the parameter out altogether instead of sending "state=".
  if (!State.empty()) q["state"] = {State};
  return encodeQuery(q);
}

// Trimming serves the check only: " \t" is refused, but " Road " is sent with its spaces.
Error CreateProjectOption::Validate() const {
  if (text::TrimSpace(Title).empty()) return errors::New("title is empty");
  return {};
}

Error CreateProjectColumnOption::Validate() const {
  if (text::TrimSpace(Title).empty()) return errors::New("title is empty");
  return {};
}

// Looks only for an empty list. Duplicates and IDs from elsewhere are left to the server to judge.
Error MoveProjectColumnsOption::Validate() const {
  if (ColumnIDs.empty()) return errors::New("column_ids is empty");
  return {};
}

// A non-blank event passes without being compared with the known event names.
Error CreateProjectWorkflowOption::Validate() const {
  if (text::TrimSpace(Event).empty()) return errors::New("event is empty");
  return {};
}

// Projects.

Answer<std::vector<Project>> ProjectsService::ListProjects(const Context& ctx, const ProjectScope& scope,
                                                           ListProjectsOptions opt) {
  // Uses path() and not writablePath(), so this is the call that accepts a named user.
  auto where = scope.path();
  if (!where) return noSend<std::vector<Project>>(where.error());
  // QueryEncode() and listCapacity() both read the paging, so the defaults have to be in place
  // first.
  opt.List.setDefaults();
  return parsed<std::vector<Project>>(*client, ctx, "GET", withQuery(*where, opt.QueryEncode()), &jsonHeader(), nullptr,
                                      listCapacity(opt.List.PageSize));
}

Answer<Project> ProjectsService::GetProject(const Context& ctx, const ProjectScope& scope, std::int64_t project) {
  auto where = scope.projectPath(project);
  if (!where) return noSend<Project>(where.error());
  return parsed<Project>(*client, ctx, "GET", *where, &jsonHeader());
}

Answer<Project> ProjectsService::CreateProject(const Context& ctx, const ProjectScope& scope,
                                               const CreateProjectOption& opt) {
  // Runs before the scope is looked at: a blank title on a named user is reported as "title is
  // empty".
  if (auto err = opt.Validate()) return noSend<Project>(err);
  return sendJSON<Project>(*client, ctx, "POST", scope.writablePath(), opt);
}

// There is no option check, so options with no field set are still sent, as an empty JSON object.
Answer<Project> ProjectsService::EditProject(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                             const EditProjectOption& opt) {
  return sendJSON<Project>(*client, ctx, "PATCH", scope.projectPath(project), opt);
}

Answer<> ProjectsService::DeleteProject(const Context& ctx, const ProjectScope& scope, std::int64_t project) {
  auto where = scope.projectPath(project);
  if (!where) return noSend<None>(where.error());
  return dropped(*client, ctx, "DELETE", *where);
}

// Columns.

Answer<std::vector<ProjectColumn>> ProjectsService::ListProjectColumns(const Context& ctx, const ProjectScope& scope,
                                                                       std::int64_t project, ListOptions opt) {
  // A failed path is not checked here; suffixed() carries it along and listAt() returns it.
  return listAt<ProjectColumn>(*client, ctx, suffixed(scope.projectPath(project), "/columns"), opt);
}

Answer<ProjectColumn> ProjectsService::GetProjectColumn(const Context& ctx, const ProjectScope& scope,
                                                        std::int64_t project, std::int64_t column) {
  auto where = scope.columnPath(project, column);
  if (!where) return noSend<ProjectColumn>(where.error());
  return parsed<ProjectColumn>(*client, ctx, "GET", *where, &jsonHeader());
}

Answer<ProjectColumn> ProjectsService::CreateProjectColumn(const Context& ctx, const ProjectScope& scope,
                                                           std::int64_t project, const CreateProjectColumnOption& opt) {
  if (auto err = opt.Validate()) return noSend<ProjectColumn>(err);
  return sendJSON<ProjectColumn>(*client, ctx, "POST", suffixed(scope.projectPath(project), "/columns"), opt);
}

Answer<ProjectColumn> ProjectsService::EditProjectColumn(const Context& ctx, const ProjectScope& scope,
                                                         std::int64_t project, std::int64_t column,
                                                         const EditProjectColumnOption& opt) {
  return sendJSON<ProjectColumn>(*client, ctx, "PATCH", scope.columnPath(project, column), opt);
}

Answer<> ProjectsService::DeleteProjectColumn(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                              std::int64_t column) {
  auto where = scope.columnPath(project, column);
  if (!where) return noSend<None>(where.error());
  return dropped(*client, ctx, "DELETE", *where);
}

Answer<> ProjectsService::SetDefaultProjectColumn(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                                  std::int64_t column) {
  // Adds to the column's own path, giving for instance "/user/projects/5/columns/2/default". The
  // request has no body, since the path names everything.
  auto where = suffixed(scope.columnPath(project, column), "/default");
  if (!where) return noSend<None>(where.error());
  return dropped(*client, ctx, "POST", *where);
}

Answer<> ProjectsService::MoveProjectColumns(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                             const MoveProjectColumnsOption& opt) {
  if (auto err = opt.Validate()) return noSend<None>(err);
  auto where = suffixed(scope.projectPath(project), "/columns/move");
  if (!where) return noSend<None>(where.error());
  // Encodes by hand because sendJSON() would decode an answer, and this call must succeed on an
  // empty one.
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  return dropped(*client, ctx, "POST", *where, std::move(*body));
}

// Issues on a board.

Answer<std::vector<Issue>> ProjectsService::ListProjectColumnIssues(const Context& ctx, const ProjectScope& scope,
                                                                    std::int64_t project, std::int64_t column,
                                                                    ListOptions opt) {
  return listAt<Issue>(*client, ctx, suffixed(scope.columnPath(project, column), "/issues"), opt);
}

Answer<> ProjectsService::AddIssueToProjectColumn(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                                  std::int64_t column, std::int64_t issue) {
  // The column in the path is the one the issue is added to. Removal uses the same path with
  // DELETE.
  auto where = suffixed(scope.columnPath(project, column), fmt::format("/issues/{}", issue));
  if (!where) return noSend<None>(where.error());
  return dropped(*client, ctx, "POST", *where);
}

Answer<> ProjectsService::RemoveIssueFromProjectColumn(const Context& ctx, const ProjectScope& scope,
                                                       std::int64_t project, std::int64_t column, std::int64_t issue) {
  auto where = suffixed(scope.columnPath(project, column), fmt::format("/issues/{}", issue));
  if (!where) return noSend<None>(where.error());
  return dropped(*client, ctx, "DELETE", *where);
}

Answer<> ProjectsService::MoveProjectIssue(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                           std::int64_t issue, const MoveProjectIssueOption& opt) {
  // Only the issue is in the path; the target column travels in the body, so the caller need not
  // know the current one.
  auto where = suffixed(scope.projectPath(project), fmt::format("/issues/{}/move", issue));
  if (!where) return noSend<None>(where.error());
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  return dropped(*client, ctx, "POST", *where, std::move(*body));
}

// Workflows.

Answer<std::vector<ProjectWorkflow>> ProjectsService::ListProjectWorkflows(const Context& ctx,
                                                                           const ProjectScope& scope,
                                                                           std::int64_t project, ListOptions opt) {
  return listAt<ProjectWorkflow>(*client, ctx, suffixed(scope.projectPath(project), "/workflows"), opt);
}

Answer<ProjectWorkflow> ProjectsService::GetProjectWorkflow(const Context& ctx, const ProjectScope& scope,
                                                            std::int64_t project, std::int64_t workflow) {
  auto where = scope.workflowPath(project, workflow);
  if (!where) return noSend<ProjectWorkflow>(where.error());
  return parsed<ProjectWorkflow>(*client, ctx, "GET", *where, &jsonHeader());
}

Answer<ProjectWorkflow> ProjectsService::CreateProjectWorkflow(const Context& ctx, const ProjectScope& scope,
                                                               std::int64_t project,
                                                               const CreateProjectWorkflowOption& opt) {
  // Checks only the event, since blank filters and actions are allowed and go out as empty
  // objects.
  if (auto err = opt.Validate()) return noSend<ProjectWorkflow>(err);
  return sendJSON<ProjectWorkflow>(*client, ctx, "POST", suffixed(scope.projectPath(project), "/workflows"), opt);
}

Answer<ProjectWorkflow> ProjectsService::EditProjectWorkflow(const Context& ctx, const ProjectScope& scope,
                                                             std::int64_t project, std::int64_t workflow,
                                                             const EditProjectWorkflowOption& opt) {
  return sendJSON<ProjectWorkflow>(*client, ctx, "PATCH", scope.workflowPath(project, workflow), opt);
}

Answer<> ProjectsService::DeleteProjectWorkflow(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                                std::int64_t workflow) {
  auto where = scope.workflowPath(project, workflow);
  if (!where) return noSend<None>(where.error());
  return dropped(*client, ctx, "DELETE", *where);
}

}  // namespace vn::sdk

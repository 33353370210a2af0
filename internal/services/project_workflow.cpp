// The automations of a board, and its columns.
#include <mutex>
#include <variant>

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/client_key.h"
#include "internal/services/errors.h"
#include "internal/services/project_manage.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

constexpr std::int64_t workflowPage = 50;

// What a workflow listing through a client has shown: the server lacks
// workflows (its CapabilityError) or has them (no error). Only added to.
struct support {
  ClientKey client;
  Error missing;
};
// Guards the vector that workflowSupport returns; hold it for as long as the reference is in use.
std::mutex supportMu;
std::vector<support>& workflowSupport() {
  static std::vector<support> entries;
  return entries;
}

// An empty missing records that the server has workflows.
void remember(const transport::Client& client, Error missing) {
  ClientKey key = ClientKey::Of(client);
  // Without a valid key there is nothing to find the entry by later, so the answer is not kept.
  if (!key.valid()) return;
  std::lock_guard lk(supportMu);
  auto& all = workflowSupport();
  // The old entry of this client goes first, which leaves one entry per client with the latest
  // answer. Entries of expired clients are dropped in the same pass to keep the list short.
  std::erase_if(all, [&](const support& s) { return s.client.same(key) || s.client.expired(); });
  all.push_back({key, std::move(missing)});
}

// Three outcomes: nullopt when nothing is known, an empty Error when workflows are there, and a
// set Error when they are lacking. Callers must test the optional before the Error.
std::optional<Error> remembered(const transport::Client& client) {
  ClientKey key = ClientKey::Of(client);
  if (!key.valid()) return std::nullopt;
  std::lock_guard lk(supportMu);
  for (const auto& s : workflowSupport()) {
    if (s.client.same(key)) return s.missing;
  }
  return std::nullopt;
}

Error noWorkflows() {
  return Error::Make<CapabilityError>("project workflows",
                                      "the server does not provide /projects/{id}/workflows; Vorna has it from 29.0");
}

}  // namespace

ProjectWorkflow projectWorkflowFrom(const sdk::ProjectWorkflow& w) {
  return {w.ID, w.Event, w.Enabled, w.Filters, w.Actions, timestamp(w.Created), timestamp(w.Updated)};
}

// A 404 is settled by listing the boards. If project 7 is among them, the workflows are what is
// lacking, and a CapabilityError is remembered and returned; if not, the 404 is reported as an
// error of project 7.
Result<std::vector<ProjectWorkflow>> ProjectBoards::Workflows(const Ctx& ctx, const Project& project) const {
  auto where = scope();
  if (!where) return Fail(where.error());
  auto got = callAll<sdk::ProjectWorkflow>(ctx, Client, workflowPage,
                                           [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
                                             return api.Projects.ListProjectWorkflows(c, *where, project.ID, page);
                                           });
  if (!got) {
    if (!IsNotFound(got.error())) return Fail(classifyProject(got.error(), project));
    // A board deleted since it was looked up answers 404 too: that is no
    // missing feature, and the server must not be marked as lacking it.
    auto boards = All(ctx);
    // A failed listing leaves the question open, so nothing is remembered.
    if (!boards) return Fail(boards.error());
    bool exists = false;
    for (const auto& b : *boards) exists = exists || b.ID == project.ID;
    if (!exists) return Fail(classifyProject(got.error(), project));
    Error missing = noWorkflows();
    remember(Client, missing);
    return Fail(missing);
  }
  // Any successful listing proves support, an empty one included.
  remember(Client, Error());
  std::vector<ProjectWorkflow> out;
  for (const auto& w : *got) {
    out.push_back(projectWorkflowFrom(w));
  }
  return out;
}

// Finds what a 404 refers to: the server's support first, then the board, then the workflow. For
// workflow 9 with nothing remembered, a listing that succeeds clears the first two, and the error
// names workflow 9.
Error ProjectBoards::workflowError(const Ctx& ctx, const Error& err, std::int64_t id, const Project& project) const {
  if (!err) return {};
  if (!IsNotFound(err)) return classifyProject(err, project);
  std::optional<Error> entry = remembered(Client);
  if (!entry) {
    auto listed = Workflows(ctx, project);
    // Workflows remembers what it learns about support, so a later 404 through this client can
    // skip the listing.
    entry = listed ? Error() : listed.error();
  }
  // Other listing errors, such as a lost connection, are dropped in favour of the first one.
  if (*entry) {
    // The server lacks workflows, or the board itself is gone.
    if (errors::As<CapabilityError>(*entry) || IsNotFound(*entry) || errors::As<NotFoundError>(*entry)) return *entry;
  }
  // CreateWorkflow passes 0, as no workflow exists yet to name.
  if (id != 0) return Classify(err, "workflow", std::to_string(id), ScopeText());
  return classifyProject(err, project);
}

Result<ProjectWorkflow> ProjectBoards::Workflow(const Ctx& ctx, std::int64_t id, const Project& project) const {
  auto where = scope();
  if (!where) return Fail(where.error());
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Projects.GetProjectWorkflow(c, *where, project.ID, id);
  });
  if (a.Err) return Fail(workflowError(ctx, a.Err, id, project));
  return projectWorkflowFrom(a.Value);
}

Result<ProjectWorkflow> ProjectBoards::CreateWorkflow(const Ctx& ctx, const Project& project,
                                                      const ProjectWorkflowOptions& options) const {
  auto where = scope();
  if (!where) return Fail(where.error());
  // Absent filters and actions become empty ones here; EditWorkflow passes them on as absent.
  sdk::CreateProjectWorkflowOption body{options.Event, options.Enabled,
                                        options.Filters.value_or(sdk::ProjectWorkflowFilters{}),
                                        options.Actions.value_or(sdk::ProjectWorkflowActions{})};
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Projects.CreateProjectWorkflow(c, *where, project.ID, body);
  });
  if (a.Err) return Fail(workflowError(ctx, a.Err, 0, project));
  return projectWorkflowFrom(a.Value);
}

Result<ProjectWorkflow> ProjectBoards::EditWorkflow(const Ctx& ctx, std::int64_t id, const Project& project,
                                                    const ProjectWorkflowOptions& options) const {
  auto where = scope();
  if (!where) return Fail(where.error());
  sdk::EditProjectWorkflowOption body{options.Enabled, options.Filters, options.Actions};
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Projects.EditProjectWorkflow(c, *where, project.ID, id, body);
  });
  if (a.Err) return Fail(workflowError(ctx, a.Err, id, project));
  return projectWorkflowFrom(a.Value);
}

Error ProjectBoards::DeleteWorkflow(const Ctx& ctx, std::int64_t id, const Project& project) const {
  auto where = scope();
  if (!where) return where.error();
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Projects.DeleteProjectWorkflow(c, *where, project.ID, id);
  });
  // Called on success too: workflowError returns an empty Error for an empty one.
  return workflowError(ctx, err, id, project);
}

Result<std::vector<ProjectColumn>> ProjectBoards::Columns(const Ctx& ctx, const Project& project) const {
  auto where = scope();
  if (!where) return Fail(where.error());
  auto got = callAll<sdk::ProjectColumn>(ctx, Client, workflowPage,
                                         [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
                                           return api.Projects.ListProjectColumns(c, *where, project.ID, page);
                                         });
  // Columns do not depend on workflow support, so a 404 here goes straight to the board without
  // workflowError.
  if (!got) return Fail(classifyProject(got.error(), project));
  std::vector<ProjectColumn> out;
  for (const auto& c : *got) {
    out.push_back({c.ID, c.Title});
  }
  return out;
}

}  // namespace vn::services

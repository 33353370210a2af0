// The project boards of one place: a repository, an organisation or the
// signed-in account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/services/name_or_id.h"
#include "internal/services/projects.h"
#include "internal/transport/client.h"
#include "sdk/projects.h"

namespace vn::services {

struct Project {
  std::int64_t ID = 0;
  std::string Title;
  std::string Description;
  std::string State;
  std::string Type;
  std::string CardType;
  std::int64_t OpenIssues = 0;
  std::int64_t ClosedIssues = 0;
  std::string URL;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
};
VN_RECORD(Project, VN_FIELD(ID, "id"), VN_FIELD(Title, "title"), VN_FIELD(Description, "description"),
          VN_FIELD(State, "state"), VN_FIELD(Type, "type"), VN_FIELD(CardType, "card_type"),
          VN_FIELD(OpenIssues, "open_issues"), VN_FIELD(ClosedIssues, "closed_issues"), VN_FIELD(URL, "url"),
          VN_FIELD(CreatedAt, "created_at,date-time"), VN_FIELD(UpdatedAt, "updated_at,date-time"));

Project projectFrom(const sdk::Project& p);

// A board to create or the changes to one; an unset field is not given.
struct ProjectOptions {
  std::optional<std::string> Title;
  std::optional<std::string> Description;
  std::optional<std::string> CardType;
  std::optional<std::string> State;  // edits only
  std::string Template;              // creates only
};

struct ProjectWorkflow {
  std::int64_t ID = 0;
  std::string Event;
  bool Enabled = false;
  sdk::ProjectWorkflowFilters Filters;
  sdk::ProjectWorkflowActions Actions;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
};
VN_RECORD(ProjectWorkflow, VN_FIELD(ID, "id"), VN_FIELD(Event, "event"), VN_FIELD(Enabled, "enabled"),
          VN_FIELD(Filters, "filters"), VN_FIELD(Actions, "actions"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"));

ProjectWorkflow projectWorkflowFrom(const sdk::ProjectWorkflow& w);

// What a workflow create or edit sends; an absent part is not given.
struct ProjectWorkflowOptions {
  std::string Event;  // creates only
  std::optional<bool> Enabled;
  std::optional<sdk::ProjectWorkflowFilters> Filters;
  std::optional<sdk::ProjectWorkflowActions> Actions;
};

// The boards of the account when Account is set, else of Organization when
// set, else of Repository.
struct ProjectBoards {
  transport::Client Client;
  std::string Repository;  // "owner/name"
  std::string Organization;
  bool Account = false;

  // How messages name the place.
  std::string ScopeText() const;

  Result<Page<Project>> ListPage(const Ctx& ctx, std::int64_t size, const std::string& state, std::int64_t page) const;
  // Every board in every state, in the server's order.
  Result<std::vector<Project>> All(const Ctx& ctx) const;
  // One board per key, in order; a number is an ID first unless byName.
  Result<std::vector<Project>> Find(const Ctx& ctx, bool byName, const std::vector<std::string>& keys) const;
  Result<Project> FindIn(const std::vector<Project>& projects, const std::string& key, bool byName) const;
  // Creates the board unless one has its title ignoring case; with force that
  // one is changed instead, keeping its title.
  Created<Project> CreateUnique(const Ctx& ctx, bool force, const std::vector<Project>& projects,
                                const ProjectOptions& options) const;
  // A new title another board has in any case is refused.
  Result<Project> EditUnique(const Ctx& ctx, const std::vector<Project>& projects, const Project& current,
                             const ProjectOptions& options) const;
  Result<Project> Create(const Ctx& ctx, const ProjectOptions& options) const;
  Result<Project> Edit(const Ctx& ctx, std::int64_t id, const ProjectOptions& options) const;
  Error Delete(const Ctx& ctx, std::int64_t id) const;

  // Every workflow of the board; a server without them gives a
  // CapabilityError, remembered for the client.
  Result<std::vector<ProjectWorkflow>> Workflows(const Ctx& ctx, const Project& project) const;
  Result<ProjectWorkflow> Workflow(const Ctx& ctx, std::int64_t id, const Project& project) const;
  Result<ProjectWorkflow> CreateWorkflow(const Ctx& ctx, const Project& project,
                                         const ProjectWorkflowOptions& options) const;
  Result<ProjectWorkflow> EditWorkflow(const Ctx& ctx, std::int64_t id, const Project& project,
                                       const ProjectWorkflowOptions& options) const;
  Error DeleteWorkflow(const Ctx& ctx, std::int64_t id, const Project& project) const;
  Result<std::vector<ProjectColumn>> Columns(const Ctx& ctx, const Project& project) const;

  Result<sdk::ProjectScope> scope() const;
  NameOrID<Project> finder(bool byName) const;
  Error classify(const Error& err) const;
  // An error of a call on one board; the title names it when known.
  Error classifyProject(const Error& err, const Project& project) const;
  Error workflowError(const Ctx& ctx, const Error& err, std::int64_t id, const Project& project) const;
};

}  // namespace vn::services

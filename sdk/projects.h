// Project boards of a repository, an organisation or the account: projects,
// their columns and the issues on them, and the automation workflows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/issues.h"
#include "sdk/users.h"

namespace vn::sdk {

// A declaration is enough because this header only stores a pointer to it; projects.cpp includes
// the full type.
class Client;

// "none", "basic_kanban", "bug_triage".
using ProjectTemplateType = std::string;
// "text_only", "images_and_text".
using ProjectCardType = std::string;
using ProjectType = std::string;
// "item_added_to_project", "item_column_changed", "pull_request_merged", ...
using ProjectWorkflowEvent = std::string;

// Where projects live; it builds the start of every project path. A
// named-user scope only lists; boards are changed through the account's own
// scope.
class ProjectScope {
 public:
  // Public, so ProjectScope{} is a valid scope and means the requesting account. The other kinds
  // can be made only through the friend functions below.
  ProjectScope() = default;

  // These are friends because the constructor that takes a kind is private. That keeps the kind
  // and the names in step: callers cannot, for instance, make an organisation scope that carries a
  // repository.
  friend ProjectScope CurrentUserProjectScope();
  friend ProjectScope RepoProjectScope(std::string owner, std::string repo);
  friend ProjectScope OrgProjectScope(std::string org);
  friend ProjectScope UserProjectScope(std::string user);

 private:
  // The path methods are private, so outside this class only the service turns a scope into a
  // path.
  friend class ProjectsService;
  // The account's kind is both 0 and the default of the member below, so a scope nobody filled in
  // has a defined meaning.
  enum class Kind : int { currentUser = 0, repository = 1, organization = 2, namedUser = 3 };
  ProjectScope(Kind k, std::string owner, std::string repo) : kind(k), owner(std::move(owner)), repo(std::move(repo)) {}

  // The path methods return a failure for a bad name instead of throwing. This one accepts every
  // kind, the named user included.
  Result<std::string> path() const;
  // Same path as path(), but fails for a named user. The three methods below build on it and so
  // inherit the refusal.
  Result<std::string> writablePath() const;
  Result<std::string> projectPath(std::int64_t project) const;
  Result<std::string> columnPath(std::int64_t project, std::int64_t column) const;
  Result<std::string> workflowPath(std::int64_t project, std::int64_t workflow) const;

  // Decides which names are read: none for currentUser, owner and repo for repository, owner alone
  // for the other two.
  Kind kind = Kind::currentUser;
  // Holds a repository's owner, an organisation or a user, according to kind. It is kept
  // unescaped; escaping is done on a copy each time a path is built.
  std::string owner;
  std::string repo;
};

// The requesting account's boards ("/user/projects").
ProjectScope CurrentUserProjectScope();
// Neither name may be empty, but that is reported by the first call that uses the scope, not by
// this function.
ProjectScope RepoProjectScope(std::string owner, std::string repo);
ProjectScope OrgProjectScope(std::string org);
// Another account's boards, for listing only.
ProjectScope UserProjectScope(std::string user);

// A project as the server answers it. Keys missing from the answer leave the defaults here, so a
// reply of only {"id":8} is a valid project with ID 8 and blank fields.
struct Project {
  std::int64_t ID = 0;
  std::string Title;
  std::string Description;
  std::int64_t OwnerID = 0;
  std::int64_t RepoID = 0;
  // May be absent, so test it before reading the user.
  std::optional<User> Creator;
  std::int64_t CreatorID = 0;
  StateType State;
  // Read from its own key, apart from State. A reply that has "state" but no "is_closed" leaves
  // this false, so the two need not agree.
  bool IsClosed = false;
  ProjectTemplateType TemplateType;
  ProjectCardType CardType;
  ProjectType Type;
  // The three counts are each read from the answer and not worked out from one another.
  std::int64_t NumOpenIssues = 0;
  std::int64_t NumClosedIssues = 0;
  std::int64_t NumIssues = 0;
  Time Created;
  std::optional<Time> Updated;
  // Empty while the answer has null or no value for "closed_at", as for an open project in the
  // tests.
  std::optional<Time> Closed;
  std::string HTMLURL;
};
// Ties each member to its JSON key. A member added to the struct needs its entry here as well to
// take part in JSON. The omitempty mark matters when writing: it leaves the key out if the member
// is empty.
VN_RECORD(Project, VN_FIELD(ID, "id"), VN_FIELD(Title, "title"), VN_FIELD(Description, "description"),
          VN_FIELD(OwnerID, "owner_id"), VN_FIELD(RepoID, "repo_id"), VN_FIELD(Creator, "creator,omitempty"),
          VN_FIELD(CreatorID, "creator_id"), VN_FIELD(State, "state"), VN_FIELD(IsClosed, "is_closed"),
          VN_FIELD(TemplateType, "template_type"), VN_FIELD(CardType, "card_type"), VN_FIELD(Type, "type"),
          VN_FIELD(NumOpenIssues, "num_open_issues"), VN_FIELD(NumClosedIssues, "num_closed_issues"),
          VN_FIELD(NumIssues, "num_issues"), VN_FIELD(Created, "created_at"), VN_FIELD(Updated, "updated_at,omitempty"),
          VN_FIELD(Closed, "closed_at,omitempty"), VN_FIELD(HTMLURL, "html_url,omitempty"));

struct ProjectColumn {
  std::int64_t ID = 0;
  std::string Title;
  // False also when the key is missing from the answer.
  bool Default = false;
  // The column's position; the first column in the tests has 0.
  std::int64_t Sorting = 0;
  std::string Color;
  std::int64_t ProjectID = 0;
  std::optional<User> Creator;
  Time Created;
  std::optional<Time> Updated;
};
VN_RECORD(ProjectColumn, VN_FIELD(ID, "id"), VN_FIELD(Title, "title"), VN_FIELD(Default, "default"),
          VN_FIELD(Sorting, "sorting"), VN_FIELD(Color, "color,omitempty"), VN_FIELD(ProjectID, "project_id"),
          VN_FIELD(Creator, "creator,omitempty"), VN_FIELD(Created, "created_at"),
          VN_FIELD(Updated, "updated_at,omitempty"));

// Which items a workflow runs for. IssueType is "issue", "pull_request" or
// empty for both; the column filters concern "item_column_changed".
struct ProjectWorkflowFilters {
  // In this struct a blank value means that the filter is not set, and it is left out of the JSON.
  std::string IssueType;
  // Since 0 is left out when written, it stands for no column and cannot be sent as a value. The
  // same holds for the target column.
  std::int64_t SourceColumnID = 0;
  std::int64_t TargetColumnID = 0;
  std::vector<std::int64_t> LabelIDs;
};
// With omitempty on every member, unset filters encode as {}, and {"", 0, 4, {}} encodes as
// {"target_column_id":4}.
VN_RECORD(ProjectWorkflowFilters, VN_FIELD(IssueType, "issue_type,omitempty"),
          VN_FIELD(SourceColumnID, "source_column_id,omitempty"),
          VN_FIELD(TargetColumnID, "target_column_id,omitempty"), VN_FIELD(LabelIDs, "label_ids,omitempty"));

// What a workflow does. IssueState is "close", "reopen" or empty for no change.
struct ProjectWorkflowActions {
  std::int64_t ColumnID = 0;
  // Labels to add and to remove are separate lists, so one workflow can do both; an empty list is
  // left out of the JSON.
  std::vector<std::int64_t> AddLabelIDs;
  std::vector<std::int64_t> RemoveLabelIDs;
  std::string IssueState;
};
VN_RECORD(ProjectWorkflowActions, VN_FIELD(ColumnID, "column_id,omitempty"),
          VN_FIELD(AddLabelIDs, "add_label_ids,omitempty"), VN_FIELD(RemoveLabelIDs, "remove_label_ids,omitempty"),
          VN_FIELD(IssueState, "issue_state,omitempty"));

struct ProjectWorkflow {
  std::int64_t ID = 0;
  ProjectWorkflowEvent Event;
  bool Enabled = false;
  // A plain value rather than an optional, so a workflow answered without filters reads as one
  // with blank filters. The actions behave the same.
  ProjectWorkflowFilters Filters;
  ProjectWorkflowActions Actions;
  Time Created;
  // Not optional here, unlike the Updated of a project or a column.
  Time Updated;
};
VN_RECORD(ProjectWorkflow, VN_FIELD(ID, "id"), VN_FIELD(Event, "event"), VN_FIELD(Enabled, "enabled"),
          VN_FIELD(Filters, "filters"), VN_FIELD(Actions, "actions"), VN_FIELD(Created, "created_at"),
          VN_FIELD(Updated, "updated_at"));

// Filters of a project listing (query only).
struct ListProjectsOptions {
  // Callers fill this struct by position, as in {{2, 20}, "closed"}, so the order of the two
  // members matters.
  ListOptions List;
  StateType State;

  // Encodes the paging as it stands; the defaults must have been set before.
  std::string QueryEncode() const;
};

// Only the title is required. Tests and callers may fill the members by position, so adding one in
// the middle would shift the values.
struct CreateProjectOption {
  std::string Title;
  std::string Description;
  ProjectTemplateType TemplateType;
  ProjectCardType CardType;

  Error Validate() const;
};
// The title is written without omitempty, while the other members vanish when empty: a title alone
// gives just {"title":"t"}.
VN_RECORD(CreateProjectOption, VN_FIELD(Title, "title"), VN_FIELD(Description, "description,omitempty"),
          VN_FIELD(TemplateType, "template_type,omitempty"), VN_FIELD(CardType, "card_type,omitempty"));

// Present fields change the project; State closes or reopens it.
struct EditProjectOption {
  // Optionals keep "not set" apart from "set to empty". An unset description is left out and stays
  // as it is, whereas one set to "" is sent as "description":"".
  std::optional<std::string> Title;
  std::optional<std::string> Description;
  std::optional<ProjectCardType> CardType;
  std::optional<StateType> State;
};
// For an optional, omitempty asks whether it is present, not whether its value is blank.
VN_RECORD(EditProjectOption, VN_FIELD(Title, "title,omitempty"), VN_FIELD(Description, "description,omitempty"),
          VN_FIELD(CardType, "card_type,omitempty"), VN_FIELD(State, "state,omitempty"));

struct CreateProjectColumnOption {
  std::string Title;
  std::string Color;

  // Called by CreateProjectColumn before the path is built. It looks at the title only, so an
  // empty colour passes and is left out of the JSON.
  Error Validate() const;
};
VN_RECORD(CreateProjectColumnOption, VN_FIELD(Title, "title"), VN_FIELD(Color, "color,omitempty"));

struct EditProjectColumnOption {
  std::optional<std::string> Title;
  std::optional<std::string> Color;
  // Optional because 0 is a real position: set to 0 it is sent as "sorting":0, unset it is not
  // sent.
  std::optional<std::int64_t> Sorting;
};
VN_RECORD(EditProjectColumnOption, VN_FIELD(Title, "title,omitempty"), VN_FIELD(Color, "color,omitempty"),
          VN_FIELD(Sorting, "sorting,omitempty"));

// The project's column IDs in the order wanted.
struct MoveProjectColumnsOption {
  // The order of the list is the message: {3, 1, 2} is sent as "column_ids":[3,1,2]. It must not
  // be empty.
  std::vector<std::int64_t> ColumnIDs;

  Error Validate() const;
};
VN_RECORD(MoveProjectColumnsOption, VN_FIELD(ColumnIDs, "column_ids"));

struct MoveProjectIssueOption {
  // The column the issue goes to. It is written in every request, having no omitempty.
  std::int64_t ColumnID = 0;
  std::optional<std::int64_t> Sorting;  // the position in that column
};
VN_RECORD(MoveProjectIssueOption, VN_FIELD(ColumnID, "column_id"), VN_FIELD(Sorting, "sorting,omitempty"));

struct CreateProjectWorkflowOption {
  ProjectWorkflowEvent Event;
  // Three cases: unset is left out and leaves the choice to the server, while true and false are
  // both sent.
  std::optional<bool> Enabled;
  ProjectWorkflowFilters Filters;
  ProjectWorkflowActions Actions;

  Error Validate() const;
};
// Filters and actions have no omitempty, so they go out as {} even when nothing in them is set.
VN_RECORD(CreateProjectWorkflowOption, VN_FIELD(Event, "event"), VN_FIELD(Enabled, "enabled,omitempty"),
          VN_FIELD(Filters, "filters"), VN_FIELD(Actions, "actions"));

// Has no event, so an edit cannot change what triggers the workflow. With no member set the body
// is {}.
struct EditProjectWorkflowOption {
  std::optional<bool> Enabled;
  std::optional<ProjectWorkflowFilters> Filters;
  std::optional<ProjectWorkflowActions> Actions;
};
VN_RECORD(EditProjectWorkflowOption, VN_FIELD(Enabled, "enabled,omitempty"), VN_FIELD(Filters, "filters,omitempty"),
          VN_FIELD(Actions, "actions,omitempty"));

// The issue of the column and move methods is the issue's ID, not its
// number in the repository.
class ProjectsService {
 public:
  // Stores the pointer without checking or owning it. Every call that gets as far as sending
  // dereferences it, so the client must outlive the service.
  explicit ProjectsService(Client* c) : client(c) {}
  Client* client;

  // Accepts all scopes, a named user too. The options are taken by value because the paging
  // defaults are written into them.
  Answer<std::vector<Project>> ListProjects(const Context& ctx, const ProjectScope& scope, ListProjectsOptions opt);
  Answer<Project> GetProject(const Context& ctx, const ProjectScope& scope, std::int64_t project);
  Answer<Project> CreateProject(const Context& ctx, const ProjectScope& scope, const CreateProjectOption& opt);
  Answer<Project> EditProject(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                              const EditProjectOption& opt);
  // Reports only the response and an error; a body in the answer is ignored.
  Answer<> DeleteProject(const Context& ctx, const ProjectScope& scope, std::int64_t project);

  Answer<std::vector<ProjectColumn>> ListProjectColumns(const Context& ctx, const ProjectScope& scope,
                                                        std::int64_t project, ListOptions opt);
  Answer<ProjectColumn> GetProjectColumn(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                         std::int64_t column);
  Answer<ProjectColumn> CreateProjectColumn(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                            const CreateProjectColumnOption& opt);
  Answer<ProjectColumn> EditProjectColumn(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                          std::int64_t column, const EditProjectColumnOption& opt);
  Answer<> DeleteProjectColumn(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                               std::int64_t column);
  // Makes the column the project's default column.
  Answer<> SetDefaultProjectColumn(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                   std::int64_t column);
  // Sends the whole order in a single request and ignores the body of the answer.
  Answer<> MoveProjectColumns(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                              const MoveProjectColumnsOption& opt);

  Answer<std::vector<Issue>> ListProjectColumnIssues(const Context& ctx, const ProjectScope& scope,
                                                     std::int64_t project, std::int64_t column, ListOptions opt);
  Answer<> AddIssueToProjectColumn(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                   std::int64_t column, std::int64_t issue);
  Answer<> RemoveIssueFromProjectColumn(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                        std::int64_t column, std::int64_t issue);
  // Takes the project and the issue but no column argument; the target column and the optional
  // position are in the options.
  Answer<> MoveProjectIssue(const Context& ctx, const ProjectScope& scope, std::int64_t project, std::int64_t issue,
                            const MoveProjectIssueOption& opt);

  Answer<std::vector<ProjectWorkflow>> ListProjectWorkflows(const Context& ctx, const ProjectScope& scope,
                                                            std::int64_t project, ListOptions opt);
  Answer<ProjectWorkflow> GetProjectWorkflow(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                             std::int64_t workflow);
  Answer<ProjectWorkflow> CreateProjectWorkflow(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                                const CreateProjectWorkflowOption& opt);
  // Sends only the members that are set, and has no check of its own before the path is built.
  Answer<ProjectWorkflow> EditProjectWorkflow(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                              std::int64_t workflow, const EditProjectWorkflowOption& opt);
  Answer<> DeleteProjectWorkflow(const Context& ctx, const ProjectScope& scope, std::int64_t project,
                                 std::int64_t workflow);
};

}  // namespace vn::sdk

// `vn project` and the pieces its commands and the workflow group share.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/services/project_manage.h"

namespace vn::app {

// The board service of the running command's place: the account with
// --account, the organisation of --org, else the repository.
using projectScope = std::function<Result<services::ProjectBoards>(commandEnv&)>;
// Board completion for a state ("open", "closed", "all").
using projectCompletion = std::function<cli::CompletionFunc(const std::string& state)>;

// "project \"Roadmap\" in o/r"
std::string projectName(const services::ProjectBoards& boards, const services::Project& p);
// "project \"Roadmap\"", the label of a failed board in a batch.
std::string projectLabel(const services::Project& p);

extern const char* const projectArguments;

// The flag values of create and edit.
struct projectFields {
  std::string title, description, cardType, templateName;

  void registerFlags(cli::Command& cmd, bool withTemplate);
  Result<services::ProjectOptions> options(const givenFlags& given);
};

struct projectListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::string state = "open";
};
struct projectViewOptions : commandOptions {
  bool byName = false;
  bool web = false;
};
struct projectCreateOptions : commandOptions {
  projectFields fields;
  bool force = false;
};
struct projectEditOptions : commandOptions {
  projectFields fields;
  bool byName = false;
};
struct projectSelectOptions : commandOptions {
  bool byName = false;
};

std::unique_ptr<cli::Command> projectListCommand(application& app, projectScope scope,
                                                 runFunc<projectListOptions> run = {});
std::unique_ptr<cli::Command> projectViewCommand(application& app, projectScope scope, projectCompletion complete,
                                                 runFunc<projectViewOptions> run = {});
std::unique_ptr<cli::Command> projectCreateCommand(application& app, projectScope scope,
                                                   runFunc<projectCreateOptions> run = {});
std::unique_ptr<cli::Command> projectEditCommand(application& app, projectScope scope, projectCompletion complete,
                                                 runFunc<projectEditOptions> run = {});
// close or reopen.
std::unique_ptr<cli::Command> projectStateCommand(application& app, projectScope scope, projectCompletion complete,
                                                  const std::string& verb, runFunc<projectSelectOptions> run = {});
std::unique_ptr<cli::Command> projectDeleteCommand(application& app, projectScope scope, projectCompletion complete,
                                                   runFunc<projectSelectOptions> run = {});
// The flag values of vn project workflow create and edit.
struct workflowFlags {
  std::string event, issueType, fromColumn, toColumn, column, issueState;
  std::vector<std::string> labels, addLabels, removeLabels;
  bool disabled = false;

  void registerFlags(cli::Command& cmd, bool create);
  void clearEmptyLists();
  Error checkLabels();
};
struct projectWorkflowListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  bool all = false;
};
struct workflowChangeOptions : commandOptions {
  workflowFlags flags;
};
// view, enable, disable and delete.
struct workflowIDsOptions : commandOptions {};
// The runs of the workflow subcommands; an empty one is the real run.
struct workflowRuns {
  runFunc<projectWorkflowListOptions> list;
  runFunc<workflowIDsOptions> view;
  runFunc<workflowChangeOptions> create;
  runFunc<workflowChangeOptions> edit;
  runFunc<workflowIDsOptions> enable;
  runFunc<workflowIDsOptions> disable;
  runFunc<workflowIDsOptions> del;
};
std::unique_ptr<cli::Command> projectWorkflowCommand(application& app, projectScope scope, projectCompletion complete,
                                                     workflowRuns runs = {});

// The boards the arguments name, each once.
Result<std::vector<services::Project>> selectProjects(commandEnv& env, const services::ProjectBoards& boards,
                                                      const std::vector<std::string>& args, bool byName);

}  // namespace vn::app

// vn workflow: a repository's Actions workflows.
#pragma once

#include <memory>
#include <string>

#include "internal/app/command.h"

namespace vn::app {

std::unique_ptr<cli::Command> workflowCommand(application& app);
void workflowSubcommands(application& app, cli::Command& group);

struct workflowListOptions : commandOptions {};
Error runWorkflowList(commandEnv& env, workflowListOptions& o);
std::unique_ptr<cli::Command> workflowListCommand(application& app, runFunc<workflowListOptions> run = runWorkflowList);

struct workflowViewOptions : commandOptions {
  bool yaml = false;
  std::string ref;
  bool web = false;
};
Error runWorkflowView(commandEnv& env, workflowViewOptions& o);
std::unique_ptr<cli::Command> workflowViewCommand(application& app, runFunc<workflowViewOptions> run = runWorkflowView);

// enable and disable: `enable` says which.
struct workflowStateOptions : commandOptions {
  bool enable = false;
};
Error runWorkflowState(commandEnv& env, workflowStateOptions& o);
std::unique_ptr<cli::Command> workflowStateCommand(application& app, bool enable,
                                                   runFunc<workflowStateOptions> run = runWorkflowState);

// The ARGUMENTS help of the commands that take a workflow.
extern const char* const workflowArguments;
// Opens a web page, saying so on a terminal.
Error openBrowser(commandEnv& env, const std::string& url);

}  // namespace vn::app

// vn workflow and vn run: a repository's Actions workflows and their runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/command.h"
#include "internal/app/deadline.h"
#include "internal/services/actions.h"

namespace vn::app {

// vn workflow ------------------------------------------------------------------

struct workflowListOptions : commandOptions {};

struct workflowViewOptions : commandOptions {
  bool yaml = false;
  std::string ref;
  bool web = false;
};

// enable and disable: `enable` says which.
struct workflowStateOptions : commandOptions {
  bool enable = false;
};

Error runWorkflowList(commandEnv& env, workflowListOptions& o);
Error runWorkflowView(commandEnv& env, workflowViewOptions& o);
Error runWorkflowState(commandEnv& env, workflowStateOptions& o);

std::unique_ptr<cli::Command> workflowCommand(application& app);
void workflowSubcommands(application& app, cli::Command& group);
std::unique_ptr<cli::Command> workflowListCommand(application& app, runFunc<workflowListOptions> run = runWorkflowList);
std::unique_ptr<cli::Command> workflowViewCommand(application& app, runFunc<workflowViewOptions> run = runWorkflowView);
std::unique_ptr<cli::Command> workflowStateCommand(application& app, bool enable,
                                                   runFunc<workflowStateOptions> run = runWorkflowState);

// vn run -------------------------------------------------------------------------

struct runListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  timeRange times;
  std::string workflow;
  std::string branch;
  std::string event;
  std::string actor;
  std::string commit;
  std::vector<std::string> statuses;
};

Error runRunList(commandEnv& env, runListOptions& o);

std::unique_ptr<cli::Command> runCommand(application& app);
void runSubcommands(application& app, cli::Command& group);
std::unique_ptr<cli::Command> runListCommand(application& app, runFunc<runListOptions> run = runRunList);

// The run a run command acts on: its argument (ID, #ID, run or job URL),
// else a pick among the recent runs on a terminal.
std::pair<std::int64_t, Error> runArg(commandEnv& env, const std::vector<std::string>& args, bool unfinishedOnly,
                                      target& out);
// The note for people who take --user for a filter.
void accountNote(commandEnv& env, const std::string& remedy, const target& t);

// The events --event offers.
extern const std::vector<std::string> runEvents;

}  // namespace vn::app

// vn workflow: a repository's Actions workflows.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/services/actions.h"

namespace vn::app {

std::unique_ptr<cli::Command> workflowCommand(application& app);
void workflowSubcommands(application& app, subcommandAdder& add);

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

struct workflowRunOptions : commandOptions {
  std::string ref;
  std::vector<std::string> fields;
  bool follow = false;
  std::chrono::nanoseconds interval = std::chrono::seconds(2);
  std::chrono::nanoseconds timeout = std::chrono::minutes(30);
};
Error runWorkflowRun(commandEnv& env, workflowRunOptions& o);
std::unique_ptr<cli::Command> workflowRunCommand(application& app, runFunc<workflowRunOptions> run = runWorkflowRun);

// The pieces of a dispatch. --field values as a map (usage errors).
Result<std::map<std::string, std::string>> inputValues(const std::vector<std::string>& fields);
// A value checked against its input's type; booleans become true or false.
Result<std::string> inputValue(const std::string& value, const services::WorkflowInput& in);
// The values to send: the given ones checked, missing ones asked for where
// asking is allowed (all of them with `askEvery`), required ones refused.
Result<std::map<std::string, std::string>> dispatchValues(commandEnv& env,
                                                          const std::vector<services::WorkflowInput>& inputs,
                                                          const std::map<std::string, std::string>& given,
                                                          bool askEvery, const services::Workflow& workflow);
// The ref to run on: --ref, the checked-out branch when it is on the server,
// else the default branch.
Result<std::string> dispatchRef(commandEnv& env, const std::string& given, const target& t);
// A dimmed hint line on standard error, only for people at a terminal.
void nextStep(commandEnv& env, const std::string& text);

// enable and disable: `enable` says which.
struct workflowStateOptions : commandOptions {
  bool enable = false;
};
Error runWorkflowState(commandEnv& env, workflowStateOptions& o);
std::unique_ptr<cli::Command> workflowStateCommand(application& app, bool enable,
                                                   runFunc<workflowStateOptions> run = runWorkflowState);

// The ARGUMENTS help of the commands that take a workflow.
extern const char* const workflowArguments;

}  // namespace vn::app

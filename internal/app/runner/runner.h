// vn runner: the runners of a repository, an organisation, the account or
// the instance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/app/frame/command.h"
#include "internal/app/owner_scope/owner_scope.h"
#include "internal/services/runners.h"

namespace vn::app {

// The group's --org, --account and --global, shared by every subcommand.
using runnerScope = std::shared_ptr<ownerScope>;

// "your account", "the instance", "organization ORG" or "OWNER/REPO".
std::string runnerScopeText(const OwnerScope& s);
// "busy, disabled, ephemeral" for the flags that are set.
std::string runnerNotes(const services::Runner& r);
// The runner's page in the forge's settings.
std::string runnerSettingsURL(const OwnerScope& s, const target& t, std::int64_t id);
// The runner ID argument: the first page of the scope's runners.
cli::CompletionFunc completeRunners(application& app, runnerScope scope);

// The scope of the flags and the runner service of it.
struct runnerTarget {
  target t;
  OwnerScope scope;
  services::Runners runners;
};
Result<runnerTarget> resolveRunners(commandEnv& env, const ownerScope& scope);
// The runner the ID argument names, read in the scope of the flags (also in
// a dry run: its name goes into messages).
struct namedRunner {
  runnerTarget at;
  services::Runner runner;
};
Result<namedRunner> readRunner(commandEnv& env, const cli::Args& args, const ownerScope& scope);

struct runnerListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  bool disabled = false;
  bool enabled = false;
};
std::unique_ptr<cli::Command> runnerListCommand(application& app, runnerScope scope,
                                                runFunc<runnerListOptions> run = {});

struct runnerViewOptions : commandOptions {};
std::unique_ptr<cli::Command> runnerViewCommand(application& app, runnerScope scope,
                                                runFunc<runnerViewOptions> run = {});

// enable and disable: `disable` says which.
struct runnerStateOptions : commandOptions {};
std::unique_ptr<cli::Command> runnerStateCommand(application& app, runnerScope scope, bool disable,
                                                 runFunc<runnerStateOptions> run = {});

struct runnerDeleteOptions : commandOptions {};
std::unique_ptr<cli::Command> runnerDeleteCommand(application& app, runnerScope scope,
                                                  runFunc<runnerDeleteOptions> run = {});

struct runnerTokenOptions : commandOptions {};
std::unique_ptr<cli::Command> runnerTokenCommand(application& app, runnerScope scope,
                                                 runFunc<runnerTokenOptions> run = {});

}  // namespace vn::app

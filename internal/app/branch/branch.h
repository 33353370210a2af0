// `vn branch`: the branches of a repository on the server and their
// protection rules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/services/branches.h"
#include "internal/terminal/display.h"

namespace vn::app {

// Hands ownership of the finished command to the caller; app is taken by reference.
std::unique_ptr<cli::Command> branchCommand(application& app);
void branchSubcommands(application& app, subcommandAdder& add);

struct branchListOptions : commandOptions {
  // pageFlags binds both fields to flags, and runBranchList passes them on to ListPage.
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct branchViewOptions : commandOptions {
  bool web = false;
};
struct branchCreateOptions : commandOptions {
  // runBranchCreate refuses a blank value given by flag, so empty there means that no source was
  // named.
  std::string source;
};
struct branchProtectOptions : commandOptions {
  // When set, it takes the place of the branch names in args.
  std::string pattern;
  // Goes into a new rule as it stands; an existing rule gets it only when the flag was given.
  std::int64_t requiredApprovals = 1;
  // An entry with a slash is a team of the repository's owner: O/ops is the team ops, alice a
  // user.
  std::vector<std::string> allowPush;
  std::vector<std::string> statusChecks;
  bool blockOnRejected = false;
  bool dismissStaleApprovals = false;
};

Error runBranchList(commandEnv& env, branchListOptions& o);
Error runBranchView(commandEnv& env, branchViewOptions& o);
Error runBranchCreate(commandEnv& env, branchCreateOptions& o);
Error runBranchRename(commandEnv& env, commandOptions& o);
Error runBranchDelete(commandEnv& env, commandOptions& o);
Error runBranchProtect(commandEnv& env, branchProtectOptions& o);
Error runBranchUnprotect(commandEnv& env, commandOptions& o);
Error runBranchProtectionList(commandEnv& env, commandOptions& o);
Error runBranchProtectionView(commandEnv& env, commandOptions& o);

// The run is a parameter so that a caller can put another function behind the same flags and
// argument checks.
std::unique_ptr<cli::Command> branchListCommand(application& app, runFunc<branchListOptions> run = runBranchList);
std::unique_ptr<cli::Command> branchViewCommand(application& app, runFunc<branchViewOptions> run = runBranchView);
std::unique_ptr<cli::Command> branchCreateCommand(application& app, runFunc<branchCreateOptions> run = runBranchCreate);
std::unique_ptr<cli::Command> branchRenameCommand(application& app, runFunc<commandOptions> run = runBranchRename);
std::unique_ptr<cli::Command> branchDeleteCommand(application& app, runFunc<commandOptions> run = runBranchDelete);
std::unique_ptr<cli::Command> branchProtectCommand(application& app,
                                                   runFunc<branchProtectOptions> run = runBranchProtect);
std::unique_ptr<cli::Command> branchUnprotectCommand(application& app,
                                                     runFunc<commandOptions> run = runBranchUnprotect);
// The runs of vn branch protection list and view.
struct branchProtectionRuns {
  runFunc<commandOptions> list = runBranchProtectionList;
  runFunc<commandOptions> view = runBranchProtectionView;
};
// The empty braces keep the member defaults, so both subcommands get their real runs.
std::unique_ptr<cli::Command> branchProtectionCommand(application& app, branchProtectionRuns runs = {});

}  // namespace vn::app

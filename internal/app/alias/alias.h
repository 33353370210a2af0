// vn alias: shortcuts that stand for the start of a vn command line.
#pragma once

#include <memory>

#include "internal/app/frame/command.h"

namespace vn::app {

// The group and its subcommands set, delete and list.
std::unique_ptr<cli::Command> aliasCommand(application& app);
void aliasSubcommands(application& app, subcommandAdder& add);

// vn alias set <name> <expansion>
struct aliasSetOptions : commandOptions {
  bool clobber = false;
};
Error runAliasSet(commandEnv& env, aliasSetOptions& o);
std::unique_ptr<cli::Command> aliasSetCommand(application& app, runFunc<aliasSetOptions> run = runAliasSet);

// vn alias delete {<name>... | --all}
struct aliasDeleteOptions : commandOptions {
  bool all = false;
};
Error runAliasDelete(commandEnv& env, aliasDeleteOptions& o);
std::unique_ptr<cli::Command> aliasDeleteCommand(application& app, runFunc<aliasDeleteOptions> run = runAliasDelete);

// vn alias list
struct aliasListOptions : commandOptions {};
Error runAliasList(commandEnv& env, aliasListOptions& o);
std::unique_ptr<cli::Command> aliasListCommand(application& app, runFunc<aliasListOptions> run = runAliasList);

}  // namespace vn::app

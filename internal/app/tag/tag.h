// `vn tag` and the small texts its commands share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/target.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

// The ref-name rules of a branch; "invalid tag name %q" otherwise.
Error validateTagName(std::string_view name);
// The tag's web page on the target's instance.
std::string tagURL(std::string_view name, const target& t);
// The result also goes into running text, as in "Created annotated tag", hence the lower case.
std::string tagKind(bool annotated);

std::unique_ptr<cli::Command> tagCommand(application& app);
void tagSubcommands(application& app, subcommandAdder& add);

// page counts from 1. Both are 64-bit, but runTagList narrows page to int when it writes the
// table.
struct tagListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct tagViewOptions : commandOptions {
  bool web = false;
};
// An empty target means the head of the default branch, and an empty message makes a lightweight
// tag.
struct tagCreateOptions : commandOptions {
  std::string target;
  std::string message;
};
// An empty list is ambiguous here: the flag was absent, or it was given empty to clear the rule's
// list. Ask given() before acting on one.
struct tagProtectOptions : commandOptions {
  std::vector<std::string> users;
  std::vector<std::string> teams;
};

// The run functions find the positional arguments in o.args, and an empty Error means success.
// Some index o.args directly and rely on the argument check of their command.
Error runTagList(commandEnv& env, tagListOptions& o);
Error runTagView(commandEnv& env, tagViewOptions& o);
Error runTagCreate(commandEnv& env, tagCreateOptions& o);
Error runTagDelete(commandEnv& env, commandOptions& o);
Error runTagProtect(commandEnv& env, tagProtectOptions& o);
Error runTagUnprotect(commandEnv& env, commandOptions& o);
Error runTagProtectionList(commandEnv& env, commandOptions& o);

// run can be replaced by the caller, which allows the parsing of a command to be exercised without
// its requests.
std::unique_ptr<cli::Command> tagListCommand(application& app, runFunc<tagListOptions> run = runTagList);
std::unique_ptr<cli::Command> tagViewCommand(application& app, runFunc<tagViewOptions> run = runTagView);
std::unique_ptr<cli::Command> tagCreateCommand(application& app, runFunc<tagCreateOptions> run = runTagCreate);
std::unique_ptr<cli::Command> tagDeleteCommand(application& app, runFunc<commandOptions> run = runTagDelete);
std::unique_ptr<cli::Command> tagProtectCommand(application& app, runFunc<tagProtectOptions> run = runTagProtect);
std::unique_ptr<cli::Command> tagUnprotectCommand(application& app, runFunc<commandOptions> run = runTagUnprotect);
// The empty default stands for runTagProtectionList, which the builder fills in.
std::unique_ptr<cli::Command> tagProtectionCommand(application& app, runFunc<commandOptions> run = {});

}  // namespace vn::app

// vn alias: shortcuts that stand for the start of a vn command line.
#pragma once

#include <memory>

#include "internal/app/command.h"

namespace vn::app {

// The group and its subcommands set, delete and list.
std::unique_ptr<cli::Command> aliasCommand(application& app);
void aliasSubcommands(application& app, cli::Command& group);

}  // namespace vn::app

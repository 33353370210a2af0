// What create and edit commands with long texts share: a title given as the
// argument instead of --title. Their drafts are the run's (commandEnv::drafts).
#pragma once

#include <string>

#include "internal/app/frame/command.h"

namespace vn::app {

// The first argument as `title`: the given flags with "title" added. Both an
// argument and --title is a usage error.
Result<givenFlags> titleArgument(const commandOptions& o, std::string& title);

}  // namespace vn::app

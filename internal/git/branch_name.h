// The rule for branch names, often the server's, before git sees them.
#pragma once

#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::git {

// Refuses a name that the rule for names passed to git refuses:
// "invalid WHAT "NAME": the reason".
Error checkBranchName(std::string_view what, std::string_view name);

}  // namespace vn::git

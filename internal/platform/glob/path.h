// Shell-style matching of one path name: `*` and `?` never match "/",
// classes are `[a-z]` or `[^a-z]` (a literal "-" or "]" inside one is
// escaped with `\`), and `\` takes the next character literally. Unlike
// Pattern, there are no alternatives.
#pragma once

#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::platform::glob {

// Whether the whole name matches; a malformed pattern (an unfinished or
// empty class, a lone trailing `\`) is an error, also when matching fails
// before the fault is reached.
Result<bool> PathMatch(std::string_view pattern, std::string_view name);

}  // namespace vn::platform::glob

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/execute.h"

namespace vn {

using Entry = std::function<Error(const Context&, const std::vector<std::string>&, app::Dependencies)>;

// The entry for the name the program was started under.
Entry entryFor(std::string_view argv0);
// Whether that name selects the compatibility entry.
bool isCompatName(std::string_view argv0);

// Calls the entry and reports its outcome on standard error; returns the exit code.
int run(const Context& ctx, const std::vector<std::string>& args, const Entry& entry, const app::Dependencies& deps);

}  // namespace vn

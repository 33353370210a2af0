// The program under the name "gh": GitHub CLI extensions call `gh` to reach
// the forge's API and the user's token.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/dependencies.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

// The entry under the name "gh": answers gh api, gh repo view and gh auth
// token with the GitHub CLI's variables, and refuses everything else.
Error ExecuteGH(const Context& ctx, const std::vector<std::string>& args, Dependencies deps);
// The environment as the gh entry reads it: the GitHub CLI's token and host
// variables fill in for vn's own when those are empty.
std::function<std::string(std::string_view)> ghGetenv(std::function<std::string(std::string_view)> inner);

}  // namespace vn::app

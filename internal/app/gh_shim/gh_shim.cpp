// The entry for the name "gh": GitHub CLI extensions call `gh` to reach the
// forge's API and the user's token; the few commands they use run as vn's own
// with the GitHub CLI's variables naming the instance and the token.
#include "internal/app/gh_shim/gh_shim.h"

#include <fmt/format.h>

#include "internal/app/frame/execute.h"
#include "internal/clierr/clierr.h"

namespace vn::app {

namespace {

bool ghAccepted(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  if (args[0] == "api") return true;
  if (args.size() < 2) return false;
  return (args[0] == "repo" && args[1] == "view") || (args[0] == "auth" && args[1] == "token");
}

}  // namespace

std::function<std::string(std::string_view)> ghGetenv(std::function<std::string(std::string_view)> inner) {
  return [inner = std::move(inner)](std::string_view name) -> std::string {
    auto get = [&](std::string_view n) { return inner ? inner(n) : std::string(); };
    auto value = get(name);
    if (!value.empty()) return value;
    if (name == "VORNA_TOKEN") {
      value = get("GH_TOKEN");
      return value.empty() ? get("GH_ENTERPRISE_TOKEN") : value;
    }
    if (name == "VORNA_CLI_HOST" && get("VORNA_INSTANCE_URL").empty()) {
      auto host = get("GH_HOST");
      if (!host.empty()) return "https://" + host;
    }
    return value;
  };
}

Error ExecuteGH(const Context& ctx, const std::vector<std::string>& args, Dependencies deps) {
  if (!ghAccepted(args)) {
    std::string named = "gh";
    for (std::size_t i = 0; i < args.size() && i < 2; ++i) named += " " + args[i];
    return clierr::Usage("{} is not supported by the gh shim of vn; it answers gh api, gh repo view and gh auth token",
                         named);
  }
  deps.Getenv = ghGetenv(deps.Getenv);
  // Rebuilt on the wrapped getter: present exactly when it gives a value.
  deps.LookupEnv = nullptr;
  return Execute(ctx, args, std::move(deps));
}

}  // namespace vn::app

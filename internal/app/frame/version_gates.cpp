// Commands and flags that need a newer forge than others: the mark in help,
// and the check once the command has connected, before it sends anything
// else.
#include <stdexcept>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/command.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/identity.h"
#include "internal/settings/addresses.h"
#include "internal/version/order.h"

namespace vn::app {
namespace {

// Flags keep their minimum version as an annotation; commands in their traits.
constexpr const char* kAnnotation = "vn.vorna";

}  // namespace

// Call it after Short and Long are set, and once per command: the minimum is replaced by a second
// call, but the help line would be appended again. Trimming Long first keeps exactly one blank
// line before the note.
cli::Command* requireVorna(cli::Command* cmd, const std::string& version) {
  changeTraits(*cmd).minVersion = version;
  std::string help(text::TrimSpace(cmd->Long));
  if (help.empty()) help = cmd->Short + ".";
  cmd->Long = help + "\n\nRequires Vorna " + version + " or newer.";
  return cmd;
}

// Looks among the command's own flags before its persistent ones. A name found in neither throws,
// so a misspelt flag shows up when the command is set up.
cli::Command* requireVornaFlag(cli::Command* cmd, std::string_view name, const std::string& version) {
  auto* flag = cmd->Flags().Lookup(name);
  if (!flag) flag = cmd->PersistentFlags().Lookup(name);
  if (!flag) {
    throw std::logic_error(fmt::format("requireVornaFlag: {} has no flag --{}", cmd->CommandPath(), name));
  }
  flag->Annotations[kAnnotation] = {version};
  flag->Usage += " (requires Vorna " + version + " or newer)";
  return cmd;
}

// Walks from the command up to the root, so its own minimum comes before those of its groups, each
// under the path of the command that runs. With list at 30 and workflow at 29, list yields 30,
// then 29; marked flags follow if they were set.
std::vector<vornaRequirement> vornaRequirements(cli::Command& cmd) {
  std::vector<vornaRequirement> out;
  for (auto* c = &cmd; c; c = c->Parent()) {
    if (const auto& minimum = traitsOf(*c).minVersion; !minimum.empty()) out.push_back({cmd.CommandPath(), minimum});
  }
  cmd.Flags().Visit([&](cli::Flag& f) {
    auto it = f.Annotations.find(kAnnotation);
    if (it != f.Annotations.end() && it->second.size() == 1) out.push_back({"--" + f.Name, it->second.front()});
  });
  return out;
}

// The +vorna- part, seven characters long, must be cut first, as it contains a dash itself:
// 9.0.0+vorna-1.22.1 gives 1.22.1, where cutting at the dash first would leave 9.0.0+vorna.
std::string comparableVersion(std::string_view version) {
  if (auto at = version.find("+vorna-"); at != std::string_view::npos) version = version.substr(at + 7);
  if (auto dash = version.find('-'); dash != std::string_view::npos) version = version.substr(0, dash);
  return std::string(version);
}

// An empty Error lets the command go on. The requirements are gathered before the server is asked,
// so a command without any costs no request.
Error application::checkVornaVersion(const Context& ctx, const target& t) {
  auto* cmd = runningCommand();
  if (!cmd || !t.client) return {};
  auto requirements = vornaRequirements(*cmd);
  if (requirements.empty()) return {};
  auto version = serverVersion(ctx, t);
  // A version that cannot be learned does not stop the command.
  if (!version || version->empty()) return {};
  auto comparable = comparableVersion(*version);
  auto shown = settings::WithoutCredentials(t.Host);
  if (shown.empty()) shown = "the instance";
  for (const auto& r : requirements) {
    // The first unmet requirement is the one reported; the message shows the version as the server
    // gave it, not the shortened form.
    if (version::Older(comparable, r.minimum)) {
      return clierr::Usage("{} requires Vorna {} or newer; {} runs Vorna {}", r.what, r.minimum, shown, *version);
    }
  }
  return {};
}

// Answers are kept per Host, and failures are not, so a later call asks again. The lock is not
// held during the request; two callers may therefore both ask, and the later answer is stored.
Result<std::string> application::serverVersion(const Context& ctx, const target& t) {
  {
    std::lock_guard lock(mu);
    if (auto it = serverVersions.find(t.Host); it != serverVersions.end()) return it->second;
  }
  if (!t.client) return Fail(errors::New("no client for " + t.Host));
  auto v = deps.ServerVersion ? deps.ServerVersion(ctx, *t.client) : services::ServerVersion(ctx, *t.client);
  if (!v) return v;
  std::lock_guard lock(mu);
  serverVersions[t.Host] = *v;
  return v;
}

}  // namespace vn::app

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/clierr/clierr.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

bool application::canPrompt() {
  auto [snap, err] = loadSettings();
  if (err) return false;
  const auto& s = deps.Streams;
  return snap.Preferences.Prompt == "enabled" && !opts.noInput && (opts.json.empty() || opts.interactive) && s.InTTY &&
         s.ErrTTY;
}

Error application::confirmAction(cli::Command& cmd, const terminal::Confirmation& c) {
  auto [snap, err] = loadSettings();
  if (err) return err;
  if (!deps.Prompter) {
    // Without a prompter nothing can be asked; the rule still decides.
    terminal::FormPrompter none(deps.Streams);
    return terminal::ConfirmAction(cmd.Context(), c, opts.yes, false, opts.noInput, !opts.json.empty(),
                                   opts.interactive, none, deps.Streams);
  }
  return terminal::ConfirmAction(cmd.Context(), c, opts.yes, snap.Preferences.Prompt == "enabled", opts.noInput,
                                 !opts.json.empty(), opts.interactive, *deps.Prompter, deps.Streams);
}

Error application::deleteConfirmed(cli::Command& cmd, const std::string& subject, const std::function<Error()>& del) {
  terminal::Confirmation c;
  c.Prompt = "Delete " + subject + "?";
  if (auto err = confirmAction(cmd, c)) return err;
  if (auto err = del()) return err;
  done(cmd, "Deleted " + subject);
  return Error();
}

Result<bool> application::requireInput(cli::Command& cmd, std::string* value, const std::string& flag,
                                       const std::string& label, const terminal::Validator& validate) {
  auto [snap, err] = loadSettings();
  if (err) return Fail(err);
  auto* f = cmd.LookupFlag(flag);
  std::string refusal = f && !f->Hidden
                            ? fmt::format("{} requires --{}", commandName(cmd), flag)
                            : fmt::format("{} requires a {} argument", commandName(cmd), terminal::lowerWords(label));
  auto usageErr = clierr::Usage(refusal);
  bool enabled = snap.Preferences.Prompt == "enabled" && deps.Prompter;
  terminal::FormPrompter none(deps.Streams);
  terminal::Prompter& p = deps.Prompter ? *deps.Prompter : none;
  return terminal::RequireInput(cmd.Context(), value, label, validate, usageErr, deps.Streams, enabled, opts.noInput,
                                !opts.json.empty(), opts.interactive, p);
}

}  // namespace vn::app

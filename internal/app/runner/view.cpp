// vn runner view.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/runner/runner.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

std::string runnerYesNo(bool b) { return b ? "yes" : "no"; }

// Builds one view for both terminal and piped output. Scope and target are needed besides the
// runner because the record alone does not say where its settings page is.
terminal::View runnerView(const services::Runner& r, const OwnerScope& scope, const target& t) {
  terminal::View v;
  v.Title = r.Name;
  v.ID = fmt::format("(runner {})", r.ID);
  v.Badges.push_back({.Text = r.Status});
  // Added only when it applies, since enabled is the usual state; the Disabled field below gives
  // yes or no in either case.
  if (r.Disabled) v.Badges.push_back({.Text = "disabled", .Muted = true});
  // On a terminal the badge already shows the status, so this field is kept for piped output,
  // where it prints as "status:" and a tab before the value.
  v.Fields.push_back({.Label = "Status", .Value = r.Status, .PipedOnly = true});
  // The instance scope gets no row; the others name their owner, for example "o/r".
  if (!scope.Global) v.Fields.push_back({.Label = "Scope", .Value = runnerScopeText(scope)});
  v.Fields.push_back({.Label = "Busy", .Value = runnerYesNo(r.Busy)});
  v.Fields.push_back({.Label = "Disabled", .Value = runnerYesNo(r.Disabled)});
  v.Fields.push_back({.Label = "Ephemeral", .Value = runnerYesNo(r.Ephemeral)});
  v.Fields.push_back({.Label = "Labels", .Value = text::Join(r.Labels, ", ")});
  v.Bodyless = true;
  v.Kind = "runner";
  v.URL = runnerSettingsURL(scope, t, r.ID);
  return v;
}

Error runRunnerView(commandEnv& env, runnerViewOptions& o, const ownerScope& scope) {
  auto r = readRunner(env, o.args, scope);
  if (!r) return r.error();
  // The record and the function that lays it out are passed separately, so writeView can also
  // serve --json from the record. The lambda refers to r, which lives until the call returns.
  return env.writeView(r->runner, [&](const services::Runner& x) { return runnerView(x, r->at.scope, r->at.t); });
}

}  // namespace

std::unique_ptr<cli::Command> runnerViewCommand(application& app, runnerScope scope, runFunc<runnerViewOptions> run) {
  auto o = std::make_shared<runnerViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <id>";
  cmd->Example =
      "# A runner of the current repository\n"
      "$ vn runner view 3\n\n"
      "# The labels and status of an organization's runner\n"
      "$ vn runner view 7 --org ORG --json labels,status";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  // Completion offers IDs for the first argument only, the one argument the command takes.
  cmd->ValidArgsFunction = firstArg(completeRunners(app, scope));
  declare(*cmd, {.output = outputKind::fields});
  if (!run) run = [scope](commandEnv& env, runnerViewOptions& opts) { return runRunnerView(env, opts, *scope); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

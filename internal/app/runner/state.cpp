// vn runner enable and vn runner disable.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/runner/runner.h"

namespace vn::app {

namespace {

// Serves both commands: disable is the state wanted. The runner is read first to learn its current
// state and the name used in the messages.
Error runRunnerState(commandEnv& env, runnerStateOptions& o, const ownerScope& scope, bool disable) {
  // A runner already in the state needs no write.
  auto r = readRunner(env, o.args, scope);
  if (!r) return r.error();
  const auto& x = r->runner;
  const std::string verb = disable ? "disable" : "enable";
  const std::string subject = fmt::format("runner {} ({}) of {}", x.ID, x.Name, runnerScopeText(r->at.scope));
  // With enable, disable is false, so a runner whose Disabled is false matches and is left alone.
  if (x.Disabled == disable) {
    // Adding "d" turns either verb into its state: "enable" becomes "enabled".
    env.warn(fmt::format("{} is already {}d", subject, verb));
    // The runner just read is printed, so --json gives the same kind of object whether or not a
    // write took place.
    return env.jsonResult(x);
  }
  auto updated = r->at.runners.SetDisabled(env.ctx(), x.ID, disable);
  if (!updated) return updated.error();
  env.done(fmt::format("{} {}", disable ? "Disabled" : "Enabled", subject));
  // Prints the runner from the server's reply; x still holds the state from before the change.
  return env.jsonResult(*updated);
}

}  // namespace

std::unique_ptr<cli::Command> runnerStateCommand(application& app, runnerScope scope, bool disable,
                                                 runFunc<runnerStateOptions> run) {
  auto o = std::make_shared<runnerStateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  const std::string verb = disable ? "disable" : "enable";
  cmd->Use = verb + " <id>";
  cmd->Long = disable
                  ? "Mark a runner as disabled, which stops it from taking new jobs; a job it already runs finishes."
                  : "Mark a runner as enabled, which lets it take jobs again.";
  cmd->Example = fmt::format(
      "# A runner of the current repository\n"
      "$ vn runner {0} 3\n\n"
      "# A runner of an organization\n"
      "$ vn runner {0} 7 --org ORG",
      verb);
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->ValidArgsFunction = firstArg(completeRunners(app, scope));
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  if (!run)
    run = [scope, disable](commandEnv& env, runnerStateOptions& opts) {
      // disable is captured by value because this runs long after runnerStateCommand has returned.
      return runRunnerState(env, opts, *scope, disable);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

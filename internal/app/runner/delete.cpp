// vn runner delete.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/runner/runner.h"

namespace vn::app {

namespace {

// The runner is read before deletion so that the question and the result can name it, as in
// "runner 3 (build-1) from o/r". The deletion reuses the service that readRunner resolved, so both
// requests go to the same scope.
Error runRunnerDelete(commandEnv& env, runnerDeleteOptions& o, const ownerScope& scope) {
  // A missing runner fails here, before the question.
  auto r = readRunner(env, o.args, scope);
  if (!r) return r.error();
  const auto& x = r->runner;
  const std::string subject = fmt::format("runner {} ({}) from {}", x.ID, x.Name, runnerScopeText(r->at.scope));
  // The request is handed over as a callback, so deleteConfirmed decides whether it is sent; with
  // neither --yes nor a terminal the command ends with exit code 2 and no DELETE. The lambda
  // refers to locals of this function and must not be kept after the call.
  return env.deleteConfirmed(subject, [&] { return r->at.runners.Delete(env.ctx(), x.ID); });
}

}  // namespace

std::unique_ptr<cli::Command> runnerDeleteCommand(application& app, runnerScope scope,
                                                  runFunc<runnerDeleteOptions> run) {
  auto o = std::make_shared<runnerDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <id>";
  cmd->Long =
      "Remove a runner from the forge. The runner program keeps running but takes no jobs until it\n"
      "registers again with a registration token (vn runner token).";
  cmd->Example =
      "# A runner of the current repository\n"
      "$ vn runner delete 3\n\n"
      "# A runner of an organization, without the question\n"
      "$ vn runner delete 7 --org ORG --yes";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->ValidArgsFunction = firstArg(completeRunners(app, scope));
  declare(*cmd, {.output = outputKind::text,
                 .reason = "runner deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  // A run function passed in replaces the real one. The default holds the shared scope by value
  // and reads it only when the command runs, after the flags have filled it.
  if (!run) run = [scope](commandEnv& env, runnerDeleteOptions& opts) { return runRunnerDelete(env, opts, *scope); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

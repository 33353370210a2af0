// vn runner token.
#include "internal/app/frame/args.h"
#include "internal/app/runner/runner.h"

namespace vn::app {

namespace {

// The options stay unnamed because the command has no argument or flag of its own; the scope alone
// decides whose token is fetched.
Error runRunnerToken(commandEnv& env, runnerTokenOptions&, const ownerScope& scope) {
  auto r = resolveRunners(env, scope);
  if (!r) return r.error();
  // Sent as a POST with an empty body, even when the forge returns a token that already exists. In
  // a dry run the request is described instead of sent, and no token is printed.
  auto token = r->runners.RegistrationToken(env.ctx());
  if (!token) return token.error();
  // Printed once on standard output and kept nowhere.
  return env.created(*token, token->Token);
}

}  // namespace

std::unique_ptr<cli::Command> runnerTokenCommand(application& app, runnerScope scope, runFunc<runnerTokenOptions> run) {
  auto o = std::make_shared<runnerTokenOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "token";
  cmd->Long =
      "Print the token that registers new runners with the scope. The forge creates it on first\n"
      "use and returns the same one until it is reset in the web interface.\n\n"
      "Anyone who holds the token can register a runner that receives the jobs and secrets of the\n"
      "scope: treat it as a secret.";
  cmd->Example =
      "# The token of the current repository\n"
      "$ vn runner token\n\n"
      "# Register a runner with an organization\n"
      "$ runner register --instance https://vorna.example.com --token \"$(vn runner token --org ORG)\"";
  cmd->Args = usageArgs(cli::NoArgs);
  // Names its own record because the runner group's describes a runner, not a token. It counts as
  // a write because of the POST.
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::RegistrationToken>(), .writes = true});
  // The closure shares the scope, so the flag values are still there when the command runs.
  if (!run) run = [scope](commandEnv& env, runnerTokenOptions& opts) { return runRunnerToken(env, opts, *scope); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

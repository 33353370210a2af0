// vn secret delete and vn variable delete.
#include <fmt/format.h>

#include "internal/app/action_values/action_values.h"
#include "internal/app/frame/args.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Both the check of the name and the question come before the request, so an error from either
// deletes nothing.
Error runActionValueDelete(commandEnv& env, actionValueDeleteOptions& o, bool secrets) {
  const std::string& name = o.args.at(0);
  // Checks syntax only; the reserved names that set refuses can still be deleted.
  if (Error err = checkActionValueSyntax(name)) return err;
  auto r = o.scope.resolve(env);
  if (!r) return r.error();
  const std::string kind = actionValueKind(secrets);
  // For the question and the messages; the request gets the name as typed.
  const std::string upper = text::ToUpper(name);
  terminal::Confirmation question;
  question.Prompt = fmt::format("Delete {} {} from {}?", kind, upper, r->scope.String());
  if (Error err = env.confirm(question)) return err;
  Error err = secrets ? services::ActionSecrets{*r->t.client, r->scope}.Delete(env.ctx(), name)
                      : services::ActionVariables{*r->t.client, r->scope}.Delete(env.ctx(), name);
  if (err) return err;
  env.done(fmt::format("Deleted Actions {} {} from {}", kind, upper, r->scope.String()));
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> actionValueDeleteCommand(application& app, bool secrets,
                                                       runFunc<actionValueDeleteOptions> run) {
  const std::string kind = actionValueKind(secrets);
  auto o = std::make_shared<actionValueDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <name>";
  cmd->Example = fmt::format(
      "# Delete a {0} of the current repository\n"
      "$ vn {0} delete {1}\n\n"
      "# Delete an organization {0} without the question\n"
      "$ vn {0} delete {1} --org ORG --yes",
      kind, secrets ? "DEPLOY_TOKEN" : "ENVIRONMENT");
  // Exactly one argument, which is what makes args.at(0) valid when the command runs.
  cmd->Args = usageArgs(cli::ExactArgs(1));
  o->scope.registerFlags(app, *cmd, kind);
  // This pointer aims at the scope member but shares ownership of the whole options object, so
  // completion can still read the parsed flags after this function has returned.
  cmd->ValidArgsFunction = completeActionValues(app, secrets, std::shared_ptr<actionScopeFlags>(o, &o->scope));
  // The reason opens the refusal of --json: "secret deletion does not return a resource; --json is
  // not supported".
  declare(*cmd, {.output = outputKind::text,
                 .reason = kind + " deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  // A run passed by the caller replaces the real deletion; the default copies `secrets`, since it
  // is called after this function has ended.
  if (!run)
    run = [secrets](commandEnv& env, actionValueDeleteOptions& opts) {
      return runActionValueDelete(env, opts, secrets);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

// vn webhook delete and test.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/webhook/webhook.h"
#include "internal/clierr/clierr.h"

namespace vn::app {

namespace {

// Works in the order parse, resolve, look up, ask, delete, and returns the first error. The lookup
// also supplies the URL for the question, so the user confirms a named webhook and not a bare
// number.
Error runWebhookDelete(commandEnv& env, webhookDeleteOptions& o, const ownerScope& scope) {
  auto id = number(o.args.at(0));
  if (!id) return id.error();
  auto r = resolveWebhooks(env, scope);
  if (!r) return r.error();
  // A missing webhook fails here, before the question.
  auto hook = r->hooks.View(env.ctx(), *id);
  if (!hook) return hook.error();
  const std::string subject = webhookLabel(*hook) + " from " + scopePhrase(r->scope);
  // The lambda refers to locals of this function, so it must run before deleteConfirmed returns.
  // Deletion happens nowhere else, which leaves the decision to that call.
  return env.deleteConfirmed(subject, [&] { return r->hooks.Delete(env.ctx(), *id); });
}

Error runWebhookTest(commandEnv& env, webhookTestOptions& o, const ownerScope& scope) {
  auto id = number(o.args.at(0));
  if (!id) return id.error();
  // The three flags are declared on the group and so are accepted by the parser for this command
  // too; they have to be refused here. The check comes before the scope is resolved, and if
  // several are given the message names the first in this order.
  for (const char* flag : {"org", "account", "global"}) {
    if (o.given(flag)) {
      return clierr::Usage(
          fmt::format("webhook test cannot be combined with --{}; Vorna tests only repository webhooks", flag));
    }
  }
  auto r = resolveWebhooks(env, scope);
  if (!r) return r.error();
  // Makes an unknown id fail before a delivery is requested, and provides the label for the
  // closing message.
  auto hook = r->hooks.View(env.ctx(), *id);
  if (!hook) return hook.error();
  if (Error err = r->hooks.Test(env.ctx(), *id)) return err;
  // Reports that the request for a delivery succeeded, not that the receiver accepted it; the
  // outcome is found on the webhook's settings page.
  env.done(fmt::format("Sent a test delivery to {} in {}", webhookLabel(*hook), scopePhrase(r->scope)));
  return Error();
}

}  // namespace

std::unique_ptr<cli::Command> webhookDeleteCommand(application& app, webhookScope scope,
                                                   runFunc<webhookDeleteOptions> run) {
  // Shared between the flag bindings and the run function, so it is held by a shared pointer and
  // not as a local that ends with this call.
  auto o = std::make_shared<webhookDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <id>";
  cmd->Example = "$ vn webhook delete 3\n$ vn webhook delete 4 --org ORG --yes";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->ValidArgsFunction = firstArg(completeWebhooks(app, scope));
  declare(*cmd, {.output = outputKind::text,
                 .reason = "webhook deletion does not return a resource",
                 .writes = true,
                 .confirms = true});
  // An empty run selects the real implementation; a caller may pass its own to replace it. The
  // scope is captured as a pointer and dereferenced only when the command runs, because its flags
  // have not been parsed while the command is being built.
  if (!run) run = [scope](commandEnv& env, webhookDeleteOptions& opts) { return runWebhookDelete(env, opts, *scope); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> webhookTestCommand(application& app, webhookScope scope,
                                                 runFunc<webhookTestOptions> run) {
  auto o = std::make_shared<webhookTestOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "test <id>";
  cmd->Long =
      "Ask Vorna to deliver a test push event for the latest commit of the default branch to a\n"
      "repository webhook. Vorna tests only repository webhooks, so --org, --account and --global\n"
      "cannot be used. The webhook's settings page shows the delivery and its response.";
  cmd->Example = "$ vn webhook test 3\n$ vn webhook test 3 -R OWNER/REPO";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->ValidArgsFunction = firstArg(completeWebhooks(app, scope));
  // Declared as a write because it makes the forge send something, but without confirms, unlike
  // delete.
  declare(*cmd, {.output = outputKind::text, .reason = "webhook test does not return a resource", .writes = true});
  if (!run) run = [scope](commandEnv& env, webhookTestOptions& opts) { return runWebhookTest(env, opts, *scope); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

// vn label delete.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/flags.h"
#include "internal/app/label/label.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Stops at the first error up to the confirmation, so a bad argument or a refused prompt leaves
// every label in place. Only the batch step at the end sends deletions.
Error runLabelDelete(commandEnv& env, labelDeleteOptions& o, const labelScope& scope) {
  auto labels = scope(env);
  if (!labels) return labels.error();
  // Every argument is resolved before anything is deleted.
  auto found = labels->Find(env.ctx(), o.byName, o.args);
  if (!found) return found.error();
  // Repeats are judged by resolved ID rather than by the text typed: "urgent" and "Urgent" both
  // resolve to label 1 and are refused. Without this, the second deletion would target a label
  // that the first had already removed.
  if (Error err = refuseRepeats("label", o.args, *found, [](const services::Label& l) { return l.ID; })) return err;
  const std::string& owner = labels->owner();
  terminal::Confirmation q;
  q.Prompt = "Delete " + terminal::selectionSubject("label", *found, [](const services::Label& l) { return l.Name; }) +
             " from " + owner + "?";
  if (Error err = env.confirm(q)) return err;
  // A failed deletion becomes the result of that one label, so the batch carries on with the rest
  // and reports the failure at the end.
  return batchDone(
      env, *found, [](const services::Label& l) { return "label " + text::Quote(l.Name); },
      [&](const services::Label& l) -> Result<services::Label> {
        if (Error err = labels->Delete(env.ctx(), l.ID)) return Fail(err);
        // Deletion yields only an error, so the label resolved earlier is handed on to supply the
        // name for the success line.
        return l;
      },
      [&](const services::Label& l) { return fmt::format("Deleted label {} from {}", text::Quote(l.Name), owner); });
}

}  // namespace

std::unique_ptr<cli::Command> labelDeleteCommand(application& app, labelScope scope, cli::CompletionFunc complete,
                                                 runFunc<labelDeleteOptions> run) {
  // Shared ownership keeps the options alive after this function returns, since the flag below
  // writes into them when the command line is parsed.
  auto o = std::make_shared<labelDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <label>...";
  cmd->Example = "$ vn label delete wontfix\n$ vn label delete stale duplicate --yes";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"label name"});
  cmd->ValidArgsFunction = std::move(complete);
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false, "Match numeric arguments as label names rather than IDs");
  declare(*cmd, {.output = outputKind::text,
                 .reason = "label deletion does not return a resource",
                 .writes = true,
                 .confirms = true,
                 .arguments = labelArguments});
  // A runner passed in by the caller replaces the real one; scope is moved only when the default
  // is built.
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, labelDeleteOptions& opts) {
      return runLabelDelete(env, opts, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

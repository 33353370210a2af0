// vn label edit.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/flags.h"
#include "internal/app/label/label.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// Tests whether a field was given, not what it holds: --exclusive=false or an emptied description
// is still a change to send.
bool anyChange(const services::LabelOptions& o) {
  return o.Name || o.Color || o.Description || o.Exclusive || o.Archived;
}

// Wording shared by the form heading, the no-change warning and the success line.
std::string labelIn(const std::string& name, const std::string& owner) {
  return fmt::format("label {} in {}", text::Quote(name), owner);
}

// The form starts from the current values; only what it changed is sent.
Result<services::LabelOptions> formChanges(commandEnv& env, terminal::LabelForm& form, const services::Label& current,
                                           const std::string& owner) {
  // The hash is stripped from the current colour so that the form's starting value and the later
  // comparison use the same bare form.
  const terminal::LabelFormValues before{current.Name, withoutHash(current.Color), current.Description};
  auto after = form.EditLabel(env.ctx(), "Editing " + labelIn(current.Name, owner), before, labelColorAnswer);
  if (!after) return Fail(after.error());
  // Exclusive and Archived stay unset, because the form covers only name, colour and description.
  services::LabelOptions out;
  if (after->Name != before.Name) out.Name = after->Name;
  // The answer may come back with a hash or in another case: "#EE0701" against a stored "ee0701"
  // counts as unchanged and is left out.
  if (std::string color = withoutHash(after->Color); !text::EqualFold(color, before.Color)) out.Color = color;
  if (after->Description != before.Description) out.Description = after->Description;
  return out;
}

// Flags are checked before the scope is opened, so a usage error costs no request. After that the
// changes come either from the flags or from the form, never from both.
Error runLabelEdit(commandEnv& env, labelEditOptions& o, const labelScope& scope) {
  auto changes = o.fields.options(o.given);
  if (!changes) return changes.error();
  terminal::LabelForm* form = nullptr;
  // --by-name and --dry-run change nothing: the form still opens with them.
  if (!o.given.ownBesides({"by-name", "dry-run"}) && env.canPrompt()) {
    form = env.form<terminal::LabelForm>();
  }
  // Reached with no form and no field to send, as with a bare "urgent" or "urgent --by-name" where
  // prompting is impossible.
  if (!form && !anyChange(*changes)) {
    return clierr::Usage("nothing to edit; pass a flag such as --name or --color (see --help)");
  }
  auto labels = scope(env);
  if (!labels) return labels.error();
  // The full list is read once and serves twice: to find the label here, and to check a new name
  // against the other labels in EditUnique.
  auto all = labels->All(env.ctx());
  if (!all) return all.error();
  auto current = labels->FindIn(*all, o.byName, o.args[0]);
  if (!current) return current.error();
  const std::string& owner = labels->owner();
  if (form) {
    // Replaces the flag values, which are empty whenever a form was opened.
    changes = formChanges(env, *form, *current, owner);
    if (!changes) return changes.error();
    if (!anyChange(*changes)) {
      env.warn("No changes to " + labelIn(current->Name, owner));
      // With --json the caller still gets a record, here the label as it was read, since nothing
      // was sent.
      if (!env.global().json.empty()) return env.writeJSON(*current);
      return {};
    }
  }
  auto edited = labels->EditUnique(env.ctx(), *all, *current, *changes);
  if (!edited) return edited.error();
  // The name comes from the server's answer, so after a rename this line shows the new name.
  env.done("Edited " + labelIn(edited->Name, owner));
  if (!env.global().json.empty()) return env.writeJSON(*edited);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> labelEditCommand(application& app, labelScope scope, cli::CompletionFunc complete,
                                               runFunc<labelEditOptions> run) {
  auto o = std::make_shared<labelEditOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "edit <label>";
  cmd->Long =
      "Change the name, colour, description, or the exclusive and archived state of a label.\n\n"
      "Without flags on a terminal, a form edits the name, colour and description, starting\n"
      "from their current values.";
  cmd->Example =
      "$ vn label edit bug --name defect --color d73a4a\n"
      "$ vn label edit kind/feature --description \"New behaviour\"\n"
      "$ vn label edit stale --archived";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"label name"});
  cmd->ValidArgsFunction = std::move(complete);
  o->fields.registerFlags(*cmd, "Rename the label");
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false, "Match a numeric argument as a label name rather than an ID");
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = labelArguments});
  // The default runner takes ownership of scope, since it is called after this function has
  // returned.
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, labelEditOptions& opts) {
      return runLabelEdit(env, opts, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

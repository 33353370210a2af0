// vn label import.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/label/label.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

namespace {

// Carries the answer of one row together with whether it changed an existing label, which picks
// "Updated" or "Created" in the success line.
struct importedLabel {
  services::Label label;
  bool updated = false;
};

// Within the batch the row is already named: say only what stopped it.
Error explainExisting(const Error& err, const std::string& owner) {
  // Only a conflict whose reason is "exists" is reworded; any other error passes through as it
  // came. The original stays attached as the cause.
  const auto* c = errors::As<services::ConflictError>(err);
  if (!c || c->Reason != "exists") return err;
  return errors::WithCause("already exists in " + owner + "; pass --force to update it", err);
}

}  // namespace

// Parses the whole file before opening the scope, so a bad row anywhere means no label is
// requested or created. From then on rows are applied in file order, and one that fails does not
// undo those before it.
Error importLabels(commandEnv& env, const labelScope& scope, const std::string& file, bool force) {
  auto content = terminal::readFileOrStdin(*env.streams().In, file, bounded::Data, env.ctx());
  if (!content) return content.error();
  auto rows = parseLabelFile(*content);
  if (!rows) return rows.error();
  auto labels = scope(env);
  if (!labels) return labels.error();
  // Read once for the whole batch. The rows check names against this copy, which is why it has to
  // be kept up to date below.
  auto known = labels->All(env.ctx());
  if (!known) return known.error();
  const std::string& owner = labels->owner();
  // The name is dereferenced without a check here and below, so each row from parseLabelFile must
  // carry one.
  auto outcome = applyBatch(
      env, *rows, [](const services::LabelOptions& row) { return "label " + text::Quote(*row.Name); },
      [&](const services::LabelOptions& row) -> Result<importedLabel> {
        auto made = labels->CreateUnique(env.ctx(), force, *known, row);
        if (made.Err) return Fail(explainExisting(made.Err, owner));
        // An updated label was in the list already, so only new ones are added. With the rows
        // "bug" and then "Bug", the second finds the first: it is refused, or updates that label
        // under --force.
        if (!made.Updated) {
          // A later row of the same name finds the label made here; a dry
          // run's answer is empty, so its name comes from the row.
          services::Label added = made.Record;
          if (added.Name.empty()) added.Name = *row.Name;
          known->push_back(std::move(added));
        }
        return importedLabel{made.Record, made.Updated};
      },
      [&](const importedLabel& r) {
        env.done(fmt::format("{} label {} in {}", r.updated ? "Updated" : "Created", text::Quote(r.label.Name), owner));
      });
  // Row failures are held back so that the JSON below is still written for the rows that
  // succeeded.
  auto errs = std::move(outcome.errors);
  if (!env.global().json.empty()) {
    std::vector<services::Label> written;
    for (const auto& r : outcome.results) written.push_back(r.label);
    // The result of writing the JSON is joined with the row errors, so neither hides the other.
    errs.push_back(env.writeJSON(written));
  }
  // Errors from the rows decide the command's result even when other labels were created.
  return errors::Join(std::move(errs));
}

std::unique_ptr<cli::Command> labelImportCommand(application& app, labelScope scope, runFunc<labelImportOptions> run) {
  // Unpacks the options for importLabels, which takes plain values and so does not depend on this
  // command's option type. ExactArgs(1) below guarantees that the first argument exists.
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, labelImportOptions& opts) {
      return importLabels(env, scope, opts.args[0], opts.force);
    };
  auto o = std::make_shared<labelImportOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "import <file>";
  cmd->Long =
      "Create the labels of a label file, one row a line: \"#color name\", optionally followed by\n"
      "\" ;description\", then the flags in one last field: \" ;exclusive\", \" ;archived\" or\n"
      "\" ;exclusive,archived\". The description may be left out before the flags.\n\n"
      "vn label export writes this format, and Vorna's label templates use it. Blank lines and\n"
      "lines starting with \"# \" or \"##\" are comments; every other line must be a valid label.\n"
      "A label that exists already, by name ignoring case, is refused unless --force updates it.";
  cmd->Example =
      "$ vn label import labels.txt\n"
      "# Copy the labels of one repository to another\n"
      "$ vn label export --repo OWNER/OLD | vn label import - --repo OWNER/NEW";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"file"});
  cmd->Flags().BoolVar(&o->force, "force", "f", false, "Update labels that exist already");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

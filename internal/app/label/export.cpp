// vn label export.
#include "internal/app/frame/args.h"
#include "internal/app/frame/download.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/label/label.h"
#include "internal/terminal/output/output.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

// Works in the order check destination, read labels, format rows, write, so the output is opened
// only once there is something complete to put in it.
Error runLabelExport(commandEnv& env, labelExportOptions& o, const labelScope& scope) {
  if (!o.output.empty()) {
    // A destination that cannot be used is refused before any label is requested.
    if (Error err = validateDownloadDestination(o.output)) return err;
  }
  auto labels = scope(env);
  if (!labels) return labels.error();
  // An empty output and "-" both mean standard output. It counts as a terminal only if that stream
  // is one, so a redirect or a named file gives false.
  const bool toTerminal = (o.output.empty() || o.output == "-") && env.streams().OutTTY;
  std::string rows;
  std::vector<services::Label> all;
  // Everything is read and formatted before the destination is opened, so
  // that a failure leaves no file behind.
  if (auto got = labels->All(env.ctx())) {
    all = std::move(*got);
  } else {
    return got.error();
  }
  const bool machine = !env.global().json.empty();
  // The row format is skipped for --json, so a label that formatLabel refuses can still be
  // exported as JSON.
  if (!machine) {
    for (const auto& l : all) {
      auto row = formatLabel(l);
      // One label that cannot be written as a row fails the whole export, rather than leaving a
      // file that silently lacks it.
      if (!row) return row.error();
      rows += *row;
    }
  }
  return env.writeOutput(o.output, [&](terminal::Writer& w) -> Error {
    if (machine) {
      auto settings = env.jsonOutput();
      // Indentation and colour are switched off even on a terminal, so the JSON is the same
      // wherever it goes; only the Safe setting depends on the destination.
      settings.Pretty = false;
      settings.Color = false;
      settings.Safe = toTerminal;
      return settings.Write(w, all);
    }
    // The deleter does nothing because w belongs to writeOutput; an ordinary one would destroy a
    // writer this code does not own.
    terminal::WriterPtr dest(&w, [](terminal::Writer*) {});
    return terminal::SafeWriter(dest, toTerminal, false)->Write(rows);
  });
}

}  // namespace

std::unique_ptr<cli::Command> labelExportCommand(application& app, labelScope scope, runFunc<labelExportOptions> run) {
  // The default runner is built only if the caller gave none, and it keeps scope for the later
  // call.
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, labelExportOptions& opts) {
      return runLabelExport(env, opts, scope);
    };
  auto o = std::make_shared<labelExportOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "export";
  cmd->Long =
      "Write every label as a row of a label file, the format that vn label import reads, to\n"
      "standard output or to a new file.";
  cmd->Example =
      "$ vn label export > labels.txt\n"
      "$ vn label export --org ORG --output labels.txt\n"
      "# Copy the labels of one repository to another\n"
      "$ vn label export -R OWNER/OLD | vn label import - -R OWNER/NEW";
  cmd->Args = usageArgs(cli::NoArgs);
  cmd->Flags().StringVar(&o->output, "output", "O", "", "Write to a new `file` instead of standard output");
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

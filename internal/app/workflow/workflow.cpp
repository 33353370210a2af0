// vn workflow: list, view, enable and disable a repository's workflows.
#include "internal/app/workflow/workflow.h"

#include <fmt/format.h>

#include "internal/app/run/helpers.h"
#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/download.h"
#include "internal/clierr/clierr.h"
#include "internal/terminal/io.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

// Shared ARGUMENTS help of view, enable and disable. A const pointer at namespace scope is local
// to its file by default; the extern declaration in the included header is what lets other files
// link to it.
const char* const workflowArguments =
    "A workflow can be supplied as its file name (\"ci.yml\"), its file name without\n"
    "extension (\"ci\"), its path (\".vorna/workflows/ci.yml\") or its name (\"CI\").";

namespace {

// Needs a target from a resolve that succeeded, because t.client is dereferenced here. The callers
// therefore check the resolve error first.
services::Actions actionsOf(const target& t) { return services::Actions{*t.client, t.Repo}; }

// Standard output as a Writer for the copy of a workflow file.
class envWriter : public terminal::Writer {
 public:
  explicit envWriter(commandEnv& env) : env_(env) {}
  // Hands the result of writeOut back to whoever is copying, so a failed write to standard output
  // becomes the error of the command.
  Error Write(std::string_view data) override { return env_.writeOut(data); }

 private:
  // Held by reference, so the writer must not outlive the environment. runWorkflowView keeps both
  // within one call.
  commandEnv& env_;
};

}  // namespace

// Fetches the workflows in one call and leaves the choice between table, terminal and JSON layout
// to writeTable. The options parameter is unnamed because the list has no settings of its own.
Error runWorkflowList(commandEnv& env, workflowListOptions&) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto workflows = actionsOf(t).Workflows(env.ctx());
  if (!workflows) return workflows.error();
  // The first text is shown when the list is empty, the second completes the heading, as in
  // "Showing 2 of 2 workflows in o/w".
  listSpec<services::Workflow> spec{workflowColumns(), workflowRow, "no workflows in " + t.Repo,
                                    "workflows in " + t.Repo};
  const auto n = static_cast<std::int64_t>(workflows->size());
  return env.writeTable(*workflows, spec, 1, false, n, true);
}

// Option conflicts are refused before resolve, so a wrong combination costs no request. After the
// lookup, the branches run in order of precedence: browser, file, JSON, then the human view with
// recent runs.
Error runWorkflowView(commandEnv& env, workflowViewOptions& o) {
  if (o.given("ref") && !o.yaml) return clierr::Usage("--ref requires --yaml");
  if (o.yaml && (o.web || machineOutput(env.global())))
    return clierr::Usage("--yaml cannot be combined with --web, --json, --jq or --csv");
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto actions = actionsOf(t);
  // front() relies on the command's ExactArgs(1); a direct caller must fill args itself. Without
  // --yaml the ref is empty here, since the first check refuses any other use of it.
  auto w = actions.FindWorkflowAt(env.ctx(), o.args.front(), o.ref);
  if (!w) return w.error();
  // Tested before machineOutput, so --web together with --json opens the browser and prints no
  // record.
  if (o.web) return env.openBrowser(w->URL);
  if (o.yaml) {
    auto bytes = actions.WorkflowFile(env.ctx(), o.ref, *w);
    if (!bytes) return bytes.error();
    // The file content is moved into the reader, so bytes must not be read after this line.
    terminal::StringReader in(std::move(*bytes));
    envWriter out(env);
    return writeTerminalSafe(out, env.streams().OutTTY, in);
  }
  // Returns before the runs are requested, because the JSON record is the workflow alone.
  if (machineOutput(env.global())) return env.writeJSON(*w);
  services::RunListOptions runs;
  runs.Limit = 5;
  runs.Workflow = w->ID;
  auto page = actions.RunsPage(env.ctx(), runs);
  // A page carries its error in a field instead of being a Result, so Err has to be checked before
  // Value is used.
  if (page.Err) return page.Err;
  return env.writeHuman(renderWorkflow(*w, page.Value.Items, env.display(), env.now(), env.suggestedRepo(t)));
}

// Looks the workflow up first, both to turn a name such as "ci" into its ID and to learn its
// present state.
Error runWorkflowState(commandEnv& env, workflowStateOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto actions = actionsOf(t);
  auto found = actions.FindWorkflow(env.ctx(), o.args.front());
  if (!found) return found.error();
  const std::string verb = o.enable ? "enable" : "disable";
  // Already in the wanted state: warn, send no write and still give the record, so a script that
  // repeats the command gets the same kind of output.
  if (found->Enabled() == o.enable) {
    env.warn(fmt::format("{} is already {}d", found->Label(), verb));
    return env.jsonResult(*found);
  }
  if (auto serr = actions.SetWorkflowEnabled(env.ctx(), found->ID, o.enable)) return serr;
  // Read again after the write, so that the message and the JSON show the state the server now
  // reports, not the one found earlier.
  auto now = actions.Workflow(env.ctx(), found->ID);
  if (!now) return now.error();
  env.done(fmt::format("{} {}", o.enable ? "Enabled" : "Disabled", now->Label()));
  return env.jsonResult(*now);
}

std::unique_ptr<cli::Command> workflowListCommand(application& app, runFunc<workflowListOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<workflowListOptions>();
  cmd->Use = "list";
  cmd->Example =
      "$ vn workflow list\n\n"
      "# the file names of the workflows that are not active\n"
      "$ vn workflow list --json id,state --jq '.[] | select(.state != \"active\") | .id'";
  cmd->Args = usageArgs(cli::ExactArgs(0));
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> workflowViewCommand(application& app, runFunc<workflowViewOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<workflowViewOptions>();
  cmd->Use = "view <workflow>";
  cmd->Example =
      "$ vn workflow view ci\n\n"
      "# the workflow file on a branch\n"
      "$ vn workflow view ci.yml --yaml --ref feature/login";
  // ExactArgs fixes the count and nonBlankArgs adds the refusal of a blank value; the name given
  // here appears in its message, "workflow cannot be empty".
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"workflow"});
  declare(*cmd, {.output = outputKind::fields, .arguments = workflowArguments});
  auto& fl = cmd->Flags();
  // The flags write through raw pointers into the options, so these must live as long as the
  // command can be parsed. bindRun receives the shared pointer to the same object.
  fl.BoolVar(&o->yaml, "yaml", "", false, "Print the workflow file");
  fl.StringVar(&o->ref, "ref", "r", "",
               "Branch, tag or commit of the workflow file that --yaml prints (default: the default branch)");
  fl.BoolVar(&o->web, "web", "w", false, "Open the workflow file in the browser");
  cmd->ValidArgsFunction = firstArg(completeWorkflows(app));
  cmd->RegisterFlagCompletionFunc("ref", completeBranches(app));
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Builds both enable and disable. The direction is fixed here in the options, and no flag can
// change it later.
std::unique_ptr<cli::Command> workflowStateCommand(application& app, bool enable, runFunc<workflowStateOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<workflowStateOptions>();
  o->enable = enable;
  const std::string verb = enable ? "enable" : "disable";
  cmd->Use = verb + " <workflow>";
  std::string title = verb;
  // ASCII arithmetic that only holds for a lowercase first letter, which both verbs have: 'e' is
  // 101, and 101 - 97 + 65 = 69, 'E'.
  title[0] = static_cast<char>(title[0] - 'a' + 'A');
  cmd->Example = fmt::format("# {} a workflow by name\n$ vn workflow {} Nightly", title, verb);
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"workflow"});
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = workflowArguments});
  cmd->ValidArgsFunction = firstArg(completeWorkflows(app));
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> workflowCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "workflow";
  group->Long = "Work with the Actions workflows of a repository. Inspect their runs with vn run.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Workflow>()});
  return group;
}

// Each builder captures app by reference and is called through the adder, so app must still exist
// whenever a builder runs.
void workflowSubcommands(application& app, subcommandAdder& add) {
  add("list", "List the workflows of a repository", [&] { return workflowListCommand(app); });
  add("view", "View a workflow and its recent runs", [&] { return workflowViewCommand(app); });
  add("run", "Dispatch a workflow", [&] { return workflowRunCommand(app); });
  add("enable", "Enable a workflow", [&] { return workflowStateCommand(app, true); });
  add("disable", "Disable a workflow", [&] { return workflowStateCommand(app, false); });
}

namespace {
// The variable exists for its initializer, which registers the command during static
// initialization, before main starts.
const bool workflowRegistered = registerCommand({
    .name = "workflow",
    .group = "actions",
    .summary = "View, run, enable and disable Actions workflows",
    .build = workflowCommand,
    .eachSubcommand = workflowSubcommands,
    .suggestFor = "actions",
});
}  // namespace

}  // namespace vn::app

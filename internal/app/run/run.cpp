// vn run: the group, and what its commands share.
#include "internal/app/run/run.h"

#include <fmt/format.h>

#include "internal/app/run/download.h"
#include "internal/app/run/helpers.h"
#include "internal/services/actions.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

// Built on the first call and kept until the program ends, so callers may hold the reference, and
// static initializers elsewhere can use it in any order.
const std::vector<std::string>& runEvents() {
  static const std::vector<std::string> events = {
      "push",   "pull_request", "pull_request_target", "workflow_dispatch", "schedule", "release", "create",
      "delete", "issues",       "issue_comment"};
  return events;
}

// Prints a warning for each unsupported part and returns what is left of the error. An empty
// result tells the caller to go on with the value it got.
Error warnUnsupported(commandEnv& env, const Error& err) {
  auto split = splitUnsupported(err);
  for (const auto& w : split.warnings) env.warn(w);
  return split.err;
}

void accountNote(commandEnv& env, const std::string& remedy, const target& t) {
  // The note appears only when --user was given and stderr is a terminal, so scripts never see it.
  if (env.global().user.empty() || !env.streams().ErrTTY) return;
  (void)env.streams().ErrOut->Write(
      fmt::format("note: --user selects the account vn acts as ({}); {}\n", terminal::SafeLine(t.User), remedy));
}

std::unique_ptr<cli::Command> runCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "run";
  group->Long = "Work with the runs of a repository's Actions workflows. Start a run with vn workflow run.";
  // Subcommands are not added here; runSubcommands does that. The group's output is described by
  // the fields of a run, with jobs excluded.
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Run>(), .excluded = {"jobs"}});
  return group;
}

// Each command is passed as a function that builds it, not as a finished command. The functions
// refer to app, which must still exist when they are called.
void runSubcommands(application& app, subcommandAdder& add) {
  add("list", "List workflow runs", [&] { return runListCommand(app); });
  add("view", "View a workflow run", [&] { return runViewCommand(app); });
  add("watch", "Watch a run until it completes", [&] { return runWatchCommand(app); });
  add("cancel", "Cancel a workflow run", [&] { return runCancelCommand(app); });
  add("rerun", "Rerun a workflow run", [&] { return runRerunCommand(app); });
  add("delete", "Delete a workflow run", [&] { return runDeleteCommand(app); });
  add("jobs", "List the jobs of a workflow run", [&] { return runJobsCommand(app); });
  add("logs", "Print the logs of a run's jobs", [&] { return runLogsCommand(app); });
  add("download", "Download the artifacts of a run", [&] { return runDownloadCommand(app); });
  add("artifact", "List the artifacts of runs", [&] { return artifactCommand(app); });
}

namespace {
// The variable exists so that registerCommand runs during static initialization, before main.
// Nothing here reads it, but removing it would remove the whole run group from vn.
const bool runRegistered = registerCommand({
    .name = "run",
    .group = "actions",
    .summary = "View and manage Actions workflow runs",
    .build = runCommand,
    .eachSubcommand = runSubcommands,
    .suggestFor = "actions",
});
}  // namespace

}  // namespace vn::app

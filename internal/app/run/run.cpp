// vn run: the group, and what its commands share.
#include "internal/app/run/run.h"

#include <fmt/format.h>

#include "internal/app/run/download.h"
#include "internal/app/run/helpers.h"
#include "internal/services/actions.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

const std::vector<std::string>& runEvents() {
  static const std::vector<std::string> events = {"push",     "pull_request", "pull_request_target", "workflow_dispatch",
                                                  "schedule", "release",      "create",              "delete",
                                                  "issues",   "issue_comment"};
  return events;
}

Error warnUnsupported(commandEnv& env, const Error& err) {
  auto split = splitUnsupported(err);
  for (const auto& w : split.warnings) env.warn(w);
  return split.err;
}

void accountNote(commandEnv& env, const std::string& remedy, const target& t) {
  if (env.global().user.empty() || !env.streams().ErrTTY) return;
  (void)env.streams().ErrOut->Write(fmt::format("note: --user selects the account vn acts as ({}); {}\n", terminal::SafeLine(t.User),
                                 remedy));
}

std::unique_ptr<cli::Command> runCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "run";
  group->Long = "Work with the runs of a repository's Actions workflows. Start a run with vn workflow run.";
  declare(*group, {.output = outputKind::fields,
                   .record = outputRecord<services::Run>(),
                   .excluded = {"jobs"}});
  return group;
}

void runSubcommands(application& app, subcommandAdder& add) {
  add("list", [&] { return runListCommand(app); });
  add("view", [&] { return runViewCommand(app); });
  add("watch", [&] { return runWatchCommand(app); });
  add("cancel", [&] { return runCancelCommand(app); });
  add("rerun", [&] { return runRerunCommand(app); });
  add("delete", [&] { return runDeleteCommand(app); });
  add("jobs", [&] { return runJobsCommand(app); });
  add("logs", [&] { return runLogsCommand(app); });
  add("download", [&] { return runDownloadCommand(app); });
  add("artifact", [&] { return artifactCommand(app); });
}

namespace {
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

// vn run: the runs of a repository's Actions workflows, and what every run
// command shares: the run reference, the list options, the account note.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/download.h"
#include "internal/services/actions.h"

namespace vn::app {

std::unique_ptr<cli::Command> runCommand(application& app);
void runSubcommands(application& app, subcommandAdder& add);

struct runListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  timeRange times;
  std::string workflow;
  std::string branch;
  std::string event;
  std::string actor;
  std::string commit;
  std::vector<std::string> statuses;
};
Error runRunList(commandEnv& env, runListOptions& o);
std::unique_ptr<cli::Command> runListCommand(application& app, runFunc<runListOptions> run = runRunList);

// What every command on one run starts with.
struct runCommandOptions : commandOptions {
  // The usage error of a command line without a run; made by runArgs when
  // the command line is parsed.
  Error missingRun;
};
// The argument rule of a command on one run: at most one argument.
cli::ArgsFunc runArgs(std::shared_ptr<runCommandOptions> o);
// The run the command acts on and its target: the argument (34, #34, a run
// or job URL), else a pick among the recent runs where asking is allowed.
Partial<std::int64_t> runArg(commandEnv& env, const runCommandOptions& o, bool unfinishedOnly, target& out);
// The ARGUMENTS help of every command that takes a run.
extern const char* const runArguments;
// Completion from the run the first argument names (in its repository).
using runCompletionFetch =
    std::function<Result<std::vector<std::string>>(const Context&, const services::Actions&, std::int64_t run)>;
cli::CompletionFunc completeInRun(application& app, runCompletionFetch fetch);
// Completion of --job: the jobs of the run the first argument names.
cli::CompletionFunc completeJobs(application& app);

struct runViewOptions : runCommandOptions {
  bool noJobs = false;
  bool web = false;
  bool log = false;
  bool logFailed = false;
  std::string job;
};
Error runRunView(commandEnv& env, runViewOptions& o);
std::unique_ptr<cli::Command> runViewCommand(application& app, runFunc<runViewOptions> run = runRunView);

struct runWatchOptions : runCommandOptions {
  std::chrono::nanoseconds interval = std::chrono::seconds(3);
  std::chrono::nanoseconds timeout = std::chrono::hours(1);
  std::string expectHead;
};
Error runRunWatch(commandEnv& env, runWatchOptions& o);
std::unique_ptr<cli::Command> runWatchCommand(application& app, runFunc<runWatchOptions> run = runRunWatch);

struct runCancelOptions : runCommandOptions {
  bool force = false;
};
Error runRunCancel(commandEnv& env, runCancelOptions& o);
std::unique_ptr<cli::Command> runCancelCommand(application& app, runFunc<runCancelOptions> run = runRunCancel);

struct runRerunOptions : runCommandOptions {
  bool failed = false;
  std::string job;
};
Error runRunRerun(commandEnv& env, runRerunOptions& o);
std::unique_ptr<cli::Command> runRerunCommand(application& app, runFunc<runRerunOptions> run = runRunRerun);

struct runDeleteOptions : runCommandOptions {};
Error runRunDelete(commandEnv& env, runDeleteOptions& o);
std::unique_ptr<cli::Command> runDeleteCommand(application& app, runFunc<runDeleteOptions> run = runRunDelete);

struct artifactListOptions : runCommandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
Error runArtifactList(commandEnv& env, artifactListOptions& o);
// vn run artifact, with its list command.
std::unique_ptr<cli::Command> artifactCommand(application& app, runFunc<artifactListOptions> run = {});
// One row of the artifact table.
std::vector<terminal::Cell> artifactRow(const services::Artifact& a);

struct runJobsOptions : runCommandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
Error runRunJobs(commandEnv& env, runJobsOptions& o);
std::unique_ptr<cli::Command> runJobsCommand(application& app, runFunc<runJobsOptions> run = runRunJobs);

struct runLogsOptions : runCommandOptions {
  std::string job;
  bool failed = false;
  std::int64_t tail = 0;
  bool timestamps = false;
  bool follow = false;
  std::chrono::nanoseconds interval = std::chrono::seconds(5);
  std::chrono::nanoseconds timeout = std::chrono::hours(1);
  downloadFlags download;
};
Error runRunLogs(commandEnv& env, runLogsOptions& o);
std::unique_ptr<cli::Command> runLogsCommand(application& app, runFunc<runLogsOptions> run = runRunLogs);

// Prints the capability errors of a server that lacks an optional Actions
// endpoint as warnings (then none is left); any other error comes back.
Error warnUnsupported(commandEnv& env, const Error& err);

// The note for people who take --user for a filter.
void accountNote(commandEnv& env, const std::string& remedy, const target& t);

// The events --event offers.
const std::vector<std::string>& runEvents();

}  // namespace vn::app

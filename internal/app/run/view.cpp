// vn run view: one run with its jobs and steps, its page in the browser,
// or the logs of its jobs.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/run/helpers.h"
#include "internal/app/run/logs.h"
#include "internal/app/run/render.h"
#include "internal/app/run/run.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// The flag rules, before any request.
Error checkViewFlags(const runViewOptions& o, bool machine) {
  // given() tells an explicit but blank --job apart from one left out, since both would otherwise
  // read as no job. Past this line a non-empty o.job means the flag was used, which the rules
  // below rely on.
  if (o.given("job") && text::TrimSpace(o.job).empty()) return clierr::Usage("--job requires a job name or ID");
  const bool logs = o.log || o.logFailed;
  if (logs && (o.web || machine))
    return clierr::Usage("--log and --log-failed cannot be combined with --web, --json, --jq or --csv");
  if (o.log && o.logFailed) return clierr::Usage("--log cannot be combined with --log-failed");
  if (o.logFailed && !o.job.empty()) return clierr::Usage("--log-failed cannot be combined with --job");
  if (o.web && !o.job.empty()) return clierr::Usage("--web cannot be combined with --job");
  if (o.noJobs && (!o.job.empty() || logs))
    return clierr::Usage("--no-jobs cannot be combined with --job, --log or --log-failed");
  return {};
}

// The option that leaves no room for the job of a job URL.
std::string urlConflict(const runViewOptions& o) {
  // Called after checkViewFlags, which sees o.job alone and so can't notice a job named by the
  // URL. Where --no-jobs and --web are both set, --web is the one named. An empty result means a
  // job URL is welcome, as with --log or with no flag at all.
  if (o.noJobs) return o.web ? "--web" : "--no-jobs";
  if (o.logFailed) return "--log-failed";
  if (o.web) return "--web";
  return "";
}

std::string runPage(const target& t, std::int64_t run) {
  std::string base = t.Host;
  if (!base.empty() && base.back() == '/') base.pop_back();
  return fmt::format("{}/{}/actions/runs/{}", base, t.Repo, run);
}

// Works from the job listing and doesn't request the run itself. selectJobs narrows the list by
// the job text or to the failed jobs, and its error ends the command before anything is printed.
Error printLogs(commandEnv& env, const services::Actions& actions, std::int64_t run, const jobRef& job,
                bool failedOnly) {
  const Context& ctx = env.ctx();
  auto jobs = actions.Jobs(ctx, run);
  if (!jobs) return jobs.error();
  auto selected = selectJobs(actions, ctx, *jobs, failedOnly, job.text, run);
  if (!selected) return selected.error();
  // front() needs a non-empty selection, so selectJobs must report a job it can't find as an error
  // and not as an empty list.
  if (!job.text.empty()) {
    if (Error err = sameJob(job.text, job.urlJob, selected->front())) return err;
  }
  return printJobLogs(env, actions, run, *selected, logOptions{.failedSteps = failedOnly});
}

}  // namespace

// Checks go from cheap to costly: flag rules, then the job in a URL, then the run, which may ask
// the user. A usage error therefore comes back before any request is sent.
Error runRunView(commandEnv& env, runViewOptions& o) {
  const bool machine = machineOutput(env.global());
  if (Error err = checkViewFlags(o, machine)) return err;
  auto job = jobOfRunURL(o.args, o.job, urlConflict(o));
  if (!job) return job.error();
  target t;
  // The false lets completed runs into the pick as well, unlike vn run watch, because a finished
  // run is still worth viewing.
  auto [run, err] = runArg(env, o, false, t);
  if (err) return err;
  if (o.web) return env.openBrowser(runPage(t, run));

  services::Actions actions{*t.client, t.Repo};
  if (o.log || o.logFailed) return printLogs(env, actions, run, *job, o.logFailed);

  const Context& ctx = env.ctx();
  auto details = actions.RunDetails(ctx, run);
  // details carries a value and an error side by side. When the error is just an unsupported
  // endpoint, it becomes a warning and the fetched part is still shown; any other error returns
  // before Value is read.
  if (Error rest = warnUnsupported(env, details.Err)) return rest;
  services::Run r = std::move(details.Value);
  // Resetting the optional, instead of emptying the list, makes JSON print "jobs":null and the
  // rendering drop its JOBS section.
  if (o.noJobs) r.Jobs.reset();
  if (!job->text.empty()) {
    // An absent job list is passed on as an empty one, so runJob has to cope with no listed jobs.
    // The match then replaces the whole list, which limits JSON and terminal output alike to that
    // job.
    auto found = runJob(actions, ctx, r.Jobs.value_or(std::vector<services::Job>{}), run, job->text);
    if (!found) return found.error();
    if (Error e = sameJob(job->text, job->urlJob, *found)) return e;
    r.Jobs = std::vector<services::Job>{std::move(*found)};
  }
  if (machine) return env.writeJSON(r);
  return env.writeHuman(renderRun(env.display(), r, runHints(env.suggestedRepo(t), r)));
}

std::unique_ptr<cli::Command> runViewCommand(application& app, runFunc<runViewOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared, because the flags below keep addresses of its fields and the argument rule and the run
  // use the same object after this function has returned.
  auto o = std::make_shared<runViewOptions>();
  cmd->Use = "view [<run-id>]";
  cmd->Long =
      "Show a run with its jobs and their steps. --job shows one job of the run, by name or\n"
      "ID; the URL of a job selects that job as --job does.\n\n"
      "--log prints the logs of every job (or of --job) instead, and --log-failed those of\n"
      "the failed steps of the jobs that failed or were canceled, the same as\n"
      "vn run logs --failed. Log lines print without their timestamps; vn run logs\n"
      "--timestamps keeps them.";
  cmd->Example =
      "$ vn run view 34\n\n"
      "# the logs of every job\n"
      "$ vn run view 34 --log\n\n"
      "# the logs of the failed steps\n"
      "$ vn run view 34 --log-failed\n\n"
      "# one job with its steps\n"
      "$ vn run view 34 --job build\n\n"
      "# each job's name and conclusion\n"
      "$ vn run view 34 --json jobs --jq '.jobs[] | \"\\(.name) \\(.conclusion)\"'";
  cmd->Args = runArgs(o);
  cmd->ValidArgsFunction = firstArg(completeRuns(app));
  auto& fl = cmd->Flags();
  fl.BoolVar(&o->noJobs, "no-jobs", "", false, "Leave out the jobs");
  fl.BoolVar(&o->web, "web", "w", false, "Open the run in the browser");
  fl.BoolVar(&o->log, "log", "", false, "Print the logs of every job instead, like vn run logs");
  fl.BoolVar(&o->logFailed, "log-failed", "", false,
             "Print the logs of the failed steps of failed and canceled jobs instead, like vn run logs --failed");
  fl.StringVar(&o->job, "job", "j", "", "Only this job, by `name or ID`");
  cmd->RegisterFlagCompletionFunc("job", completeJobs(app));
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::Run>(), .arguments = runArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

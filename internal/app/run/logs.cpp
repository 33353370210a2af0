// vn run logs: the logs of a run's jobs, as snapshots, followed while the
// jobs run, or the run's whole log archive as a file.
#include "internal/app/run/logs.h"

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/run/helpers.h"
#include "internal/app/run/run.h"
#include "internal/clierr/clierr.h"

namespace vn::app {

namespace {

// Both the flag check and the command body branch on this, so the two must agree on what counts as
// a download.
bool downloading(const runLogsOptions& o) { return o.given("output") || o.given("dir"); }

// The flag rules, before any request; the job text comes back.
Result<jobRef> checkLogsFlags(const runLogsOptions& o) {
  // Values are checked before the `--follow` rule, so `--timeout 0s` without `--follow` is
  // reported as not positive. The defaults of 5s and 1h get through here on each plain call.
  if (Error err = pollInterval(o.interval)) return Fail(err);
  if (o.timeout <= std::chrono::nanoseconds::zero()) return Fail(clierr::Usage("--timeout must be positive"));
  if (!o.follow) {
    // The test is whether the flag was given, because the defaults are nonzero and the value alone
    // can't tell.
    for (const char* f : {"interval", "timeout"})
      if (o.given(f)) return Fail(clierr::Usage("--{} requires --follow", f));
  }
  // At most one flag name is passed on, `--failed` ahead of `--output` ahead of `--dir`; an empty
  // string means that none of them was given.
  const std::string conflict = o.failed ? "--failed" : o.given("output") ? "--output" : o.given("dir") ? "--dir" : "";
  auto job = jobOfRunURL(o.args, o.job, conflict);
  if (!job) return job;
  const bool tail = o.given("tail");
  // The job text may come from a job's URL as well as from `--job`, so this check has to wait for
  // `jobOfRunURL`.
  if (downloading(o) && (o.follow || o.failed || !job->text.empty() || o.timestamps || tail)) {
    return Fail(clierr::Usage(
        "--output and --dir download the whole run and cannot be combined with --job, --failed, --follow, --tail or "
        "--timestamps"));
  }
  // Zero is the default and means no limit in `copyLog`, so an explicit `--tail 0` must be refused
  // here or it would print whole logs.
  if (tail && o.tail < 1) return Fail(clierr::Usage("--tail must be positive"));
  if (!downloading(o)) {
    if (o.download.clobber) return Fail(clierr::Usage("--clobber requires --output or --dir"));
    if (o.download.skipExisting) return Fail(clierr::Usage("--skip-existing requires --output or --dir"));
  }
  if (Error err = o.download.validate()) return Fail(err);
  if (o.follow && o.failed) return Fail(clierr::Usage("--follow cannot be combined with --failed"));
  // `followJobLogs` takes neither a line limit nor a step filter, so both combinations are refused
  // instead of being silently dropped.
  if (o.follow && tail) return Fail(clierr::Usage("--follow cannot be combined with --tail"));
  // `selectJobs` returns a named job before it looks at `failed`, so the pair would not narrow the
  // choice of jobs.
  if (o.failed && !job->text.empty()) return Fail(clierr::Usage("--failed cannot be combined with --job"));
  return job;
}

// Settles the destination first, so a skipped file costs no archive request and counts as success.
// For run 34 the suggested name is `run-34-logs.zip`.
Error downloadArchive(commandEnv& env, const services::Actions& actions, std::int64_t run, const runLogsOptions& o) {
  auto dest = o.download.destination(fmt::format("run-{}-logs.zip", run));
  if (!dest) return dest.error();
  const auto& [path, skip] = *dest;
  if (skip) {
    env.feedback("!", "yellow", fmt::format("Skipped the logs of run {}: {} exists", run, path));
    return {};
  }
  auto stream = actions.RunLogsArchive(env.ctx(), run);
  if (!stream) return stream.error();
  services::StreamPtr body = *stream;
  bodyReader reader(*body);
  Error err = env.download(o.download, path, reader);
  // The body is closed before either error is looked at, so a failed download doesn't leave the
  // stream open. The download's error takes precedence over the one from closing.
  Error closed = body->Close();
  if (err) return err;
  if (closed) return closed;
  if (path != "-") env.done(fmt::format("Downloaded the logs of run {} to {}", run, path));
  return {};
}

}  // namespace

// Flag rules run before the run is resolved, and `runArg` fills `t` with the client and repository
// that the later calls use. A download leaves before the jobs are listed; otherwise the jobs are
// chosen and then either printed once or followed.
Error runRunLogs(commandEnv& env, runLogsOptions& o) {
  auto job = checkLogsFlags(o);
  if (!job) return job.error();
  target t;
  auto [run, err] = runArg(env, o, false, t);
  if (err) return err;
  services::Actions actions{*t.client, t.Repo};
  if (downloading(o)) return downloadArchive(env, actions, run, o);

  const Context& ctx = env.ctx();
  auto jobs = actions.Jobs(ctx, run);
  if (!jobs) return jobs.error();
  auto selected = selectJobs(actions, ctx, *jobs, o.failed, job->text, run);
  if (!selected) return selected.error();
  if (!job->text.empty()) {
    // With a job text `selectJobs` yields exactly one job or an error, so `front()` has an element
    // here.
    if (Error e = sameJob(job->text, job->urlJob, selected->front())) return e;
  }
  if (!o.follow) {
    return printJobLogs(env, actions, run, *selected,
                        logOptions{.tail = o.tail, .timestamps = o.timestamps, .failedSteps = o.failed});
  }
  // The time limit starts only now: resolving the run and listing its jobs ran under the command's
  // own context. One deadline covers all followed jobs together, not each in turn.
  auto [deadline, release] = WithTimeout(env.ctx(), std::chrono::duration_cast<Clock::duration>(o.timeout));
  Error followed = followJobLogs(env, deadline, actions, run, o.interval, *selected, o.timestamps);
  release();
  return timeoutError(followed, o.timeout, fmt::format("following the logs of run {}", run));
}

std::unique_ptr<cli::Command> runLogsCommand(application& app, runFunc<runLogsOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // The flags below write straight into this object through member addresses, so it has to live as
  // long as the command. The argument rule and the bound run function receive the same shared
  // pointer and so see the parsed values.
  auto o = std::make_shared<runLogsOptions>();
  cmd->Use = "logs [<run-id>]";
  cmd->Long =
      "Print the logs of a run's jobs, one after another; the name of each job goes to\n"
      "standard error. Lines print without their timestamp unless --timestamps is given,\n"
      "and --tail keeps only the last lines of each log.\n\n"
      "--failed selects the jobs that failed or were canceled (those vn run rerun --failed\n"
      "reruns) and prints only the lines of their failed steps, naming the steps on standard\n"
      "error; a job that reports no failed step prints in full. --job prints the whole log of\n"
      "any job, and the URL of a job selects that job like --job.\n\n"
      "--follow waits for jobs to start and prints new lines until they complete; with\n"
      "several jobs each line starts with its job's name.\n\n"
      "--output or --dir download the logs of the whole run as a ZIP archive instead.";
  cmd->Example =
      "$ vn run logs 34\n\n"
      "# follow one job while it runs\n"
      "$ vn run logs 34 --job build --follow\n\n"
      "# the last 50 lines of the failed steps of each failed or canceled job\n"
      "$ vn run logs 34 --failed --tail 50\n\n"
      "# the whole run's logs as an archive\n"
      "$ vn run logs 34 --output logs.zip";
  cmd->Args = runArgs(o);
  cmd->ValidArgsFunction = firstArg(completeRuns(app));
  auto& fl = cmd->Flags();
  fl.StringVar(&o->job, "job", "j", "", "Only the logs of this job, by `name or ID`");
  fl.BoolVar(&o->failed, "failed", "", false, "Only the failed steps of failed and canceled jobs");
  fl.Int64Var(&o->tail, "tail", "", 0, "Only the last `N` lines of each job's log");
  fl.BoolVar(&o->timestamps, "timestamps", "", false, "Keep the timestamp that starts each line");
  fl.BoolVar(&o->follow, "follow", "f", false, "Wait for jobs to start and print new lines until they complete");
  fl.DurationVar(&o->interval, "interval", "i", std::chrono::seconds(5), "Polling interval with --follow, at least 1s");
  fl.DurationVar(&o->timeout, "timeout", "", std::chrono::hours(1), "Maximum time to follow");
  o->download.registerFlags(*cmd);
  cmd->RegisterFlagCompletionFunc("job", completeJobs(app));
  declare(*cmd, {.output = outputKind::text, .reason = "run logs emits text", .arguments = runArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

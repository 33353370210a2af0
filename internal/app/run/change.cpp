// vn run cancel, rerun and delete: the commands that change one run.
#include <fmt/format.h>

#include <algorithm>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/run/helpers.h"
#include "internal/app/run/run.h"
#include "internal/clierr/clierr.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

// Refuses to rerun or delete a run that has not finished.
Error unfinished(commandEnv& env, const target& t, const services::Run& run) {
  // The last two placeholders touch, so the text from suggestedRepo has to bring its own leading
  // space. For run 34 with status "running" the message begins "run 34 is still running; cancel it
  // first: vn run cancel 34".
  return errors::Format("run {} is still {}; cancel it first: vn run cancel {}{}", run.ID, run.Status, run.ID,
                        env.suggestedRepo(t));
}

// The run as JSON with its workflow's display name.
Error writeNamedRun(commandEnv& env, const services::Actions& actions, services::Run run) {
  // Plain text output has already had its message from env.done, so the name lookup is skipped
  // too.
  if (!machineOutput(env.global())) return {};
  // nameRuns works in place on a list, hence the list of one. Its result is ignored on purpose:
  // the change has been requested by now, and a missing display name must not make the command
  // fail.
  std::vector<services::Run> one{std::move(run)};
  (void)actions.nameRuns(env.ctx(), one);
  return env.writeJSON(one.front());
}

}  // namespace

Error runRunCancel(commandEnv& env, runCancelOptions& o) {
  target t;
  auto [id, err] = runArg(env, o, true, t);
  if (err) return err;
  services::Actions actions{*t.client, t.Repo};
  const Context& ctx = env.ctx();
  // A dry run withholds the request, so the server cannot refuse a run that
  // has already ended.
  if (env.global().dryRun && o.force) {
    auto run = actions.Run(ctx, id);
    if (!run) return run.error();
    if (run->Completed()) return services::conflict("completed", "run", std::to_string(id));
  }
  auto run = actions.CancelRun(ctx, id, o.force);
  if (!run) return run.error();
  env.done(fmt::format("Requested cancellation of run {}", id));
  return writeNamedRun(env, actions, std::move(*run));
}

// Checks run from local to remote: flags first, then the state of the run, then its jobs. The
// rerun is requested only after all of them pass, so a refused command changes nothing.
Error runRunRerun(commandEnv& env, runRerunOptions& o) {
  if (o.failed && !o.job.empty()) return clierr::Usage("--failed cannot be combined with --job");
  // The job may come from --job or from a run URL among the arguments. This step gets no env or
  // client, so a bad combination is reported before the run is looked up.
  auto job = jobOfRunURL(o.args, o.job, o.failed ? "--failed" : "");
  if (!job) return job.error();
  target t;
  auto [id, err] = runArg(env, o, false, t);
  if (err) return err;
  services::Actions actions{*t.client, t.Repo};
  const Context& ctx = env.ctx();
  auto run = actions.Run(ctx, id);
  if (!run) return run.error();
  if (!run->Completed()) return unfinished(env, t, *run);
  auto jobs = actions.Jobs(ctx, id);
  if (!jobs) return jobs.error();
  // Must precede the --failed check: none_of is true for an empty list, which would then be
  // reported as having no failed jobs.
  if (jobs->empty()) return errors::Format("run {} has no jobs to rerun; check its workflow file", id);
  // One failed or cancelled job is enough to go on; a run with only "success" and "skipped" jobs
  // is refused. The value compared is spelled "cancelled", unlike the wording of the message.
  if (o.failed && std::none_of(jobs->begin(), jobs->end(), [](const services::Job& j) {
        return j.Conclusion == "failure" || j.Conclusion == "cancelled";
      })) {
    return errors::Format("run {} has no failed or canceled jobs", id);
  }
  // Zero stands for no single job; Rerun then covers the whole run, or only its failed jobs if
  // o.failed is set.
  std::int64_t jobID = 0;
  if (!job->text.empty()) {
    // The job is searched among the jobs of this run, so a name or ID from another run is not
    // picked up, and Rerun gets an ID even when a name was typed.
    auto found = findJob(*jobs, job->text, id);
    if (!found) return found.error();
    if (Error e = sameJob(job->text, job->urlJob, *found)) return e;
    jobID = found->ID;
  }
  if (Error e = actions.Rerun(ctx, id, jobID, o.failed)) return e;
  // The copy fetched earlier predates the request, so the run is read again for the attempt number
  // in the message and for the JSON.
  auto again = actions.Run(ctx, id);
  if (!again) return again.error();
  env.done(fmt::format("Requested rerun of run {} (attempt {}); watch it with: vn run watch {}{}", id, again->Attempt,
                       id, env.suggestedRepo(t)));
  return writeNamedRun(env, actions, std::move(*again));
}

// The details are fetched before the question because the prompt shows workflow and title, and an
// unfinished run is refused before the user is asked anything.
Error runRunDelete(commandEnv& env, runDeleteOptions& o) {
  target t;
  auto [id, err] = runArg(env, o, false, t);
  if (err) return err;
  services::Actions actions{*t.client, t.Repo};
  const Context& ctx = env.ctx();
  auto details = actions.RunDetails(ctx, id);
  // An error that warnUnsupported lets pass does not stop the deletion, so the code below may use
  // details.Value even though details.Err was set.
  if (Error rest = warnUnsupported(env, details.Err)) return rest;
  const services::Run& run = details.Value;
  if (!run.Completed()) return unfinished(env, t, run);
  terminal::Confirmation q;
  q.Prompt = fmt::format("Delete run {} ({} \u00b7 {}) from {}?", id, run.Workflow, run.Title, t.Repo);
  q.NonTTY = fmt::format("delete run {} from {}", id, t.Repo);
  // The last point at which nothing has changed: any error from the question returns before the
  // delete request is sent.
  if (Error declined = env.confirm(q)) return declined;
  if (Error e = actions.DeleteRun(ctx, id)) return e;
  env.done(fmt::format("Deleted run {} from {}", id, t.Repo));
  return {};
}

std::unique_ptr<cli::Command> runCancelCommand(application& app, runFunc<runCancelOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // One options object is shared by runArgs, the --force flag and the bound run function, so it
  // has to outlive this function; the shared pointer given to bindRun sees to that.
  auto o = std::make_shared<runCancelOptions>();
  cmd->Use = "cancel [<run-id>]";
  cmd->Long = "Cancel a workflow run. The run and its logs are kept; rerun it with vn run rerun.";
  cmd->Example =
      "$ vn run cancel 34\n\n"
      "# a run whose runner no longer responds\n"
      "$ vn run cancel 34 --force";
  cmd->Args = runArgs(o);
  cmd->ValidArgsFunction = firstArg(completeRuns(app));
  cmd->Flags().BoolVar(&o->force, "force", "", false, "Cancel without waiting for the runner to acknowledge");
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = runArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> runRerunCommand(application& app, runFunc<runRerunOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<runRerunOptions>();
  cmd->Use = "rerun [<run-id>]";
  cmd->Long =
      "Rerun all jobs of a completed workflow run, only its failed and canceled jobs, or a\n"
      "single job, which --job or the URL of the job selects.";
  cmd->Example =
      "$ vn run rerun 34\n\n"
      "# only the jobs that failed or were canceled\n"
      "$ vn run rerun 34 --failed\n\n"
      "# one job, by name or ID\n"
      "$ vn run rerun 34 --job build";
  cmd->Args = runArgs(o);
  cmd->ValidArgsFunction = firstArg(completeRuns(app));
  auto& fl = cmd->Flags();
  // Both flags can be parsed together; the pair is refused only later, at the start of
  // runRunRerun.
  fl.BoolVar(&o->failed, "failed", "", false, "Rerun only the failed and canceled jobs");
  fl.StringVar(&o->job, "job", "j", "", "Rerun only this job, by `name or ID`");
  cmd->RegisterFlagCompletionFunc("job", completeJobs(app));
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = runArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> runDeleteCommand(application& app, runFunc<runDeleteOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<runDeleteOptions>();
  cmd->Use = "delete [<run-id>]";
  cmd->Long = "Delete a completed workflow run with its logs and artifacts. Cancel a run before deleting it.";
  cmd->Example =
      "$ vn run delete 34\n\n"
      "# without confirmation\n"
      "$ vn run delete 34 --yes";
  cmd->Args = runArgs(o);
  cmd->ValidArgsFunction = firstArg(completeRuns(app));
  // These settings mirror runRunDelete, which asks through env.confirm and writes no JSON. The
  // command defines no flags of its own here, so --yes in the example comes from elsewhere.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "run deletion does not return a resource",
                 .writes = true,
                 .confirms = true,
                 .arguments = runArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

// The run a run command acts on, and the completion of its --job.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/references.h"
#include "internal/app/run/helpers.h"
#include "internal/app/run/run.h"
#include "internal/clierr/clierr.h"
#include "internal/services/actions.h"

namespace vn::app {

const char* const runArguments =
    "A run can be supplied as its ID (\"34\", \"#34\") or its URL\n"
    "(\"https://vorna.example.com/OWNER/REPO/actions/runs/34\"). Without an argument vn\n"
    "asks for one of the repository's recent runs in a terminal.";

// Accepts at most one argument. The error for a missing run is prepared here, where the command
// and its usage line are at hand, and kept in the shared options; runArg returns it only when it
// cannot ask.
cli::ArgsFunc runArgs(std::shared_ptr<runCommandOptions> o) {
  auto rule = usageArgs(cli::MaximumNArgs(1));
  return [o = std::move(o), rule](cli::Command& cmd, const cli::Args& args) -> Error {
    o->missingRun = clierr::Wrap(
        clierr::Exit::Usage,
        Error::Make<argumentError>("missing run ID", cmd.UseLine(), cmd.CommandPath(), !cmd.Example.empty()));
    return rule(cmd, args);
  };
}

// An argument wins and is resolved without asking. unfinishedOnly affects only the list to choose
// from, so a run named by the user is not checked against it here.
Partial<std::int64_t> runArg(commandEnv& env, const runCommandOptions& o, bool unfinishedOnly, target& out) {
  if (!o.args.empty()) {
    auto [ids, err] = env.resolveRefs({o.args.front()}, refKind::runRef, out);
    if (err) return {0, err};
    return {ids.front(), Error()};
  }
  // Checked before anything is resolved, so a script that forgot the run ID gets the usage error.
  auto* chooser = env.form<terminal::Chooser>();
  if (chooser == nullptr || !env.canPrompt()) return {0, o.missingRun};
  auto [t, err] = env.resolve(true);
  // Set before the error check, so the caller gets the target even on failure.
  out = t;
  if (err) return {0, err};
  services::RunListOptions recent;
  recent.Limit = 30;
  auto page = services::Actions{*t.client, t.Repo}.RunsPage(env.ctx(), recent);
  // Unsupported parts of the reply become warnings and the page is still used; any other error
  // ends here.
  if (auto rest = warnUnsupported(env, page.Err)) return {0, rest};
  auto id = pickRun(env.ctx(), *chooser, page.Value.Items, unfinishedOnly, t.Repo, env.now());
  if (!id) return {0, id.error()};
  return {*id, Error()};
}

// Takes the run from the first argument and offers nothing if that is absent or cannot be parsed.
// The application must outlive the returned function, which keeps a pointer to it.
cli::CompletionFunc completeInRun(application& app, runCompletionFetch fetch) {
  application* a = &app;
  return [a, fetch = std::move(fetch)](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    const cli::Completions none{{}, cli::CompNoFileComp};
    if (args.empty()) return none;
    auto r = parseRef(args.front(), refKind::runRef);
    if (!r) return none;
    const std::int64_t run = r->Number;
    auto inRun = [run, &fetch](const Context& ctx, std::string_view, const target& t) {
      return fetch(ctx, services::Actions{*t.client, t.Repo}, run);
    };
    // The reference's own repository is passed on, so a run URL completes with jobs from the
    // repository it names.
    return apiCompletionIn(*a, r->Repo, true, inRun)(cmd, args, typed);
  };
}

cli::CompletionFunc completeJobs(application& app) {
  return completeInRun(
      app,
      [](const Context& ctx, const services::Actions& actions, std::int64_t run) -> Result<std::vector<std::string>> {
        auto jobs = actions.Jobs(ctx, run);
        if (!jobs) return Fail(jobs.error());
        // A job without a conclusion shows its status instead, as in 812 with "build ·
        // in_progress".
        return describe(*jobs, [](const services::Job& j) {
          return std::pair{std::to_string(j.ID),
                           j.Name + " \u00b7 " + (j.Conclusion.empty() ? j.Status : j.Conclusion)};
        });
      });
}

}  // namespace vn::app

// vn run list: a repository's runs, newest first, with server filters and
// created-time filters.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/references.h"
#include "internal/app/run/helpers.h"
#include "internal/app/run/run.h"
#include "internal/clierr/clierr.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

// Gives an error the exit code for wrong usage, for checks whose own errors do not carry it.
Error usageError(Error err) { return clierr::Wrap(clierr::Exit::Usage, std::move(err)); }

// The filters that need no server: times, paging, statuses and the commit.
Result<services::RunListOptions> localFilters(commandEnv& env, const runListOptions& o) {
  // Actor and Workflow stay unset here, because they need the resolved target; runRunList fills
  // them in afterwards.
  services::RunListOptions opt;
  // Durations are counted back from now: "24h" means one day before the current time.
  auto times = o.times.parse(data::Time::From(env.now()));
  if (!times) return Fail(times.error());
  opt.Since = times->first;
  opt.Until = times->second;
  opt.Limit = o.limit;
  opt.Page = o.page;
  opt.Branch = o.branch;
  opt.Event = o.event;
  opt.Statuses = o.statuses;
  // Statuses and paging are checked before the commit, so a bad value fails without a look into
  // the local clone.
  if (auto err = opt.Validate()) return Fail(usageError(err));
  auto commit = fullCommitSHA(env, o.commit);
  if (!commit) return Fail(commit.error());
  // Empty when --commit was not given, since fullCommitSHA returns empty text for empty text.
  opt.Commit = *commit;
  return opt;
}

// The file name --workflow stands for; a file name the listing lacks is
// still passed on, for the server to know.
Result<std::string> workflowFilter(commandEnv& env, const services::Actions& actions, const std::string& text) {
  // Returning at once saves a request when the flag was not given.
  if (text.empty()) return std::string();
  auto w = actions.FindWorkflow(env.ctx(), text);
  if (w) return w->ID;
  const auto* nf = errors::As<services::NotFoundError>(w.error());
  // All three conditions are needed. The Kind check keeps other not-found errors, such as a
  // missing repository, from being hidden, and the name check keeps a mistyped display name an
  // error: "old.yml" is passed on, while "Nightly" is reported as not found.
  if (nf != nullptr && nf->Kind == "workflow" && isWorkflowFile(text)) return text;
  return Fail(w.error());
}

listSpec<services::Run> runListSpec(const runListOptions& o, const std::string& repository,
                                    std::chrono::system_clock::time_point now) {
  bool filtered = false;
  // Only flags that narrow the result count. --limit and --page are left out, so on their own they
  // keep the plain "no runs in" message.
  for (const char* f : {"workflow", "branch", "event", "actor", "commit", "status", "since", "until"}) {
    filtered = filtered || o.given(f);
  }
  return {runColumns(), [now](const services::Run& r) { return runRow(r, now); },
          (filtered ? "no runs match your filters in " : "no runs in ") + repository, "runs in " + repository};
}

}  // namespace

// Goes from cheap to costly: local checks, then the target, then the actor and workflow, and last
// the runs. A wrong time or status therefore fails before the target is resolved.
Error runRunList(commandEnv& env, runListOptions& o) {
  auto opt = localFilters(env, o);
  if (!opt) return opt.error();
  auto [t, err] = env.resolve(true);
  // The error must be handled before t is used, as the client is dereferenced below.
  if (err) return err;
  accountNote(env, "to list the runs someone triggered, use --actor", t);
  // Turns "@me" into the account's own name, which needs the resolved target and can fail.
  auto actor = t.expandMe(o.actor);
  if (!actor) return actor.error();
  opt->Actor = *actor;
  services::Actions actions{*t.client, t.Repo};
  auto workflow = workflowFilter(env, actions, o.workflow);
  if (!workflow) return workflow.error();
  opt->Workflow = *workflow;

  auto page = actions.RunsPage(env.ctx(), *opt);
  // Capability errors are printed as warnings and leave no rest, so the command goes on to write
  // the table from page.Value; another error ends it.
  if (auto rest = warnUnsupported(env, page.Err)) {
    if (errors::Is(rest, services::errTimeFilterScan)) {
      // The hint is added to the message while the original error stays attached as the cause, so
      // code that tests for it still finds it.
      return errors::WithCause(rest.Message() + "; narrow the search with --branch, --workflow or --status", rest);
    }
    return rest;
  }
  const auto& p = page.Value;
  return env.writeTable(p.Items, runListSpec(o, t.Repo, env.now()), static_cast<int>(o.page), p.More, p.Total,
                        p.Counted);
}

std::unique_ptr<cli::Command> runListCommand(application& app, runFunc<runListOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared because the flags registered below hold pointers into it, which are written when the
  // command line is parsed, after this function has returned.
  auto o = std::make_shared<runListOptions>();
  cmd->Use = "list";
  cmd->Long =
      "List the workflow runs of a repository, newest first.\n\n"
      "--since and --until compare the time a run was created; vn scans up to 5000 runs to apply them.";
  cmd->Example =
      "$ vn run list\n\n"
      "# failed runs of one workflow on one branch\n"
      "$ vn run list --workflow ci.yml --branch main --status failure\n\n"
      "# the runs of the last day as JSON\n"
      "$ vn run list --since 24h --json id,status,conclusion,workflow";
  cmd->Args = usageArgs(cli::ExactArgs(0));
  declare(*cmd, {.output = outputKind::fields});
  pageFlags(*cmd, &o->limit, &o->page);
  o->times.registerFlags(*cmd, "Runs created at or after a date, RFC3339 timestamp, or duration ago (24h)",
                         "Runs created at or before a date, RFC3339 timestamp, or duration ago");
  auto& fl = cmd->Flags();
  fl.StringVar(&o->workflow, "workflow", "w", "", "Filter by workflow file or name");
  fl.StringVar(&o->branch, "branch", "b", "", "Filter by branch");
  fl.StringVar(&o->event, "event", "e", "", "Filter by the event that triggered the run, such as push");
  fl.StringVar(&o->actor, "actor", "u", "", "Filter by the user who triggered the run (@me for yourself)");
  fl.StringVar(&o->commit, "commit", "c", "",
               "Filter by the commit that triggered the run: its full SHA, or a revision of the local clone");
  fl.StringSliceVar(&o->statuses, "status", "s", {}, "Filter by status or conclusion");
  // The accepted values come from the services' own list, so the flag and the service cannot drift
  // apart.
  enumValues(*cmd, "status", std::vector<std::string>(std::begin(services::runStates), std::end(services::runStates)));
  // Only a completion: unlike --status, other events are not refused here, so an event missing
  // from the list can still be typed.
  cmd->RegisterFlagCompletionFunc("event", completeValues(runEvents()));
  cmd->RegisterFlagCompletionFunc("workflow", completeWorkflows(app));
  cmd->RegisterFlagCompletionFunc("branch", completeBranches(app));
  cmd->RegisterFlagCompletionFunc("actor", commaSeparated(completeUsers(app)));
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

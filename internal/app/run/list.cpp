// vn run list: a repository's runs, newest first, with server filters and
// created-time filters.
#include <fmt/format.h>

#include "internal/app/run/helpers.h"
#include "internal/app/run/run.h"
#include "internal/app/args.h"
#include "internal/app/completion.h"
#include "internal/app/flags.h"
#include "internal/app/references.h"
#include "internal/clierr/clierr.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

Error usageError(Error err) { return clierr::Wrap(2, std::move(err)); }

void printWarnings(commandEnv& env, const std::vector<std::string>& warnings) {
  for (const auto& w : warnings) env.warn(w);
}

}  // namespace

Error runRunList(commandEnv& env, runListOptions& o) {
  services::RunListOptions opt;
  auto times = o.times.parse(terminal::Time::From(env.now()));
  if (!times) return times.error();
  opt.Since = times->first;
  opt.Until = times->second;
  opt.Limit = o.limit;
  opt.Page = o.page;
  opt.Branch = o.branch;
  opt.Event = o.event;
  opt.Statuses = o.statuses;
  if (auto verr = opt.Validate()) return usageError(verr);
  auto commit = fullCommitSHA(env.frame(), env.ctx(), o.commit);
  if (!commit) return commit.error();
  opt.Commit = *commit;

  auto [t, err] = env.resolve(true);
  if (err) return err;
  accountNote(env, "to list the runs someone triggered, use --actor", t);
  auto actor = t.expandMe(o.actor);
  if (!actor) return actor.error();
  opt.Actor = *actor;
  services::Actions actions{*t.client, t.Repo};
  if (!o.workflow.empty()) {
    auto w = actions.FindWorkflow(env.ctx(), o.workflow);
    if (w) {
      opt.Workflow = w->ID;
    } else if (const auto* nf = errors::As<services::NotFoundError>(w.error());
               nf != nullptr && nf->Kind == "workflow" && isWorkflowFile(o.workflow)) {
      opt.Workflow = o.workflow;
    } else {
      return w.error();
    }
  }

  auto page = actions.RunsPage(env.ctx(), opt);
  auto split = splitUnsupported(page.Err);
  printWarnings(env, split.warnings);
  if (split.err) {
    if (errors::Is(split.err, services::errTimeFilterScan)) {
      return errors::WithCause(split.err.Message() + "; narrow the search with --branch, --workflow or --status",
                               split.err);
    }
    return split.err;
  }

  const auto now = env.now();
  bool filtered = false;
  for (const char* f : {"workflow", "branch", "event", "actor", "commit", "status", "since", "until"}) {
    filtered = filtered || o.given(f);
  }
  listSpec<services::Run> spec{runColumns(), [now](const services::Run& r) { return runRow(r, now); },
                               (filtered ? "no runs match your filters in " : "no runs in ") + t.Repo,
                               "runs in " + t.Repo};
  const auto& p = page.Value;
  return env.writeTable(p.Items, spec, static_cast<int>(o.page), p.More, p.Total, p.Counted);
}

std::unique_ptr<cli::Command> runListCommand(application& app, runFunc<runListOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<runListOptions>();
  cmd->Use = "list";
  cmd->Short = "List workflow runs";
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
  enumValues(*cmd, "status", std::vector<std::string>(std::begin(services::runStates), std::end(services::runStates)));
  (void)cmd->RegisterFlagCompletionFunc("event", completeValues(runEvents));
  (void)cmd->RegisterFlagCompletionFunc("workflow", completeWorkflows(app));
  (void)cmd->RegisterFlagCompletionFunc("branch", completeBranches(app));
  (void)cmd->RegisterFlagCompletionFunc("actor", commaSeparated(completeUsers(app)));
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

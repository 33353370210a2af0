// vn runner list.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/flags.h"
#include "internal/app/runner/runner.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

Error runRunnerList(commandEnv& env, runnerListOptions& o, const ownerScope& scope) {
  // Checked before resolveRunners, so the contradiction costs no runner request. Without it the
  // two assignments to filter below would let --enabled win silently.
  if (o.disabled && o.enabled) {
    return clierr::Usage("--disabled cannot be combined with --enabled");
  }
  auto r = resolveRunners(env, scope);
  if (!r) return r.error();
  // The filter is phrased as "disabled": --disabled sends true, --enabled sends false, and an
  // empty optional leaves the parameter out, so runners in both states are listed.
  std::optional<bool> filter;
  if (o.disabled) filter = true;
  if (o.enabled) filter = false;
  auto page = r->runners.List(env.ctx(), o.limit, o.page, filter);
  if (!page) return page.error();
  const std::string where = runnerScopeText(r->scope);
  listSpec<services::Runner> spec;
  spec.Columns = {{.Header = "ID"},
                  {.Header = "Name"},
                  {.Header = "Status"},
                  {.Header = "Labels", .Flex = true},
                  {.Header = "Notes"}};
  spec.Row = [&](const services::Runner& x) -> std::vector<terminal::Cell> {
    // Cells follow the order of spec.Columns, so a new column needs a change in both places. The
    // captures by reference hold because the table is written before this function returns.
    return {{.Text = std::to_string(x.ID), .Link = runnerSettingsURL(r->scope, r->t, x.ID)},
            {.Text = x.Name, .Bold = true},
            {.Text = x.Status},
            {.Text = text::Join(x.Labels, ", ")},
            {.Text = runnerNotes(x), .Muted = true}};
  };
  // Shown in place of rows on a terminal, for example "no runners for organization acme"; an empty
  // list still exits with 0.
  spec.Empty = "no runners for " + where;
  spec.Context = "runners of " + where;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

}  // namespace

std::unique_ptr<cli::Command> runnerListCommand(application& app, runnerScope scope, runFunc<runnerListOptions> run) {
  auto o = std::make_shared<runnerListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Example =
      "# The runners of the current repository\n"
      "$ vn runner list\n\n"
      "# An organization's disabled runners\n"
      "$ vn runner list --org ORG --disabled\n\n"
      "# Names, statuses and labels of the online runners\n"
      "$ vn runner list --json name,status,labels --jq '.[] | select(.status == \"online\")'";
  cmd->Args = usageArgs(cli::NoArgs);
  // These flags write through pointers into *o, so the options have to stay alive until parsing is
  // over. Their defaults are the initial values in runnerListOptions, 30 runners from page 1.
  pageFlags(*cmd, &o->limit, &o->page);
  cmd->Flags().BoolVar(&o->disabled, "disabled", "", false, "Only runners that are disabled");
  cmd->Flags().BoolVar(&o->enabled, "enabled", "", false, "Only runners that are enabled");
  // No record is named here: the fields are those of services::Runner, which the runner group
  // declares for its subcommands.
  declare(*cmd, {.output = outputKind::fields});
  if (!run) run = [scope](commandEnv& env, runnerListOptions& opts) { return runRunnerList(env, opts, *scope); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

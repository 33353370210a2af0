// vn run jobs: the jobs of one run, a page at a time.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/run/helpers.h"
#include "internal/app/run/run.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

namespace {

// The six columns and the six cells of Row match by position, and the status is given both as an
// icon and as words for the two kinds of output. Row captures now by value because the returned
// spec outlives this function's parameters.
listSpec<services::Job> jobListSpec(std::int64_t run, std::chrono::system_clock::time_point now) {
  return {
      .Columns = {{.Header = "Status", .TTYOnly = true},
                  {.Header = "Status", .PipedOnly = true},
                  {.Header = "Conclusion", .PipedOnly = true},
                  {.Header = "ID"},
                  {.Header = "Name", .Flex = true},
                  {.Header = "Elapsed"}},
      .Row = [now](const services::Job& j) -> std::vector<terminal::Cell> {
        auto icon = terminal::StatusIcon(j.Status, j.Conclusion);
        icon.Link = j.URL;
        return {icon,
                {.Text = j.Status},
                {.Text = j.Conclusion},
                {.Text = std::to_string(j.ID)},
                {.Text = j.Name},
                {.Text = runElapsedText(j.StartedAt, j.CompletedAt, now)}};
      },
      .Empty = fmt::format("no jobs in run {}", run),
      .Context = fmt::format("jobs in run {}", run),
  };
}

}  // namespace

Error runRunJobs(commandEnv& env, runJobsOptions& o) {
  target t;
  auto [run, err] = runArg(env, o, false, t);
  // This check has to come before the next line, which dereferences t.client; runArg resolves the
  // target along with the run number.
  if (err) return err;
  auto page = services::Actions{*t.client, t.Repo}.JobsPage(env.ctx(), run, o.limit, o.page);
  if (!page) return page.error();
  // The paging facts go along with the items, so the writer can tell one page from the full list.
  return env.writeTable(page->Items, jobListSpec(run, env.now()), static_cast<int>(o.page), page->More, page->Total,
                        page->Counted);
}

std::unique_ptr<cli::Command> runJobsCommand(application& app, runFunc<runJobsOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // The flags write through pointers into this object, and the argument handling and the bound run
  // function share it, so it must live on after this function returns.
  auto o = std::make_shared<runJobsOptions>();
  cmd->Use = "jobs [<run-id>]";
  cmd->Example =
      "$ vn run jobs 34\n\n"
      "# the IDs of the failed jobs\n"
      "$ vn run jobs 34 --json id,conclusion --jq '.[] | select(.conclusion == \"failure\") | .id'";
  cmd->Args = runArgs(o);
  cmd->ValidArgsFunction = firstArg(completeRuns(app));
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::Job>(), .arguments = runArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

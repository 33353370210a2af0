// vn run artifact list: the artifacts a run uploaded.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/run/run.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

// The cells must stay in the order of Columns in runArtifactList, seven in each. Size appears
// twice, readable for a terminal and exact for scripts: 2048 gives "2.0 KiB" and "2048".
std::vector<terminal::Cell> artifactRow(const services::Artifact& a) {
  // Without an expiry date this stays the zero time, which piped output shows as an empty cell.
  const data::Time expires = a.ExpiresAt ? data::ParseTime(*a.ExpiresAt) : data::Time{};
  terminal::Cell shown{.Time = expires};
  // Replaces only the terminal cell. The piped columns keep the date and state the expiry
  // separately as "true", so scripts lose nothing.
  if (a.Expired) shown = terminal::Cell{.Text = "expired", .Color = "red"};
  return {{.Text = std::to_string(a.ID)},
          {.Text = a.Name},
          {.Text = terminal::Bytes(a.Size)},
          {.Text = std::to_string(a.Size)},
          shown,
          {.Time = expires},
          {.Text = a.Expired ? "true" : "false"}};
}

Error runArtifactList(commandEnv& env, artifactListOptions& o) {
  target t;
  // runArg fills t besides returning the ID, so t.client may be used only once the error has been
  // ruled out.
  auto [run, err] = runArg(env, o, false, t);
  if (err) return err;
  auto page = services::Actions{*t.client, t.Repo}.Artifacts(env.ctx(), run, o.limit, o.page);
  if (!page) return page.error();
  listSpec<services::Artifact> spec{
      .Columns = {{.Header = "ID"},
                  {.Header = "Name", .Flex = true},
                  {.Header = "Size", .TTYOnly = true},
                  {.Header = "Size", .PipedOnly = true},
                  {.Header = "Expires", .TTYOnly = true},
                  {.Header = "Expires", .PipedOnly = true},
                  {.Header = "Expired", .PipedOnly = true}},
      .Row = artifactRow,
      .Empty = fmt::format("no artifacts in run {}", run),
      .Context = fmt::format("artifacts of run {}", run),
  };
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

std::unique_ptr<cli::Command> artifactCommand(application& app, runFunc<artifactListOptions> run) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "artifact";
  group->Long = "List the artifacts that a run uploaded. To download them, use vn run download.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Artifact>()});

  auto list = std::make_unique<cli::Command>();
  // Shared by runArgs, the page flags and the bound run function, so the values parsed from the
  // command line reach runArtifactList.
  auto o = std::make_shared<artifactListOptions>();
  list->Use = "list [<run-id>]";
  list->Short = "List the artifacts of a run";
  list->Example = "# list the artifacts of a run\n$ vn run artifact list 34";
  list->Args = runArgs(o);
  list->ValidArgsFunction = firstArg(completeRuns(app));
  pageFlags(*list, &o->limit, &o->page);
  declare(*list, {.output = outputKind::fields, .arguments = runArguments});
  // An empty function selects the real implementation; a caller can pass its own to receive the
  // parsed options instead.
  if (!run) run = runArtifactList;
  bindRun(app, *list, o, std::move(run));
  // Ownership passes to the group here, so the list command must be fully set up before this
  // point.
  group->AddCommand(std::move(list));
  return group;
}

}  // namespace vn::app

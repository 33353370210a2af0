// vn project list and vn project view.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/milestone/milestone.h"
#include "internal/app/project/project.h"
#include "internal/app/frame/tables.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

namespace {

// Fetches a single page for the chosen state and hands rows and paging facts to writeTable. The
// subject text is built once and serves both as table context and in the message for an empty
// list.
Error runProjectList(commandEnv& env, projectListOptions& o, const projectScope& scope) {
  auto boards = scope(env);
  if (!boards) return boards.error();
  auto page = boards->ListPage(env.ctx(), o.limit, o.state, o.page);
  if (!page) return page.error();
  // clang-format off
  const std::string subject =
      (o.state == "all" ? std::string() : o.state + " ") + "projects in " + boards->ScopeText();
  // clang-format on
  listSpec<services::Project> spec;
  // State is limited to piped output under the open filter, where each row would repeat the same
  // word. Scripts still get the column, so a piped row reads ID, title, state, progress whatever
  // the filter.
  spec.Columns = {{.Header = "ID"},
                  {.Header = "Title", .Flex = true},
                  {.Header = "State", .PipedOnly = o.state == "open"},
                  {.Header = "Progress"}};
  // ID and State share the color of the project's state, so the state still shows on a terminal
  // when its own column is hidden.
  spec.Row = [](const services::Project& p) -> std::vector<terminal::Cell> {
    const std::string color(lookup(stateColors, p.State));
    return {{.Text = std::to_string(p.ID), .Color = color},
            {.Text = p.Title, .Link = p.URL},
            {.Text = p.State, .Color = color},
            {.Text = progress(p.OpenIssues, p.ClosedIssues)}};
  };
  // With the default filter this reads "no open projects in o/r"; with --state all the state word
  // is dropped, giving "no projects in o/r".
  spec.Empty = "no " + subject;
  spec.Context = subject;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

Error runProjectView(commandEnv& env, projectViewOptions& o, const projectScope& scope) {
  auto boards = scope(env);
  if (!boards) return boards.error();
  // Find takes a list of names, here with one element. Reading front() below relies on a
  // successful result holding at least one project; an unknown title comes back as an error
  // instead.
  auto found = boards->Find(env.ctx(), o.byName, {o.args[0]});
  if (!found) return found.error();
  const services::Project& p = found->front();
  // Comes before writeView, so --web opens the page and prints no view.
  if (o.web) return env.openBrowser(p.URL);
  return env.writeView(p, [](const services::Project& board) {
    terminal::View v;
    v.Title = board.Title;
    v.ID = "#" + std::to_string(board.ID);
    v.Kind = "project";
    v.URL = board.URL;
    v.Body = board.Description;
    v.Badges = {terminal::stateBadge(board.State)};
    // A project of type repository with 3 open issues and 1 closed reads "repository • 3 open, 1
    // closed".
    v.Meta = fmt::format("{} \u2022 {} open, {} closed", board.Type, board.OpenIssues, board.ClosedIssues);
    // These values repeat what the badge and the meta line already tell a terminal reader, apart
    // from the card type, so they are kept for piped output. Progress counts closed against total:
    // 3 open and 1 closed give "1/4 (25%)".
    v.Fields = {{.Label = "State", .Value = board.State, .PipedOnly = true},
                {.Label = "Type", .Value = board.Type, .PipedOnly = true},
                {.Label = "Card type", .Value = board.CardType, .PipedOnly = true},
                {.Label = "Progress", .Value = progress(board.OpenIssues, board.ClosedIssues), .PipedOnly = true}};
    return v;
  });
}

}  // namespace

std::unique_ptr<cli::Command> projectListCommand(application& app, projectScope scope,
                                                 runFunc<projectListOptions> run) {
  auto o = std::make_shared<projectListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Example =
      "$ vn project list\n"
      "$ vn project list --org ORG --state all\n"
      "$ vn project list --json id,title,open_issues";
  cmd->Args = usageArgs(cli::NoArgs);
  pageFlags(*cmd, &o->limit, &o->page);
  // The chosen word is used twice by runProjectList, as the request filter and inside the subject
  // text, so a new value here has to read well in both.
  enumFlag(*cmd, &o->state, "state", "s", "open", "Filter by state", {"open", "closed", "all"});
  declare(*cmd, {.output = outputKind::fields});
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, projectListOptions& opts) {
      return runProjectList(env, opts, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> projectViewCommand(application& app, projectScope scope, projectCompletion complete,
                                                 runFunc<projectViewOptions> run) {
  auto o = std::make_shared<projectViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <project>";
  cmd->Example = "$ vn project view Roadmap\n$ vn project view 3 --web --org ORG";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"project title or ID"});
  cmd->ValidArgsFunction = firstArg(complete("all"));
  cmd->Flags().BoolVar(&o->byName, "by-name", "", false,
                       "Match a numeric argument as a project title rather than an ID");
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the project in the browser");
  // Unlike create and edit, this declaration does not set writes, as viewing changes nothing on
  // the server.
  declare(*cmd, {.output = outputKind::fields, .arguments = projectArguments});
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, projectViewOptions& opts) {
      return runProjectView(env, opts, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

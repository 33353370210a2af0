// vn wiki list, view and revisions.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/flags.h"
#include "internal/app/wiki/wiki.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/time_text.h"

namespace vn::app {

namespace {

// Keeps the raw string next to the parsed time. A missing time becomes empty text, so the row
// keeps its number of cells.
terminal::Cell timeCell(const std::optional<std::string>& when) {
  const std::string text = when.value_or("");
  return {.Text = text, .Time = data::ParseTime(text)};
}

}  // namespace

// list ------------------------------------------------------------------------

Error runWikiList(commandEnv& env, wikiListOptions& o) {
  auto w = wikiService(env);
  if (!w) return w.error();
  auto page = w->wiki.ListPage(env.ctx(), o.limit, o.page);
  if (!page) return page.error();
  // The row callback fills the cells in the order of the columns: title, author, updated. A column
  // added to one must be added to the other at the same position.
  listSpec<services::WikiPage> spec;
  spec.Columns = {{.Header = "Title", .Flex = true}, {.Header = "Author"}, {.Header = "Updated"}};
  spec.Row = [](const services::WikiPage& p) -> std::vector<terminal::Cell> {
    return {{.Text = p.Title, .Link = p.URL}, {.Text = p.Author}, timeCell(p.UpdatedAt)};
  };
  // Both texts name the repository; the first is for a listing without pages.
  spec.Empty = "no wiki pages in " + w->t.Repo;
  spec.Context = "wiki pages in " + w->t.Repo;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

std::unique_ptr<cli::Command> wikiListCommand(application& app, runFunc<wikiListOptions> run) {
  auto o = std::make_shared<wikiListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Example =
      "$ vn wiki list\n"
      "$ vn wiki list -R owner/repo --json title,url";
  cmd->Args = usageArgs(cli::NoArgs);
  pageFlags(*cmd, &o->limit, &o->page);
  // The record type is the one a full page uses, so the fields that a listing does not offer are
  // excluded by name.
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::WikiPage>(),
                 .excluded = {"body", "commit_count", "footer", "sidebar"}});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// view ------------------------------------------------------------------------

namespace {

// Works purely from its arguments: the clock and the display are passed in, so the same page and
// time give the same view.
terminal::View wikiView(const services::WikiPage& p, const terminal::Display& display, const data::Time& now) {
  terminal::View v;
  v.Title = p.Title;
  v.Kind = "wiki page";
  v.Body = p.Body.value_or("");
  v.URL = p.URL;
  // Absent parts are never added, so the join leaves no stray separators. A page by ann with no
  // time and 3 revisions gives "ann · 3 revisions".
  std::vector<std::string> meta;
  if (!p.Author.empty()) meta.push_back(p.Author);
  // A time that parses to zero is left out instead of being shown as a very old update.
  if (auto when = data::ParseTime(p.UpdatedAt.value_or("")); !when.IsZero())
    meta.push_back("updated " + terminal::RelativeTime(now, when));
  // A missing count is treated as 0 and prints nothing; 1 gets the singular, and 2 gives "2
  // revisions".
  const std::int64_t count = p.CommitCount.value_or(0);
  if (count == 1) meta.emplace_back("1 revision");
  else if (count > 1) meta.push_back(fmt::format("{} revisions", count));
  v.Meta = text::Join(meta, " · ");
  // The terminal line shows the time relative to now, which is of little use to a script, so piped
  // output gets author and time as labelled fields.
  if (!display.TTY) {
    v.Fields.push_back({.Label = "Author", .Value = p.Author, .PipedOnly = true});
    v.Fields.push_back({.Label = "Updated", .Value = terminal::pipedTime(p.UpdatedAt.value_or("")), .PipedOnly = true});
  }
  return v;
}

}  // namespace

Error runWikiView(commandEnv& env, wikiViewOptions& o) {
  auto w = wikiService(env);
  if (!w) return w.error();
  auto page = w->wiki.View(env.ctx(), o.args[0]);
  if (!page) return page.error();
  // The page is fetched even for --web, because its URL comes from the reply. A missing page
  // therefore gives an error instead of opening the browser.
  if (o.web) return env.openBrowser(page->URL);
  auto display = env.display();
  // Read once, so the view has a single notion of now.
  const data::Time now = data::Time::From(env.now());
  return env.writeView(*page, [&](const services::WikiPage& p) { return wikiView(p, display, now); });
}

std::unique_ptr<cli::Command> wikiViewCommand(application& app, runFunc<wikiViewOptions> run) {
  auto o = std::make_shared<wikiViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <page>";
  cmd->Long = "View a wiki page, rendered on a terminal.";
  cmd->Example =
      "$ vn wiki view Home\n"
      "$ vn wiki view 'Getting Started' --web";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"page name"});
  cmd->ValidArgsFunction = completeWikiPages(app);
  // Writes straight into the options object, which bindRun receives below.
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the page in the browser");
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// revisions -------------------------------------------------------------------

Error runWikiRevisions(commandEnv& env, wikiRevisionsOptions& o) {
  auto w = wikiService(env);
  if (!w) return w.error();
  auto page = w->wiki.Revisions(env.ctx(), o.args[0], o.page);
  if (!page) return page.error();
  // Commit IDs are cut to 7 characters on a terminal and to 12 elsewhere, where column width
  // matters less. An ID shorter than that stays whole.
  const std::size_t idLength = env.display().TTY ? 7 : 12;
  listSpec<services::WikiRevision> spec;
  spec.Columns = {{.Header = "Commit"}, {.Header = "Author"}, {.Header = "Date"}, {.Header = "Message", .Flex = true}};
  // idLength is captured by value, so the callback does not depend on this function's locals.
  spec.Row = [idLength](const services::WikiRevision& r) -> std::vector<terminal::Cell> {
    // Keeps the first line of the message: "Fix typo\n\nDetails" gives "Fix typo". Without a
    // newline, find returns npos and substr takes the whole text.
    std::string first = r.Message.substr(0, r.Message.find('\n'));
    return {{.Text = r.SHA.substr(0, idLength)}, {.Text = r.Author}, timeCell(r.CreatedAt), {.Text = first}};
  };
  // One phrase serves both texts, so the empty case reads "no revisions of wiki page" and then the
  // quoted name as typed.
  const std::string subject = "revisions of wiki page " + text::Quote(o.args[0]);
  spec.Empty = "no " + subject;
  spec.Context = subject;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

std::unique_ptr<cli::Command> wikiRevisionsCommand(application& app, runFunc<wikiRevisionsOptions> run) {
  auto o = std::make_shared<wikiRevisionsOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "revisions <page>";
  cmd->Example = "$ vn wiki revisions Home";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"page name"});
  cmd->ValidArgsFunction = completeWikiPages(app);
  // There is a page flag but no limit, since the client cannot choose how many revisions a page
  // holds.
  positiveIntVar(*cmd, &o->page, "page", 1, pageBound, "Revision page (server controls page size)");
  // Names its own record type because the rows are revisions, while the wiki group declares pages.
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::WikiRevision>()});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

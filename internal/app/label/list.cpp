// vn label list.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/flags.h"
#include "internal/app/label/label.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// The cells must stay in the order of the columns set in runLabelList. A label without flags gives
// an empty last cell rather than a shorter row.
std::vector<terminal::Cell> labelRow(const services::Label& l) {
  std::vector<std::string> flags;
  if (l.Exclusive) flags.emplace_back("exclusive");
  if (l.Archived) flags.emplace_back("archived");
  return {{.Text = fmt::format("{}", l.ID)},
          {.Text = l.Name},
          {.Text = l.Color},
          {.Text = l.Description},
          {.Text = text::Join(flags, ", ")}};
}

// Has two separate paths: --web resolves the target and opens a page without asking for labels,
// while the listing goes through `scope`. Both read the same shared --org value.
Error runLabelList(commandEnv& env, labelListOptions& o, const labelScope& scope, const orgTarget& org) {
  if (o.web) {
    // Checked before the target is resolved, so a listing flag beside --web fails without a
    // request or a browser.
    if (Error err = onlyFlagsWith(o.given, "web", "the browser opens the label page", {})) return err;
    auto [t, err] = org.resolve(env);
    if (err) return err;
    if (!org.org->empty()) return env.openBrowser(webURL(t, {"org", *org.org, "settings", "labels"}));
    // The repository is in the form "owner/name". It is cut at the first slash so that webURL gets
    // the two parts as separate path elements: "o/r" gives "o", "r", "labels".
    auto slash = t.Repo.find('/');
    return env.openBrowser(webURL(t, {t.Repo.substr(0, slash), t.Repo.substr(slash + 1), "labels"}));
  }
  auto labels = scope(env);
  if (!labels) return labels.error();
  // The limit comes before the page here; both are std::int64_t, so swapping them would still
  // compile.
  auto page = labels->ListFiltered(env.ctx(), o.limit, o.page, o.search, o.sort, o.order);
  if (!page) return page.error();
  listSpec<services::Label> spec;
  // One column for each cell of labelRow, in the same order.
  spec.Columns = {{.Header = "ID"},
                  {.Header = "Name"},
                  {.Header = "Color", .Prefix = "● "},
                  {.Header = "Description", .Flex = true},
                  {.Header = "Flags"}};
  spec.Row = labelRow;
  spec.Empty = "no labels in " + labels->owner();
  spec.Context = "labels in " + labels->owner();
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

}  // namespace

std::unique_ptr<cli::Command> labelListCommand(application& app, labelScope scope, orgTarget org,
                                               runFunc<labelListOptions> run) {
  // The flags write into this object through raw pointers. Handing the shared pointer on to
  // bindRun gives the run function the same values.
  auto o = std::make_shared<labelListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Long =
      "List the labels of a repository, or of an organisation with --org.\n\n"
      "Vorna neither searches nor sorts labels, so --search, --sort and "
      "--order desc read every\n"
      "label and do it here. --search keeps the labels whose name or "
      "description contains the\n"
      "text, ignoring case. --sort name sorts by name ignoring case, --sort "
      "created by when the\n"
      "labels were made; without --sort the order is that of Vorna, by name. "
      "--order desc\n"
      "reverses it.\n\n"
      "--web opens the label page and takes no other flag but --org. An "
      "organisation's label page\n"
      "lies in its settings, so only an owner of the organisation can open it.";
  cmd->Example =
      "$ vn label list\n"
      "$ vn label list --org ORG\n"
      "$ vn label list --search bug --sort name\n"
      "$ vn label list --json name,color";
  cmd->Args = usageArgs(cli::NoArgs);
  pageFlags(*cmd, &o->limit, &o->page);
  auto& f = cmd->Flags();
  f.StringVar(&o->search, "search", "S", "", "Keep the labels whose name or description contains this `text`");
  // An empty value means the flag was not given, which leaves the order to the server.
  enumFlag(*cmd, &o->sort, "sort", "", "",
           "Sort the labels by when they were made or by name (default: the "
           "order of Vorna)",
           {"created", "name"});
  // "asc" is accepted but does not force a full read: the long help lists only desc among the
  // values that do.
  enumFlag(*cmd, &o->order, "order", "", "", "Order of the labels: asc or desc (default: asc)", {"asc", "desc"});
  f.BoolVar(&o->web, "web", "w", false, "Open the labels in the browser");
  declare(*cmd, {.output = outputKind::fields});
  // A caller may pass its own `run`, for example to look at the parsed options; the real listing
  // is used when none is given. This has to come before bindRun, which takes `run` away.
  if (!run)
    run = [scope = std::move(scope), org = std::move(org)](commandEnv& env, labelListOptions& opts) {
      return runLabelList(env, opts, scope, org);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

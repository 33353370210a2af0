// vn release list and vn release view.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/branch/branch.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/release/release.h"
#include "internal/app/frame/select.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/time_text.h"

namespace vn::app {

namespace {

// True once --json is given. Both commands test it before asking the server for the latest
// release, so JSON output costs no request for a badge.
bool jsonAsked(commandEnv& env) { return !env.global().json.empty(); }

// An untitled release goes by its tag, so tag v1 with an empty title is shown as "v1".
std::string titleOf(const services::Release& r) { return r.Title.empty() ? r.Tag : r.Title; }

// The one badge or type cell of a release.
terminal::Cell typeCell(const services::Release& r, std::int64_t latestID) {
  // The order of these checks is the rule: a draft that is also a pre-release reads "Draft", and
  // neither kind can read "Latest", even when its ID equals latestID.
  if (r.Draft) return {.Text = "Draft", .Muted = true};
  if (r.Prerelease) return {.Text = "Pre-release", .Color = "yellow"};
  // 0 stands for "no latest release known", so it must not match a release whose ID was left at 0.
  if (latestID != 0 && r.ID == latestID) return {.Text = "Latest", .Color = "green"};
  return {};
}

// The latest release's ID for the "Latest" mark of a listed page; 0 for none.
Result<std::int64_t> latestOnPage(commandEnv& env, const services::Releases& releases,
                                  const std::vector<services::Release>& items, const releaseListOptions& o) {
  // Points into items, so it is only good while the caller keeps that vector unchanged.
  const services::Release* first = nullptr;
  for (const auto& r : items) {
    if (!r.Draft && !r.Prerelease) {
      first = &r;
      break;
    }
  }
  // A page of nothing but drafts and pre-releases has no row that typeCell could mark, so the
  // request is saved.
  if (!first || jsonAsked(env)) return std::int64_t{0};
  // The server lists newest tags first, so its first page starts with the latest.
  if (o.page == 1 && o.order.empty()) return first->ID;
  // On a later page, or with --order, the first stable row need not be the latest release, so the
  // server has to say which one is.
  auto latest = releases.Latest(env.ctx());
  if (!latest) {
    // A repository without a latest release still gets its list, only without a mark. Any other
    // failure ends the listing, although the page itself was already read.
    if (services::IsNotFound(latest.error())) return std::int64_t{0};
    return Fail(latest.error());
  }
  return latest->ID;
}

}  // namespace

// list ------------------------------------------------------------------------

Error runReleaseList(commandEnv& env, releaseListOptions& o) {
  // Runs before the target is resolved, so a refused use of the selection flags ends the command
  // before the releases are requested.
  if (Error err = env.checkSelect(o.given, o.select)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto releases = releasesOf(t);
  services::ReleaseListOptions opt{o.excludeDrafts, o.excludePrereleases, o.order};
  auto page = releases.ListPage(env.ctx(), o.limit, o.page, opt);
  if (!page) return page.error();
  // An empty page has nothing to pick from and falls through to the table, which has a text for
  // that case. A selection returns before latestOnPage, so it never asks for the latest release.
  if (o.select && !page->Items.empty()) {
    std::vector<selectItem> items;
    for (const auto& r : page->Items) items.push_back({.Title = r.Title, .Tag = r.Tag});
    return env.runSelection(items, t.Host, releaseSelection(t.Repo), static_cast<int>(o.page), page->More);
  }
  auto latest = latestOnPage(env, releases, page->Items, o);
  if (!latest) return latest.error();
  const std::int64_t latestID = *latest;
  listSpec<services::Release> spec;
  spec.Columns = {{.Header = "Title", .Flex = true}, {.Header = "Type"}, {.Header = "Tag"}, {.Header = "Published"}};
  // latestID is captured by value, so the row function does not depend on this function's locals.
  spec.Row = [latestID](const services::Release& r) -> std::vector<terminal::Cell> {
    return {{.Text = titleOf(r), .Link = r.URL},
            typeCell(r, latestID),
            {.Text = r.Tag},
            {.Text = r.When(), .Time = data::ParseTime(r.When())}};
  };
  spec.Empty = "no releases in " + t.Repo;
  spec.Context = "releases in " + t.Repo;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

std::unique_ptr<cli::Command> releaseListCommand(application& app, runFunc<releaseListOptions> run) {
  // The flags below write through raw pointers into this object after this function has returned,
  // so it is shared with bindRun instead of living on the stack.
  auto o = std::make_shared<releaseListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Long =
      "List the releases of a repository in the order of Vorna, which goes by the date of each\n"
      "release's tag. --exclude-drafts and --exclude-pre-releases leave drafts and pre-releases out.\n\n"
      "--order asc lists the oldest first and --order desc the newest first. Both orders read\n"
      "every release and sort them by when each was published, or created for a draft, before\n"
      "the page is printed.";
  cmd->Example =
      "$ vn release list\n"
      "$ vn release list -R owner/repo --json tag,title,published_at\n"
      "$ vn release list --exclude-drafts --exclude-pre-releases --limit 5\n"
      "$ vn release list --order asc --limit 1 --json tag --jq '.[0].tag'";
  cmd->Args = usageArgs(cli::NoArgs);
  pageFlags(*cmd, &o->limit, &o->page);
  auto& f = cmd->Flags();
  f.BoolVar(&o->excludeDrafts, "exclude-drafts", "", false, "Leave out draft releases");
  f.BoolVar(&o->excludePrereleases, "exclude-pre-releases", "", false, "Leave out pre-releases");
  // The default must stay empty: latestOnPage reads an empty order as the server's own order and
  // only then trusts the first stable row of page 1.
  enumFlag(*cmd, &o->order, "order", "", "",
           "Read every release and sort by when each was published, oldest (asc) or newest (desc) first "
           "(default: the order of Vorna)",
           {"asc", "desc"});
  selectFlag(*cmd, &o->select);
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// view ------------------------------------------------------------------------

namespace {

// Builds the view from the release alone, without requests. The caller decides latestID
// beforehand, with 0 for no badge, and passes in the time that the relative date is measured from.
terminal::View releaseView(const services::Release& r, std::int64_t latestID, const terminal::Display& display,
                           const data::Time& now) {
  terminal::View v;
  v.Title = titleOf(r);
  // The tag is set apart only when the heading does not already show it: title "Two" with tag v2
  // gets both, while an empty title or one equal to the tag gets just the heading.
  if (!r.Title.empty() && r.Title != r.Tag) v.ID = r.Tag;
  if (auto badge = typeCell(r, latestID); !badge.Text.empty()) v.Badges.push_back(badge);
  std::vector<std::string> meta;
  // A release whose time is missing or unreadable loses this whole piece, its author included.
  if (auto when = data::ParseTime(r.When()); !when.IsZero()) {
    std::string piece = r.Author + " " + (r.Draft ? "drafted" : "released") + " this " +
                        terminal::RelativeTime(now, when);
    // Without an author the piece starts with a blank, as in " released this", which the trim
    // removes.
    meta.emplace_back(text::TrimSpace(piece));
  }
  if (!r.Target.empty()) meta.push_back("target " + r.Target);
  v.Meta = text::Join(meta, " · ");
  // Off a terminal the tag and both states are written as plain fields of their own, false values
  // included, so the same lines are there for every release.
  if (!display.TTY) {
    v.Fields.push_back({.Label = "Tag", .Value = r.Tag});
    v.Fields.push_back({.Label = "Draft", .Value = r.Draft ? "true" : "false"});
    v.Fields.push_back({.Label = "Prerelease", .Value = r.Prerelease ? "true" : "false"});
  }
  std::vector<std::string> assets;
  // An asset app.zip of 2048 bytes becomes "app.zip (2.0 KiB)". The field is added even for a
  // release without assets, with an empty value.
  for (const auto& a : r.Assets) assets.push_back(fmt::format("{} ({})", a.Name, terminal::Bytes(a.Size)));
  v.Fields.push_back({.Label = "Assets", .Value = text::Join(assets, ", ")});
  v.Body = r.Body;
  v.Kind = "release";
  v.URL = r.URL;
  return v;
}

}  // namespace

Error runReleaseView(commandEnv& env, releaseViewOptions& o) {
  // Empty means the latest release. A blank tag typed by the user does not get this far, since the
  // command's argument check refuses it.
  const std::string tag = o.args.empty() ? "" : o.args[0];
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto releases = releasesOf(t);
  auto r = viewRelease(env, releases, tag);
  if (!r) return r.error();
  // Comes after the fetch because the address is taken from the release, and before the badge
  // lookup, which the browser has no use for.
  if (o.web) return env.openBrowser(r->URL);
  // Without a tag viewRelease has just fetched the latest release, so its own ID is already the
  // right answer.
  std::int64_t latestID = r->ID;
  // A second request is made only for a named release that could carry the badge. Drafts and
  // pre-releases get their own badge whatever latestID is.
  if (!tag.empty() && !jsonAsked(env) && !r->Draft && !r->Prerelease) {
    auto latest = releases.Latest(env.ctx());
    latestID = latest ? latest->ID : 0;  // no latest release leaves no badge
  }
  auto display = env.display();
  const data::Time now = data::Time::From(env.now());
  // The lambda refers to this function's locals, so it must run before writeView returns.
  return env.writeView(*r, [&](const services::Release& rel) { return releaseView(rel, latestID, display, now); });
}

std::unique_ptr<cli::Command> releaseViewCommand(application& app, runFunc<releaseViewOptions> run) {
  auto o = std::make_shared<releaseViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view [<tag>]";
  cmd->Long =
      "View a release with its notes, rendered on a terminal, and its assets. Without a tag, view the latest "
      "release.";
  cmd->Example = "$ vn release view\n$ vn release view v1.2.0 --web";
  // A blank tag is refused as a usage error. Otherwise it could be confused with the empty tag
  // that selects the latest release.
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"tag"});
  cmd->ValidArgsFunction = firstArg(completeReleases(app));
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the release in the browser");
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

/*
 * Lists pull requests as a table, as JSON fields, as a selection menu or as a page in the browser.
 * runPullList checks flags first, resolves the repository, then turns names such as @me, labels
 * and a milestone title into what the forge query takes. pullListSpec describes the table and the
 * fields its rows read, which lets the query ask for just those. Local branches and the browser
 * leave this path early, before any list is requested.
 */
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/pr/pr.h"
#include "internal/app/pr/pull_view.h"
#include "internal/app/frame/select.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/labels.h"
#include "internal/services/milestones.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

namespace {

// The text comes from pullStateText, which also yields "draft". That and other values get no
// color; drafts are muted by the row code instead.
std::string stateColor(const std::string& state) {
  if (state == "open") return "green";
  if (state == "closed") return "red";
  if (state == "merged") return "magenta";
  return "";
}

std::string listNoun(const std::string& state) {
  if (state == "all") return "pull requests";
  return state + " pull requests";
}

Error checkListFlags(const pullListOptions& o) {
  if (o.given("milestone")) {
    // Zero is refused here, unlike in pr edit, because there is no milestone to remove. A title
    // does not parse as a number and passes; blank text passes too and is refused in
    // listOptionsFor.
    if (auto n = text::ParseInt(text::TrimSpace(o.milestone), 10, 64); n && *n <= 0) {
      return clierr::Usage("--milestone must be a milestone title or a positive ID");
    }
  }
  if (!o.assignee.empty() && o.noAssignee) return clierr::Usage("--assignee cannot be combined with --no-assignee");
  // The state is the one filter that runPullList puts in the browser address, so it is the one
  // named as allowed.
  if (o.web) return requireWebFlags(o.given, {"state"});
  return Error();
}

// Does the lookups that need the forge, so it runs after the plain flag checks. The first failed
// lookup ends it and no list is requested.
Result<services::PullListOptions> listOptionsFor(commandEnv& env, const target& t, const pullListOptions& o) {
  services::PullListOptions opts;
  for (auto [value, field] : {std::pair{&o.author, &opts.Author}, std::pair{&o.assignee, &opts.Assignee}}) {
    auto expanded = t.expandMe(*value);
    if (!expanded) return Fail(expanded.error());
    *field = *expanded;
  }
  opts.State = o.state;
  opts.Limit = o.limit;
  opts.Page = o.page;
  opts.Sort = o.sort;
  opts.Base = o.base;
  opts.Head = o.head;
  opts.Draft = o.draft;
  opts.NoAssignee = o.noAssignee;
  opts.Search = o.search;
  const Context& ctx = env.ctx();
  auto labels = services::Labels{*t.client, t.Repo, ""}.ResolveIssueNames(ctx, o.labels);
  if (!labels) return Fail(labels.error());
  opts.Labels = std::move(*labels);
  // Tests whether the flag was given, not whether it is empty: --milestone "" then becomes an
  // error instead of a list without a filter. The query is sent the ID that was found, even for a
  // title.
  if (o.given("milestone")) {
    if (text::TrimSpace(o.milestone).empty()) return Fail(clierr::Usage("milestone title or ID cannot be empty"));
    auto m = services::Milestones{*t.client, t.Repo}.FindOne(ctx, o.milestone, false);
    if (!m) return Fail(m.error());
    opts.Milestone = m->ID;
  }
  return opts;
}

}  // namespace

// The column order, the cell indexes in Fill and the names in Reads belong together; a new column
// has to change all three, and the row size as well.
listSpec<services::Pull> pullListSpec(const std::string& repo, const std::string& state, bool filtered) {
  listSpec<services::Pull> spec;
  spec.Columns = {
      {.Header = "ID", .Prefix = "#"},
      {.Header = "Title", .Flex = true},
      {.Header = "Branch", .Flex = true, .Min = 12},
      {.Header = "State", .PipedOnly = state == "open"},
      {.Header = "Author"},
      {.Header = "Created"},
  };
  // The repository name is captured by value because the function outlives this call.
  spec.Fill = [repo](const services::Pull& p, std::vector<terminal::Cell>& row) {
    const std::string s = pullStateText(p);
    // Written into the cells in place: a row of a long listing costs no
    // moves, and a piped one no new texts.
    row.resize(6);
    row[0].Text = std::to_string(p.Number);
    row[0].Link = p.URL;
    row[0].Color = stateColor(s);
    row[0].Muted = s == "draft";
    row[1].Text = p.Title;
    row[2].Text = terminal::pullHead(repo, p.Head, p.HeadRepo, p.Number);
    row[3].Text = s;
    row[3].Color = row[0].Color;
    row[3].Muted = row[0].Muted;
    row[4].Text = p.Author;
    if (p.CreatedAt) row[5].Time = data::ParseTime(*p.CreatedAt);
  };
  // Has to follow the assignment of Fill, which it is built from.
  spec.Row = rowOf(spec.Fill);
  // Includes fields that no column shows directly, such as merged and draft, which go into the
  // state text. A field missing here may not be requested, and its cell would then be wrong.
  spec.Reads = {"number", "state", "merged", "draft", "title", "head", "head_repo", "author", "created_at"};
  spec.LinkReads = {"url"};
  const std::string noun = listNoun(state);
  spec.Context = noun + " in " + repo;
  // For open pull requests in o/r the text is "no open pull requests in o/r", or with filters "no
  // open pull requests match your filters in o/r".
  spec.Empty = filtered ? "no " + noun + " match your filters in " + repo : "no " + spec.Context;
  return spec;
}

Error runPullList(commandEnv& env, pullListOptions& o) {
  if (Error err = env.checkSelect(o.given, o.select)) return err;
  // Leaves before checkListFlags and before the repository is resolved; the given flags are passed
  // along so that the local listing can judge them itself.
  if (o.local) return pullListLocal(env, o.given);
  if (Error err = checkListFlags(o)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  if (o.web) {
    // Trailing slashes are dropped so that the joined path has exactly one. Merged and closed both
    // open the closed list, and open adds no query.
    std::string url = t.client->BaseURL;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/" + t.Repo + "/pulls";
    if (o.state == "all") url += "?state=all";
    if (o.state == "closed" || o.state == "merged") url += "?state=closed";
    return env.openBrowser(url);
  }
  auto opts = listOptionsFor(env, t, o);
  if (!opts) return opts.error();
  // These four flags do not count as filters: the state is already named in the empty message, and
  // the others only order or page the list.
  const bool filtered = o.given.ownBesides({"state", "limit", "page", "sort"});
  const auto spec = pullListSpec(t.Repo, o.state, filtered);
  // The field list is narrowed for printed output only. The selection menu needs title, state and
  // head whatever the output options say.
  if (!o.select) opts->Fields = env.outputReads(spec);
  auto pulls = pullsOf(t);
  const Context& ctx = env.ctx();
  auto page = pulls.ListPage(ctx, *opts);
  if (!page) return page.error();
  // These fields cost extra requests, so they are fetched only when the JSON output names them and
  // the page has items. Detail returns the whole set again, which replaces the page's items.
  const bool reload = env.jsonSelects({"merged_by"});
  const bool reviews = env.jsonSelects({"reviewers", "reviewer_teams", "reviews", "review_decision"});
  if ((reload || reviews) && !page->Items.empty()) {
    auto detailed = pulls.Detail(ctx, page->Items, reload, reviews, pullWarnings(env));
    if (!detailed) return detailed.error();
    page->Items = std::move(*detailed);
  }
  // An empty page skips the menu and falls through to writeTable, which has the message for an
  // empty list.
  if (o.select && !page->Items.empty()) {
    std::vector<selectItem> items;
    for (const auto& p : page->Items) {
      items.push_back({.Number = p.Number,
                       .Title = p.Title,
                       .State = p.State,
                       .Merged = p.Merged,
                       .Head = terminal::pullHead(t.Repo, p.Head, p.HeadRepo, p.Number)});
    }
    return env.runSelection(items, t.Host, pullSelection(t.Repo), static_cast<int>(o.page), page->More);
  }
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

std::unique_ptr<cli::Command> pullListCommand(application& app, runFunc<pullListOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<pullListOptions>();
  cmd->Use = "list";
  cmd->Long =
      "List the pull requests of a repository, newest first.\n\n"
      "The reviewers, reviewer_teams, reviews and review_decision fields come from the reviews of each pull "
      "request, and merged_by from reading each pull request again; these requests are made only when the output "
      "names those fields (through --json, or a --jq expression or --template without --json), and never for more "
      "pull requests than --limit. review_decision is changes_requested, approved, review_required or empty; it "
      "counts official approvals against the approvals the base branch requires, and fewer give review_required.\n\n"
      "--local lists the local branches with their pull requests: the one pr checkout recorded, else a pull "
      "request whose head branch is the branch's upstream or has its name, open ones preferred. A merged or closed "
      "one means pr clean can delete the branch. It reads every open pull request, and closed ones back to the "
      "oldest last commit of a branch without an open one.\n\n"
      "--select offers the listed pull requests in a filterable list and asks what to do with the chosen one "
      "(check it out, show its diff, review, merge, comment or close).";
  cmd->Example =
      "$ vn pr list\n"
      "$ vn pr list --author @me --state all\n"
      "# Show the pull request of each local branch, such as which are merged\n"
      "$ vn pr list --local\n"
      "$ vn pr list --json number,title,head --jq '.[] | select(.head == \"feature/login\")'";
  cmd->Args = usageArgs(cli::NoArgs);
  auto& f = cmd->Flags();
  // The default of open also decides the noun and the visible columns in pullListSpec. The sort
  // flag defaults to empty, which is passed on as it is.
  enumFlag(*cmd, &o->state, "state", "s", "open", "Filter by state", {"open", "closed", "merged", "all"});
  pageFlags(*cmd, &o->limit, &o->page);
  f.StringVar(&o->author, "author", "A", "", "Filter by author; @me for yourself");
  f.StringVar(&o->assignee, "assignee", "a", "", "Filter by assignee; @me for yourself");
  f.BoolVar(&o->noAssignee, "no-assignee", "", false, "Only pull requests without an assignee");
  f.StringVar(&o->base, "base", "B", "", "Filter by base branch");
  f.StringVar(&o->head, "head", "H", "", "Filter by head branch, or OWNER:BRANCH for a fork");
  f.BoolVar(&o->draft, "draft", "d", false, "Show only drafts");
  f.StringVar(&o->search, "search", "S", "", "Filter by text in the title or body");
  f.StringSliceVar(&o->labels, "label", "l", {},
                   "Filter by label `names`; a pull request must have all of them; prefix repo: or org: to "
                   "disambiguate");
  f.StringVar(&o->milestone, "milestone", "m", "", "Filter by milestone title or ID");
  enumFlag(*cmd, &o->sort, "sort", "", "", "Order",
           {"oldest", "recentupdate", "recentclose", "leastupdate", "mostcomment", "leastcomment", "priority"});
  f.BoolVar(&o->web, "web", "w", false, "Open the pull request list in the browser");
  f.BoolVar(&o->local, "local", "", false, "List the local branches with their pull requests");
  selectFlag(*cmd, &o->select);
  for (const char* user : {"author", "assignee"})
    cmd->RegisterFlagCompletionFunc(user, commaSeparated(completeUsers(app)));
  for (const char* branch : {"base", "head"}) cmd->RegisterFlagCompletionFunc(branch, completeBranches(app));
  cmd->RegisterFlagCompletionFunc("label", commaSeparated(completeLabels(app)));
  cmd->RegisterFlagCompletionFunc("milestone", completeMilestones(app));
  // --local outputs a different record, so its JSON field names are declared separately from those
  // of a pull request.
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::Pull>(),
                 .localFields = data::JSONFields(*outputRecord<localBranchPull>())});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

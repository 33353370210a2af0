/*
 * Builds and runs `issue list`. The builder binds the flags to a shared options record; the run
 * function checks them, resolves the repository, turns the names given into filters and asks the
 * service for one page. The cheap checks come first, and an error at one step returns before the
 * next. With --web the path ends early at the browser, and with --select a page that has items
 * goes to the selection instead of the table.
 */
#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/flags.h"
#include "internal/app/issue/issue.h"
#include "internal/app/discussion/issue_list.h"
#include "internal/app/frame/select.h"
#include "internal/clierr/clierr.h"
#include "internal/git/discovery.h"
#include "internal/services/issues.h"

namespace vn::app {
namespace {

// The checks that need no request.
Error checkListFlags(commandEnv& env, issueListOptions& o, services::ListOptions& list) {
  // Besides checking, this function sets list.Since and list.Before; runIssueList fills in the
  // rest. The first failing check decides the message.
  if (Error err = env.checkSelect(o.given, o.select)) return err;
  timeRange times;
  times.values = o.times;
  // The two given() values tell which ends were typed. Relative values count back from env.now(),
  // and a start later than the end is refused.
  auto range = times.parseGiven(data::Time::From(env.now()), {o.given("since"), o.given("until")});
  if (!range) return range.error();
  list.Since = range->first;
  list.Before = range->second;
  if (o.noAssignee && !o.assignee.empty()) return clierr::Usage("--assignee cannot be combined with --no-assignee");
  if (Error err = requireNames("label", "", {&o.labels})) return err;
  if (Error err = requireNames("milestone", "", {&o.milestones})) return err;
  if (o.web) {
    // Works as a list of allowed flags, so --label or --limit with --web is an error and not
    // silently dropped. --kind is allowed, which is why its value "all" needs the check below.
    if (Error err = requireWebFlags(o.given, {"state", "kind", "search", "no-assignee"})) return err;
    if (o.kind == "all") {
      return clierr::Usage(
          "--kind all cannot be combined with --web; the browser lists issues or pull requests, not both");
    }
  }
  return {};
}

// Replaces just the missing-repository error with a usage error; other errors pass through
// unchanged. The target is returned beside the error, so callers must look at the error first.
Partial<target> listTarget(commandEnv& env) {
  auto [t, err] = env.resolve(true);
  // Issue lists never span the instance; the search does.
  if (err && errors::Is(err, git::ErrRepositoryRequired)) {
    return {t,
            clierr::Usage("repository required: use --repo owner/name, or vn search issue for instance-wide results")};
  }
  return {t, err};
}

// Rewrites the strings in place, "@me" becoming the user's login. Empty ones are skipped, as they
// mean no filter. It stops at the first failure, with earlier values already replaced.
Error expandLogins(const target& t, std::initializer_list<std::string*> values) {
  for (std::string* v : values) {
    if (v->empty()) continue;
    auto login = t.expandMe(*v);
    if (!login) return login.error();
    *v = *login;
  }
  return {};
}

selectItem selectable(const services::Issue& i) {
  selectItem s;
  s.Number = i.Number;
  s.Title = i.Title;
  s.State = i.State;
  s.Kind = i.Kind;
  // Merged is read off the state, so it depends on the service giving "merged" as a state of its
  // own.
  s.Merged = i.State == "merged";
  return s;
}

}  // namespace

Error runIssueList(commandEnv& env, issueListOptions& o) {
  services::ListOptions list;
  if (Error err = checkListFlags(env, o, list)) return err;
  auto [t, err] = listTarget(env);
  if (err) return err;
  list.State = o.state;
  list.Kind = o.kind;
  list.Limit = o.limit;
  list.Page = o.page;
  list.Search = o.search;
  list.Assignee = o.assignee;
  list.Author = o.author;
  list.Mentions = o.mentions;
  list.NoAssignee = o.noAssignee;
  // Changes the copies in list and not o. With --web all three are empty, because checkListFlags
  // refuses their flags.
  if (Error e = expandLogins(t, {&list.Assignee, &list.Author, &list.Mentions})) return e;
  if (o.web) return env.openBrowser(issuesURL(t.Host, t.Repo, o.kind, o.state, o.search, o.noAssignee));

  // Comes after the --web return, as these names are matched against the repository's and the
  // browser does not receive them.
  auto filters = issueFilters(env.ctx(), t, o.labels, o.milestones);
  if (!filters) return filters.error();
  list.Labels = filters->first;
  list.Milestones = filters->second;
  // True if something beyond state and kind narrows the list. Those two are passed to the spec
  // themselves, and limit and page do not count as filters.
  const bool filtered = !o.search.empty() || !o.assignee.empty() || !o.author.empty() || !o.mentions.empty() ||
                        !o.labels.empty() || !o.milestones.empty() || list.Since || list.Before || o.noAssignee;
  const auto spec = issueListSpec(o.state, o.kind, t.Repo, filtered);
  // Limits the fields to what the output shows. A selection leaves this unset, since selectable()
  // needs number, title, state and kind whatever the output flags say.
  if (!o.select) list.Fields = env.outputReads(spec);
  auto page = services::Issues{*t.client, t.Repo, false}.ListPage(env.ctx(), list);
  if (!page) return page.error();

  const int pageNumber = static_cast<int>(o.page);
  // An empty page goes on to writeTable even with --select, so the user gets the usual empty-list
  // message and not a picker without entries.
  if (o.select && !page->Items.empty()) {
    std::vector<selectItem> items;
    for (const auto& i : page->Items) items.push_back(selectable(i));
    return env.runSelection(items, t.Host, issueSelection(t.Repo, o.kind), pageNumber, page->More);
  }
  // Counted tells whether Total means anything: with a total of 3, page 9 is reported as past the
  // end of 3 open issues; without a count the text names no number.
  return env.writeTable(page->Items, spec, pageNumber, page->More, page->Total, page->Counted);
}

// The flags keep raw pointers into o, which outlives this function because bindRun receives the
// shared pointer.
std::unique_ptr<cli::Command> issueListCommand(application& app, runFunc<issueListOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<issueListOptions>();
  cmd->Use = "list";
  cmd->Long =
      "List the issues of a repository, newest first. Filters combine: an issue must match all of them.\n"
      "Labels and milestones must exist in the repository.";
  cmd->Example =
      "$ vn issue list --label bug --state all\n"
      "$ vn issue list --assignee @me --json number,title\n"
      "$ vn issue list --no-assignee --label help-wanted\n"
      "# Issues and pull requests of a milestone, number and title only\n"
      "$ vn issue list --kind all --milestone v1.0 | cut -f1,2\n"
      "# Pick one and act on it\n"
      "$ vn issue list --select";
  cmd->Args = usageArgs(cli::NoArgs);
  auto& f = cmd->Flags();
  // The default also stands in issueListOptions; change both together, here and for kind.
  enumFlag(*cmd, &o->state, "state", "s", "open", "Filter by state", {"open", "closed", "all"});
  enumFlag(*cmd, &o->kind, "kind", "", "issues",
           "List issues, pull requests or both; the kind field of each reads issue or pull",
           {"issues", "pulls", "all"});
  pageFlags(*cmd, &o->limit, &o->page);
  f.StringVar(&o->search, "search", "S", "", "Search issue titles and bodies");
  f.StringVar(&o->assignee, "assignee", "a", "", "Filter by assignee; @me for yourself");
  f.BoolVar(&o->noAssignee, "no-assignee", "", false, "Only issues without an assignee");
  f.StringVar(&o->author, "author", "A", "", "Filter by author; @me for yourself");
  f.StringVar(&o->mentions, "mentions", "", "", "Filter by mentioned user; @me for yourself");
  f.StringSliceVar(&o->labels, "label", "l", {}, "Filter by label `names`; an issue must have all of them");
  f.StringSliceVar(&o->milestones, "milestone", "m", {},
                   "Filter by milestone `titles` or IDs, a number being an ID first");
  f.StringVar(&o->times[0], "since", "", "", "Updated since a date, timestamp, or duration ago");
  f.StringVar(&o->times[1], "until", "", "", "Updated before a date, timestamp, or duration ago");
  f.BoolVar(&o->web, "web", "w", false, "Open the issue list in the browser");
  selectFlag(*cmd, &o->select);
  cmd->RegisterFlagCompletionFunc("label", commaSeparated(completeLabels(app)));
  cmd->RegisterFlagCompletionFunc("milestone", commaSeparated(completeMilestones(app)));
  for (const char* name : {"assignee", "author", "mentions"}) {
    cmd->RegisterFlagCompletionFunc(name, commaSeparated(completeUsers(app)));
  }
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

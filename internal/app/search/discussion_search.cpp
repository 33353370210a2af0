// vn search issue and vn search pr: words and filters across the instance,
// or in one repository with --repo; which filters a search may carry is
// decided before any request.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/completion.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/flags.h"
#include "internal/app/discussion/issue_list.h"
#include "internal/app/repo/repo.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/issues.h"
#include "internal/services/search.h"

namespace vn::app {
namespace {

// One set of options serves both commands. pulls is fixed when the command is built; the remaining
// fields declared here are filled from flags, and the query words arrive in args.
struct searchOptions : commandOptions {
  bool pulls = false;
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::string state = "open";
  std::string owner;
  std::string team;
  std::string author;
  std::vector<std::string> labels;
  std::vector<std::string> milestones;
  // Index 0 is --since and index 1 is --until, held as typed until runSearch parses them.
  std::array<std::string, 2> times;
  std::string assignee;
  std::string mentions;
  // These two have flags only under "vn search pr", so they stay false for issues.
  bool reviewRequested = false;
  bool reviewed = false;
};

// Shortens the host for headings. The prefix match is case-sensitive, and text with neither prefix
// comes back unchanged.
std::string withoutURLScheme(std::string url) {
  for (const char* scheme : {"https://", "http://"})
    if (url.starts_with(scheme)) return url.substr(std::string(scheme).size());
  return url;
}

// Builds the table layout and its two texts. With subject "open issues" and place "in o/r", an
// empty result reads "no open issues in o/r" and the heading "open issues in o/r".
listSpec<services::SearchItem> searchSpec(const std::string& subject, const std::string& place) {
  listSpec<services::SearchItem> spec;
  spec.Columns = {{.Header = "Repo#ID"},
                  {.Header = "Title", .Flex = true},
                  {.Header = "State"},
                  {.Header = "Author"},
                  {.Header = "Updated"}};
  // UpdatedAt is optional, so a missing time is parsed from empty text instead of reading an empty
  // optional. The state's colour is shared by the ID and State cells.
  spec.Row = [](const services::SearchItem& i) {
    const std::string color(lookup(stateColors, i.State));
    return std::vector<terminal::Cell>{
        {.Text = fmt::format("{}#{}", i.Repository, i.Number), .Link = i.URL, .Color = color},
        {.Text = i.Title},
        {.Text = i.State, .Color = color},
        {.Text = i.Author},
        {.Time = data::ParseTime(i.UpdatedAt.value_or(""))},
    };
  };
  spec.Empty = "no " + subject + " " + place;
  spec.Context = subject + " " + place;
  return spec;
}

// Checks run from the flags alone to those that need the resolved target, and the search goes out
// last. A failing step returns at once, so the order decides which message wins: --team t with -R
// o/r and no owner is told that --team requires --owner, not that --team needs instance-wide
// search.
Error runSearch(commandEnv& env, searchOptions& o) {
  services::DiscussionSearchOptions s;
  timeRange times;
  times.values = o.times;
  // Both ends are read against one clock value. given() separates a flag set to empty text from
  // one left out.
  auto range = times.parseGiven(data::Time::From(env.now()), {o.given("since"), o.given("until")});
  if (!range) return range.error();
  s.Since = range->first;
  s.Before = range->second;
  if (auto err = requireNames("label", "", {&o.labels})) return err;
  if (auto err = requireNames("milestone", "", {&o.milestones})) return err;
  auto [t, err] = env.resolve(false);
  if (err) return err;
  // resolve can succeed without a repository; an empty t.Repo then means instance-wide search, and
  // the rules below depend on this flag.
  const bool inRepo = !t.Repo.empty();
  // An owner that repeats the repository's own is harmless and ignores case: --owner O passes with
  // o/r, --owner z does not.
  if (inRepo && !o.owner.empty() && !text::EqualFold(o.owner, t.owner()))
    return clierr::Usage("--owner {} cannot be combined with repository {}", o.owner, t.Repo);
  if (!o.team.empty() && o.owner.empty()) return clierr::Usage("--team requires --owner");
  if (inRepo && (!o.team.empty() || o.reviewRequested || o.reviewed))
    return clierr::Usage(
        "--team, --review-requested and --reviewed require instance-wide search; omit --repo or VORNA_CLI_REPO");
  // Several labels would widen an instance-wide result instead of narrowing it, against the help
  // text's promise that filters combine. A single label means the same either way.
  if (!inRepo && o.labels.size() > 1)
    return clierr::Usage("--label with several names requires --repo, as instance-wide search matches any of them");
  // Replaces @me with the login in place. This must come before the block below, which compares
  // these values with the login.
  for (auto* v : {&o.author, &o.assignee, &o.mentions}) {
    auto expanded = t.expandMe(*v);
    if (!expanded) return expanded.error();
    *v = *expanded;
  }
  if (!inRepo) {
    // Ties an option to its flag name and to the yes/no switch that replaces it, because
    // instance-wide search can only ask about the current user. For --assignee @me the value is
    // now the login, so it matches, is cleared, and s.Assigned becomes true; for --assignee bob
    // the search is refused.
    struct person {
      std::string* value;
      const char* flag;
      bool* flagged;
    } people[] = {{&o.assignee, "assignee", &s.Assigned}, {&o.mentions, "mentions", &s.Mentioned}};
    for (auto& p : people) {
      if (p.value->empty()) continue;
      auto login = t.login();
      if (!login || !text::EqualFold(*login, *p.value)) {
        return clierr::Usage("--{} {} requires --repo; instance-wide search takes only @me", p.flag, *p.value);
      }
      // Emptied so that the copy into s further down sends no name beside the switch.
      p.value->clear();
      *p.flagged = true;
    }
  }
  if (inRepo) {
    // Within a repository the names are checked against it, so an unknown label or milestone ends
    // the command here.
    auto filters = issueFilters(env.ctx(), t, o.labels, o.milestones);
    if (!filters) return filters.error();
    s.Labels = filters->first;
    s.Milestones = filters->second;
  } else {
    // At most one label can be left at this point, but several milestones can.
    s.Labels = text::Join(o.labels, ",");
    s.Milestones = text::Join(o.milestones, ",");
    // Names cannot be checked across the instance, so the user is warned whenever one is given,
    // even if it does match something.
    if (!o.labels.empty() || !o.milestones.empty())
      env.warn(
          "Instance-wide search ignores --label and --milestone values that match nothing; pass --repo to check "
          "them");
  }
  // Separate words and one quoted phrase give the same query: both login error and "login error"
  // become one text with a single space. No words leave it empty.
  s.Query = text::Join(o.args, " ");
  s.State = o.state;
  s.Owner = o.owner;
  s.Team = o.team;
  s.Author = o.author;
  s.Assignee = o.assignee;
  s.Mentions = o.mentions;
  s.Pulls = o.pulls;
  s.ReviewRequested = o.reviewRequested;
  s.Reviewed = o.reviewed;
  s.Limit = o.limit;
  s.Page = o.page;
  // With a repository this asks for that repository's issues, and with an empty t.Repo for the
  // instance-wide search.
  auto page = services::Issues{*t.client, t.Repo, false}.SearchPage(env.ctx(), s);
  if (!page) return page.error();
  const std::string noun = o.pulls ? "pull requests" : "issues";
  // "all" would read badly before the noun, so it is left out: "issues" against "open issues".
  const std::string subject = o.state == "all" ? noun : o.state + " " + noun;
  std::string place = inRepo ? "in " + t.Repo : "on " + withoutURLScheme(t.Host);
  // Put in front of the place, so the heading reads: open issues matching the query in o/r. The
  // query is quoted to set it apart from the sentence.
  if (!s.Query.empty()) place = fmt::format("matching {} {}", text::Quote(s.Query), place);
  return env.writeTable(page->Items, searchSpec(subject, place), static_cast<int>(o.page), page->More, page->Total,
                        page->Counted);
}

}  // namespace

// Builds either command from one body; pulls picks the wording and the additional flags. A caller
// may pass its own run to receive the parsed options in place of runSearch.
std::unique_ptr<cli::Command> discussionSearchCommand(application& app, bool pulls,
                                                      runFunc<searchOptions> run = runSearch) {
  const std::string noun = pulls ? "pull requests" : "issues";
  auto cmd = std::make_unique<cli::Command>();
  // The flags below store pointers into this object, so it must outlive this function; it is
  // shared with bindRun for that reason.
  auto o = std::make_shared<searchOptions>();
  o->pulls = pulls;
  cmd->Use = std::string(pulls ? "pr" : "issue") + " [<query>...]";
  cmd->Long = fmt::format(
      "Search the {0} of every repository you can access on the instance, or of one\nrepository with --repo. Words of "
      "the query match titles and bodies. Filters combine: a\nresult must match all of them. Several --label names "
      "require --repo, as instance-wide\nsearch would return {0} with any of them.",
      noun);
  std::string word = pulls ? "pr" : "issue";
  cmd->Example = fmt::format(
      "$ vn search {0} \"login error\"\n# Search one repository; its labels and milestones are checked\n$ vn search {0} "
      "crash -R OWNER/REPO --label bug --milestone v1.0",
      word);
  if (pulls) cmd->Example += "\n$ vn search pr --review-requested";
  auto& f = cmd->Flags();
  pageFlags(*cmd, &o->limit, &o->page);
  // runSearch compares the state with "all" by text, so a renamed value has to change there too.
  enumFlag(*cmd, &o->state, "state", "s", "open", "Filter by state", {"open", "closed", "all"});
  f.StringVar(&o->owner, "owner", "", "", "Search only the repositories of this `owner`");
  f.StringVar(&o->team, "team", "", "", "Search only the repositories of this organization `team` (requires --owner)");
  f.StringVar(&o->author, "author", "A", "", "Filter by author; @me for yourself");
  // A comma splits the value, so --label a,b counts as two labels in the instance-wide check of
  // runSearch.
  f.StringSliceVar(&o->labels, "label", "l", {},
                   "Filter by label `names`; a result must have all of them (several require --repo)");
  f.StringSliceVar(&o->milestones, "milestone", "m", {}, "Filter by milestone `titles`");
  f.StringVar(&o->times[0], "since", "", "", "Updated since a date, timestamp, or duration ago");
  f.StringVar(&o->times[1], "until", "", "", "Updated before a date, timestamp, or duration ago");
  f.StringVar(&o->assignee, "assignee", "", "", "Filter by assigned `user`; @me for yourself (others require --repo)");
  f.StringVar(&o->mentions, "mentions", "", "", "Filter by mentioned `user`; @me for yourself (others require --repo)");
  // Registered for pull requests alone, so "vn search issue" does not offer these flags.
  if (pulls) {
    f.BoolVar(&o->reviewRequested, "review-requested", "", false, "Requesting your review (instance-wide search)");
    f.BoolVar(&o->reviewed, "reviewed", "", false, "Reviewed by you (instance-wide search)");
  }
  cmd->RegisterFlagCompletionFunc("label", commaSeparated(completeLabels(app)));
  cmd->RegisterFlagCompletionFunc("milestone", commaSeparated(completeMilestones(app)));
  for (const char* name : {"author", "assignee", "mentions"}) cmd->RegisterFlagCompletionFunc(name, completeUsers(app));
  cmd->RegisterFlagCompletionFunc("owner", completeOrgs(app));
  // Names no record type here, because the parent search command declares SearchItem for its
  // subcommands.
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

namespace {

std::unique_ptr<cli::Command> searchCommand(application&) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "search";
  cmd->Long = "Search the repositories, issues and pull requests of the selected instance that your account can see.";
  // Declared once on the group, and the record that the issue and pr subcommands rely on.
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::SearchItem>()});
  return cmd;
}

// Names, summaries and aliases are given here and not in the builders. The builders are passed as
// callbacks that hold app by reference, so app must still exist when they run.
void searchSubcommands(application& app, subcommandAdder& add) {
  add("repo", "Search repositories", [&] { return searchRepoCommand(app); });
  add({.name = "issue", .summary = "Search issues", .aliases = "issues"},
      [&] { return discussionSearchCommand(app, false); });
  add({.name = "pr", .summary = "Search pull requests", .aliases = "prs"},
      [&] { return discussionSearchCommand(app, true); });
}

// Initialising this constant is what registers the command, before main needs it. The value itself
// is not read here; removing the constant would remove "vn search".
const bool searchRegistered = registerCommand({
    .name = "search",
    .summary = "Search within one selected Vorna instance",
    .build = searchCommand,
    .eachSubcommand = searchSubcommands,
});

}  // namespace

}  // namespace vn::app

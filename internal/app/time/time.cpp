// vn time: logging time on issues, listing and deleting it, and the
// server's stopwatch.
#include "internal/app/time/time.h"

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/repo/repo.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/git/discovery.h"
#include "internal/platform/text/text.h"
#include "internal/services/issues.h"
#include "internal/terminal/table.h"

namespace vn::app {

namespace {

// Holds the flag targets of the list command: timeListCommand hands out the addresses of these
// members, so the object must outlive flag parsing and the run.
struct timeListOptions : commandOptions {
  bool mine = false, total = false;
  std::string issue, username;
  std::int64_t limit = 30, page = 1;
  timeRange range;
};

// Adds nothing to commandOptions. The commands that take an issue read args[0], and create and
// delete also args[1], without a check of their own; the exact count set in timeIssueCommand is
// what makes those indexes valid.
struct timeIssueOptions : commandOptions {};

// Dereferences t.client, so the target must have been filled by resolve or resolveRef first.
services::Times timesOf(const target& t) { return services::Times{*t.client, t.Repo}; }

// The issue argument and the time service of its repository.
Result<std::pair<target, std::int64_t>> issueArgument(commandEnv& env, const std::string& text) {
  // resolveRef fills t and returns the number beside an error. The target is moved out only after
  // that error is ruled out, so callers get a target and a number that belong together.
  target t;
  auto [n, err] = env.resolveRef(text, refKind::issueRef, t);
  if (err) return Fail(err);
  return std::pair{std::move(t), n};
}

// Picks the duration form: without a terminal spentFor gets true and writes 3725 seconds as 1h2m5s
// rather than 1h 2m.
bool piped(commandEnv& env) { return !env.display().TTY; }

// list -------------------------------------------------------------------------

Error writeTimes(commandEnv& env, const std::vector<services::TrackedTime>& items,
                 const services::Page<services::TrackedTime>& page, int pageNumber,
                 const listSpec<services::TrackedTime>& spec, bool total) {
  // There are two ways out. The branch below prints the table and the total as one text; JSON
  // output, an empty list on a terminal and piped output without --total go on to env.writeTable
  // instead.
  const auto display = env.display();
  // A piped empty list with --total still takes this branch and ends in "Total: 0s".
  if (env.global().json.empty() && ((display.TTY && !items.empty()) || (!display.TTY && total))) {
    std::vector<std::vector<terminal::Cell>> rows;
    // The total covers the records of this page, not those of further pages. It is 128 bits wide
    // so that adding server amounts near the 64-bit limit does not overflow.
    spentSum sum = 0;
    for (const auto& t : items) {
      rows.push_back(spec.Row(t));
      sum += t.Seconds;
    }
    std::string out;
    if (display.TTY) {
      out = showing(static_cast<int>(items.size()), pageNumber, page.More, page.Total, page.Counted, spec.Context) +
            "\n\n";
    }
    out += terminal::Table(spec.Columns, rows, display);
    out += "Total: " + spentFor(!display.TTY, sum) + "\n";
    if (Error err = env.writeHuman(out)) return err;
    if (display.TTY) return {};
    // On a terminal the line above the table was already given page.More. Piped output has no such
    // line, so the hint about further pages comes separately, after the table.
    return env.morePagesHint(page.More, pageNumber);
  }
  return env.writeTable(items, spec, pageNumber, page.More, page.Total, page.Counted);
}

// Works in stages: flag conflicts and the time range are checked first, so those usage errors come
// before any lookup. Then it finds the target, fetches one page, and builds the columns and
// wording for writeTimes.
Error runTimeList(commandEnv& env, timeListOptions& o) {
  std::vector<std::string> scopes;
  if (o.given("mine")) scopes.emplace_back("--mine");
  if (o.given("issue")) scopes.emplace_back("--issue");
  if (o.given("username")) scopes.emplace_back("--username");
  // Names the first two clashing flags in the order pushed above: with all three given, the
  // message is "--mine cannot be combined with --issue".
  if (scopes.size() > 1) return clierr::Usage(scopes[0] + " cannot be combined with " + scopes[1]);
  if (o.mine) {
    // --mine spans repositories, so a repository chosen by flag or environment contradicts it.
    // Each source has its own check so that the message names the setting the user has to drop.
    const auto& g = env.global();
    if (!g.repo.empty()) return clierr::Usage("--mine cannot be combined with --repo");
    if (!g.remote.empty()) return clierr::Usage("--mine cannot be combined with --remote");
    if (!env.getenv("VORNA_CLI_REPO").empty()) return clierr::Usage("--mine cannot be combined with VORNA_CLI_REPO");
  }
  // writeTimes prints the total only in its text branch, so with JSON the flag would have no
  // effect; it is refused rather than ignored.
  if (o.total && !env.global().json.empty()) {
    return clierr::Usage(
        "--total cannot be combined with --json, --jq or --csv; sum JSON with --jq 'map(.seconds) | add // 0'");
  }
  // Durations count back from env.now(): --since 168h starts seven days ago.
  auto range = o.range.parse(data::Time::From(env.now()));
  if (!range) return range.error();

  target t;
  std::int64_t issue = 0;
  if (o.given("issue")) {
    auto [n, err] = env.resolveRef(o.issue, refKind::issueRef, t);
    if (err) return err;
    issue = n;
  } else {
    // With --mine this passes false, so that no repository is required. Otherwise one is, and the
    // error for a missing one is replaced below by a text that offers --mine as a way out.
    auto [resolved, err] = env.resolve(!o.mine);
    if (err && errors::Is(err, git::ErrRepositoryRequired)) {
      return clierr::Usage("repository required: use --repo owner/name, or --mine for your time across repositories");
    }
    if (err) return err;
    t = std::move(resolved);
  }
  std::string username = o.username;
  // Expansion has to wait until the target is known, because it is the target that turns @me into
  // a user name. Without --username the name stays empty and this step is skipped.
  if (!username.empty()) {
    auto me = t.expandMe(username);
    if (!me) return me.error();
    username = *me;
  }
  // The values are positional, so their order must follow that of TimeOptions. The issue is 0 when
  // --issue was not given, which the wording below tests as well.
  services::TimeOptions opt{o.mine, issue, username, o.limit, o.page, range->first, range->second};
  auto page = timesOf(t).ListPage(env.ctx(), opt);
  if (!page) return page.error();

  // One phrase serves both the empty message and the heading, such as "by alice", "on o/r#12" or
  // "in o/r".
  std::string where;
  if (o.mine) {
    auto login = t.login();
    if (!login) return login.error();
    where = "by " + *login;
  } else if (issue != 0) {
    where = fmt::format("on {}#{}", t.Repo, issue);
  } else {
    where = "in " + t.Repo;
  }
  const bool pipe = piped(env);
  listSpec<services::TrackedTime> spec;
  spec.Columns = {
      {.Header = "ID"}, {.Header = "Issue", .Flex = true}, {.Header = "User"}, {.Header = "Spent"}, {.Header = "When"}};
  // The row builder keeps its own copies of the repository name and the output form, so it does
  // not depend on t or env when it is called.
  spec.Row = [repo = t.Repo, pipe](const services::TrackedTime& r) -> std::vector<terminal::Cell> {
    std::string ref = "#" + std::to_string(r.IssueNumber);
    // The repository is left out where it would repeat the listed one: in a list for o/r, issue 12
    // shows as #12, while a record from x/y shows as x/y#3.
    if (!services::foldEqual(r.Repository, repo)) ref = r.Repository + ref;
    terminal::Cell when;
    // Without a creation time the cell stays empty but is still returned, which keeps the row at
    // five columns.
    if (r.CreatedAt) when.Time = data::ParseTime(*r.CreatedAt);
    // Trimming removes the joining space when an issue has no title, so "#12 " becomes "#12".
    return {{.Text = std::to_string(r.ID)},
            {.Text = std::string(text::TrimSpace(ref + " " + r.IssueTitle)), .Link = r.IssueURL},
            {.Text = r.User},
            {.Text = spentFor(pipe, r.Seconds)},
            when};
  };
  spec.Empty = "no time tracked " + where;
  spec.Context = "time records " + where;
  return writeTimes(env, page->Items, *page, static_cast<int>(o.page), spec, o.total);
}

// create, delete, reset --------------------------------------------------------

Error runTimeCreate(commandEnv& env, timeIssueOptions& o) {
  // The duration is read before the issue is resolved, so a mistake such as 1500ms ends the
  // command before anything is sent.
  auto seconds = parseSpent(o.args[1]);
  if (!seconds) return seconds.error();
  auto ref = issueArgument(env, o.args[0]);
  if (!ref) return ref.error();
  auto& [t, n] = *ref;
  auto made = timesOf(t).Create(env.ctx(), n, *seconds);
  if (!made) return made.error();
  // Reports the amount and title from the server's reply, not the text that was typed.
  env.done(fmt::format("Logged {} on {}", spent(made->Seconds), stopwatchLabel(t.Repo, n, made->IssueTitle)));
  if (!env.global().json.empty()) return env.writeJSON(*made);
  return {};
}

Error runTimeDelete(commandEnv& env, timeIssueOptions& o) {
  // The id is checked before the issue is resolved, so 0 is refused at once. The form #7 is
  // accepted as well as 7.
  auto id = number(o.args[1]);
  if (!id) return id.error();
  auto ref = issueArgument(env, o.args[0]);
  if (!ref) return ref.error();
  auto& [t, n] = *ref;
  const auto times = timesOf(t);
  // The record is looked up before the prompt, so that the question can say whose time and how
  // much of it goes, and so that an unknown id fails without asking.
  auto record = times.Find(env.ctx(), n, *id);
  if (!record) return record.error();
  const std::string subject = fmt::format("{} logged by {} on {}#{}", spent(record->Seconds), record->User, t.Repo, n);
  // The callback refers to locals of this function, so it has to run before the function returns.
  return env.deleteConfirmed(subject, [&] { return times.Delete(env.ctx(), n, *id); });
}

Error runTimeReset(commandEnv& env, timeIssueOptions& o) {
  auto ref = issueArgument(env, o.args[0]);
  if (!ref) return ref.error();
  auto& [t, n] = *ref;
  const std::string subject = fmt::format("your time logged on {}#{}", t.Repo, n);
  // Confirms here rather than through deleteConfirmed, because the closing message depends on what
  // Reset returns.
  terminal::Confirmation c;
  c.Prompt = "Delete " + subject + "?";
  c.NonTTY = "delete " + subject;
  if (Error err = env.confirm(c)) return err;
  auto deleted = timesOf(t).Reset(env.ctx(), n);
  if (!deleted) return deleted.error();
  // False means that there was nothing to delete, which ends in a warning and success, not in an
  // error.
  if (*deleted) {
    env.done("Deleted " + subject);
  } else {
    env.warn(fmt::format("You have no time logged on {}#{}", t.Repo, n));
  }
  return {};
}

// The stopwatch ------------------------------------------------------------------

Error runTimeStart(commandEnv& env, timeIssueOptions& o) {
  auto ref = issueArgument(env, o.args[0]);
  if (!ref) return ref.error();
  auto& [t, n] = *ref;
  const auto times = timesOf(t);
  // Has to be read before Start: starting makes the server stop a stopwatch on another issue,
  // after which its title and running time could no longer be read from this list.
  auto running = times.Running(env.ctx());
  if (Error err = times.Start(env.ctx(), n)) return err;
  // A failed lookup costs only these warnings, not the start itself. A dry run skips them because
  // nothing was stopped.
  if (!env.global().dryRun && running) {
    // The server stopped these and logged their time.
    for (const auto& s : *running) {
      env.warn(fmt::format("Stopped the stopwatch on {} after {} and logged its time",
                           stopwatchLabel(s.Repository, s.IssueNumber, s.IssueTitle), spent(s.Seconds)));
    }
  }
  env.done(fmt::format("Started a stopwatch on {}#{}", t.Repo, n));
  return {};
}

Error runTimeStop(commandEnv& env, timeIssueOptions& o) {
  auto ref = issueArgument(env, o.args[0]);
  if (!ref) return ref.error();
  auto& [t, n] = *ref;
  const auto times = timesOf(t);
  // Asked before Stop, since a stopped stopwatch has no running time left to report. The answer
  // only adds the title and duration to the message; Stop is called whatever it says.
  auto on = times.RunningOn(env.ctx(), n);
  if (Error err = times.Stop(env.ctx(), n)) {
    if (errors::Is(err, services::ErrNoStopwatch)) {
      // Passes err along beside the longer text. For issue 12 that text reads "no stopwatch is
      // running on o/r#12; start one with: vn time start 12 -R o/r".
      return Error::Make<explainedError>(
          fmt::format("{}; start one with: vn time start {}{}", err.Message(), n, env.suggestedRepo(t)), err);
    }
    return err;
  }
  std::string after = on.found ? " after " + spent(on.stopwatch.Seconds) : "";
  env.done(fmt::format("Stopped the stopwatch on {}{} and logged the time",
                       stopwatchLabel(t.Repo, n, on.found ? on.stopwatch.IssueTitle : ""), after));
  return {};
}

Error runTimeCancel(commandEnv& env, timeIssueOptions& o) {
  auto ref = issueArgument(env, o.args[0]);
  if (!ref) return ref.error();
  auto& [t, n] = *ref;
  const auto times = timesOf(t);
  auto on = times.RunningOn(env.ctx(), n);
  // The lookup has three outcomes: found, certainly none, and undecided. Only the second ends
  // here; an undecided one goes on to the prompt with less detail and leaves the answer to Cancel.
  if (on.certainlyNone) {
    // A missing issue says so before the stopwatch does.
    auto item = services::Issues{*t.client, t.Repo, false}.View(env.ctx(), n);
    if (!item) return item.error();
    return errors::WithCause(fmt::format("{} on {}#{}", services::ErrNoStopwatch.Message(), t.Repo, n),
                             services::ErrNoStopwatch);
  }
  // After a find the subject reads "the stopwatch on o/r#12 (Old), which has run for 1h 2m";
  // otherwise the title and the running time are left out.
  std::string subject = "the stopwatch on " + stopwatchLabel(t.Repo, n, on.found ? on.stopwatch.IssueTitle : "");
  if (on.found) subject += ", which has run for " + spent(on.stopwatch.Seconds);
  return env.deleteConfirmed(subject, [&] { return times.Cancel(env.ctx(), n); });
}

Error runTimeStatus(commandEnv& env, timeIssueOptions&) {
  // The list covers the whole account, so a repository would have no effect on it and is refused
  // before anything is looked up. The callback supplies the command that the message suggests.
  if (Error err = rejectRepoFlag(env, [](const std::string&) { return std::string("vn time status"); })) return err;
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto running = timesOf(t).Running(env.ctx());
  if (!running) return running.error();
  const bool pipe = piped(env);
  listSpec<services::Stopwatch> spec;
  spec.Columns = {{.Header = "Issue", .Flex = true}, {.Header = "Running"}, {.Header = "Started"}};
  spec.Row = [pipe](const services::Stopwatch& s) -> std::vector<terminal::Cell> {
    terminal::Cell started;
    if (s.StartedAt) started.Time = data::ParseTime(*s.StartedAt);
    return {{.Text = std::string(text::TrimSpace(fmt::format("{}#{} {}", s.Repository, s.IssueNumber, s.IssueTitle)))},
            {.Text = spentFor(pipe, s.Seconds)},
            started};
  };
  spec.Empty = "no stopwatch is running";
  spec.Context = "your running stopwatches";
  // This list has no pages of its own, hence page 1, nothing more to come, and a total of 0 marked
  // as not counted.
  return env.writeTable(*running, spec, 1, false, 0, false);
}

// Building ---------------------------------------------------------------------

constexpr std::string_view issueArgumentsHelp =
    "An issue or pull request is given by its number (123 or #123), by its web address on the\n"
    "instance, or as OWNER/REPO#123. A bare number means the repository vn targets: the clone's,\n"
    "--repo or VORNA_CLI_REPO.";

// Describes one command for timeIssueCommand. Callers use designated initializers, which must
// follow the order of declaration here. The confirms value has to agree with the run function:
// delete, reset and cancel ask first, while create, start and stop do not.
struct timeCommandSpec {
  std::string use, longHelp, example;
  int args;
  bool writes, confirms;
  std::string textReason;  // empty: the command outputs records
  std::string completes;   // the state of the issues its first argument completes
};

std::unique_ptr<cli::Command> timeIssueCommand(application& app, const timeCommandSpec& s,
                                               runFunc<timeIssueOptions> run) {
  auto o = std::make_shared<timeIssueOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = s.use;
  cmd->Long = s.longHelp;
  cmd->Example = s.example;
  cmd->Args = usageArgs(cli::ExactArgs(s.args));
  if (!s.completes.empty()) {
    auto issues = completeIssues(app, s.completes);
    // Only the first argument is completed. Once it is there, nothing is suggested, so issue
    // numbers are not offered where a duration or a record id belongs.
    cmd->ValidArgsFunction = [issues](cli::Command& c, const cli::Args& args, std::string_view typed) {
      return args.empty() ? issues(c, args, typed) : cli::Completions{};
    };
  }
  traits tr;
  // create leaves the reason empty because it can write the new record as JSON; the other commands
  // built here output text and say why.
  if (s.textReason.empty()) {
    tr.output = outputKind::fields;
  } else {
    tr.output = outputKind::text;
    tr.reason = s.textReason;
  }
  tr.writes = s.writes;
  tr.confirms = s.confirms;
  if (s.args > 0) tr.arguments = issueArgumentsHelp;
  declare(*cmd, std::move(tr));
  bindRun<timeIssueOptions>(app, *cmd, o, std::move(run));
  return cmd;
}

// The run function is a parameter with a default, so a caller can bind a different one to the same
// flags.
std::unique_ptr<cli::Command> timeListCommand(application& app, runFunc<timeListOptions> run = runTimeList) {
  auto o = std::make_shared<timeListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Long =
      "List the time tracked in a repository, on one issue with --issue, or by yourself across\n"
      "repositories with --mine. On a terminal, the total of the listed time follows the table.";
  cmd->Example = "$ vn time list\n$ vn time list --issue 12\n$ vn time list --mine --since 168h";
  cmd->Args = usageArgs(cli::NoArgs);
  auto& f = cmd->Flags();
  f.BoolVar(&o->mine, "mine", "", false, "List your time across repositories");
  f.StringVar(&o->issue, "issue", "", "", "List the time on one issue or pull request, by `number` or URL");
  f.StringVar(&o->username, "username", "", "", "List the time of one `user`; @me for yourself");
  pageFlags(*cmd, &o->limit, &o->page);
  o->range.registerFlags(*cmd, "Only time tracked since a date, timestamp, or duration ago",
                         "Only time tracked before a date, timestamp, or duration ago");
  f.BoolVar(&o->total, "total", "", false, "Print the total of the listed time also when piped");
  cmd->RegisterFlagCompletionFunc("issue", completeIssues(app, "all"));
  cmd->RegisterFlagCompletionFunc("username", commaSeparated(completeUsers(app)));
  declare(*cmd, {.output = outputKind::fields});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> timeStatusCommand(application& app, runFunc<timeIssueOptions> run = runTimeStatus) {
  auto o = std::make_shared<timeIssueOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "status";
  cmd->Long =
      "Show the stopwatch that you have running, in any repository, and how long it has run. Vorna runs one\n"
      "stopwatch per user.";
  cmd->Example = "$ vn time status\n$ vn time status --json repository,issue_number,seconds";
  cmd->Args = usageArgs(cli::NoArgs);
  // Names its own record type, because the group declares TrackedTime while this command outputs
  // stopwatches.
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::Stopwatch>()});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> timeCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "time";
  group->Long =
      "Log the time spent on issues and pull requests, list it for a repository, an issue or\n"
      "yourself across repositories, and delete it. Instead of adding up the time yourself, run a stopwatch:\n"
      "vn time start begins one on an issue, vn time stop logs the time it ran and vn time cancel throws it\n"
      "away; vn time status shows the one that runs.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::TrackedTime>()});
  return group;
}

// The builders capture app by reference, so app must still exist whenever one of them is called.
void timeSubcommands(application& app, subcommandAdder& add) {
  add("list", "List tracked time", [&] { return timeListCommand(app); });
  // Aliases are separated by a space: vn time add and vn time log both run create.
  add({.name = "create", .summary = "Log time spent on an issue", .aliases = "add log"}, [&] {
    return timeIssueCommand(
        app,
        {.use = "create {<number> | <url>} <duration>",
         .longHelp = "Log time spent on an issue or pull request. The duration uses h, m and s units, such as\n"
                     "1h25m or \"1h 25m\".",
         .example = "$ vn time create 12 1h25m\n$ vn time add 12 \"1h 30m\"\n"
                    "$ vn time log https://vorna.example.com/o/r/issues/12 45m",
         .args = 2,
         .writes = true,
         .confirms = false,
         .textReason = "",
         .completes = "open"},
        runTimeCreate);
  });
  // delete and reset complete issues in all states, since logged time can sit on a closed issue;
  // create and the stopwatch commands complete open ones.
  add("delete", "Delete a time record", [&] {
    return timeIssueCommand(app,
                            {.use = "delete {<number> | <url>} <time-id>",
                             .longHelp = "",
                             .example = "# find the record with: vn time list --issue 12\n$ vn time delete 12 8",
                             .args = 2,
                             .writes = true,
                             .confirms = true,
                             .textReason = "time delete does not return a resource",
                             .completes = "all"},
                            runTimeDelete);
  });
  add("reset", "Delete your time logged on an issue", [&] {
    return timeIssueCommand(
        app,
        {.use = "reset {<number> | <url>}",
         .longHelp = "Delete the time you logged on an issue or pull request. Vorna keeps the time other users logged.",
         .example = "$ vn time reset 12 --yes",
         .args = 1,
         .writes = true,
         .confirms = true,
         .textReason = "time reset does not return a resource",
         .completes = "all"},
        runTimeReset);
  });
  add("start", "Start a stopwatch on an issue", [&] {
    return timeIssueCommand(
        app,
        {.use = "start {<number> | <url>}",
         .longHelp =
             "Start a stopwatch on an issue or pull request, to log the time it runs with vn time stop. Vorna runs\n"
             "one stopwatch per user: starting one stops the one running on another issue and logs its time, which\n"
             "vn time start reports. vn time status shows the one that runs. The repository needs time tracking\n"
             "turned on.",
         .example = "$ vn time start 12\n$ vn time stop 12",
         .args = 1,
         .writes = true,
         .confirms = false,
         .textReason = "time start does not return a resource",
         .completes = "open"},
        runTimeStart);
  });
  add("stop", "Stop the stopwatch on an issue and log its time", [&] {
    return timeIssueCommand(
        app,
        {.use = "stop {<number> | <url>}",
         .longHelp = "Stop the stopwatch that you started on an issue or pull request with vn time start, and log the\n"
                     "time it ran, which vn time list shows.",
         .example = "$ vn time stop 12",
         .args = 1,
         .writes = true,
         .confirms = false,
         .textReason = "time stop does not return a resource",
         .completes = "open"},
        runTimeStop);
  });
  add({.name = "cancel", .summary = "Discard the stopwatch on an issue without logging its time", .aliases = "discard"},
      [&] {
        return timeIssueCommand(
            app,
            {.use = "cancel {<number> | <url>}",
             .longHelp =
                 "Discard the stopwatch that you started on an issue or pull request, and the time it ran: nothing\n"
                 "is logged. To log it, use vn time stop.",
             .example = "$ vn time cancel 12 --yes",
             .args = 1,
             .writes = true,
             .confirms = true,
             .textReason = "time cancel does not return a resource",
             .completes = "open"},
            runTimeCancel);
      });
  add("status", "Show your running stopwatch", [&] { return timeStatusCommand(app); });
}

// Initialising this constant registers the command as a side effect. The command functions above
// sit in an unnamed namespace, so this registration is how the rest of the program reaches them.
const bool timeRegistered = registerCommand({
    .name = "time",
    .summary = "Track time spent on issues and pull requests",
    .build = timeCommand,
    .eachSubcommand = timeSubcommands,
});

}  // namespace

}  // namespace vn::app

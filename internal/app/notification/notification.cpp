// vn notification: the group, its scope, the filters and the table.
#include "internal/app/notification/notification.h"

#include <fmt/format.h>

#include "internal/app/frame/completion.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/tables.h"

namespace vn::app {

namespace {

// Built on the first call and kept until the program ends, so the reference stays valid. Both the
// --status flag and the ID completion use it.
const std::vector<std::string>& statusValues() {
  static const std::vector<std::string> values{"unread", "read", "pinned"};
  return values;
}
// These are the spellings a user types; notificationOptions converts them for the service.
const std::vector<std::string>& typeValues() {
  static const std::vector<std::string> values{"issue", "pull", "commit", "repository"};
  return values;
}

}  // namespace

// The flags store pointers into v, so v must outlive cmd. Callers pass a member of their shared
// options object.
void notificationFilters(cli::Command& cmd, notificationFilterValues& v) {
  pageFlags(cmd, &v.limit, &v.page);
  auto& f = cmd.Flags();
  f.StringSliceVar(&v.statuses, "status", "", {"unread", "pinned"},
                   "Only notifications with these statuses: unread, read, pinned");
  enumValues(cmd, "status", statusValues());
  f.StringSliceVar(&v.types, "type", "", {},
                   "Only notifications about these subjects: issue, pull, commit, repository");
  enumValues(cmd, "type", typeValues());
  // Slot 0 is --since and slot 1 is --until. notificationOptions relies on this order when it
  // pairs the texts with the given flags.
  f.StringVar(&v.times[0], "since", "", "",
              "Only notifications updated since a date, timestamp, or duration such as 24h");
  f.StringVar(&v.times[1], "until", "", "",
              "Only notifications updated before a date, timestamp, or duration such as 1h");
}

// Turns raw flag values into service options. It reads the clock once, so a duration such as 24h
// becomes a fixed moment; a watch that runs for hours keeps the bound from its start.
Result<services::NotificationOptions> notificationOptions(commandEnv& env, const notificationFilterValues& v,
                                                          const givenFlags& given) {
  services::NotificationOptions o;
  o.Limit = v.limit;
  o.Page = v.page;
  o.Statuses = v.statuses;
  // "pull" becomes "Pull" and "issue" becomes "Issue".
  for (const auto& t : v.types) o.Types.push_back(titleCase(t));
  timeRange times;
  times.values = v.times;
  // The two given flags must be in the order of the time slots, since first. They tell a flag that
  // was typed from one left at its empty default.
  auto range = times.parseGiven(data::Time::From(env.now()), {given("since"), given("until")});
  if (!range) return Fail(range.error());
  o.Since = range->first;
  o.Before = range->second;
  return o;
}

// Repeats are dropped first, so unread given twice still reads "unread notifications". With none
// or with three distinct statuses no status is named, as naming all three would tell the reader
// nothing.
std::string statusPhrase(const std::vector<std::string>& statuses) {
  std::vector<std::string> distinct;
  for (const auto& s : statuses) {
    if (std::find(distinct.begin(), distinct.end(), s) == distinct.end()) distinct.push_back(s);
  }
  if (distinct.size() == 1) return distinct[0] + " notifications";
  if (distinct.size() == 2) return distinct[0] + " or " + distinct[1] + " notifications";
  return "notifications";
}

// A missing number and 0 are treated alike: "o/r#12" with number 12, plain "o/r" otherwise.
std::string subjectRef(const services::Notification& n) {
  if (n.Number && *n.Number != 0) return fmt::format("{}#{}", n.Repository, *n.Number);
  return n.Repository;
}

// Gives "#12 Bug", or just the title when there is no number. The repository is left out because
// the table has its own column for it.
std::string notificationSubject(const services::Notification& n) {
  if (n.Number && *n.Number != 0) return fmt::format("#{} {}", *n.Number, n.Title);
  return n.Title;
}

// Pinned is tested first because a notification can be pinned and unread at once, and then counts
// as pinned.
std::string statusWord(const services::Notification& n) {
  if (n.Pinned) return "pinned";
  return n.Unread ? "unread" : "read";
}

// The order must match the cells of notificationRow, which are paired by position. A new column
// needs a cell at the same place.
std::vector<terminal::Column> notificationColumns() {
  return {{.Header = "ID"},         {.Header = "Type"},
          {.Header = "Repository"}, {.Header = "Subject", .Flex = true},
          {.Header = "State"},      {.Header = "Status", .PipedOnly = true},
          {.Header = "Updated"}};
}

// Fills the seven columns of notificationColumns from left to right.
std::vector<terminal::Cell> notificationRow(const services::Notification& n) {
  std::vector<terminal::Cell> row;
  row.push_back({.Text = std::to_string(n.ID), .Link = n.URL});
  row.push_back({.Text = n.Type});
  row.push_back({.Text = n.Repository});
  // Unread subjects stand out in bold and read ones are muted. A pinned one that is already read
  // gets neither.
  row.push_back({.Text = notificationSubject(n), .Bold = n.Unread, .Muted = !n.Unread && !n.Pinned});
  row.push_back({.Text = n.State, .Color = std::string(lookup(stateColors, n.State))});
  row.push_back({.Text = statusWord(n)});
  // A missing timestamp is passed on as an empty string, since ParseTime needs a text.
  row.push_back({.Time = data::ParseTime(n.UpdatedAt.value_or(""))});
  return row;
}

// Suggests IDs for the view and mark commands, each described by its reference and title: 28 comes
// with "o/r#12 Bug".
cli::CompletionFunc completeNotifications(application& app) {
  // clang-format off
  return apiCompletion(app, false, [](const Context& ctx, std::string_view, const target& t)
                                       -> Result<std::vector<std::string>> {
    services::NotificationOptions o;
    o.Limit = 50;
    // All statuses are asked for, because mark-unread needs read notifications and unpin needs
    // pinned ones.
    o.Statuses = statusValues();
    auto page = services::Notifications{*t.client, t.Repo}.List(ctx, o);
    if (!page) return Fail(page.error());
    return describe(page->Items, [](const services::Notification& n) {
      return std::pair{std::to_string(n.ID), subjectRef(n) + " " + n.Title};
    });
  });
  // clang-format on
}

namespace {

std::unique_ptr<cli::Command> notificationCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "notification";
  group->Long =
      "Work with the notifications of your account: the whole inbox, or the notifications of one\n"
      "repository when -R or --this-repo selects it.\n\n"
      "IDs identify notification threads, not issue or pull request numbers. The type of a\n"
      "notification is issue, pull, commit or repository, as --type selects them.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Notification>()});
  return group;
}

// Adds the subcommands and gives them one shared scope function, so that they all choose between
// inbox and repository in the same way.
void notificationSubcommands(application& app, subcommandAdder& add) {
  // The --this-repo flag of the group, which every subcommand reads.
  const auto& scope = add.shared<notificationScopeFunc>([&] {
    // Held by a shared pointer because the flag writes to it during parsing, long after this
    // function has returned. The scope closure keeps it alive.
    auto thisRepo = std::make_shared<bool>(false);
    add.group().PersistentFlags().BoolVar(thisRepo.get(), "this-repo", "", false,
                                          "Only notifications of the repository in the current directory");
    return notificationScopeFunc([thisRepo](commandEnv& env) -> Result<notificationScope> {
      // Read when a command runs, not when it is built, so the parsed value of the flag is seen.
      auto [t, err] = env.resolve(*thisRepo);
      if (err) return Fail(err);
      notificationScope s;
      s.Client = *t.client;
      s.Repository = t.Repo;
      // An empty Repo means the whole inbox. Messages append this text to other words, so it has
      // to start with "in".
      s.where = t.Repo.empty() ? "in your inbox" : "in " + t.Repo;
      s.host = t.Host;
      s.user = t.User;
      return s;
    });
  });
  add("list", "List notifications", [&] { return notificationListCommand(app, scope); });
  add("watch", "Print notifications as they arrive", [&] { return notificationWatchCommand(app, scope); });
  add("view", "View a notification and mark it as read", [&] { return notificationViewCommand(app, scope); });
  // The verb must match a row of markTable exactly, otherwise the command comes back as nullptr.
  // The same holds for the three mark commands below.
  add("mark-read", "Mark notifications as read", [&] { return notificationMarkCommand(app, "mark-read", scope); });
  add("mark-unread", "Mark notifications as unread",
      [&] { return notificationMarkCommand(app, "mark-unread", scope); });
  add("pin", "Pin notifications", [&] { return notificationMarkCommand(app, "pin", scope); });
  add("unpin", "Unpin notifications", [&] { return notificationMarkCommand(app, "unpin", scope); });
}

// The constant exists for its initialiser, which registers the group and the function that adds
// its subcommands.
const bool notificationRegistered = registerCommand({
    .name = "notification",
    .summary = "Read and triage your notifications",
    .build = notificationCommand,
    .eachSubcommand = notificationSubcommands,
});

}  // namespace

}  // namespace vn::app

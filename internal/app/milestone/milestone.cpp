// vn milestone: the group, and what its commands share.
#include "internal/app/milestone/milestone.h"

#include <fmt/format.h>

#include "internal/app/frame/completion.h"
#include "internal/app/deadline/deadline.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

// Holds the pieces that the milestone commands share and hooks the group into the program. A
// command turns its environment into a target with a service, looks up a milestone by title or ID,
// then uses the text helpers to describe or link it. Create and edit bind their flags to a
// milestoneFields object, which is validated and then turned into a set of changes; form answers
// take a separate route to the same kind of set. At the end the group and its subcommands are
// registered through a constant whose initialiser does the work.
const char* const milestoneArguments =
    "A milestone can be supplied by its title, such as \"v1.0\", or by its ID. A number is an ID\n"
    "first, then a title; --by-name matches it as a title only.";

namespace {

Error milestoneUsage(std::string text) { return clierr::Usage(std::move(text)); }

}  // namespace

// The service is built from t's client and repo before t is moved into the result. Swapping these
// steps would read a target that has already been moved from.
Result<milestoneTarget> milestoneService(commandEnv& env) {
  auto [t, err] = env.resolve(true);
  if (err) return Fail(err);
  services::Milestones ms{*t.client, t.Repo};
  return milestoneTarget{std::move(t), std::move(ms)};
}

Result<services::Milestone> findMilestone(commandEnv& env, const services::Milestones& ms, const std::string& text,
                                          bool byName) {
  // Text of nothing but spaces is refused here, before the service is asked. The trimmed copy
  // serves only this test: FindOne gets the text as it was typed.
  if (text::TrimSpace(text).empty()) return Fail(milestoneUsage("milestone title or ID cannot be empty"));
  return ms.FindOne(env.ctx(), text, byName);
}

// One trailing slash is dropped from the host so that the path does not start with two. HOST/ with
// repo o/r and ID 3 gives HOST/o/r/milestone/3. A host without the slash gives the same text.
std::string milestoneURL(const target& t, const services::Milestone& m) {
  std::string base = t.Host;
  if (base.ends_with('/')) base.pop_back();
  return fmt::format("{}/{}/milestone/{}", base, t.Repo, m.ID);
}

progressCounts countProgress(std::int64_t open, std::int64_t closed) {
  // Counts come from the server: any two of them add and multiply without
  // overflowing, and a total that is not positive gets no percentage.
  __extension__ using wide = __int128;
  // The cast on the first operand makes the whole addition 128 bits wide; casting the finished sum
  // would come too late.
  const wide total = static_cast<wide>(open) + closed;
  progressCounts out{std::to_string(closed), fmt::format("{}", total), ""};
  // Multiplying before dividing keeps the digits, and the division drops the fraction: 2 closed of
  // 3 is 200 / 3, shown as 66%. 199 of 200 shows 99%, so for counts that are not negative 100%
  // means nothing is left open.
  if (total > 0) out.percent = fmt::format(" ({}%)", static_cast<wide>(closed) * 100 / total);
  return out;
}

// The open count is the first parameter, but the text leads with the closed one: progress(1, 2)
// gives "2/3 (66%)". Swapped arguments would still compile and give "1/3 (33%)".
std::string progress(std::int64_t open, std::int64_t closed) {
  if (open == 0 && closed == 0) return "0/0";
  auto c = countProgress(open, closed);
  return c.closed + "/" + c.total + c.percent;
}

std::string milestoneSubject(const std::string& title, const std::string& repo) {
  return fmt::format("milestone {} in {}", text::Quote(title), repo);
}

// Create and edit flags ------------------------------------------------------

void milestoneFields::registerFlags(cli::Command& cmd, const std::string& deadlineHelpSuffix) {
  // The flags are bound to the addresses of this object's members, so it must stay in place until
  // parsing is over.
  auto& f = cmd.Flags();
  f.StringVar(&title, "title", "t", "", "Milestone title");
  f.StringVar(&description, "description", "d", "", "Milestone description");
  f.StringVar(&descriptionFile, "description-file", "F", "", "Read the description from `file`, or - for stdin");
  f.StringVar(&deadline, "deadline", "", "",
              "Due `date`: YYYY-MM-DD, RFC3339 or Unix timestamp; only the date counts, as the end of that day in "
              "UTC; " +
                  deadlineHelpSuffix);
  f.BoolVar(&useEditor, "editor", "e", false, "Write the description in the configured editor");
}

namespace {

// Both validate and options build their source here, so they judge the same flags. The given
// values are kept apart from the texts because a flag set to an empty text still counts as given.
terminal::TextSource descriptionSource(const milestoneFields& f, const givenFlags& given) {
  return terminal::TextSource{.InlineFlag = "description",
                              .FileFlag = "description-file",
                              .InlineGiven = given("description"),
                              .FileGiven = given("description-file"),
                              .Inline = f.description,
                              .File = f.descriptionFile,
                              .HasEditorFlag = true,
                              .Editor = f.useEditor};
}

}  // namespace

Error milestoneFields::validate(const givenFlags& given) const {
  return terminal::validateTextSources(descriptionSource(*this, given));
}

// A field is filled in only when its flag was given, which keeps "not mentioned" apart from "set
// to empty". Title and deadline are checked before the description is read, so a bad value fails
// before any standard input is consumed.
Result<services::MilestoneOptions> milestoneFields::options(commandEnv& env, const givenFlags& given) const {
  services::MilestoneOptions o;
  if (given("title")) {
    if (text::TrimSpace(title).empty()) return Fail(milestoneUsage("milestone title cannot be empty"));
    o.Title = title;
  }
  if (given("deadline")) {
    // An empty --deadline becomes the zero instant, which stands for no due date, while leaving
    // the flag out does not touch o.Deadline. Only a truly empty text comes this way; a single
    // space goes on to parseDeadline.
    if (deadline.empty()) {
      o.Deadline = std::string(services::zeroInstant);
    } else {
      auto due = parseDeadline(deadline);
      if (!due) return Fail(due.error());
      o.Deadline = data::Timestamp(*due);
    }
  }
  // --editor alone does not meet this condition, so it leaves the description unset here.
  if (given("description") || given("description-file")) {
    auto d = terminal::readTextSource(descriptionSource(*this, given), *env.streams().In);
    if (!d) return Fail(d.error());
    o.Description = *d;
  }
  return o;
}

// Unlike milestoneFields::options, this sets title, description and deadline whatever the answers
// are, so an emptied form field counts as a change to empty. The state is left alone.
services::MilestoneOptions formOptions(const terminal::MilestoneFormValues& v) {
  services::MilestoneOptions o;
  o.Title = v.Title;
  o.Description = v.Description;
  if (v.Deadline) {
    // The chosen date is widened to nanoseconds for data::Time, then moved by endOfDay.
    o.Deadline = data::Timestamp(
        endOfDay(data::Time::From(std::chrono::sys_time<std::chrono::nanoseconds>(*v.Deadline))));
  } else {
    o.Deadline = std::string(services::zeroInstant);
  }
  return o;
}

bool sameDate(const std::optional<data::Time>& a, const std::optional<data::Time>& b) {
  // Two missing dates count as the same, and a missing one never equals a present one. This also
  // guards the dereferences below.
  if (!a || !b) return !a && !b;
  return data::FormatTime(*a, "2006-01-02") == data::FormatTime(*b, "2006-01-02");
}

namespace {

// An unreadable due date counts as the zero time, before every other.
data::Time dueTime(const std::string& text) { return data::ParseTime(text); }

}  // namespace

// Works as a sort predicate: two milestones with the same state and due date give false both ways.
// An open one due on 2 May comes before an open one without a date, and both come before a closed
// one due on 1 May, because the state is compared first.
bool compareMilestones(const services::Milestone& a, const services::Milestone& b) {
  if (a.State != b.State) return a.State == "open";
  if (a.Deadline && b.Deadline) return dueTime(*a.Deadline).Before(dueTime(*b.Deadline));
  return a.Deadline.has_value() && !b.Deadline.has_value();
}

// The group -------------------------------------------------------------------

namespace {

std::unique_ptr<cli::Command> milestoneCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "milestone";
  group->Long =
      "Work with the milestones of a repository and the issues and pull requests in them.\n"
      "Milestones are addressed by title or ID.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Milestone>()});
  return group;
}

// The builders capture app by reference, so app must outlive them. Close and reopen share one
// builder and differ only in the verb passed to it.
void milestoneSubcommands(application& app, subcommandAdder& add) {
  add("list", "List milestones", [&] { return milestoneListCommand(app); });
  add("view", "View a milestone", [&] { return milestoneViewCommand(app); });
  add({.name = "create", .summary = "Create a milestone", .aliases = "new"},
      [&] { return milestoneCreateCommand(app); });
  add("edit", "Edit a milestone", [&] { return milestoneEditCommand(app); });
  add("delete", "Delete a milestone", [&] { return milestoneDeleteCommand(app); });
  add("close", "Close milestones", [&] { return milestoneStateCommand(app, "close"); });
  add("reopen", "Reopen milestones", [&] { return milestoneStateCommand(app, "reopen"); });
  add("issue", "Manage the issues and pull requests of a milestone", [&] { return milestoneIssueCommand(app); });
}

// Initialising this constant runs registerCommand during static initialisation, so nothing in main
// has to name the group. The two functions are handed over here, not called.
const bool milestoneRegistered = registerCommand({
    .name = "milestone",
    .summary = "Manage milestones",
    .build = milestoneCommand,
    .eachSubcommand = milestoneSubcommands,
});

}  // namespace

}  // namespace vn::app

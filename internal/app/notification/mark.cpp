// vn notification mark-read, mark-unread, pin and unpin: by ID or --all.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/notification/notification.h"
#include "internal/clierr/clierr.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

// Each row drives one command. question and success are format strings whose single {} is filled
// through fmt::runtime, so a broken placeholder shows up only when the command runs, not when it
// compiles.
struct markRow {
  // Becomes the command name and is also the key for the lookup in notificationMarkCommand.
  // markNotification compares it with "unpin" as well, so renaming that verb takes a change there
  // too.
  const char* verb;
  const char* to;      // the status sent
  const char* status;  // the default of --status
  // Filled with the description built in runMark, giving for example "Mark all unread
  // notifications in your inbox as read?".
  const char* question;
  // Filled with a label for one ID ("Marked notification 28 (o/r#12) as read") or with a count for
  // --all ("Pinned 1 notification").
  const char* success;
  const char* examples;
};

// unpin and mark-read both send "read"; they differ in the statuses that --all selects by default,
// and in the check that markNotification makes for unpin.
const markRow markTable[] = {
    {"mark-read", "read", "unread", "Mark all {} as read?", "Marked {} as read",
     "$ vn notification mark-read 28\n\n# Everything in one repository\n$ vn notification mark-read --all -R "
     "OWNER/REPO"},
    {"mark-unread", "unread", "read", "Mark all {} as unread?", "Marked {} as unread",
     "$ vn notification mark-unread 28 26"},
    {"pin", "pinned", "unread", "Pin all {}?", "Pinned {}", "$ vn notification pin 28"},
    {"unpin", "read", "pinned", "Unpin all {}?", "Unpinned {}",
     "$ vn notification unpin 28\n\n# Unpin everything\n$ vn notification unpin --all"},
};

// ID 28 with number 12 in o/r gives "notification 28 (o/r#12)"; without a number only the
// repository stands in the brackets.
std::string notificationLabel(const services::Notification& n) {
  return fmt::format("notification {} ({})", n.ID, subjectRef(n));
}

// The failure of one ID in the words of the scope.
Error reworded(const Error& err, const notificationScope& scope) {
  // scope.where completes the sentence, as in "not found in your inbox". The original error goes
  // along as the second argument instead of being dropped.
  if (const auto* api = services::apiError(err); api && api->Status == 404) {
    return Error::Make<explainedError>("not found " + scope.where, err);
  }
  // Arises when a repository is selected but the thread is from another one, for example "belongs
  // to o/r, not selected repository o/other".
  if (const auto* other = errors::As<services::ElsewhereError>(err)) {
    return Error::Make<explainedError>(
        fmt::format("belongs to {}, not selected repository {}", other->Repository, other->Selected), err);
  }
  return err;
}

// Changes one ID and returns the notification as Mark reports it, which runMark then uses for the
// success line.
Result<services::Notification> markNotification(const Context& ctx, std::int64_t id, const markRow& row,
                                                const notificationScope& scope) {
  // unpin sends "read", so without this extra lookup an unread notification that was never pinned
  // would be marked read. The other verbs skip the request.
  if (std::string_view(row.verb) == "unpin") {
    auto current = scope.View(ctx, id);
    if (!current) return Fail(reworded(current.error(), scope));
    if (!current->Pinned) return Fail(errors::New("not pinned"));
  }
  auto marked = scope.Mark(ctx, id, row.to);
  if (!marked) return Fail(reworded(marked.error(), scope));
  return marked;
}

// Flags and IDs are checked before scope(env) is called, so misuse is reported before any request
// is made. After that the path splits: one request per ID through batchDone, or a single MarkAll
// for --all.
Error runMark(commandEnv& env, notificationMarkOptions& o, const markRow& row, const notificationScopeFunc& scope) {
  std::vector<std::int64_t> ids;
  if (!o.all) {
    auto numbers = resourceNumbers("resource", o.args);
    if (!numbers) return numbers.error();
    ids = std::move(*numbers);
    // given() is needed here because statuses is never empty by default: the flag starts with the
    // status of the row, so its value can't tell whether the user typed it.
    if (o.given("status") || o.given("until")) return clierr::Usage("--status and --until require --all");
  }
  std::optional<data::Time> until;
  if (o.given("until")) {
    // env.now() is the reference point for durations such as 1h.
    auto t = parseRunTime(o.until, data::Time::From(env.now()));
    if (!t) return clierr::Usage("invalid --until: {}", t.error().Message());
    until = *t;
  }
  auto s = scope(env);
  if (!s) return s.error();
  // batchDone gets three callbacks: the name of an ID for messages, the change itself, and the
  // success text. One failing ID doesn't hide the others: with 28 and 99, where 99 is missing,
  // both outcomes are printed and the exit code is 1.
  if (!o.all) {
    return batchDone(
        env, ids, [](std::int64_t id) { return fmt::format("notification {}", id); },
        [&](std::int64_t id) { return markNotification(env.ctx(), id, row, *s); },
        [&](const services::Notification& n) { return fmt::format(fmt::runtime(row.success), notificationLabel(n)); });
  }
  // The same text serves the question and the "No ..." warning, for example "pinned notifications
  // updated before 2024-03-04 05:06 in your inbox".
  std::string description = statusPhrase(o.statuses);
  if (until) description += " updated before " + data::FormatTime(*until, "2006-01-02 15:04");
  description += " " + s->where;
  // Where no prompt is possible, the change goes ahead without a question. An error from confirm
  // ends the command before MarkAll.
  if (env.canPrompt()) {
    terminal::Confirmation c;
    c.Prompt = fmt::format(fmt::runtime(row.question), description);
    c.DefaultYes = true;
    if (Error err = env.confirm(c)) return err;
  }
  // A default data::Time means no upper bound; the request then carries no last_read_at parameter.
  auto changed = s->MarkAll(env.ctx(), row.to, o.statuses, until.value_or(data::Time{}));
  if (!changed) return changed.error();
  // Has to come before the empty check, so that a script asking for JSON gets [] and not just a
  // warning.
  if (!env.global().json.empty()) return env.writeJSON(*changed);
  if (changed->empty()) {
    env.warn("No " + description);
    return {};
  }
  const std::size_t n = changed->size();
  env.done(fmt::format(fmt::runtime(row.success), fmt::format("{} notification{}", n, n == 1 ? "" : "s")));
  return {};
}

// The options object is shared: the flags write into its fields, the Args check reads it, and
// bindRun receives it too. The flags hold plain pointers, so it has to live as long as the
// command.
std::unique_ptr<cli::Command> markCommand(application& app, const markRow& row, notificationScopeFunc scope,
                                          runFunc<notificationMarkOptions> run = {}) {
  auto o = std::make_shared<notificationMarkOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = std::string(row.verb) + " [<id>...]";
  cmd->Example = row.examples;
  // Exactly one of IDs and --all must be present. Both or neither is a usage error.
  cmd->Args = [o, verb = std::string(row.verb)](cli::Command&, const cli::Args& args) -> Error {
    if (args.empty() && !o->all) return clierr::Usage("notification {} requires notification IDs or --all", verb);
    if (!args.empty() && o->all) return clierr::Usage("--all cannot be combined with notification IDs");
    return {};
  };
  auto& f = cmd->Flags();
  f.BoolVar(&o->all, "all", "", false, "Apply to every notification that matches --status in the scope");
  f.StringSliceVar(&o->statuses, "status", "", {row.status},
                   "With --all, the statuses to change: unread, read, pinned");
  enumValues(*cmd, "status", {"unread", "read", "pinned"});
  f.StringVar(&o->until, "until", "", "",
              "With --all, only notifications updated before a date, timestamp, or duration such as 1h");
  cmd->ValidArgsFunction = completeNotifications(app);
  declare(*cmd, {.output = outputKind::fields, .writes = true, .confirms = true});
  // A run passed by the caller replaces runMark. Otherwise row is copied into the closure; its
  // pointers refer to string literals, so the copy stays valid.
  if (!run)
    run = [row, scope = std::move(scope)](commandEnv& env, notificationMarkOptions& opts) {
      return runMark(env, opts, row, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace

// Gives nullptr for a verb that is not in the table. scope is moved at most once, since the loop
// returns right after the move.
std::unique_ptr<cli::Command> notificationMarkCommand(application& app, std::string_view verb,
                                                      notificationScopeFunc scope) {
  for (const auto& row : markTable)
    if (row.verb == verb) return markCommand(app, row, std::move(scope));
  return nullptr;
}

}  // namespace vn::app

// vn notification view: the subject with its latest comment; viewing marks
// an unread notification read.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/branch/branch.h"
#include "internal/app/frame/flags.h"
#include "internal/app/notification/notification.h"
#include "internal/app/frame/tables.h"
#include "internal/terminal/time_text.h"

namespace vn::app {

namespace {

// Builds the view without making any request. The comment is fetched beforehand by
// runNotificationView and is empty when there is none. What a terminal shows in badges and the
// meta line goes into fields marked PipedOnly for other output.
terminal::View notificationView(const std::optional<services::Comment>& comment, const terminal::Display& display,
                                const services::Notification& n) {
  // The user sees the noun, for example "pull request" for a pull.
  const std::string noun(lookup(subjectNouns, n.Type));
  terminal::View v;
  v.Title = n.Title;
  if (n.Number && *n.Number != 0) v.ID = fmt::format("#{}", *n.Number);
  if (!n.State.empty()) {
    v.Badges.push_back({.Text = titleCase(n.State), .Color = std::string(lookup(stateColors, n.State))});
  }
  // Uses statusWord, so a pinned notification shows "pinned" even while it is unread.
  v.Badges.push_back({.Text = statusWord(n), .Muted = true});
  v.Meta = n.Repository;
  if (display.TTY) {
    // An empty result means there is no time to show, and the separator is then left out too.
    if (const std::string updated = timeField(display, n.UpdatedAt); !updated.empty()) {
      v.Meta += " · updated " + updated;
    }
  }
  v.Fields = {{.Label = "Notification", .Value = std::to_string(n.ID)},
              {.Label = "Type", .Value = noun},
              {.Label = "Repository", .Value = n.Repository},
              {.Label = "State", .Value = n.State, .PipedOnly = true},
              {.Label = "Status", .Value = statusWord(n), .PipedOnly = true}};
  // On a terminal the time follows the author, as in "bob, " plus the time. Otherwise the field
  // holds just "bob" and the time goes into Commented, so each value can be read by itself.
  if (comment) {
    std::string by = comment->Author;
    if (display.TTY) {
      if (const std::string at = timeField(display, comment->CreatedAt); !at.empty()) by += ", " + at;
    }
    v.Fields.push_back({.Label = "Latest comment", .Value = by});
    v.Fields.push_back({.Label = "Commented", .Value = timeField(display, comment->CreatedAt), .PipedOnly = true});
    v.Body = comment->Body;
  } else if (display.TTY) {
    // The placeholder is for people only; piped output leaves the body empty.
    v.Body = "_No comments yet._";
  }
  v.Kind = noun;
  v.URL = n.URL;
  return v;
}

// The order matters: the notification and its comment are loaded before it is marked, so a failed
// load returns early and leaves it unread.
Error runNotificationView(commandEnv& env, notificationViewOptions& o, const notificationScopeFunc& scope) {
  // at(0) can't fail because the command accepts exactly one argument.
  auto id = number(o.args.at(0));
  if (!id) return id.error();
  auto s = scope(env);
  if (!s) return s.error();
  auto n = s->View(env.ctx(), *id);
  if (!n) return n.error();
  std::optional<services::Comment> comment;
  // The comment appears only in the text view, so JSON output saves the request.
  if (env.global().json.empty()) {
    auto latest = s->LatestComment(env.ctx(), *n);
    if (!latest) return latest.error();
    // second tells whether a comment was found; first is used only then.
    if (latest->second) comment = std::move(latest->first);
  }
  // Pinned ones are skipped because sending "read" is how unpin works, so viewing would unpin
  // them.
  if (n->Unread && !n->Pinned) {
    if (auto marked = s->Mark(env.ctx(), *id, "read"); marked) {
      // Updates the local copy so that the output below shows the state after the mark.
      n->Unread = false;
    } else {
      // The user still gets the requested view, so a failed mark is a warning and n->Unread stays
      // true.
      env.warn(fmt::format("Could not mark notification {} as read: {}", *id, marked.error().Message()));
    }
  }
  const auto display = env.display();
  return env.writeView(*n,
                       [&](const services::Notification& item) { return notificationView(comment, display, item); });
}

}  // namespace

// Wires the command to runNotificationView unless the caller passes its own run. The options
// object is shared with bindRun.
std::unique_ptr<cli::Command> notificationViewCommand(application& app, notificationScopeFunc scope,
                                                      runFunc<notificationViewOptions> run) {
  auto o = std::make_shared<notificationViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <id>";
  cmd->Long =
      "Show a notification's subject, the subject's state and its latest comment.\n\n"
      "Like opening it on the web, viewing marks an unread notification as read; pinned ones\n"
      "stay pinned.";
  cmd->Example =
      "$ vn notification view 28\n"
      "$ vn notification view 28 --json title,url";
  // runNotificationView relies on this check when it reads the first argument.
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->ValidArgsFunction = completeNotifications(app);
  declare(*cmd, {.output = outputKind::fields});
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, notificationViewOptions& opts) {
      return runNotificationView(env, opts, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

/*
 * Puts the `issue` command group together and registers it while the program starts. The record
 * given to registerCommand holds two functions: one builds the parent command with its help text
 * and output declaration, the other adds the subcommands, each as a name, a summary and a lambda
 * that calls its builder. Comment, attachment and timeline come from builders that take a refKind,
 * so here they are passed refKind::issueRef.
 */
#include "internal/app/issue/issue.h"

#include "internal/app/discussion/comments.h"
#include "internal/app/discussion/issue_attachments.h"
#include "internal/services/records/issue.h"

namespace vn::app {

// The application is unused, so the parameter stays unnamed; it is there for the signature shared
// with the builders behind .build.
std::unique_ptr<cli::Command> issueCommand(application&) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "issue";
  cmd->Long =
      "Work with the issues of a repository: list, view and create them, edit, close or reopen\n"
      "one or more, and comment on them. Vorna lists pull requests among issues, so most issue\n"
      "commands also accept a pull request number.";
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::Issue>()});
  return cmd;
}

// The lambdas hold app by reference, so app has to outlive whatever add keeps of them.
void issueSubcommands(application& app, subcommandAdder& add) {
  add("list", "List issues in a repository", [&] { return issueListCommand(app); });
  add("view", "View an issue", [&] { return issueViewCommand(app); });
  add({.name = "create", .summary = "Create an issue", .aliases = "new"}, [&] { return issueCreateCommand(app); });
  add("edit", "Edit issues: title, body, labels, assignees, milestone, deadline",
      [&] { return issueEditCommand(app); });
  add("move", "Move an issue to a column of its project board", [&] { return issueMoveCommand(app); });
  // Close and reopen share a builder, and the string alone tells them apart; lock, unlock, pin and
  // unpin do the same with issueActionCommand.
  add("close", "Close issues", [&] { return issueStateCommand(app, "close"); });
  add("reopen", "Reopen issues", [&] { return issueStateCommand(app, "reopen"); });
  add("lock", "Lock the conversation of issues", [&] { return issueActionCommand(app, "lock"); });
  add("unlock", "Unlock the conversation of issues", [&] { return issueActionCommand(app, "unlock"); });
  add("pin", "Pin issues to the top of the list", [&] { return issueActionCommand(app, "pin"); });
  add("unpin", "Unpin issues", [&] { return issueActionCommand(app, "unpin"); });
  add({.name = "delete", .summary = "Delete issues", .aliases = "rm"}, [&] { return issueDeleteCommand(app); });
  add("comment", "Add a comment to an issue", [&] { return commentCommand(app, refKind::issueRef); });
  add("attachment", "Manage the attachments of issues", [&] { return issueAttachmentCommand(app, refKind::issueRef); });
  add("timeline", "Show the activity on an issue", [&] { return timelineCommand(app, refKind::issueRef); });
}

namespace {
// The constant exists for its initializer: the call registers the group during static
// initialization, with no call from elsewhere.
const bool issueRegistered = registerCommand({
    .name = "issue",
    .group = "core",
    .summary = "Manage issues",
    .build = issueCommand,
    .eachSubcommand = issueSubcommands,
    .suggestFor = "comment comments",
});
}  // namespace

}  // namespace vn::app

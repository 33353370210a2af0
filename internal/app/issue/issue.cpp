#include "internal/app/issue/issue.h"

#include "internal/app/discussion/comments.h"
#include "internal/app/discussion/issue_attachments.h"

#include "internal/services/convert.h"

namespace vn::app {

std::unique_ptr<cli::Command> issueCommand(application&) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "issue";
  cmd->Long =
      "Work with the issues of a repository: list, view and create them, edit, close or reopen\n"
      "one or more, and comment on them. Vorna lists pull requests among issues, so most issue\n"
      "commands also accept a pull request number.";
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::Issue>()});
  return cmd;
}

void issueSubcommands(application& app, subcommandAdder& add) {
  add("list", [&] { return issueListCommand(app); });
  add("view", [&] { return issueViewCommand(app); });
  add("create", [&] { return issueCreateCommand(app); });
  add("edit", [&] { return issueEditCommand(app); });
  add("move", [&] { return issueMoveCommand(app); });
  add("close", [&] { return issueStateCommand(app, "close"); });
  add("reopen", [&] { return issueStateCommand(app, "reopen"); });
  for (const char* verb : {"lock", "unlock", "pin", "unpin"}) add(verb, [&] { return issueActionCommand(app, verb); });
  add("delete", [&] { return issueDeleteCommand(app); });
  add("comment", [&] { return commentCommand(app, refKind::issueRef); });
  add("attachment", [&] { return issueAttachmentCommand(app, refKind::issueRef); });
  add("timeline", [&] { return timelineCommand(app, refKind::issueRef); });
}

namespace {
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

#include "internal/app/issue/issue.h"

#include "internal/app/comments.h"
#include "internal/app/issue_attachments.h"

#include "internal/services/convert.h"

namespace vn::app {

std::unique_ptr<cli::Command> issueCommand(application&) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "issue";
  cmd->Short = "Manage issues";
  cmd->Long =
      "Work with the issues of a repository: list, view and create them, edit, close or reopen\n"
      "one or more, and comment on them. Vorna lists pull requests among issues, so most issue\n"
      "commands also accept a pull request number.";
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::Issue>(),
                 .suggestFor = {"comment", "comments"}});
  return cmd;
}

void issueSubcommands(application& app, cli::Command& group) {
  group.AddCommand(issueListCommand(app));
  group.AddCommand(issueViewCommand(app));
  group.AddCommand(issueCreateCommand(app));
  group.AddCommand(issueEditCommand(app));
  group.AddCommand(issueMoveCommand(app));
  group.AddCommand(issueStateCommand(app, "close"));
  group.AddCommand(issueStateCommand(app, "reopen"));
  for (const char* verb : {"lock", "unlock", "pin", "unpin"}) group.AddCommand(issueActionCommand(app, verb));
  group.AddCommand(issueDeleteCommand(app));
  group.AddCommand(commentCommand(app, refKind::issueRef));
  group.AddCommand(issueAttachmentCommand(app, refKind::issueRef));
  group.AddCommand(timelineCommand(app, refKind::issueRef));
}

namespace {
const bool registered = registerCommand({"issue", issueCommand, issueSubcommands});
}  // namespace

}  // namespace vn::app

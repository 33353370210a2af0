// vn branch: the group, and small pieces its commands share.
#include "internal/app/branch/branch.h"

#include "internal/terminal/prompt/sources.h"

namespace vn::app {

// The group -------------------------------------------------------------------

std::unique_ptr<cli::Command> branchCommand(application&) {
  // The group gets no children here; branchSubcommands supplies them through the registration
  // below.
  auto group = std::make_unique<cli::Command>();
  group->Use = "branch";
  group->Long =
      "Work with the branches of a repository on the server: list and view them, create,\n"
      "rename and delete them, and protect them from direct pushes. vn branch protection\n"
      "list and view show the protection rules.\n\n"
      "To work with local branches, use git.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Branch>()});
  return group;
}

// Each builder runs only when called, so a name and summary can be listed without constructing the
// subcommand. The lambdas hold app by reference, so app must outlive any of them that is kept.
void branchSubcommands(application& app, subcommandAdder& add) {
  add("list", "List branches", [&] { return branchListCommand(app); });
  add("view", "View a branch", [&] { return branchViewCommand(app); });
  add("create", "Create a branch", [&] { return branchCreateCommand(app); });
  add("rename", "Rename a branch", [&] { return branchRenameCommand(app); });
  add("delete", "Delete branches", [&] { return branchDeleteCommand(app); });
  add("protect", "Protect branches", [&] { return branchProtectCommand(app); });
  add("unprotect", "Remove branch protection", [&] { return branchUnprotectCommand(app); });
  add("protection", "List and view branch protection rules", [&] { return branchProtectionCommand(app); });
}

namespace {

// Initializing this static constant is what calls registerCommand, normally before main, so the
// group is registered without other code naming it. The value itself is just a means to make a
// call at namespace scope.
const bool branchRegistered = registerCommand({
    .name = "branch",
    .summary = "Manage remote branches and protection rules",
    .build = branchCommand,
    .eachSubcommand = branchSubcommands,
});

}  // namespace

}  // namespace vn::app

// vn tag: the group, and the texts its commands share.
#include "internal/app/tag/tag.h"

#include <fmt/format.h>

#include "internal/app/clone_checks/clone_checks.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/tags.h"

namespace vn::app {

// The error of validateBranch serves only as a yes or no; its text is dropped so that the message
// speaks of a tag. "v 1" gives the usage error: invalid tag name "v 1".
Error validateTagName(std::string_view name) {
  if (!validateBranch(name)) return {};
  return clierr::Usage("invalid tag name {}", text::Quote(name));
}

std::string tagURL(std::string_view name, const target& t) {
  std::string base = t.Host;
  if (base.ends_with('/')) base.pop_back();
  return base + "/" + t.Repo + "/src/tag/" + compareRef(name);
}

std::string tagKind(bool annotated) { return annotated ? "annotated" : "lightweight"; }

// The group -------------------------------------------------------------------

std::unique_ptr<cli::Command> tagCommand(application&) {
  // The group comes back without its subcommands; tagSubcommands supplies those through the
  // registration below.
  auto group = std::make_unique<cli::Command>();
  group->Use = "tag";
  group->Long =
      "List, view, create and delete the tags of a repository on the server, and protect\n"
      "tags by pattern so that only some users and teams can create matching ones.\n\n"
      "A release is made from a tag: see vn release create. These commands need no clone.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Tag>()});
  return group;
}

// The one-line summaries are given here, so the builders leave Short unset. The list command
// nested under protection does not pass through this adder and sets its own.
void tagSubcommands(application& app, subcommandAdder& add) {
  add("list", "List tags", [&] { return tagListCommand(app); });
  add("view", "View a tag", [&] { return tagViewCommand(app); });
  add("create", "Create a tag", [&] { return tagCreateCommand(app); });
  add("delete", "Delete tags", [&] { return tagDeleteCommand(app); });
  add("protect", "Protect the tags matching a pattern", [&] { return tagProtectCommand(app); });
  add("unprotect", "Remove the protection of tags", [&] { return tagUnprotectCommand(app); });
  add("protection", "Read tag protection rules", [&] { return tagProtectionCommand(app); });
}

namespace {

// The constant exists for its initializer, which registers the group when the program's static
// objects are set up.
const bool tagRegistered = registerCommand({
    .name = "tag",
    .summary = "Manage tags and tag protection rules",
    .build = tagCommand,
    .eachSubcommand = tagSubcommands,
});

}  // namespace

}  // namespace vn::app

/*
 * Takes the label, assignee and milestone flags from the command line to values the services
 * accept. registerFlags binds the lists, validate cleans them and refuses contradictions, and
 * resolve turns them into label IDs, logins and changes. validate has to run before resolve, which
 * uses the names as it finds them. A given flag with an empty value means "clear", so the code
 * asks givenFlags about the --set flags instead of looking at their lists.
 */
#include "internal/app/discussion/issue_metadata.h"

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/labels.h"
#include "internal/services/milestones.h"

namespace vn::app {
void metadataFlags::registerFlags(cli::Command& cmd) {
  auto& f = cmd.Flags();
  f.StringSliceVar(&addLabels, "add-label", "", {}, "Add labels by `name`; prefix repo: or org: to disambiguate");
  f.StringSliceVar(&removeLabels, "remove-label", "", {}, "Remove labels by `name`");
  f.StringSliceVar(&setLabels, "set-labels", "", {}, "Replace all labels; an empty value clears them");
  f.StringSliceVar(&addAssignees, "add-assignee", "", {}, "Add assignees by `login`; @me for yourself");
  f.StringSliceVar(&removeAssignees, "remove-assignee", "", {}, "Remove assignees by `login`; @me for yourself");
  f.StringSliceVar(&setAssignees, "set-assignees", "", {}, "Replace all assignees; an empty value clears them");
}

void completeMetadataFlags(application& app, cli::Command& cmd) {
  for (const char* name : {"add-label", "remove-label", "set-labels"})
    cmd.RegisterFlagCompletionFunc(name, commaSeparated(completeLabels(app)));
  for (const char* name : {"add-assignee", "remove-assignee", "set-assignees"})
    cmd.RegisterFlagCompletionFunc(name, commaSeparated(completeUsers(app)));
}

// The order matters: clashing flags are refused first, then names are trimmed, then the added and
// removed lists are compared.
Error metadataFlags::validate(const givenFlags& given) {
  for (const char* noun : {"assignee", "label"}) {
    // Flag names are built from the noun: "label" gives set-labels, add-label and remove-label.
    // They must match the names in registerFlags, or the clash goes unnoticed.
    if (given(fmt::format("set-{}s", noun)) &&
        (given(fmt::format("add-{}", noun)) || given(fmt::format("remove-{}", noun)))) {
      return clierr::Usage("--set-{0}s cannot be combined with --add-{0} or --remove-{0}", noun);
    }
  }
  if (auto err = requireNames("assignee", "; use --set-assignees= to clear",
                              {&setAssignees, &addAssignees, &removeAssignees}))
    return err;
  if (auto err = requireNames("label", "; use --set-labels= to clear", {&setLabels, &addLabels, &removeLabels}))
    return err;
  // Compares names that requireNames has already trimmed, so stray spaces cannot hide a name that
  // is both added and removed.
  if (auto err = refuseAddedAndRemoved("label", addLabels, removeLabels)) return err;
  return refuseAddedAndRemoved("assignee", addAssignees, removeAssignees);
}

// The --set flags count by being given, because --set-labels= is a real request to clear. The add
// and remove lists count by their contents.
bool metadataFlags::changed(const givenFlags& given) const {
  return given("set-labels") || given("set-assignees") || !addLabels.empty() || !removeLabels.empty() ||
         !addAssignees.empty() || !removeAssignees.empty();
}

Result<metadataFlags::resolution> metadataFlags::resolve(const Context& ctx, const givenFlags& given, const target& t) {
  // Replaces "@me" inside the member lists themselves, so it must come before they are copied into
  // the result below.
  if (auto err = t.expandMeAll({&setAssignees, &addAssignees, &removeAssignees})) return Fail(err);
  std::optional<services::IssueLabelCatalog> catalog;
  // Shared by the set, add and remove labels. The catalog is built at the first non-empty list and
  // kept for later calls; an empty list gives no IDs and sends nothing.
  auto ids = [&](const std::vector<std::string>& names) -> Result<std::vector<std::int64_t>> {
    if (names.empty()) return std::vector<std::int64_t>{};
    if (!catalog) {
      auto built = services::Labels{*t.client, t.Repo, ""}.IssueCatalog(ctx);
      if (!built) return Fail(built.error());
      catalog = std::move(*built);
    }
    return catalog->resolve(names, false);
  };
  resolution out;
  // An empty --set-labels= yields a present but empty list, which clears the labels. When the flag
  // is not given, the optional stays unset and the labels are left alone.
  if (given("set-labels")) {
    auto got = ids(setLabels);
    if (!got) return Fail(got.error());
    out.labels = std::move(*got);
  }
  if (given("set-assignees")) out.assignees = setAssignees;
  // `changes` stays unset when nothing is added or removed, so a caller can tell that case from a
  // set of changes.
  if (addLabels.empty() && removeLabels.empty() && addAssignees.empty() && removeAssignees.empty()) return out;
  services::MetadataChanges c;
  c.AddAssignees = addAssignees;
  c.RemoveAssignees = removeAssignees;
  auto added = ids(addLabels);
  if (!added) return Fail(added.error());
  c.AddLabels = std::move(*added);
  auto removed = ids(removeLabels);
  if (!removed) return Fail(removed.error());
  c.RemoveLabels = std::move(*removed);
  out.changes = std::move(c);
  return out;
}

// With --remove-milestone alone the result is {"", true}, and with neither flag {"", false}. The
// value " v1 " gives {"v1", false}, and "0" clears like the remove flag. A blank value is a usage
// error whose advice depends on whether the command has --remove-milestone.
Result<milestoneChoice> milestoneFlag(const givenFlags& given, bool hasRemove, bool removeSet,
                                      const std::string& value) {
  if (!given("milestone")) return milestoneChoice{"", removeSet};
  // Checked before the value is read, so even --milestone 0, which also clears, is refused next to
  // --remove-milestone.
  if (removeSet) return Fail(clierr::Usage("--milestone cannot be combined with --remove-milestone"));
  const std::string trimmed(text::TrimSpace(value));
  if (trimmed == "0") return milestoneChoice{"", true};
  if (!trimmed.empty()) return milestoneChoice{trimmed, false};
  return Fail(clierr::Usage(std::string("--milestone requires a title or ID; ") +
                            (hasRemove ? "use --remove-milestone to clear it" : "omit --milestone for none")));
}

// Sends a lookup, so the target must have its client; a failed lookup is returned unchanged.
Result<std::int64_t> milestoneID(const Context& ctx, const std::string& text, const target& t) {
  auto m = services::Milestones{*t.client, t.Repo}.FindOne(ctx, text, false);
  if (!m) return Fail(m.error());
  return m->ID;
}

}  // namespace vn::app

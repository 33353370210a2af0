// The label, assignee and milestone flags that issue and pull request
// commands share: their registration, checks before any request, and their
// resolution into label IDs, logins and incremental changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/frame.h"
#include "internal/app/frame/target.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/issues.h"

namespace vn::app {

// The six label and assignee flags of an edit command.
struct metadataFlags {
  std::vector<std::string> setLabels;
  std::vector<std::string> addLabels;
  std::vector<std::string> removeLabels;
  std::vector<std::string> setAssignees;
  std::vector<std::string> addAssignees;
  std::vector<std::string> removeAssignees;

  void registerFlags(cli::Command& cmd);
  // Trims every name in place; usage errors, no request.
  Error validate(const givenFlags& given);
  // Whether a --set flag was given (even empty) or an add or remove list
  // holds a name.
  bool changed(const givenFlags& given) const;

  struct resolution {
    std::optional<std::vector<std::int64_t>> labels;    // --set-labels
    std::optional<std::vector<std::string>> assignees;  // --set-assignees
    std::optional<services::MetadataChanges> changes;   // the add and remove lists
  };
  // "@me" expanded, label names resolved in the repository and its
  // organisation; the label catalog is read at most once, and only for
  // names.
  Result<resolution> resolve(const Context& ctx, const givenFlags& given, const target& t);
};

// Shell completion of the six flags.
void completeMetadataFlags(application& app, cli::Command& cmd);

// --milestone with the command's --remove-milestone (when it has one):
// the trimmed text ("" for none) and whether to clear the milestone.
struct milestoneChoice {
  std::string text;
  bool clear = false;
};
Result<milestoneChoice> milestoneFlag(const givenFlags& given, bool hasRemove, bool removeSet,
                                      const std::string& value);
// The ID of the milestone a title or ID names in the target repository.
Result<std::int64_t> milestoneID(const Context& ctx, const std::string& text, const target& t);

}  // namespace vn::app

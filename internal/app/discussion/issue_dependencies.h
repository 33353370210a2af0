// The dependency flags of issue create and edit: which issues block the
// edited one and which it blocks, parsed and checked before anything is
// written, then applied one relation at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/app/frame/target.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/issues.h"
#include "internal/settings/addresses.h"
#include "internal/services/context.h"

namespace vn::app {

namespace cli = vn::platform::cli;

// One requested change of a relation.
struct dependencyChange : services::IssueReference {
  bool block = false;   // add (true) or remove the relation
  bool blocks = false;  // the edited item blocks the other issue; else the other blocks it
  std::string flag;     // the flag as messages name it, without dashes
  std::string raw;      // the value as typed
};

struct dependencyFlags {
  std::vector<std::string> addBlockedBy;
  std::vector<std::string> removeBlockedBy;
  std::vector<std::string> addBlocks;
  std::vector<std::string> removeBlocks;
  // Flag name to the name messages show; filled for issue create only.
  std::map<std::string, std::string> names;

  // The four flags of an edit command; noun "issue" or "pull request".
  void registerFlags(cli::Command& cmd, const std::string& noun);
  // The two flags of issue create, shown as additions.
  void registerAdds(cli::Command& cmd);
  // Every value parsed, removals first; no request.
  Result<std::vector<dependencyChange>> changes() const;
};

// The changes on OWNER/REPO of the target's instance, duplicates dropped;
// `edited` are the numbers the command changes (none for create).
Result<std::vector<dependencyChange>> resolveDependencies(const std::vector<std::int64_t>& edited,
                                                          const std::vector<dependencyChange>& changes, const target& t,
                                                          const settings::Instances& instances);
// Every referenced issue exists (issue create, before the issue is made).
Error requireDependencies(const Context& ctx, const std::vector<dependencyChange>& changes, const target& t);
// The changes on one item, in order; the first failure stops them.
Error applyDependencies(const Context& ctx, const services::Client& client, const std::string& repository, bool pulls,
                        std::int64_t number, const std::vector<dependencyChange>& changes);
// The flags that make the same additions again.
std::string dependencyHint(const std::vector<dependencyChange>& changes);

}  // namespace vn::app

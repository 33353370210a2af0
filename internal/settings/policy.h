// The system-wide extension policy an administrator may set.
#pragma once

#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::settings {

inline constexpr const char* DefaultPolicyFile = "/etc/vorna-cli/policy.yml";

struct Policy {
  std::string Path;        // the file it was read from; empty when there was none
  std::string Extensions;  // "enabled", "disabled" or empty
  std::vector<std::string> ExtensionHosts;
  std::vector<std::string> ExtensionOwners;
  std::string ExtensionCredentials;  // "allowed", "denied" or empty
};

// Reads and checks the policy file; a missing file is an empty policy. On an
// error the policy returned is empty.
Result<Policy> LoadPolicy(const std::string& file);

}  // namespace vn::settings

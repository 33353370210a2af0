// Version ordering in the manner of semantic versioning, for server version
// gates, extension minimums and update checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vn::version {

struct Parsed {
  std::string prerelease;
  bool valid = false;
  std::int64_t major = 0, minor = 0, patch = 0;
};

// "v1.2.3-rc.1+build": one lower-case "v" and build metadata dropped, at
// most three numeric parts, missing ones 0.
Parsed parseVersion(std::string_view text);

// -1, 0 or 1; a release ranks above its prereleases.
int comparePrerelease(std::string_view a, std::string_view b);

// Whether a is a valid version older than the valid version b; a text that
// is no version is never older, and nothing is older than it.
bool Older(std::string_view a, std::string_view b);

}  // namespace vn::version

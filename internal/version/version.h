// Which version this program is, and the text `vn version` prints.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vn::version {

// What the build recorded about itself.
struct BuildInfo {
  std::string mainVersion;                                    // "(devel)" for a build from a working tree
  std::vector<std::pair<std::string, std::string>> settings;  // e.g. {"vcs.time", RFC 3339}
};

// The bare version: the User-Agent, update checks, extension checks.
std::string Current();

// The version stamped in at build time; empty for an unstamped build.
std::string Stamped();

// The report of `vn version`, without a final newline.
std::string Format();

std::string format(const std::string& version, const std::string& buildTags, const std::string& toolchain,
                   const std::optional<BuildInfo>& info);

// The version in effect for a stamped version and build information.
std::string effective(const std::string& stamped, const std::optional<BuildInfo>& info);

// Whether `v` is a release version: 1.2.3 with an optional -pre.release part.
bool isRelease(const std::string& v);

}  // namespace vn::version

// How the running executable was installed, and where vn's own releases are
// published: what the update notice and `vn upgrade` share.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::app {

// The public instance and repository of vn's own releases, and the page that
// explains installing them.
extern const char* const releaseInstanceURL;
extern const char* const releaseRepository;
extern const char* const installationPage;

// The system this program was built for, as release files name it.
#if defined(_WIN32)
inline constexpr std::string_view buildOS = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view buildOS = "darwin";
#else
inline constexpr std::string_view buildOS = "linux";
#endif

enum class installKind : int {
  source = 0,  // built without a release version
  script = 1,  // a release build outside any package manager
  homebrew = 2,
  systemPackage = 3,
  nix = 4,
  toolchain = 5,  // built by the toolchain's install command
};

struct installation {
  std::string path;  // symbolic links resolved
  installKind kind = installKind::source;

  // Why this installation must be upgraded another way; none for a script one.
  Error notInstalledByScript() const;
};

installation detectInstallation(const std::string& path, const std::string& stamped, std::string_view os);
// The installation of the executable at `exe`, the running program's path.
Result<installation> findInstallation(const Result<std::string>& exe);

}  // namespace vn::app

// How the running executable was installed, and where vn's own releases are
// published: what the update notice and `vn upgrade` share.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::version {

// The public instance and repository of vn's own releases, and the page that
// explains installing them.
extern const char* const ReleaseInstanceURL;
extern const char* const ReleaseRepository;
extern const char* const InstallationPage;

// The system this program was built for, as release files name it.
#if defined(_WIN32)
inline constexpr std::string_view BuildOS = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view BuildOS = "darwin";
#else
inline constexpr std::string_view BuildOS = "linux";
#endif

enum class InstallKind : int {
  Source = 0,  // built without a release version
  Script = 1,  // a release build outside any package manager
  Homebrew = 2,
  SystemPackage = 3,
  Nix = 4,
  Toolchain = 5,  // built by the toolchain's install command
};

struct Installation {
  std::string Path;  // symbolic links resolved
  InstallKind Kind = InstallKind::Source;

  // Why this installation must be upgraded another way; none for a script one.
  Error NotInstalledByScript() const;
};

Installation DetectInstallation(const std::string& path, const std::string& stamped, std::string_view os);
// The installation of the executable at `exe`, the running program's path.
Result<Installation> FindInstallation(const Result<std::string>& exe);

}  // namespace vn::version

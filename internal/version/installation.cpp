// How the running executable was installed.
#include "internal/version/installation.h"

#include <cstdlib>

#include "internal/platform/text/text.h"
#include "internal/version/version.h"

namespace vn::version {

const char* const ReleaseInstanceURL = "https://code.vorna.dev";
const char* const ReleaseRepository = "vorna/vn";
const char* const InstallationPage = "https://code.vorna.dev/vorna/vn#installation";

// Gives the empty Error only to a script installation, so a caller can go on with its own upgrade
// when nothing comes back; the other kinds get a message naming the tool to use instead. The
// return after the switch is reached only by a value outside the enumerators.
Error Installation::NotInstalledByScript() const {
  switch (Kind) {
    case InstallKind::Script: return {};
    case InstallKind::Source: return errors::Format("vn {} was built from source; rebuild it to upgrade", Current());
    case InstallKind::Homebrew:
      return errors::New("vn was installed with Homebrew; upgrade it with brew upgrade vorna-cli");
    case InstallKind::SystemPackage:
      return errors::Format("vn at {} was installed by a package; upgrade it with your package manager", Path);
    case InstallKind::Nix: return errors::Format("vn at {} was installed with Nix; upgrade it with Nix", Path);
    case InstallKind::Toolchain:
      return errors::New(std::string("vn was built with the compiler toolchain's install command and cannot upgrade "
                                     "itself; install a release from ") +
                         InstallationPage);
  }
  return {};
}

Installation DetectInstallation(const std::string& path, const std::string& stamped, std::string_view os) {
  // Source stays the answer for a stamp that is neither empty, "development" nor a release, such
  // as "2.1.0+abc".
  Installation in{path, InstallKind::Source};
  if (stamped.empty() || stamped == "development") {
    in.Kind = Current() == "development" ? InstallKind::Source : InstallKind::Toolchain;
  } else if (isRelease(stamped)) {
    // From here the path alone decides, so it must already have its links resolved. On Linux
    // /usr/bin/vn is a system package, while /usr/local/bin/vn matches no prefix and falls through
    // to Script.
    if (path.find("/Cellar/") != std::string::npos) {
      in.Kind = InstallKind::Homebrew;
    } else if (text::HasPrefix(path, "/nix/store/")) {
      in.Kind = InstallKind::Nix;
    } else if (os != "windows" && os != "darwin" &&
               (text::HasPrefix(path, "/usr/bin/") || text::HasPrefix(path, "/bin/") ||
                text::HasPrefix(path, "/usr/sbin/"))) {
      in.Kind = InstallKind::SystemPackage;
    } else {
      in.Kind = InstallKind::Script;
    }
  }
  return in;
}

Result<Installation> FindInstallation(const Result<std::string>& exe) {
  if (!exe) return Fail(errors::WithCause("cannot find the vn executable: " + exe.error().Message(), exe.error()));
  std::string path = *exe;
  // Given a null buffer, realpath allocates the result, which is freed after the copy. If it
  // fails, the path is classed as given.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  return DetectInstallation(path, Stamped(), BuildOS);
}

}  // namespace vn::version

// How the running executable was installed.
#include "internal/app/frame/installation.h"

#include <cstdlib>

#include "internal/platform/text/text.h"
#include "internal/version/version.h"

namespace vn::app {

// Works out how the executable got onto the system and words the refusal to upgrade it where
// another channel owns it. findInstallation gathers the inputs and hands them to
// detectInstallation, which chooses the kind from path, stamp and system. That kind then selects
// the message in notInstalledByScript, where an empty error means the script installation.
const char* const releaseInstanceURL = "https://code.vorna.dev";
const char* const releaseRepository = "vorna/vn";
const char* const installationPage = "https://code.vorna.dev/vorna/vn#installation";

Error installation::notInstalledByScript() const {
  switch (kind) {
    case installKind::script: return {};
    case installKind::source:
      return errors::Format("vn {} was built from source; rebuild it to upgrade", version::Current());
    case installKind::homebrew:
      return errors::New("vn was installed with Homebrew; upgrade it with brew upgrade vorna-cli");
    case installKind::systemPackage:
      return errors::Format("vn at {} was installed by a package; upgrade it with your package manager", path);
    case installKind::nix: return errors::Format("vn at {} was installed with Nix; upgrade it with Nix", path);
    case installKind::toolchain:
      return errors::New(std::string("vn was built with the compiler toolchain's install command and cannot upgrade "
                                     "itself; install a release from ") +
                         installationPage);
  }
  return {};
}

installation detectInstallation(const std::string& path, const std::string& stamped, std::string_view os) {
  // The initial kind also stands for a stamp that is set but is neither "development" nor a
  // release, since both branches below pass it by.
  installation in{path, installKind::source};
  // The path plays no part here: an unstamped build whose current version is "development" counts
  // as source, one with another version as toolchain.
  if (stamped.empty() || stamped == "development") {
    in.kind = version::Current() == "development" ? installKind::source : installKind::toolchain;
  } else if (version::isRelease(stamped)) {
    if (path.find("/Cellar/") != std::string::npos) {
      in.kind = installKind::homebrew;
    } else if (text::HasPrefix(path, "/nix/store/")) {
      in.kind = installKind::nix;
    } else if (os != "windows" && os != "darwin" &&
               (text::HasPrefix(path, "/usr/bin/") || text::HasPrefix(path, "/bin/") ||
                text::HasPrefix(path, "/usr/sbin/"))) {
      // On Linux /usr/bin/vn ends here, while /usr/local/bin/vn matches no prefix and counts as
      // script.
      in.kind = installKind::systemPackage;
    } else {
      in.kind = installKind::script;
    }
  }
  return in;
}

Result<installation> findInstallation(const Result<std::string>& exe) {
  if (!exe) return Fail(errors::WithCause("cannot find the vn executable: " + exe.error().Message(), exe.error()));
  std::string path = *exe;
  // A link in a bin directory hides the Cellar or Nix store path that detectInstallation looks
  // for, so links are resolved first; if that fails, the given path is used.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  return detectInstallation(path, version::Stamped(), buildOS);
}

}  // namespace vn::app

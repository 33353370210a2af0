// How the running executable was installed, and where vn's own releases and
// builds are published: shared by the update notice and `vn upgrade`.
#pragma once

#include <string>
#include <string_view>

#include "internal/app/frame/command.h"
#include "internal/app/frame/dependencies.h"

namespace vn::app {

// The public instance and repository of vn's own releases, and the page that
// explains installing them.
extern const char* const releaseInstanceURL;
extern const char* const releaseRepository;
extern const char* const installationPage;
// Below it: VERSION/vorna-cli-VERSION-PLATFORM and its .sha256 file.
extern const char* const defaultDownloadBase;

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
// The running executable's installation.
Result<installation> findInstallation(const Dependencies& deps);

// "linux-amd64" and the like, as the release files are named.
Result<std::string> releasePlatform(std::string_view os, std::string_view arch, std::string_view armVersion);
// The platform this program was built for.
Result<std::string> buildPlatform();

// The download base (VORNA_CLI_DOWNLOAD_URL or the default) without trailing
// "/"; plain http only for a loopback host, since checksum and build come
// from the same place.
Result<std::string> downloadBase(const std::function<std::string(std::string_view)>& getenv);

// vn upgrade.
struct upgradeOptions : commandOptions {
  std::string version;
  bool nightly = false;
  bool dryRun = false;
  bool force = false;
};
// Checks the flags, then upgrades.
Error runUpgrade(commandEnv& env, upgradeOptions& o);
std::unique_ptr<cli::Command> upgradeCommand(application& app, runFunc<upgradeOptions> run = runUpgrade);

}  // namespace vn::app

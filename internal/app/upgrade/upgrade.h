// vn upgrade: where vn's own builds are published, and the upgrade itself.
#pragma once

#include <string>
#include <string_view>

#include "internal/app/frame/command.h"
#include "internal/app/frame/dependencies.h"
#include "internal/version/installation.h"

namespace vn::app {

// Below it: VERSION/vorna-cli-VERSION-PLATFORM and its .sha256 file.
extern const char* const defaultDownloadBase;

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

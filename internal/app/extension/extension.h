// `vn extension` and the pieces its commands share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/extensions.h"
#include "internal/platform/data/record.h"
#include "internal/extensions/launch.h"

namespace vn::app {

// The index browse and search read when --index is not given.
inline constexpr std::string_view defaultExtensionIndex = "https://code.vorna.dev/vorna/vn-extensions";

// One row of vn extension list.
struct extensionItem {
  std::string Name;
  std::string Kind;
  std::string Source;
  std::string Host;
  std::string Repository;
  std::string Tag;
  std::string Commit;
  std::string SHA256;
  std::string DigestSource;
  bool Pinned = false;
  bool Credentials = false;
  bool CompatGH = false;
  std::string Path;
  std::string Description;
  bool Shadowed = false;
  bool Missing = false;
};
VN_RECORD(extensionItem, VN_FIELD(Name, "name"), VN_FIELD(Kind, "kind"), VN_FIELD(Source, "source"),
          VN_FIELD(Host, "host"), VN_FIELD(Repository, "repository"), VN_FIELD(Tag, "tag"), VN_FIELD(Commit, "commit"),
          VN_FIELD(SHA256, "sha256"), VN_FIELD(DigestSource, "digest_source"), VN_FIELD(Pinned, "pinned"),
          VN_FIELD(Credentials, "credentials"), VN_FIELD(CompatGH, "compat_gh"), VN_FIELD(Path, "path"),
          VN_FIELD(Description, "description"), VN_FIELD(Shadowed, "shadowed"), VN_FIELD(Missing, "missing"));

// One entry of an index's extensions.yml, and one row of vn extension search.
struct extensionListing {
  std::string Name;
  std::string Repository;
  std::string Description;
  std::vector<std::string> Platforms;
  bool Installed = false;
};
VN_RECORD(extensionListing, VN_FIELD(Name, "name"), VN_FIELD(Repository, "repository"),
          VN_FIELD(Description, "description"), VN_FIELD(Platforms, "platforms"), VN_FIELD(Installed, "installed"));

// The entries of extensions.yml in the index's order; unknown keys are ignored.
Result<std::vector<extensionListing>> parseExtensionIndex(std::string_view bytes);

extensionItem extensionItemFrom(const extensions::Extension& e);

// "no extension named "x"; vn extension list shows them" for a name that is
// not installed; other lookup errors unchanged.
Error notInstalled(const Error& err, const std::string& name);
Result<extensions::Extension> lookupInstalled(const extensions::Store& store, const std::string& name);

// The tag, else the first 12 characters of the commit.
std::string extensionVersion(const extensions::Manifest& m);

struct extensionCreateOptions : commandOptions {
  std::string precompiled;
};
Error runExtensionCreate(commandEnv& env, extensionCreateOptions& o);
std::unique_ptr<cli::Command> extensionCreateCommand(application& app,
                                                     runFunc<extensionCreateOptions> run = runExtensionCreate);

struct extensionSearchOptions : commandOptions {
  std::string index{defaultExtensionIndex};
};
Error runExtensionSearch(commandEnv& env, extensionSearchOptions& o);
std::unique_ptr<cli::Command> extensionSearchCommand(application& app,
                                                     runFunc<extensionSearchOptions> run = runExtensionSearch);

struct extensionInstallOptions : commandOptions {
  std::string pin;
  bool allowCredentials = false;
  bool compatGH = false;
  bool force = false;
};
Error runExtensionInstall(commandEnv& env, extensionInstallOptions& o);
std::unique_ptr<cli::Command> extensionInstallCommand(application& app,
                                                      runFunc<extensionInstallOptions> run = runExtensionInstall);

struct extensionUpgradeOptions : commandOptions {
  bool all = false;
  bool dryRun = false;
  bool force = false;
};
Error runExtensionUpgrade(commandEnv& env, extensionUpgradeOptions& o);
std::unique_ptr<cli::Command> extensionUpgradeCommand(application& app,
                                                      runFunc<extensionUpgradeOptions> run = runExtensionUpgrade);

// Removes a staging directory on every way out but publishing (clear dir).
struct stagingGuard {
  std::string dir;
  ~stagingGuard() {
    if (!dir.empty()) (void)extensions::RemoveAll(dir);
  }
};

// Whether NAME may be installed: not a built-in, not a configured alias, not
// installed already (unless forced).
Error checkExtensionName(commandEnv& env, const std::string& name, bool force);
// Warns about the aliases of the extension to be installed that will not run,
// and about the ones that take over another extension's.
void warnExtensionAliases(commandEnv& env, const extensions::Manifest& m);
Result<bool> grantCredentials(commandEnv& env, bool allow, const extensions::Manifest& m,
                              const extensions::Policy& policy);

}  // namespace vn::app

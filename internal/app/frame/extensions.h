// Installed extensions as top-level commands: their registration and
// dispatch before the command line is parsed, and the credentials and flags
// a run takes from the command line; the extension store checks and starts
// them (internal/extensions/launch.h).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/dependencies.h"
#include "internal/extensions/extensions.h"
#include "internal/extensions/launch.h"
#include "internal/extensions/run.h"

namespace vn::settings {
class AliasMap;
struct Snapshot;
}  // namespace vn::settings

namespace vn::app {

// From the loaded config.yml, VORNA_CLI_NO_EXTENSIONS and the system policy
// file; a settings load that failed is the error.
Result<extensions::Policy> loadExtensionPolicy(const Dependencies& deps, const Partial<settings::Snapshot>& loaded);

// Whether a process started inside the extension NAME may load stored
// credentials; false for anything that is not a granted installed extension.
bool extensionGranted(const std::string& name, const Dependencies& deps);

// Inside an extension that was not granted credentials (VORNA_CLI_EXTENSION
// set), the credential store refuses every load.
Dependencies extensionCredentialGate(Dependencies deps);

extensions::Store extensionStore(const Dependencies& deps);

// An extension with the words it runs with.
struct extensionAlias {
  extensions::Extension extension;
  std::vector<std::string> args;
};

// Whether the word names a built-in top-level command.
bool isCommand(std::string_view word);

std::map<std::string, extensionAlias> resolveExtensionAliases(const std::vector<extensions::Extension>& installed,
                                                              const settings::AliasMap& userAliases);

// What the registration found: the installed names and the aliases in force.
struct extensionRegistry {
  std::set<std::string> names;
  std::map<std::string, extensionAlias> aliases;
};

// Adds a command for every installed extension and extension alias the
// policy allows, for help and completion.
extensionRegistry addExtensionCommands(application& app, cli::Command& root, const settings::AliasMap& userAliases);

// Runs the extension named by words[index], when there is one; handled says
// whether the word was an extension.
Partial<bool> dispatchExtension(application& app, const Context& ctx, cli::Command& root,
                                const std::vector<std::string>& words, std::size_t index,
                                const extensionRegistry& registry);

// A bare --json or --csv before an extension's name takes no fields, so that
// the name stays the command word.
std::vector<std::string> extensionOutputFlags(cli::Command& root, std::vector<std::string> words,
                                              const extensionRegistry& registry, const extensions::Store& store);

cli::Completions completeExtension(application& app, const std::vector<std::string>& words,
                                   const extensions::Extension& e);
// Installed names, described by their metadata or origin.
cli::CompletionFunc completeExtensions(application& app);

// The gate of every run (extension_run.cpp).
Error runExtension(application& app, const Context& ctx, cli::Command& root,
                   const std::vector<std::string>& globalWords, const extensionAlias& run);
struct extensionFlagValues {
  std::map<std::string, std::string> env;
  std::string dir;
};
Result<extensionFlagValues> extensionFlagEnv(cli::Command& root, const std::string& name,
                                             const std::vector<std::string>& globalWords);
Result<std::map<std::string, std::string>> extensionCredentials(application& app, const Context& ctx,
                                                                const extensions::Extension& e);
// How this run starts an extension: its executable, environment and data
// directory.
extensions::Launch extensionLaunch(const Dependencies& deps);

}  // namespace vn::app

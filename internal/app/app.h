// The command frame: the injection record, the per-run application, the root
// command and the run of one command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/cli/cli.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/settings/settings.h"
#include "internal/terminal/io.h"
#include "internal/terminal/streams.h"

namespace vn::app {

namespace cli = vn::platform::cli;

using SystemTime = std::chrono::system_clock::time_point;

// Everything the program takes from the system. A plain record copied by
// value; newRoot fills the parts a caller left empty.
struct Dependencies {
  // The path of the running program.
  std::function<Result<std::string>()> Executable;
  // The clock.
  std::function<SystemTime()> Now;
  // The settings files.
  std::shared_ptr<settings::Store> Settings;
  terminal::Streams Streams;
  // Environment lookup; an unset variable reads as empty.
  std::function<std::string(std::string_view)> Getenv;
  // Environment lookup that tells unset from empty.
  std::function<std::pair<std::string, bool>(std::string_view)> LookupEnv;
  std::string DataDir;
  std::string PolicyFile;
  // The whole environment, for child processes.
  std::function<std::vector<std::string>()> Environ;
};

// The values of the global flags and a few per-run switches.
struct options {
  std::string host;
  std::string user;
  std::string repo;
  std::string cwd;
  std::string remote;
  std::string sudo;
  std::string json;
  std::string jq;
  std::string csv;
  std::string tmpl;  // --template
  bool noInput = false;
  bool interactive = false;
  bool yes = false;
  bool debug = false;
  bool dryRun = false;
  bool dryRunJSON = false;
  bool editor = false;
  bool repoArgument = false;
  bool ignoresRemote = false;
};

// One command line's state: the completed dependencies, the global flag
// values and the caches of the run.
class application {
 public:
  explicit application(Dependencies deps);

  Dependencies deps;
  options opts;

  // The command being run, recorded by the pre-run hook.
  cli::Command* runningCommand();
  // The environment through the injected lookup (empty without one).
  std::string getenv(std::string_view name) const;

  // The pre-run hook of every command.
  Error preRun(cli::Command& cmd, const cli::Args& args);

  // Output option checks.
  Error checkOutputFlags(cli::Command& cmd);
  Error fieldsRequired(cli::Command& cmd, std::string_view flag);
  Error checkFieldList(cli::Command& cmd, std::string_view flag, std::string_view list);
  // The pre-run check of VORNA_CLI_COLOR; returns the trimmed value.
  Result<std::string> colorEnvironment();

  // The settings in force for this run, cached until the store changes them.
  std::pair<settings::Snapshot, Error> loadSettings();
  // The settings load of the pre-run hook with the --interactive rules.
  Error loadSettingsForRun();

  // Output held back during a dry run; empty otherwise.
  std::shared_ptr<terminal::Buffer> dryRunHeld;

  std::mutex mu;
  cli::Command* command = nullptr;
  std::optional<settings::Snapshot> snapshot;
  std::uint64_t generation = 0;
};

// The real system.
Dependencies System();
// Fills the parts of a record that a caller left empty.
Dependencies completeDependencies(Dependencies deps);
// The configuration directory: VORNA_CLI_CONFIG_DIR, else vorna-cli below
// the XDG configuration directory.
std::string configDir();

// Completes the record, creates the application and builds the command tree.
std::pair<std::unique_ptr<cli::Command>, std::unique_ptr<application>> newRoot(Dependencies deps);
std::unique_ptr<cli::Command> NewRoot(Dependencies deps);

// Runs one command line (the arguments without the program name).
Error Execute(const Context& ctx, const std::vector<std::string>& args, Dependencies deps);

// The index of the first command word behind the root's persistent flags, or
// the number of arguments when there is none.
std::size_t commandIndex(cli::Command& root, const std::vector<std::string>& args);

// "issue comment" for `vn issue comment`; the root's own path for the root.
std::string commandName(const cli::Command& cmd);
// Names of the built-in top-level commands, "help" and "completion".
std::set<std::string> builtins(cli::Command& root);
// Whether the command runs without settings.
bool offline(cli::Command& cmd);
// Levenshtein distance, byte by byte.
int editDistance(std::string_view a, std::string_view b);
// The parser's flag error with suggestions of flags the user may have meant.
Error suggestFlags(cli::Command& cmd, const Error& err);
void rejectUnknownSubcommands(cli::Command& cmd);
void addVerbAliases(cli::Command& cmd);

// Whether an annotation is present with a non-empty value, or is exactly "true".
bool hasAnnotation(const cli::Command& cmd, std::string_view key);
bool annotationTrue(const cli::Command& cmd, std::string_view key);

}  // namespace vn::app

// The frame is the command machinery and nothing else: the command shape,
// the run of a command line, the root, help, completion, target resolution
// and output, and what every command needs of them. A feature that command
// groups share has a folder beneath them (discussion/, diff/, ...).
// This header is what a command sees of the frame without its whole
// definition: the application by name, the values of the global flags, the
// clock's time and the helpers that read or mark the command tree.
// Command files include this (through command.h) rather than app.h, so that
// a change of the frame recompiles the frame, not every command.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

namespace cli = vn::platform::cli;

class application;
struct Dependencies;

using SystemTime = std::chrono::system_clock::time_point;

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

// Minimum server versions: marks on commands and flags, and what applies to a
// running command.
cli::Command* requireVorna(cli::Command* cmd, const std::string& version);
cli::Command* requireVornaFlag(cli::Command* cmd, std::string_view name, const std::string& version);
struct vornaRequirement {
  std::string what;
  std::string minimum;
};
std::vector<vornaRequirement> vornaRequirements(cli::Command& cmd);
// The version to compare: a derived server's compatible version, without
// pre-release or build suffixes.
std::string comparableVersion(std::string_view version);

// The command that stands for a configured alias in help and completion.
std::unique_ptr<cli::Command> configuredAliasCommand(const std::string& name, const std::string& expansion);

// The index of the first command word behind the root's persistent flags, or
// the number of arguments when there is none.
std::size_t commandIndex(cli::Command& root, const std::vector<std::string>& args);

// "issue comment" for `vn issue comment`; the root's own path for the root.
std::string commandName(const cli::Command& cmd);
// Names of the built-in top-level commands and help topics, "help" and
// "completion".
std::set<std::string> builtins();
// Whether the command runs without settings.
bool offline(cli::Command& cmd);
// Levenshtein distance, byte by byte.
int editDistance(std::string_view a, std::string_view b);
// The parser's flag error with suggestions of flags the user may have meant.
Error suggestFlags(cli::Command& cmd, const Error& err);
// `err` with "; did you mean A or B?" after its text, keeping it as the cause.
Error withSuggestions(const Error& err, const std::vector<std::string>& names);
// The usage error for a word that names no subcommand of cmd, with the
// subcommands it resembles.
Error unknownCommand(cli::Command& cmd, const std::string& word);
// A command with subcommands and no action of its own becomes a group that
// refuses unknown words; markGroup does one command, the other the tree.
void markGroup(cli::Command& cmd);
void rejectUnknownSubcommands(cli::Command& cmd);

}  // namespace vn::app

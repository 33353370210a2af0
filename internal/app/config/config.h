// vn config, and the pieces of it that other commands and tests reach: the values
// visible at the selected level with their sources, and the small rules on
// keys, lists and accounts.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/frame.h"
#include "internal/platform/data/value.h"
#include "internal/settings/unknown.h"

namespace vn::app {

// The group and its subcommands path, get, list and set.
std::unique_ptr<cli::Command> configCommand(application& app);
void configSubcommands(application& app, subcommandAdder& add);

// vn config path
struct configPathOptions : commandOptions {};
Error runConfigPath(commandEnv& env, configPathOptions& o);
std::unique_ptr<cli::Command> configPathCommand(application& app, runFunc<configPathOptions> run = runConfigPath);

// vn config get <key>
struct configGetOptions : commandOptions {
  bool showSource = false;
};
Error runConfigGet(commandEnv& env, configGetOptions& o);
std::unique_ptr<cli::Command> configGetCommand(application& app, runFunc<configGetOptions> run = runConfigGet);

// vn config list
struct configListOptions : commandOptions {};
Error runConfigList(commandEnv& env, configListOptions& o);
std::unique_ptr<cli::Command> configListCommand(application& app, runFunc<configListOptions> run = runConfigList);

// vn config set <key> <value>
struct configSetOptions : commandOptions {};
Error runConfigSet(commandEnv& env, configSetOptions& o);
std::unique_ptr<cli::Command> configSetCommand(application& app, runFunc<configSetOptions> run = runConfigSet);

// One setting: its machine form (keeping its type) and its human text.
struct settingValue {
  data::Value json;
  std::string text;
};

struct settingValues {
  std::map<std::string, settingValue> values;
  std::map<std::string, std::string> sources;
};

// Every setting visible at the level the global --host and --user select.
Result<settingValues> collectSettings(commandEnv& env, const settings::Snapshot& snap);
// Copies a record's unknown keys that no value holds yet.
void addUnknown(settingValues& out, const settings::Unknown& unknown, const std::string& source);
// The usage error for a key the command cannot serve at the selected level.
Error unknownSetting(const std::string& key);
// A comma-separated list, trimmed, normalised, without empty items or repeats.
Result<std::vector<std::string>> settingList(const std::string& value,
                                             const std::function<Result<std::string>(const std::string&)>& normalize);

}  // namespace vn::app

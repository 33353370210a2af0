// Help pages, the help topics, the help command and the completion
// command's texts.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

namespace cli = vn::platform::cli;
class application;

struct helpSection {
  std::string title;
  std::string body;
};

struct commandList {
  std::string title;
  std::vector<cli::Command*> commands;
};

// Writes the help page of a command (or a topic's text) in one write.
void writeHelp(application& app, cli::Command& cmd, const cli::Args& args);

std::string usageLines(cli::Command& cmd);
std::string aliasLines(cli::Command& cmd);
std::vector<commandList> availableCommands(cli::Command& cmd);
// The FLAGS block and the flag lines of INHERITED FLAGS.
std::pair<std::string, std::string> helpFlags(cli::Command& cmd);
// For each of repo, remote, cwd, json, jq, template, csv and yes: whether the
// command's page lists that global flag.
std::map<std::string, bool, std::less<>> sharedFlags(cli::Command& cmd);
bool outputsJSON(cli::Command& cmd);
bool extensionLike(cli::Command& cmd);
std::vector<helpSection> extraSections(cli::Command& cmd);
// Aligned usage lines of the flags in the given order.
std::string flagUsages(const std::vector<cli::FlagPtr>& flags);
// Greedy word wrap at `width` bytes; long words stand alone.
std::string wrap(std::string_view text, std::size_t width);
// Two blanks before every non-empty line.
std::string indent(std::string_view text);

// The topic commands, hidden, with their text still to be laid out.
std::vector<std::unique_ptr<cli::Command>> helpTopics();
std::vector<std::string_view> helpTopicNames();
// Fills a topic's text the first time it is shown: laying the texts out
// costs more than a whole offline command.
void layOutTopic(cli::Command& topic);
// The help command's action and argument completion.
Error helpAction(cli::Command& cmd, const cli::Args& args);
cli::Completions helpCompletion(cli::Command& cmd, const cli::Args& args, std::string_view typed);
Error unknownHelpTopic(cli::Command& cmd, const cli::Args& words, std::string_view word);
// Texts, argument rule and annotation of the completion command and its
// shell subcommands.
void completionInstallHelp(cli::Command& completion);

}  // namespace vn::app

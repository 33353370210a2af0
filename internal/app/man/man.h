// Manual pages in troff, section 1, written from the built-in command tree.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

namespace cli = vn::platform::cli;
class application;

struct manHeader {
  std::string title;  // empty: the command path in upper case
  std::string section = "1";
  std::time_t date = 0;
  std::string source = "vorna-cli";
  std::string manual = "vorna-cli Manual";
};

using pageWriter = std::function<Error(std::string_view)>;

// The hidden `man` command.
std::unique_ptr<cli::Command> manCommand(application& app);
// A fresh tree of the built-in commands with texts escaped for the page
// generator's markdown reader.
std::unique_ptr<cli::Command> ManualRoot();
// The subcommands that get pages, in name order.
std::vector<cli::Command*> ManualCommands(cli::Command& cmd);
// SOURCE_DATE_EPOCH, else 2026-01-01 00:00:00 UTC.
std::time_t ManualDate(const std::function<std::string(std::string_view)>& getenv);
// The page of one command.
Error GenMan(cli::Command& cmd, const manHeader& header, const pageWriter& out);

}  // namespace vn::app

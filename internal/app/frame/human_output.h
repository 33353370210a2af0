// What every command prints through: human text with its render settings,
// machine output, status lines, paging texts, and the list and view writers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/app/frame/frame.h"
#include "internal/app/frame/output.h"
#include "internal/app/frame/writers.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/display.h"
#include "internal/terminal/io.h"
#include "internal/terminal/output/output.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/table.h"
#include "internal/terminal/view.h"

namespace vn::app {

class commandEnv;

// The settings of machine output for a command: its declared fields (none
// for CSV on a command whose fields are described in words), the selected
// fields and the jq query.
terminal::JSONOutput commandJSONOutput(application& app, cli::Command& cmd);

// The list header: "Showing 30 of 120 issues · next: --page 2".
std::string showing(int shown, int page, bool more, std::int64_t total, bool counted, std::string_view noun);
// A list's plural noun phrase ("open pull requests in o/r") counted once
// ("open pull request in o/r"): the last plural word before the phrase's
// first linking word loses its plural ending.
std::string singularNoun(std::string_view noun);
// "owner/repo#12 (title)" with the title made safe.
std::string refLabel(std::string_view repository, std::int64_t number, std::string_view title);
// The text with its first letter upper-cased, for a message that starts
// with a name.
std::string firstUpper(std::string s);
// The first 7 characters of a commit id, for terminals.
std::string shortSHA(std::string_view id);
// The first 12 characters of a commit id, for pipes.
std::string pipedSHA(std::string_view id);
// The message up to its first line feed.
std::string messageSubject(std::string_view message);
// A view field's time: relative on a terminal, a timestamp when piped;
// empty for none or an unreadable text.
std::string timeField(const terminal::Display& display, const std::optional<std::string>& at);

namespace detail {
// The empty-list message on a terminal, made safe: it may name outside text.
Error writeEmpty(cli::Command& cmd, std::string_view message);
}  // namespace detail

// Human output read as it comes: paged as writeHuman pages, or written piece
// by piece, so that its start shows before its end was read.
Error writeHumanStream(commandEnv& env, terminal::Reader& text);

}  // namespace vn::app

// Unified diffs as the forge sends them: split into file sections, selected
// by path globs, summarised, and written raw, or made safe, coloured and
// paged. The forge has no options on what a diff holds, so all of this works
// on the text as it is read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/stream.h"

namespace vn::app {

// One file section of a diff.
struct diffFile {
  std::string path{};        // after the change; a deleted file's old path
  std::string oldPath{};     // before the change
  std::string status = "M";  // "M", "A", "D" or "R"
  std::int64_t added = 0;
  std::int64_t removed = 0;
  bool binary = false;
  // From its "diff --git " line up to the next, byte for byte.
  std::string text{};
};

// Calls `line` with every line of `data`, line end included; a last line
// without one counts too.
void forEachLine(std::string_view data, const std::function<void(std::string_view)>& line);
// The text without trailing carriage returns and line feeds.
std::string_view trimLineEnd(std::string_view s);

std::vector<diffFile> parseDiff(std::string_view data);
// The old and new paths of a "diff --git " line, given the text after it.
std::pair<std::string, std::string> splitDiffHeader(std::string_view s);
// The path of a "--- " or "+++ " line without `prefix`.
std::string diffHeaderPath(std::string_view line, std::string_view prefix);
// A path as git writes it, unquoted when it is a double-quoted string.
std::string unquoteDiffPath(std::string_view text);

using pathMatcher = std::function<bool(std::string_view)>;
// A file, a directory/ or a glob with *, ** and ?.
pathMatcher diffMatcher(std::string_view pattern);

// The diff flags of one command.
struct diffOptions {
  std::vector<std::string> paths;
  std::vector<std::string> excludes;
  bool nameOnly = false;
  bool nameStatus = false;
  bool stat = false;
  std::string color = "auto";

  void registerFlags(cli::Command& cmd);
  Error validate() const;
  bool filtered() const { return !paths.empty() || !excludes.empty(); }
  bool summary() const { return nameOnly || nameStatus || stat; }
  std::vector<diffFile> selected(std::vector<diffFile> files) const;
  std::string summarize(const std::vector<diffFile>& files, bool terminal) const;
};

// The --stat graph; `show` maps a path to the text printed.
std::string diffStat(const std::vector<diffFile>& files, const std::function<std::string(std::string_view)>& show);

// The diff safe for a terminal, coloured when asked; a line over 16 MiB
// ends it with an error beside the text made so far.
Partial<std::string> diffText(std::string_view data, bool color);

// Writes a diff as the flags say while it is read, in memory that does not
// grow with it: a plain piped diff goes straight through; otherwise file
// sections are chosen, made safe and coloured as they arrive, and paged on
// a terminal. Closes the body.
Error writeDiffStream(commandEnv& env, services::Stream& body, const diffOptions& o);

}  // namespace vn::app

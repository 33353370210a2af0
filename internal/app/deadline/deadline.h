// Points in time typed on the command line: the --since/--until filters of
// list commands and the --deadline of issues, pull requests and milestones.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/time_text.h"

namespace vn::app {

namespace cli = vn::platform::cli;

// `t` at the local zone's offset at that moment, so that dates typed without
// a zone are read in the user's zone.
data::Time localTime(std::chrono::system_clock::time_point t);

// A duration counted back from now: a whole, optionally signed count of days
// ("3d") or weeks ("2w"), or a standard duration ("90m", "1.5h", "0").
Result<std::chrono::nanoseconds> durationAgo(std::string_view text);

// A duration ago, or a date or timestamp: RFC 3339 (fraction allowed),
// YYYY-MM-DD, "YYYY-MM-DD hh:mm", or YYYY-MM-DDThh:mm:ss. Texts without an
// offset are read at now's offset.
Result<data::Time> parseRunTime(std::string_view text, const data::Time& now);

// The --since/--until pair of one command.
struct timeRange {
  cli::FlagSet* flags = nullptr;
  std::array<std::string, 2> values;  // --since, --until

  // Registers both flags on the command with the given help texts.
  void registerFlags(cli::Command& cmd, std::string_view sinceHelp, std::string_view untilHelp);
  // The flags that were given, read with parseRunTime; usage errors.
  Result<std::pair<std::optional<data::Time>, std::optional<data::Time>>> parse(const data::Time& now) const;
  // The same for a run that knows which of --since and --until were given.
  Result<std::pair<std::optional<data::Time>, std::optional<data::Time>>> parseGiven(const data::Time& now,
                                                                                     std::array<bool, 2> given) const;
};

// A --deadline value: a date, timestamp or Unix time, of which only the
// calendar date counts; the end of that day in UTC. Usage errors.
Result<data::Time> parseDeadline(std::string_view text);

// A Unix time in seconds, milliseconds, microseconds or nanoseconds, told
// apart by size; in UTC.
Result<data::Time> unixTime(std::int64_t number);

// 23:59:59 UTC of the calendar date of `t` in its own zone.
data::Time endOfDay(const data::Time& t);

// --deadline of an edit command (`given` when the flag was): left out keeps
// the deadline, the empty text clears it.
struct deadlineEdit {
  std::optional<data::Time> deadline;
  bool clear = false;
};
Result<deadlineEdit> editDeadline(bool given, std::string_view text);

}  // namespace vn::app

// Points in time as output shows them: relative on a terminal, fixed UTC
// timestamps when piped, parsed from the forge's RFC 3339 texts.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vn::terminal {

// A point in time with the zone offset it was written in. The default value
// is the zero time, which stands for "no time".
struct Time {
  using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

  Instant At{};
  // Seconds east of UTC, as given in the parsed text.
  int Offset = 0;
  bool Set = false;

  bool IsZero() const { return !Set; }
  static Time From(Instant at, int offsetSeconds = 0) { return Time{at, offsetSeconds, true}; }
  static Time Now() { return From(std::chrono::system_clock::now()); }
};

// How long ago `t` was seen from `now` ("about 3 days ago"), or how far ahead
// it is ("in about 2 hours").
std::string RelativeTime(const Time& now, const Time& t);

// `t` in UTC with whole seconds, RFC 3339: 2024-03-05T14:07:09Z.
std::string Timestamp(const Time& t);

// An RFC 3339 date and time (fraction of a second allowed); the zero time
// when the text does not parse.
Time ParseTime(std::string_view text);

}  // namespace vn::terminal

/*
 * Turns timestamps into short English for people, relative to a given moment or as a date. The
 * text versions return input that is not a timestamp unchanged, so callers need no check of their
 * own.
 */
#include "internal/terminal/time_text.h"

#include <fmt/format.h>

namespace vn::terminal {

using data::FormatTime;
using data::ParseTime;
using data::Time;
using data::Timestamp;

using namespace std::chrono;

std::string RelativeTime(const Time& now, const Time& t) {
  // In whole seconds, rounded towards zero: times may lie thousands of years
  // apart, more than a count of nanoseconds holds.
  std::int64_t distance = now.Unix - t.Unix;
  std::int32_t nanos = now.Nanos - t.Nanos;
  // Borrowing a second brings nanos into 0 to 999999999 and leaves distance rounded down.
  if (nanos < 0) {
    nanos += 1000000000;
    --distance;
  }
  std::string prefix, suffix = " ago";
  if (distance < 0) {
    prefix = "in ";
    suffix.clear();
    // Rounding down overshoots for future times: 1.5 seconds ahead is held as -2 and 500000000, so
    // one second is taken back to give 1.
    distance = -distance - (nanos > 0 ? 1 : 0);
  }
  if (distance < 60) return prefix + "less than a minute" + suffix;
  constexpr std::int64_t hour = 3600, day = 24 * hour;
  long long count;
  const char* unit;
  if (distance < hour) {
    count = distance / 60;
    unit = "minute";
  } else if (distance < day) {
    count = distance / hour;
    unit = "hour";
  } else if (distance < 30 * day) {
    count = distance / day;
    unit = "day";
  } else if (distance < 365 * day) {
    // Months count as 30 days and years as 365, so 364 days read as "about 12 months".
    count = distance / (30 * day);
    unit = "month";
  } else {
    count = distance / (365 * day);
    unit = "year";
  }
  std::string amount = count == 1 ? fmt::format("1 {}", unit) : fmt::format("{} {}s", count, unit);
  return prefix + "about " + amount + suffix;
}

std::string pipedTime(std::string_view text) {
  Time t = ParseTime(text);
  if (t.IsZero()) return std::string(text);
  return Timestamp(t);
}

std::string dueText(const Time& now, std::string_view due) {
  Time t = ParseTime(due);
  if (t.IsZero()) return std::string(due);
  return FormatTime(t, "Jan 2, 2006") + " (" + RelativeTime(now, t) + ")";
}

}  // namespace vn::terminal

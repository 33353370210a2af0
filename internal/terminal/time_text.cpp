#include "internal/terminal/time_text.h"

#include <fmt/format.h>

namespace vn::terminal {

using data::FormatTime;
using data::ParseTime;
using data::Time;
using data::Timestamp;

using namespace std::chrono;

std::string RelativeTime(const Time& now, const Time& t) {
  auto distance = now.At - t.At;
  std::string prefix, suffix = " ago";
  if (distance < nanoseconds::zero()) {
    prefix = "in ";
    suffix.clear();
    distance = -distance;
  }
  if (distance < seconds(60)) return prefix + "less than a minute" + suffix;
  const auto day = hours(24);
  long long count;
  const char* unit;
  if (distance < hours(1)) {
    count = duration_cast<minutes>(distance).count();
    unit = "minute";
  } else if (distance < day) {
    count = duration_cast<hours>(distance).count();
    unit = "hour";
  } else if (distance < 30 * day) {
    count = distance / day;
    unit = "day";
  } else if (distance < 365 * day) {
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

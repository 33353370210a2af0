#include "internal/terminal/time_text.h"

#include <fmt/format.h>

namespace vn::terminal {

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

std::string Timestamp(const Time& t) {
  auto secs = floor<seconds>(t.At);
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{days};
  hh_mm_ss<seconds> hms{secs - days};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

namespace {

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

Time ParseTime(std::string_view s) {
  // 2006-01-02T15:04:05[.frac](Z|+07:00)
  int y, mo, d, h, mi, sec;
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec)) {
    return {};
  }
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return {};
  std::size_t i = 19;
  nanoseconds frac{0};
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    long long ns = 0;
    int scale = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (scale < 9) {
        ns = ns * 10 + (s[i] - '0');
        ++scale;
      }
      ++i;
    }
    if (i == start) return {};
    for (; scale < 9; ++scale) ns *= 10;
    frac = nanoseconds(ns);
  }
  int offset = 0;
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, om) || oh > 23 || om > 59) {
      return {};
    }
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return {};
  }
  if (i != s.size()) return {};
  auto local = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec);
  return Time::From(local - seconds(offset) + frac, offset);
}

}  // namespace vn::terminal

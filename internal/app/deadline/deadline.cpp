/*
 * Turns times typed on the command line into data::Time values by two separate routes.
 * parseRunTime, used by timeRange for --since and --until, first tries a duration counted back
 * from now and then the fixed date forms, keeping the exact moment. parseDeadline accepts dates
 * and Unix numbers but keeps only the calendar date, moved to the last second of that day in UTC.
 * Both routes work on dates::Moment internally.
 */
#include "internal/app/deadline/deadline.h"

#include <ctime>
#include <limits>

#include <fmt/format.h>
#include <re2/re2.h>

#include "internal/clierr/clierr.h"
#include "internal/platform/dates/dates.h"
#include "internal/platform/text/duration.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace dates = vn::platform::dates;

namespace {

constexpr std::int64_t nanosPerSecond = 1000000000;

dates::Moment toMoment(const data::Time& t) { return {t.Unix, t.Nanos, t.Offset}; }

data::Time toTime(const dates::Moment& m) { return data::Time::FromUnix(m.Unix, m.Nanos, m.Offset); }

// Takes the date as seen at the moment's own offset and returns 23:59:59 UTC of it. For 2 January
// 1970 the day number is 1, giving 86400 + 86399 = 172799.
std::int64_t endOfDayUnix(const dates::Moment& m) { return dates::DaysFromCivil(dates::DateOf(m)) * 86400 + 86399; }

// The date forms of a run time, tried in this order.
struct runForm {
  const char* pattern;
  // These flags choose which captures runDate passes to the match. They must agree with the
  // pattern's groups, because RE2 reports no match when given more arguments than groups.
  bool time, zone;
};
// runDate recognises the form without seconds by its index, 2, so moving or inserting rows means
// changing that test as well.
constexpr runForm runForms[] = {
    {R"((\d{4})-(\d{2})-(\d{2})T(\d{1,2}):(\d{2}):(\d{2})(?:[.,](\d+))?(Z|[+-]\d{2}:\d{2}))", true, true},
    {R"((\d{4})-(\d{2})-(\d{2}))", false, false},
    {R"((\d{4})-(\d{2})-(\d{2}) (\d{1,2}):(\d{2}))", true, false},
    {R"((\d{4})-(\d{2})-(\d{2})T(\d{1,2}):(\d{2}):(\d{2})(?:[.,](\d+))?)", true, false},
};

// Expects digits only and checks neither that nor overflow; the patterns guarantee short digit
// runs. Empty text gives 0, which supplies the seconds for the form that has none.
unsigned num(std::string_view s) {
  unsigned v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

std::optional<dates::Moment> runDate(std::string_view text, std::int32_t offset) {
  // The patterns are compiled once, on first use, and deliberately never freed, so no destructor
  // runs for them at exit.
  static const auto* compiled = [] {
    auto* out = new std::array<std::unique_ptr<re2::RE2>, std::size(runForms)>();
    for (std::size_t i = 0; i < std::size(runForms); ++i) (*out)[i] = std::make_unique<re2::RE2>(runForms[i].pattern);
    return out;
  }();
  for (std::size_t i = 0; i < std::size(runForms); ++i) {
    std::string y, mo, d, h, mi, s, frac, zone;
    const auto& re = *(*compiled)[i];
    bool matched = false;
    if (runForms[i].zone) matched = re2::RE2::FullMatch(text, re, &y, &mo, &d, &h, &mi, &s, &frac, &zone);
    else if (runForms[i].time && i == 2) matched = re2::RE2::FullMatch(text, re, &y, &mo, &d, &h, &mi);
    else if (runForms[i].time) matched = re2::RE2::FullMatch(text, re, &y, &mo, &d, &h, &mi, &s, &frac);
    else matched = re2::RE2::FullMatch(text, re, &y, &mo, &d);
    if (!matched) continue;
    dates::ClockTime t;
    // The hour is empty only for the plain date form, which then keeps the default clock time.
    if (!h.empty()) {
      t.Hour = num(h);
      t.Minute = num(mi);
      t.Second = num(s);
      std::int32_t scale = 100000000;
      // Each fraction digit is worth a tenth of the one before: "25" gives 200000000 + 50000000
      // nanoseconds. Digits after the ninth are dropped, not rounded.
      for (std::size_t k = 0; k < frac.size() && k < 9; ++k, scale /= 10) t.Nanos += (frac[k] - '0') * scale;
    }
    std::int32_t at = offset;
    if (!zone.empty() && zone != "Z") {
      // For "+05:30" this reads 05 and 30, giving 18000 + 1800 = 19800 seconds; the sign is
      // applied afterwards.
      at = static_cast<std::int32_t>(num(std::string_view(zone).substr(1, 2)) * 3600 +
                                     num(std::string_view(zone).substr(4, 2)) * 60);
      if (zone[0] == '-') at = -at;
    } else if (zone == "Z") {
      at = 0;
    }
    auto m = dates::FromCivil({num(y), num(mo), num(d)}, t, at);
    // The first form that matches the whole text decides, in range or not.
    if (!m) return std::nullopt;
    return *m;
  }
  return std::nullopt;
}

// The size of the number decides its unit. 1700000000123 lies between 10^12 and 10^15, so it is
// milliseconds: 1700000000 seconds and 123000000 nanoseconds. Numbers below 100000000, negative
// ones included, are refused.
Result<dates::Moment> unixMoment(std::int64_t n) {
  if (n < 100000000) return Fail(errors::New("timestamp too small"));
  std::int64_t perSecond = 1;
  if (n >= 1000000000000000000) perSecond = nanosPerSecond;
  else if (n >= 1000000000000000) perSecond = 1000000;
  else if (n >= 1000000000000) perSecond = 1000;
  dates::Moment m;
  m.Unix = n / perSecond;
  m.Nanos = static_cast<std::int32_t>((n % perSecond) * (nanosPerSecond / perSecond));
  return m;
}

}  // namespace

data::Time localTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  int offset = 0;
  // The offset is the one in force at t itself, so daylight saving follows that moment. If the
  // conversion fails, the offset stays 0.
  if (localtime_r(&secs, &tm)) offset = static_cast<int>(tm.tm_gmtoff);
  return data::Time::From(std::chrono::time_point_cast<std::chrono::nanoseconds>(t), offset);
}

Result<std::chrono::nanoseconds> durationAgo(std::string_view text) {
  std::int64_t unit = 0;
  if (text::HasSuffix(text, "d")) unit = 24 * text::Hour;
  else if (text::HasSuffix(text, "w")) unit = 7 * 24 * text::Hour;
  if (unit == 0) {
    auto d = text::ParseDuration(text);
    if (!d) return Fail(d.error());
    return std::chrono::nanoseconds(*d);
  }
  auto count = text::ParseInt(text.substr(0, text.size() - 1), 10, 64);
  if (!count) return Fail(count.error());
  // Dividing the limit by the unit tests for overflow before the multiplication can cause it. In
  // days the largest count is 106751, so "106752d" is refused.
  if (*count > std::numeric_limits<std::int64_t>::max() / unit ||
      *count < std::numeric_limits<std::int64_t>::min() / unit)
    return Fail(errors::Format("duration {} out of range", text::Quote(text)));
  return std::chrono::nanoseconds(*count * unit);
}

Result<data::Time> parseRunTime(std::string_view text, const data::Time& now) {
  // A failed duration is not reported, since the text may still be a date. The final message
  // therefore also covers a duration that is out of range.
  if (auto d = durationAgo(text)) {
    if (d->count() < 0) return Fail(errors::New("relative duration cannot be negative"));
    auto ns = d->count();
    return data::Time::FromUnix(now.Unix - ns / nanosPerSecond,
                                now.Nanos - static_cast<std::int32_t>(ns % nanosPerSecond), now.Offset);
  }
  auto zone = now.IsZero() ? 0 : now.Offset;
  if (auto m = runDate(text, zone)) return toTime(*m);
  return Fail(errors::New("use a date, RFC3339 timestamp, or duration such as 24h"));
}

void timeRange::registerFlags(cli::Command& cmd, std::string_view sinceHelp, std::string_view untilHelp) {
  // The flags write straight into values, and parse later asks this flag set what was given, so
  // the timeRange must stay in place and the command alive until then.
  flags = &cmd.Flags();
  flags->StringVar(&values[0], "since", "", "", sinceHelp);
  flags->StringVar(&values[1], "until", "", "", untilHelp);
}

Result<std::pair<std::optional<data::Time>, std::optional<data::Time>>> timeRange::parse(const data::Time& now) const {
  // Changed separates a flag given as empty text from one left out. Without registered flags,
  // neither counts as given.
  return parseGiven(now, {flags && flags->Changed("since"), flags && flags->Changed("until")});
}

Result<std::pair<std::optional<data::Time>, std::optional<data::Time>>> timeRange::parseGiven(
    const data::Time& now, std::array<bool, 2> given) const {
  std::array<std::optional<data::Time>, 2> out;
  constexpr std::array<std::string_view, 2> names = {"since", "until"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!given[i]) continue;
    auto t = parseRunTime(values[i], now);
    if (!t) return Fail(clierr::Wrap(clierr::Exit::Usage, errors::Wrapf(t.error(), "invalid --{}", names[i])));
    out[i] = *t;
  }
  // Equal bounds are allowed, and a range with one open end is not compared.
  if (out[0] && out[1] && out[0]->After(*out[1])) return Fail(clierr::Usage("--since must not be later than --until"));
  return std::pair{out[0], out[1]};
}

Result<data::Time> unixTime(std::int64_t number) {
  auto m = unixMoment(number);
  if (!m) return Fail(m.error());
  return toTime(*m);
}

Result<data::Time> parseDeadline(std::string_view text) {
  if (text.empty()) return Fail(clierr::Usage("--deadline cannot be empty"));
  static const re2::RE2 ambiguous(R"(^\d{1,2}[/.]\d{1,2}[/.]\d{2,4}(?:[ T].*)?$)");
  // Must come before the general parse, so that 03/04/2024 is refused rather than read in one
  // order or the other.
  if (re2::RE2::FullMatch(text, ambiguous))
    return Fail(clierr::Usage("invalid --deadline {}: the order of day and month is ambiguous; use YYYY-MM-DD",
                              text::Quote(text)));
  auto refused = [] { return Fail(clierr::Usage("invalid --deadline; use YYYY-MM-DD, RFC3339 or a Unix timestamp")); };
  Result<dates::Moment> read = dates::Parse(text, 0);
  // A text that is wholly a number is always taken as Unix time, even if it parsed as a date.
  // "20240101" is thus below the smallest accepted timestamp and refused.
  if (auto n = text::ParseInt(text, 10, 64)) read = unixMoment(*n);
  if (!read) return refused();
  const auto& m = *read;
  constexpr std::int64_t zeroTime = -62135596800;  // 0001-01-01T00:00:00Z
  if ((m.Unix == zeroTime && m.Nanos == 0) || m.Unix == 0) return refused();
  // Large second counts can pass the size test yet lie far beyond year 9999, as 999999999999 does.
  auto year = dates::DateOf(m).Year;
  if (year < 1 || year > 9999) return refused();
  return toTime(dates::Moment{endOfDayUnix(m), 0, 0});
}

data::Time endOfDay(const data::Time& t) { return toTime(dates::Moment{endOfDayUnix(toMoment(t)), 0, 0}); }

Result<deadlineEdit> editDeadline(bool given, std::string_view text) {
  if (!given) return deadlineEdit{};
  // Empty text must be caught here, because parseDeadline treats it as an error while an edit uses
  // it to clear the deadline.
  if (text.empty()) return deadlineEdit{std::nullopt, true};
  auto t = parseDeadline(text);
  if (!t) return Fail(t.error());
  return deadlineEdit{*t, false};
}

}  // namespace vn::app

// Points in time as the forge writes them (RFC 3339) and as records hold
// them, with formatting and reading by reference-moment layouts
// ("2006-01-02T15:04:05Z07:00").
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::data {

// A point in time with the zone offset it was written in. The default value
// is the zero time, January 1 of year 1 UTC, which stands for "no time".
struct Time {
  using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;
  static constexpr std::int64_t ZeroUnix = -62135596800;

  // Seconds since 1970-01-01 UTC and nanoseconds into that second (0 to
  // 999999999): the years 1 to 9999 and beyond fit, where a count of
  // nanoseconds in 64 bits holds only 1678 to 2261.
  std::int64_t Unix = ZeroUnix;
  std::int32_t Nanos = 0;
  // Seconds east of UTC, as given in the parsed text.
  int Offset = 0;
  // The zone was written as an offset ("+00:00"), not as UTC ("Z"): a
  // zone name (MST) prints as the offset then, "+0000" included.
  bool NumericZone = false;

  bool IsZero() const { return Unix == ZeroUnix && Nanos == 0; }
  // The instants compared, zones aside; the zero time is before every other.
  bool Before(const Time& o) const { return Unix < o.Unix || (Unix == o.Unix && Nanos < o.Nanos); }
  bool After(const Time& o) const { return o.Before(*this); }
  bool Equal(const Time& o) const { return Unix == o.Unix && Nanos == o.Nanos; }
  // The instant in nanoseconds: the Unix epoch for the zero time, and a time
  // outside the years 1678 to 2261 held at the nearest end of that range.
  Instant At() const;
  static Time From(Instant at, int offsetSeconds = 0);
  static Time FromUnix(std::int64_t unix, std::int32_t nanos, int offsetSeconds = 0);
  static Time Now() { return From(std::chrono::system_clock::now()); }
};

// `t` in UTC with whole seconds, RFC 3339: 2024-03-05T14:07:09Z.
std::string Timestamp(const Time& t);
// The same appended to `out`.
void AppendTimestamp(std::string& out, const Time& t);
// Whether `text`, which ParseTime read as `read`, is a time other than the
// zero time, exactly as Timestamp writes it: a text that can stand for its
// stamp unread.
bool IsTimestamp(std::string_view text, const Time& read);

// An RFC 3339 date and time (fraction of a second allowed); the zero time
// when the text does not parse.
Time ParseTime(std::string_view text);

inline constexpr std::string_view RFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view RFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";

// `t` written by a reference-moment layout: the elements of Mon Jan 2
// 15:04:05 MST 2006 (and their variants: 01, _2, 002, 03, PM, -07:00, Z07:00,
// .000, .999, ...) are replaced by t's values in its own zone; everything
// else is copied. The zero time prints as January 1, year 1, UTC; the zone
// name (MST) prints as UTC for a time in UTC and as -0700 otherwise.
std::string FormatTime(const Time& t, std::string_view layout);

// Reads `value` by a layout. Errors read like
// `parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006"`.
// A fraction of a second after the seconds is accepted even when the layout
// has none. Without a zone in the layout the time is UTC.
vn::Result<Time> ParseTimeLayout(std::string_view layout, std::string_view value);

}  // namespace vn::data

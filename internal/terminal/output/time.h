// Points in time as the forge sends them (RFC 3339 texts with a zone
// offset), formatting by reference-moment layouts ("2006-01-02T15:04:05Z07:00"),
// and the time texts output shares: relative times, piped timestamps and due
// dates.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::terminal {

// An instant with the zone offset it was written in. The default value is
// the zero time (January 1, year 1, 00:00:00 UTC), which stands for "no
// time".
struct Time {
  static constexpr std::int64_t zeroUnix = -62135596800;

  std::int64_t sec = zeroUnix;  // seconds since 1970-01-01T00:00:00Z
  std::int32_t nsec = 0;        // 0 <= nsec < 1e9
  std::int32_t offset = 0;      // zone offset east of UTC, in seconds
  bool utc = true;              // the zone is UTC itself rather than a fixed offset

  bool IsZero() const { return sec == zeroUnix && nsec == 0; }
  // The same instant in UTC.
  Time UTC() const { return Time{sec, nsec, 0, true}; }
  // The same instant at a fixed offset.
  Time In(std::int32_t offsetSeconds) const { return Time{sec, nsec, offsetSeconds, false}; }
  static Time Unix(std::int64_t sec, std::int64_t nsec = 0);
  // The UTC instant of a calendar date and clock time (fields may overflow
  // and are normalised).
  static Time Date(int year, int month, int day, int hour, int min, int sec, int nsec = 0);
  // Nanoseconds from `u` to this instant, saturated to the 64-bit range.
  std::int64_t Sub(const Time& u) const;
  // This instant moved by `ns` nanoseconds, zone kept.
  Time Add(std::int64_t ns) const;

  // Instants compare regardless of their zone.
  friend bool operator==(const Time& a, const Time& b) { return a.sec == b.sec && a.nsec == b.nsec; }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec <=> b.sec; c != 0) return c;
    return a.nsec <=> b.nsec;
  }
};

// The current time of the system clock, in UTC.
Time Now();

inline constexpr std::string_view RFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view RFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";

// `t` written by a reference-moment layout: the elements of Mon Jan 2
// 15:04:05 MST 2006 (and their variants: 01, _2, 002, 03, PM, -07:00, Z07:00,
// .000, .999, ...) are replaced by t's values in its own zone; everything
// else is copied.
std::string FormatTime(const Time& t, std::string_view layout);

// Reads `value` by a layout. Errors read like
// `parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006"`.
// A fraction of a second after the seconds is accepted even when the layout
// has none. Without a zone in the layout the time is UTC.
vn::Result<Time> ParseTimeLayout(std::string_view layout, std::string_view value);

// An RFC 3339 text as an instant in its own zone; the zero time when it does
// not parse.
Time ParseTime(std::string_view text);

// `t` in UTC with whole seconds (the fraction dropped toward the past):
// 2024-03-05T14:07:09Z.
std::string Timestamp(const Time& t);

// How long ago `t` was seen from `now` ("about 3 days ago", "less than a
// minute ago"), or how far ahead it is ("in about 2 hours").
std::string RelativeTime(const Time& now, const Time& t);

// A forge time text for piped output: its Timestamp when it parses as RFC
// 3339, otherwise the text unchanged.
std::string pipedTime(std::string_view text);

// A due date with its distance, "May 1, 2024 (in about 2 months)", written
// in the zone of the text; a text that is not RFC 3339 comes back unchanged.
std::string dueText(const Time& now, std::string_view due);

}  // namespace vn::terminal

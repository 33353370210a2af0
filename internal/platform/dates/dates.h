// Calendar arithmetic and a tolerant reader of dates typed by people.
//
// Moments are Unix seconds with a nanosecond part, so every year from 0 to
// 9999 can be held; callers convert to their own clock type and refuse what
// it cannot hold.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::platform::dates {

// A point in time with the zone offset it was written in.
struct Moment {
  std::int64_t Unix = 0;    // seconds since 1970-01-01 00:00:00 UTC
  std::int32_t Nanos = 0;   // 0 to 999999999
  std::int32_t Offset = 0;  // seconds east of UTC
};

struct Date {
  std::int64_t Year = 1970;
  unsigned Month = 1;  // 1 to 12
  unsigned Day = 1;    // 1 to 31
};

struct ClockTime {
  unsigned Hour = 0, Minute = 0, Second = 0;
  std::int32_t Nanos = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(const Date& d);
Date CivilFromDays(std::int64_t days);
bool ValidDate(std::int64_t year, unsigned month, unsigned day);

// The calendar date of the moment in its own offset.
Date DateOf(const Moment& m);

// A date and time of day at an offset (seconds east of UTC). Errors name the
// field out of range: "month out of range", "day out of range", "hour out of
// range", ...
vn::Result<Moment> FromCivil(const Date& d, const ClockTime& t, std::int32_t offset);

// Reads a date, optionally followed by a time of day and a zone. Letters may
// be of either case; surrounding blanks are ignored. Accepted:
//   2024-03-05, 2024/3/5, 20240305
//   2024-03-05T10:00:00.5Z, 2024-03-05 10:00, 2024-03-05 10:00:00 +02:00,
//   20240305T101500Z
//   Mar 5 2024, March 5th, 2024, 5 March 2024, 05-Mar-2024,
//   Tue, 05 Mar 2024 10:00:00 +0000
// A time of day is h:mm, h:mm:ss or h:mm:ss.fraction (a comma also starts
// the fraction), on a 24-hour clock or with am/pm. A zone is Z, UTC or GMT
// (optionally followed by an offset), or an offset +hh:mm, +hhmm or +hh.
// A text without a zone is at `defaultOffset` seconds east of UTC.
// Day-month orders with numbers only (05/03/2024) are not read: they are
// ambiguous.
vn::Result<Moment> Parse(std::string_view text, std::int32_t defaultOffset = 0);

}  // namespace vn::platform::dates

// Durations as signed 64-bit nanosecond counts, written and read in the
// standard unit-letter form ("1h30m0s", "2m0s", "1.5s", "250ms"), and the
// elapsed form for people. Users and scripts see these texts and their error
// messages, so they follow the established form to the byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::text {

inline constexpr std::int64_t Nanosecond = 1;
inline constexpr std::int64_t Microsecond = 1000 * Nanosecond;
inline constexpr std::int64_t Millisecond = 1000 * Microsecond;
inline constexpr std::int64_t Second = 1000 * Millisecond;
inline constexpr std::int64_t Minute = 60 * Second;
inline constexpr std::int64_t Hour = 60 * Minute;

// The standard text: "72h3m0.5s", "2m0s", "1.5s"; below one second in ms, µs
// or ns ("1.2ms"); zero is "0s".
std::string FormatDuration(std::int64_t d);
inline std::string FormatDuration(std::chrono::nanoseconds d) { return FormatDuration(d.count()); }

// Reads an optional sign and a sequence of decimal numbers, each with an
// optional fraction and a unit (ns, us, µs, ms, s, m, h): "300ms", "-1.5h",
// "2h45m"; "0" alone is allowed. Errors read `time: invalid duration "x"`,
// `time: missing unit in duration "1"` and
// `time: unknown unit "d" in duration "1d"`.
vn::Result<std::int64_t> ParseDuration(std::string_view s);

// The standard text with a trailing "0s" after minutes and then a trailing
// "0m" after hours cut: 2m, 1h, 1h30m, 1m30s, 1h0m30s.
std::string ShortDuration(std::int64_t d);
inline std::string ShortDuration(std::chrono::nanoseconds d) { return ShortDuration(d.count()); }

// An elapsed time for people, rounded to whole seconds (halves away from
// zero): "1h 5m" (seconds not shown), "3m 0s", "45s".
std::string Duration(std::int64_t d);

}  // namespace vn::text

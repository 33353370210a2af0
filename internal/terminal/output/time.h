// Formatting and reading times by reference-moment layouts
// ("2006-01-02T15:04:05Z07:00"), and the time texts built on them: piped
// timestamps and due dates. Time, ParseTime, Timestamp and RelativeTime come
// from time_text.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"
#include "internal/terminal/time_text.h"

namespace vn::terminal {

inline constexpr std::string_view RFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view RFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";

// `t` written by a reference-moment layout: the elements of Mon Jan 2
// 15:04:05 MST 2006 (and their variants: 01, _2, 002, 03, PM, -07:00, Z07:00,
// .000, .999, ...) are replaced by t's values in its own zone; everything
// else is copied. The zero time prints as January 1, year 1, UTC; a zone
// without a name (MST) prints as UTC at offset 0 and as -0700 otherwise.
std::string FormatTime(const Time& t, std::string_view layout);

// Reads `value` by a layout. Errors read like
// `parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006"`.
// A fraction of a second after the seconds is accepted even when the layout
// has none. Without a zone in the layout the time is UTC. Years the clock
// cannot hold (before 1678, after 2261) fail with "year out of range".
vn::Result<Time> ParseTimeLayout(std::string_view layout, std::string_view value);

// A forge time text for piped output: its Timestamp when it parses as RFC
// 3339, otherwise the text unchanged.
std::string pipedTime(std::string_view text);

// A due date with its distance, "May 1, 2024 (in about 2 months)", written
// in the zone of the text; a text that is not RFC 3339 comes back unchanged.
std::string dueText(const Time& now, std::string_view due);

}  // namespace vn::terminal

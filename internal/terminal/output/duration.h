// Durations as signed 64-bit nanosecond counts: the standard unit-letter
// texts (from the text package) and the elapsed form for people.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/text/duration.h"

namespace vn::terminal {

using text::Hour;
using text::Microsecond;
using text::Millisecond;
using text::Minute;
using text::Nanosecond;
using text::Second;

using text::FormatDuration;
using text::ParseDuration;

// An elapsed time for people, rounded to whole seconds (halves away from
// zero): "1h 5m" (seconds not shown), "3m 0s", "45s".
std::string Duration(std::int64_t d);

}  // namespace vn::terminal

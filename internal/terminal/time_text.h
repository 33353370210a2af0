// Points in time as output shows them: relative on a terminal, fixed UTC
// timestamps when piped, due dates with their distance.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/data/time.h"

namespace vn::terminal {

// How long ago `t` was seen from `now` ("about 3 days ago"), or how far ahead
// it is ("in about 2 hours").
std::string RelativeTime(const data::Time& now, const data::Time& t);

// A forge time text for piped output: its Timestamp when it parses as RFC
// 3339, otherwise the text unchanged.
std::string pipedTime(std::string_view text);

// A due date with its distance, "May 1, 2024 (in about 2 months)", written
// in the zone of the text; a text that is not RFC 3339 comes back unchanged.
std::string dueText(const data::Time& now, std::string_view due);

}  // namespace vn::terminal

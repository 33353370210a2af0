// The colours of JSON text on a terminal, for colorJSON (encode.h) and the
// writers that colour JSON as they write it: keys bold blue, string values
// green, true and false yellow, null cyan; each coloured token is followed
// by kJSONColorReset.
#pragma once

#include <string_view>

namespace vn::data {

inline constexpr std::string_view kJSONKeyColor = "\x1b[1;34m";
inline constexpr std::string_view kJSONStringColor = "\x1b[32m";
inline constexpr std::string_view kJSONBoolColor = "\x1b[33m";
inline constexpr std::string_view kJSONNullColor = "\x1b[36m";
inline constexpr std::string_view kJSONColorReset = "\x1b[0m";

}  // namespace vn::data

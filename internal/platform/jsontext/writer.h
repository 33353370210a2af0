// Writing JSON strings, shared by every JSON writer.
#pragma once

#include <string>
#include <string_view>

namespace vn::jsontext {

// How bytes that are not UTF-8 are written: as the replacement character
// itself, or as its \ufffd escape.
enum class Invalid { Replace, Escape };

// Appends s as a quoted JSON string: quote, backslash and control characters
// escaped (short forms where JSON has them), U+2028 and U+2029 escaped,
// "<", ">" and "&" left alone.
void AppendString(std::string& out, std::string_view s, Invalid invalid);
// The same without the quotes: a long string written in slices, each cut
// where a character starts.
void AppendStringContent(std::string& out, std::string_view s, Invalid invalid);

// Appends the escape \uXXXX (lower-case hex) of a 16-bit code unit.
void AppendU4(std::string& out, unsigned v);

}  // namespace vn::jsontext

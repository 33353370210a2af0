// Text from outside the program (forge text, git's error output, job logs)
// made safe for a terminal: control characters other than tab and line feed
// and every Unicode format character are removed, so no escape sequence
// survives and nothing is hidden from the reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vn::text {

// A whole text made safe, line breaks kept (CR LF becomes LF, invalid UTF-8
// becomes U+FFFD).
std::string SafeText(std::string_view text);

// SafeText flattened to one line: tabs and line feeds become one space each.
std::string SafeLine(std::string_view text);

// Appends the safe characters of s (line breaks kept) to out.
void AppendSafe(std::string& out, std::string_view s);
// Appends SafeLine(s) to out.
void AppendSafeLine(std::string& out, std::string_view s);

// The length of the run of printable ASCII (0x20 to 0x7E) that s starts
// with, found eight bytes at a time.
std::size_t PrintableRun(std::string_view s);

// Whether a character is removed by the filters: C0 and C1 controls other
// than tab and line feed, DEL, and general category Cf.
bool IsUnsafe(char32_t r);

}  // namespace vn::text

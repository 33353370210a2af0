// Small text helpers that behave exactly like their Go counterparts, because
// messages and parsing rules users see were written against them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::text {

// Go's %q / strconv.Quote: double quotes, backslash escapes for '"', '\\',
// control characters and non-printable runes, \x.. for invalid UTF-8 bytes.
std::string Quote(std::string_view s);

// UTF-8 decoding as Go does it: an invalid or truncated sequence yields
// U+FFFD with width 1.
struct Rune {
  char32_t r;
  int size;
};
constexpr char32_t RuneError = 0xFFFD;
Rune DecodeRune(std::string_view s);
void AppendRune(std::string& out, char32_t r);
bool ValidUTF8(std::string_view s);
// Whether s is only the start of a valid multi-byte character that more bytes
// could complete (the opposite of Go's utf8.FullRune for such a prefix).
bool IncompleteRune(std::string_view s);
// Number of runes (invalid bytes count one each).
std::size_t RuneCount(std::string_view s);

// Unicode white space as Go's unicode.IsSpace.
bool IsSpace(char32_t r);
// Go's strconv.IsPrint: letters, marks, numbers, punctuation, symbols and
// the ASCII space.
bool IsPrint(char32_t r);
// Go's strings.TrimSpace.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeftSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);
// Go's strings.Fields: split around runs of white space.
std::vector<std::string> Fields(std::string_view s);
// Go's strings.Split (n < 0): an empty input gives one empty element.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ToLower(std::string_view s);  // ASCII only
std::string ToUpper(std::string_view s);  // ASCII only
bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
bool EqualFold(std::string_view a, std::string_view b);  // ASCII case folding

// Go's strconv.ParseInt / ParseUint. base 0 takes the prefix (0x, 0o, 0b, 0)
// and underscores as Go does. The error text is Go's, for instance
// `strconv.ParseInt: parsing "x": invalid syntax`.
Result<std::int64_t> ParseInt(std::string_view s, int base, int bitSize);
Result<std::uint64_t> ParseUint(std::string_view s, int base, int bitSize);
// strconv.Atoi: base 10, optional sign, machine-sized result.
Result<long long> Atoi(std::string_view s);
// strconv.ParseBool: 1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False.
Result<bool> ParseBool(std::string_view s);
// strconv.ParseFloat with bitSize 64.
Result<double> ParseFloat(std::string_view s);
// strconv.FormatFloat(f, 'g', -1, 64): the shortest text that reads back.
std::string FormatFloat(double f);

}  // namespace vn::text

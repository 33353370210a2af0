// Quoting forms beside Quote, for messages that must read as their
// counterparts elsewhere word them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vn::text {

// Go's strconv.QuoteRune: 'x', with Quote's escapes; an invalid code point
// reads as U+FFFD.
std::string QuoteRune(char32_t r);

// Go's strconv.QuoteToASCII and QuoteRuneToASCII: as Quote and QuoteRune,
// with every character outside printable ASCII escaped (\u00e9).
std::string QuoteToASCII(std::string_view s);
std::string QuoteRuneToASCII(char32_t r);

// The quoting of time and duration messages: double quotes, '"' and '\\'
// escaped, every byte outside printable ASCII as \xNN.
std::string QuoteBytes(std::string_view s);

// Go's strconv.UnquoteChar over s, which starts after the opening quote:
// one character or escape, taken off s; false for a malformed one.
bool UnquoteChar(std::string_view& s, char quote, char32_t& value, bool& multibyte);
// Go's strconv.Unquote: a double-quoted, back-quoted or single-quoted
// literal's value, or none when s is no such literal.
std::optional<std::string> Unquote(std::string_view s);
// Go's strconv.QuotedPrefix: the length of the quoted literal s starts
// with, or npos.
std::size_t QuotedPrefix(std::string_view s);

// Go's regexp.QuoteMeta: s with every regular-expression metacharacter
// escaped, so that the result matches s literally.
std::string QuoteMeta(std::string_view s);

}  // namespace vn::text

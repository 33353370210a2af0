// Quoting forms beside Quote, for messages that must read as their
// counterparts elsewhere word them.
#pragma once

#include <string>
#include <string_view>

namespace vn::text {

// Go's strconv.QuoteRune: 'x', with Quote's escapes; an invalid code point
// reads as U+FFFD.
std::string QuoteRune(char32_t r);

// The quoting of time and duration messages: double quotes, '"' and '\\'
// escaped, every byte outside printable ASCII as \xNN.
std::string QuoteBytes(std::string_view s);

}  // namespace vn::text

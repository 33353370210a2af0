// JSON text as machine output writes it: keys in ascending byte order, no
// HTML escaping, U+2028/U+2029 escaped, invalid UTF-8 as U+FFFD, exact
// integers, and the escaping and colouring passes for terminals.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/data/value.h"
#include "internal/platform/errors/errors.h"

namespace vn::data {

// A double as a JSON number: the shortest text that reads back the same,
// plain decimal from 1e-6 up to 1e21 and exponent form outside (1e+21,
// 1e-7). NaN and infinities fail with "json: unsupported value: NaN".
vn::Result<std::string> FormatJSONFloat(double f);

// Appends `v` as JSON text: compact, or indented by two spaces per level
// with ": " after keys when `pretty`. No final line feed.
vn::Error AppendJSON(std::string& out, const Value& v, bool pretty);

// Appends `v` compact, with every number that ParseJSON kept as text written
// as it was read ("1.50", "1E5", "-0"): a body re-encoded this way keeps its
// values as the sender wrote them.
vn::Error AppendJSONAsRead(std::string& out, const Value& v);

// Appends `s` as a JSON string literal (quotes included).
void AppendJSONString(std::string& out, std::string_view s);

// Characters the safety pass escapes inside JSON text: C0 controls other
// than tab and line feed, DEL, C1 controls and Unicode format characters.
bool needsJSONEscape(char32_t r);

// Rewrites every character that needs escaping as \uXXXX (surrogate pairs
// above U+FFFF); invalid UTF-8 becomes U+FFFD. Returns the text itself when
// nothing needs escaping.
std::string escapeJSONText(std::string text);

// Colours JSON text: keys bold blue, string values green, true/false
// yellow, null cyan; numbers and punctuation stay plain.
std::string colorJSON(std::string_view text);

// Re-indents JSON text without rewriting it: members, their order,
// duplicates and number and string texts stay as they are. Surrounding white
// space is dropped; the result is escaped like encode's and ends in a line
// feed; coloured when `color`. Malformed JSON fails.
vn::Result<std::string> IndentJSON(std::string_view raw, bool color);

}  // namespace vn::data

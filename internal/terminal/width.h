// Display width of terminal text: the columns it takes, counted by grapheme
// clusters, with escape sequences taking none. East Asian wide and full-width
// characters count two; characters of ambiguous width count one, or two when
// the locale is East Asian.
#pragma once

#include <string>
#include <string_view>

namespace vn::terminal {

// Whether the process locale (LC_ALL, else LC_CTYPE, else LANG) is East
// Asian; decided once.
bool EastAsianLocale();

// Columns of one character (0 for controls, combining marks and the like).
int RuneWidth(char32_t r, bool eastAsian);

// Columns of a text; escape sequences (CSI, OSC up to BEL or ESC "\", and
// two-byte ESC sequences) count nothing. The one-argument form uses the
// process locale.
int StringWidth(std::string_view s);
int StringWidth(std::string_view s, bool eastAsian);

// The text cut to at most `width` columns: when it is wider, whole grapheme
// clusters are kept while they and `tail` fit, then `tail` follows. Escape
// sequences are kept whole, also those after the cut, so colours and links
// still close.
std::string Truncate(std::string_view s, int width, std::string_view tail);
std::string Truncate(std::string_view s, int width, std::string_view tail, bool eastAsian);

// Unicode upper and lower case, character by character.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

namespace detail {
// The locale rule of EastAsianLocale for the three variables' values.
bool eastAsianLocale(std::string_view lcAll, std::string_view lcCtype, std::string_view lang);
// The length of the escape sequence at the start of s (s[0] is ESC).
std::size_t escapeLength(std::string_view s);
}  // namespace detail

}  // namespace vn::terminal

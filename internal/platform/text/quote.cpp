/*
 * Writes characters and bytes as quoted text and reads Go-style quoted text back. UnquoteChar is
 * the shared step: it takes one character or escape off the front of a view. Unquote repeats it to
 * build the decoded text, and QuotedPrefix repeats it only to find where a literal ends.
 * QuoteBytes and QuoteMeta work byte by byte and don't use it.
 */
#include "internal/platform/text/quote.h"

#include "internal/platform/text/text.h"

#include <optional>

namespace vn::text {

namespace {

// Runs the given string quoter on the one character and swaps the outer marks. Both quote
// characters are handled first because their escaping differs here: within single quotes ' needs a
// backslash and " doesn't.
std::string singleQuoted(char32_t r, std::string (*quote)(std::string_view)) {
  if (r == '\'') return "'\\''";
  if (r == '"') return "'\"'";
  std::string s;
  AppendRune(s, r);
  std::string q = quote(s);
  q.front() = '\'';
  q.back() = '\'';
  return q;
}

}  // namespace

std::string QuoteRune(char32_t r) { return singleQuoted(r, Quote); }
std::string QuoteRuneToASCII(char32_t r) { return singleQuoted(r, QuoteToASCII); }

std::string QuoteBytes(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    // Plain char may be signed; without the cast, a byte such as 0xff could turn negative, miss
    // the range test and give a bad index into hex.
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += ch;
    }
  }
  return out + "\"";
}

// Go's strconv.UnquoteChar over s, which starts after the opening quote.
bool UnquoteChar(std::string_view& s, char quote, char32_t& value, bool& multibyte) {
  // Tells the caller how to store value: true as an encoded character, false as a single byte.
  multibyte = false;
  if (s.empty()) return false;
  unsigned char c = static_cast<unsigned char>(s[0]);
  // An unescaped closing quote is not a character, so it stops the caller's loop.
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"')) return false;
  if (c >= 0x80) {
    auto [r, size] = DecodeRune(s);
    value = r;
    multibyte = true;
    s.remove_prefix(static_cast<std::size_t>(size));
    return true;
  }
  if (c != '\\') {
    value = c;
    s.remove_prefix(1);
    return true;
  }
  if (s.size() <= 1) return false;
  char e = s[1];
  // The escape is consumed before it is checked, so after a false result s may have moved and the
  // caller has to give up.
  s.remove_prefix(2);
  auto hexval = [](char h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  switch (e) {
    case 'a': value = '\a'; return true;
    case 'b': value = '\b'; return true;
    case 'f': value = '\f'; return true;
    case 'n': value = '\n'; return true;
    case 'r': value = '\r'; return true;
    case 't': value = '\t'; return true;
    case 'v': value = '\v'; return true;
    case 'x':
    case 'u':
    case 'U': {
      std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (s.size() < n) return false;
      char32_t v = 0;
      for (std::size_t j = 0; j < n; ++j) {
        int h = hexval(s[j]);
        if (h < 0) return false;
        v = (v << 4) | static_cast<char32_t>(h);
      }
      s.remove_prefix(n);
      if (e == 'x') {
        value = v;  // a single byte
        return true;
      }
      // Surrogates and values above the Unicode range are not characters.
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      value = v;
      multibyte = true;
      return true;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      // Octal escapes have exactly three digits, the first already in e: "\101" goes 1, 8, 65,
      // which is 'A'. "\400" would be 256 and is refused.
      if (s.size() < 2) return false;
      char32_t v = static_cast<char32_t>(e - '0');
      for (int j = 0; j < 2; ++j) {
        char d = s[static_cast<std::size_t>(j)];
        if (d < '0' || d > '7') return false;
        v = (v << 3) | static_cast<char32_t>(d - '0');
      }
      s.remove_prefix(2);
      if (v > 255) return false;
      value = v;
      return true;
    }
    case '\\': value = '\\'; return true;
    case '\'':
    case '"':
      // Only the enclosing quote may be escaped, so \' fails inside double quotes.
      if (e != quote) return false;
      value = static_cast<char32_t>(e);
      return true;
    default: return false;
  }
}

// Go's strconv.Unquote for "...", `...` and '.'.
std::optional<std::string> Unquote(std::string_view s) {
  std::string out;
  if (s.size() < 2) return std::nullopt;
  char q = s[0];
  if (q != s.back()) return std::nullopt;
  s = s.substr(1, s.size() - 2);
  if (q == '`') {
    // Backquoted text has no escapes; it is kept as it stands, apart from dropped carriage
    // returns.
    if (s.find('`') != std::string_view::npos) return std::nullopt;
    for (char c : s)
      if (c != '\r') out += c;
    return out;
  }
  if (q != '"' && q != '\'') return std::nullopt;
  while (!s.empty()) {
    if (s[0] == '\n') return std::nullopt;
    char32_t v;
    bool mb;
    if (!UnquoteChar(s, q, v, mb)) return std::nullopt;
    // Escapes like \xff stand for single bytes; everything else is a character.
    if (v < 0x80 || !mb) out += static_cast<char>(v);
    else AppendRune(out, v);
    // Single quotes hold exactly one character: anything left after the first fails here, and an
    // empty pair fails below.
    if (q == '\'' && !s.empty()) return std::nullopt;
  }
  if (q == '\'' && out.empty()) return std::nullopt;
  return out;
}

// Returns the length of the literal at the start of s, both quotes included, or npos if there is
// none. For "ab" in double quotes followed by cd, three of six bytes remain at the closing quote,
// giving 4.
std::size_t QuotedPrefix(std::string_view s) {
  if (s.empty()) return std::string_view::npos;
  const char q = s[0];
  if (q == '`') {
    auto end = s.find('`', 1);
    return end == std::string_view::npos ? end : end + 1;
  }
  if (q != '"' && q != '\'') return std::string_view::npos;
  std::string_view rest = s.substr(1);
  for (int chars = 0; !rest.empty(); ++chars) {
    if (rest[0] == q) {
      if (q == '\'' && chars != 1) return std::string_view::npos;
      return s.size() - rest.size() + 1;
    }
    if (rest[0] == '\n') return std::string_view::npos;
    char32_t v;
    bool mb;
    if (!UnquoteChar(rest, q, v, mb)) return std::string_view::npos;
  }
  return std::string_view::npos;
}

// Puts a backslash before each character with a special meaning in regular expressions, the
// backslash included, so the result matches s literally: a.b becomes a\.b.
std::string QuoteMeta(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace vn::text

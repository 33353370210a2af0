#include "internal/platform/text/quote.h"

#include "internal/platform/text/text.h"

namespace vn::text {

std::string QuoteRune(char32_t r) {
  if (r == '\'') return "'\\''";
  if (r == '"') return "'\"'";
  std::string s;
  AppendRune(s, r);
  std::string q = Quote(s);
  q.front() = '\'';
  q.back() = '\'';
  return q;
}

std::string QuoteBytes(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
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

}  // namespace vn::text

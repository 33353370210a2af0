/*
 * Escapes text for JSON by copying plain stretches whole and handling one stopping character at a
 * time. The scan for plain bytes is the one the string reader uses, so both agree on what needs no
 * escape.
 */
#include "internal/platform/jsontext/writer.h"

#include "internal/platform/jsontext/tokens.h"
#include "internal/platform/text/text.h"

namespace vn::jsontext {

// Only the low 16 bits are written, four at a time from the top: 0x2028 gives 2, 0, 2, 8.
void AppendU4(std::string& out, unsigned v) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  out += "\\u";
  out += hexDigits[(v >> 12) & 0xF];
  out += hexDigits[(v >> 8) & 0xF];
  out += hexDigits[(v >> 4) & 0xF];
  out += hexDigits[v & 0xF];
}

void AppendString(std::string& out, std::string_view s, Invalid invalid) {
  out += '"';
  AppendStringContent(out, s, invalid);
  out += '"';
}

void AppendStringContent(std::string& out, std::string_view s, Invalid invalid) {
  std::size_t i = 0, run = 0;
  while (i < s.size()) {
    // What a string holds as it is is written as it is.
    i = PlainEnd(s, i);
    if (i == s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    out.append(s.data() + run, i - run);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: AppendU4(out, c);
      }
      ++i;
    } else {
      auto r = text::DecodeRune(s.substr(i));
      // The size tells a bad byte from a real U+FFFD, which takes three bytes and is copied below.
      if (r.r == text::RuneError && r.size == 1) {
        if (invalid == Invalid::Escape) AppendU4(out, 0xFFFD);
        else out += "\xEF\xBF\xBD";
      } else if (r.r == 0x2028 || r.r == 0x2029) {
        AppendU4(out, static_cast<unsigned>(r.r));
      } else {
        out.append(s.data() + i, static_cast<std::size_t>(r.size));
      }
      i += static_cast<std::size_t>(r.size);
    }
    run = i;
  }
  // Appends nothing when the text is empty or ended in a character handled above.
  out.append(s.data() + run, s.size() - run);
}

}  // namespace vn::jsontext

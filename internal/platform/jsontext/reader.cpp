#include "internal/platform/jsontext/reader.h"

#include "internal/platform/jsontext/tokens.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::jsontext {
namespace {

std::string quoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u >= 0x7f) return fmt::format("'\\x{:02x}'", u);
  return fmt::format("'{}'", c);
}

// Where a string's characters go: pieces of the text as they stand, single
// bytes and runes that escapes or replacements give, and the last piece.
struct AppendTo {
  std::string& out;
  void Piece(std::string_view p) { out.append(p); }
  void Byte(char c, std::string_view) { out += c; }
  void Rune(char32_t r, std::string_view) { text::AppendRune(out, r); }
  void Replaced() { text::AppendRune(out, text::RuneError); }
  void Last(std::string_view p) { out.append(p); }
};

// A view of the text while the string is one piece; `buf` once it is not.
struct ViewOf {
  std::string_view& view;
  std::string& buf;
  bool copied = false;
  void Piece(std::string_view p) {
    if (!copied) buf.assign(p);
    else buf.append(p);
    copied = true;
  }
  void Byte(char c, std::string_view) { buf += c; }
  void Rune(char32_t r, std::string_view) { text::AppendRune(buf, r); }
  void Replaced() { text::AppendRune(buf, text::RuneError); }
  void Last(std::string_view p) {
    if (!copied) {
      view = p;
      return;
    }
    buf.append(p);
    view = buf;
  }
};

struct Nowhere {
  void Piece(std::string_view) {}
  void Byte(char, std::string_view) {}
  void Rune(char32_t, std::string_view) {}
  void Replaced() {}
  void Last(std::string_view) {}
};

}  // namespace

void Scanner::skipSpace() { pos_ = jsontext::SkipSpace(s_, pos_); }

int Scanner::hex4(std::size_t at) const { return Hex4(s_, at); }

Error UnexpectedCharacter(char c, std::string_view context) {
  return errors::Format("invalid character {} {}", quoteChar(c), context);
}

Error EndOfInput() { return errors::New("unexpected end of JSON input"); }

Error TooDeep() { return errors::New("exceeded max depth"); }

Error Scanner::Unexpected(std::string_view context) const { return UnexpectedAt(s_, pos_, context); }

Error LiteralMismatch(char c, std::string_view word, char expecting) {
  return UnexpectedCharacter(c, fmt::format("in literal {} (expecting '{}')", word, expecting));
}

Error Scanner::Literal(std::string_view word) {
  std::size_t at = 0;
  bool more = false;
  return ScanLiteral<false>(s_, pos_, word, at, true, more);
}

Error Scanner::Number(std::string_view& text, bool& integer) {
  const std::size_t start = pos_;
  NumberAt at = NumberAt::Start;
  bool more = false;
  integer = true;
  auto err = ScanNumber<false>(s_, pos_, at, integer, true, more);
  text = s_.substr(start, pos_ - start);
  return err;
}

Error Scanner::String(std::string& out) {
  AppendTo to{out};
  return string(to);
}

Error Scanner::StringView(std::string_view& out, std::string& buf) {
  ViewOf to{out, buf};
  return string(to);
}

Error Scanner::SkipString() {
  Nowhere to;
  return string(to);
}

// Valid multi-byte characters stay in the piece they stand in: a piece ends
// only where the string's bytes and its text differ.
template <class Out>
Error Scanner::string(Out& out) {
  ++pos_;  // opening quote
  bool more = false;
  return ScanString<false>(s_, pos_, out, true, more);
}

}  // namespace vn::jsontext

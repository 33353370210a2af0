#include "internal/platform/jsontext/reader.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Past the bytes from `at` that a string holds as they are: the first
// quote, backslash, control or non-ASCII byte ends them (or a block too
// short to test whole). Sixteen bytes at a time where the processor has the
// vector instructions every x86-64 has, else eight.
std::size_t plainRun(std::string_view s, std::size_t at) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
  while (at + 16 <= s.size()) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    // As signed bytes, the controls and every byte from 0x80 are below 0x20.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)),
                                         _mm_cmplt_epi8(w, space));
    if (const int mask = _mm_movemask_epi8(special)) return at + static_cast<std::size_t>(__builtin_ctz(mask));
    at += 16;
  }
#endif
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  while (at + 8 <= s.size()) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + at, 8);
    const std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
    // A high bit for every zero byte of quote or backslash, every byte
    // below 0x20 and every byte from 0x80.
    const std::uint64_t special = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (w - ones * 0x20) | w;
    if (special & highs) break;
    at += 8;
  }
  return at;
}

// Where a string's characters go: pieces of the text as they stand, single
// bytes and runes that escapes or replacements give, and the last piece.
struct AppendTo {
  std::string& out;
  void Piece(std::string_view p) { out.append(p); }
  void Byte(char c) { out += c; }
  void Rune(char32_t r) { text::AppendRune(out, r); }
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
  void Byte(char c) { buf += c; }
  void Rune(char32_t r) { text::AppendRune(buf, r); }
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
  void Byte(char) {}
  void Rune(char32_t) {}
  void Last(std::string_view) {}
};

}  // namespace

void Scanner::skipSpace() {
  while (pos_ < s_.size()) {
    char c = s_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

Error UnexpectedCharacter(char c, std::string_view context) {
  return errors::Format("invalid character {} {}", quoteChar(c), context);
}

Error EndOfInput() { return errors::New("unexpected end of JSON input"); }

Error TooDeep() { return errors::New("exceeded max depth"); }

Error Scanner::Unexpected(std::string_view context) const {
  if (pos_ >= s_.size()) return EndOfInput();
  return UnexpectedCharacter(s_[pos_], context);
}

Error Scanner::Literal(std::string_view word) {
  for (char w : word) {
    if (pos_ >= s_.size()) return EndOfInput();
    if (s_[pos_] != w) return Unexpected(fmt::format("in literal {} (expecting '{}')", word, w));
    ++pos_;
  }
  return {};
}

Error Scanner::Number(std::string_view& text, bool& integer) {
  std::size_t start = pos_;
  auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
  if (s_[pos_] == '-') ++pos_;
  if (!digit()) return Unexpected("in numeric literal");
  if (s_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  integer = true;
  if (pos_ < s_.size() && s_[pos_] == '.') {
    integer = false;
    ++pos_;
    if (!digit()) return Unexpected("after decimal point in numeric literal");
    while (digit()) ++pos_;
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    integer = false;
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (!digit()) return Unexpected("in exponent of numeric literal");
    while (digit()) ++pos_;
  }
  text = s_.substr(start, pos_ - start);
  return {};
}

int Scanner::hex4(std::size_t at) const {
  if (at + 4 > s_.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = s_[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
    else return -1;
  }
  return v;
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
  std::size_t run = pos_;
  auto piece = [&] { return s_.substr(run, pos_ - run); };
  while (true) {
    pos_ = plainRun(s_, pos_);
    while (pos_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (pos_ >= s_.size()) return EndOfInput();
    auto c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      out.Last(piece());
      ++pos_;
      return {};
    }
    if (c < 0x20) return Unexpected("in string literal");
    if (c >= 0x80) {
      auto r = text::DecodeRune(s_.substr(pos_));
      if (r.r == text::RuneError && r.size == 1) {
        out.Piece(piece());
        out.Rune(text::RuneError);
        run = pos_ + 1;
      }
      pos_ += static_cast<std::size_t>(r.size);
      continue;
    }
    // Backslash escape.
    out.Piece(piece());
    ++pos_;
    if (pos_ >= s_.size()) return EndOfInput();
    char e = s_[pos_++];
    switch (e) {
      case '"': out.Byte('"'); break;
      case '\\': out.Byte('\\'); break;
      case '/': out.Byte('/'); break;
      case 'b': out.Byte('\b'); break;
      case 'f': out.Byte('\f'); break;
      case 'n': out.Byte('\n'); break;
      case 'r': out.Byte('\r'); break;
      case 't': out.Byte('\t'); break;
      case 'u': {
        int cp = hex4(pos_);
        if (cp < 0) return Unexpected("in \\u hexadecimal character escape");
        pos_ += 4;
        char32_t r = static_cast<char32_t>(cp);
        if (cp >= 0xD800 && cp < 0xDC00) {
          // A high surrogate needs its low half right after it.
          int lo = -1;
          if (pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') lo = hex4(pos_ + 2);
          if (lo >= 0xDC00 && lo < 0xE000) {
            pos_ += 6;
            r = 0x10000 + ((static_cast<char32_t>(cp) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
          } else {
            r = text::RuneError;
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          r = text::RuneError;
        }
        out.Rune(r);
        break;
      }
      default: --pos_; return Unexpected("in string escape code");
    }
    run = pos_;
  }
}

}  // namespace vn::jsontext

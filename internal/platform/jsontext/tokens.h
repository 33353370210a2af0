// The tokens of JSON text (white space, literals, numbers, strings), read
// by one code whether the text is whole (Scanner) or arrives in pieces
// (Tokenizer), with the words reader.h declares. Each scan
// takes `Resume`: when false the end of the text is the end of the input and
// the compiler drops every path that stops inside a token; when true (and
// the piece is not the `last`) a scan that meets the end of the piece sets
// `more` and leaves where it stands, to go on with the next piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/platform/errors/errors.h"
#include "internal/platform/jsontext/reader.h"
#include "internal/platform/text/text.h"

namespace vn::jsontext {

// "invalid character 'c' in literal true (expecting 'r')".
Error LiteralMismatch(char c, std::string_view word, char expecting);

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The error for the byte at `pos`, or the end of the input past the text.
inline Error UnexpectedAt(std::string_view s, std::size_t pos, std::string_view context) {
  if (pos >= s.size()) return EndOfInput();
  return UnexpectedCharacter(s[pos], context);
}

inline std::size_t SkipSpace(std::string_view s, std::size_t pos) {
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  return pos;
}

// The four hex digits from `at`, or -1.
inline int Hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
    else return -1;
  }
  return v;
}

// Past the bytes from `at` that a string holds as they are: the first
// quote, backslash, control or non-ASCII byte ends them (or a block too
// short to test whole). Sixteen bytes at a time where the processor has the
// vector instructions every x86-64 has, else eight.
inline std::size_t PlainRun(std::string_view s, std::size_t at) {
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

// Past every byte from `at` that a string holds as it is: PlainRun, then the
// few bytes it leaves at the end one by one.
inline std::size_t PlainEnd(std::string_view s, std::size_t at) {
  at = PlainRun(s, at);
  while (at < s.size()) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++at;
  }
  return at;
}

// Where a number scan stands between pieces.
enum class NumberAt : unsigned char { Start, Minus, Int, Zero, Dot, Frac, E, ESign, Exp };

// The number at `pos` (at its first character when `at` is Start).
// `integer` is cleared for a fraction or an exponent.
template <bool Resume>
Error ScanNumber(std::string_view s, std::size_t& pos, NumberAt& at, bool& integer, bool last, bool& more) {
  const std::size_t n = s.size();
  const bool resume = Resume && !last;
  auto digit = [&] { return pos < n && IsDigit(s[pos]); };
  auto stop = [&](NumberAt where) {
    at = where;
    more = true;
    return Error();
  };
  switch (at) {
    case NumberAt::Start: break;
    case NumberAt::Minus: goto minus;
    case NumberAt::Int: goto intDigits;
    case NumberAt::Zero: goto afterZero;
    case NumberAt::Dot: goto dot;
    case NumberAt::Frac: goto fracDigits;
    case NumberAt::E: goto exponent;
    case NumberAt::ESign: goto expSign;
    case NumberAt::Exp: goto expDigits;
  }
  if (s[pos] == '-') ++pos;
minus:
  if (resume && pos == n) return stop(NumberAt::Minus);
  if (!digit()) return UnexpectedAt(s, pos, "in numeric literal");
  if (s[pos++] == '0') goto afterZero;
intDigits:
  while (digit()) ++pos;
  if (resume && pos == n) return stop(NumberAt::Int);
  goto fraction;
afterZero:
  if (resume && pos == n) return stop(NumberAt::Zero);
fraction:
  if (pos < n && s[pos] == '.') {
    integer = false;
    ++pos;
    goto dot;
  }
  goto afterFrac;
dot:
  if (resume && pos == n) return stop(NumberAt::Dot);
  if (!digit()) return UnexpectedAt(s, pos, "after decimal point in numeric literal");
fracDigits:
  integer = false;
  while (digit()) ++pos;
  if (resume && pos == n) return stop(NumberAt::Frac);
afterFrac:
  if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
    integer = false;
    ++pos;
    goto exponent;
  }
  return {};
exponent:
  if (resume && pos == n) return stop(NumberAt::E);
  if (pos < n && (s[pos] == '+' || s[pos] == '-')) ++pos;
expSign:
  if (resume && pos == n) return stop(NumberAt::ESign);
  if (!digit()) return UnexpectedAt(s, pos, "in exponent of numeric literal");
expDigits:
  integer = false;
  while (digit()) ++pos;
  if (resume && pos == n) return stop(NumberAt::Exp);
  return {};
}

// The literal `word` at `pos`, of which `at` characters were read before.
template <bool Resume>
Error ScanLiteral(std::string_view s, std::size_t& pos, std::string_view word, std::size_t& at, bool last, bool& more) {
  for (; at < word.size(); ++at, ++pos) {
    if (pos >= s.size()) {
      if (Resume && !last) {
        more = true;
        return {};
      }
      return EndOfInput();
    }
    if (s[pos] != word[at]) return LiteralMismatch(s[pos], word, word[at]);
  }
  return {};
}

// Whether the end of the text cuts the escape at `at` where more text could
// change what it reads as: a lone backslash, \u and fewer than four hex
// digits, or a high surrogate whose low half may follow. Anything else
// reads as the whole text reads it, so a piece never holds back more than
// an escape's bytes.
inline bool CutEscape(std::string_view s, std::size_t at) {
  // s[i..] is a proper beginning of \uHHHH.
  auto partialU = [&](std::size_t i) {
    if (s.size() - i >= 6) return false;
    for (std::size_t k = i; k < s.size(); ++k) {
      const char c = s[k];
      const bool hex = IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (k == i ? c != '\\' : k == i + 1 ? c != 'u' : !hex) return false;
    }
    return true;
  };
  if (s.size() - at < 2) return true;
  if (s[at + 1] != 'u') return false;
  if (partialU(at)) return true;
  const int cp = Hex4(s, at + 2);
  return cp >= 0xD800 && cp < 0xDC00 && partialU(at + 6);
}

// Whether the end of the text cuts a character at `at`: fewer than four
// bytes left, none of them ASCII.
inline bool CutCharacter(std::string_view s, std::size_t at) {
  if (s.size() - at >= 4) return false;
  for (std::size_t k = at; k < s.size(); ++k)
    if (static_cast<unsigned char>(s[k]) < 0x80) return false;
  return true;
}

// A string's characters after its opening quote, through the closing one.
// Where they go, `out` says:
//   Piece(p)     text as it stands: ASCII other than quote, backslash and
//                controls, and whole UTF-8 characters
//   Byte(c, raw) a short escape (raw: its text, as "\\n")
//   Rune(r, raw) a \u escape, a surrogate pair in one; a lone surrogate is
//                U+FFFD
//   Replaced()   a byte that is not UTF-8, read as U+FFFD
//   Last(p)      the last piece, before the closing quote
// When the piece ends inside the string, what it holds is given up to
// `pos`, which stands at the piece's end or at an escape or character the
// end cut: those bytes (at most eleven) are read again with the next piece.
template <bool Resume, class Out>
Error ScanString(std::string_view s, std::size_t& pos, Out& out, bool last, bool& more) {
  const std::size_t n = s.size();
  const bool resume = Resume && !last;
  std::size_t run = pos;
  auto piece = [&] { return s.substr(run, pos - run); };
  auto stop = [&] {
    out.Piece(piece());
    more = true;
    return Error();
  };
  while (true) {
    pos = PlainEnd(s, pos);
    if (pos >= n) {
      if (resume) return stop();
      return EndOfInput();
    }
    auto c = static_cast<unsigned char>(s[pos]);
    if (c == '"') {
      out.Last(piece());
      ++pos;
      return {};
    }
    if (c < 0x20) return UnexpectedAt(s, pos, "in string literal");
    if (c >= 0x80) {
      auto r = text::DecodeRune(s.substr(pos));
      if (r.r == text::RuneError && r.size == 1) {
        if (resume && CutCharacter(s, pos)) return stop();
        out.Piece(piece());
        out.Replaced();
        run = pos + 1;
      }
      pos += static_cast<std::size_t>(r.size);
      continue;
    }
    // Backslash escape.
    if (resume && CutEscape(s, pos)) return stop();
    out.Piece(piece());
    const std::size_t esc = pos++;
    if (pos >= n) return EndOfInput();
    char e = s[pos++];
    auto raw = [&] { return s.substr(esc, pos - esc); };
    switch (e) {
      case '"': out.Byte('"', raw()); break;
      case '\\': out.Byte('\\', raw()); break;
      case '/': out.Byte('/', raw()); break;
      case 'b': out.Byte('\b', raw()); break;
      case 'f': out.Byte('\f', raw()); break;
      case 'n': out.Byte('\n', raw()); break;
      case 'r': out.Byte('\r', raw()); break;
      case 't': out.Byte('\t', raw()); break;
      case 'u': {
        int cp = Hex4(s, pos);
        if (cp < 0) return UnexpectedAt(s, pos, "in \\u hexadecimal character escape");
        pos += 4;
        char32_t r = static_cast<char32_t>(cp);
        if (cp >= 0xD800 && cp < 0xDC00) {
          // A high surrogate needs its low half right after it.
          int lo = -1;
          if (pos + 6 <= n && s[pos] == '\\' && s[pos + 1] == 'u') lo = Hex4(s, pos + 2);
          if (lo >= 0xDC00 && lo < 0xE000) {
            pos += 6;
            r = 0x10000 + ((static_cast<char32_t>(cp) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
          } else {
            r = text::RuneError;
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          r = text::RuneError;
        }
        out.Rune(r, raw());
        break;
      }
      default: return UnexpectedAt(s, pos - 1, "in string escape code");
    }
    run = pos;
  }
}

}  // namespace vn::jsontext

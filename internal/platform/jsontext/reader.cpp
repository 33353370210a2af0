#include "internal/platform/jsontext/reader.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::jsontext::detail {
namespace {

std::string quoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u >= 0x7f) return fmt::format("'\\x{:02x}'", u);
  return fmt::format("'{}'", c);
}

// Past the bytes from `at` that a string holds as they are, eight at a
// time: the first quote, backslash, control or non-ASCII byte ends them
// (or a block too short to test whole).
std::size_t plainRun(std::string_view s, std::size_t at) {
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

}  // namespace

void Scanner::SkipSpace() {
  while (pos_ < s_.size()) {
    char c = s_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

Error Scanner::EndOfInput() { return errors::New("unexpected end of JSON input"); }

Error Scanner::Unexpected(std::string_view context) const {
  if (pos_ >= s_.size()) return EndOfInput();
  return errors::Format("invalid character {} {}", quoteChar(s_[pos_]), context);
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
  ++pos_;  // opening quote
  while (true) {
    std::size_t run = pos_;
    pos_ = plainRun(s_, pos_);
    while (pos_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    out.append(s_.data() + run, pos_ - run);
    if (pos_ >= s_.size()) return EndOfInput();
    auto c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) return Unexpected("in string literal");
    if (c >= 0x80) {
      auto r = text::DecodeRune(s_.substr(pos_));
      if (r.r == text::RuneError && r.size == 1) text::AppendRune(out, text::RuneError);
      else out.append(s_.data() + pos_, static_cast<std::size_t>(r.size));
      pos_ += static_cast<std::size_t>(r.size);
      continue;
    }
    // Backslash escape.
    ++pos_;
    if (pos_ >= s_.size()) return EndOfInput();
    char e = s_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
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
        text::AppendRune(out, r);
        break;
      }
      default: --pos_; return Unexpected("in string escape code");
    }
  }
}

}  // namespace vn::jsontext::detail

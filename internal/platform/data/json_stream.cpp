#include "internal/platform/data/json_stream.h"

#include <fmt/format.h>

#include "internal/platform/data/encode.h"
#include "internal/platform/jsontext/reader.h"
#include "internal/platform/jsontext/writer.h"
#include "internal/platform/text/text.h"

namespace vn::data {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kKeyColor = "\x1b[1;34m";
constexpr std::string_view kStringColor = "\x1b[32m";
constexpr std::string_view kBoolColor = "\x1b[33m";
constexpr std::string_view kNullColor = "\x1b[36m";

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hexDigit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the bytes from s's start may still become one character.
bool cutCharacter(std::string_view s) {
  if (s.size() >= 4) return false;
  auto r = text::DecodeRune(s);
  return r.r == text::RuneError && r.size == 1;
}

}  // namespace

JSONStream::JSONStream(Sink sink, bool color) : sink_(std::move(sink)), color_(color && sink_) {}

vn::Error JSONStream::unexpected(char c, std::string_view context) { return jsontext::UnexpectedCharacter(c, context); }

void JSONStream::newline(std::size_t depth) {
  if (!sink_) return;
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void JSONStream::valueDone() { state_ = stack_.empty() ? State::TopAfter : State::AfterValue; }

vn::Error JSONStream::startValue(char c) {
  if (stack_.size() > static_cast<std::size_t>(jsontext::kMaxDepth)) return jsontext::TooDeep();
  switch (c) {
    case '{':
    case '[':
      emit(c);
      stack_.push_back(c);
      state_ = c == '{' ? State::ObjectFirst : State::ArrayFirst;
      return {};
    case '"':
      key_ = false;
      if (color_) emit(kStringColor);
      emit('"');
      state_ = State::String;
      return {};
    case 't':
    case 'f':
    case 'n':
      word_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
      wordAt_ = 1;
      state_ = State::Literal;
      return {};
    case '-':
      emit(c);
      state_ = State::NumMinus;
      return {};
    default:
      if (digit(c)) {
        emit(c);
        state_ = c == '0' ? State::NumZero : State::NumInt;
        return {};
      }
      return unexpected(c, "looking for beginning of value");
  }
}

void JSONStream::emitStringBytes(std::string_view s) {
  // Non-ASCII text as escapeJSONText leaves it: invalid bytes replaced,
  // characters that need it escaped.
  std::size_t i = 0;
  while (i < s.size()) {
    auto r = text::DecodeRune(s.substr(i));
    if (r.r == text::RuneError && r.size == 1) {
      out_ += "\xEF\xBF\xBD";
    } else if (needsJSONEscape(r.r)) {
      if (r.r >= 0x10000) {
        char32_t v = r.r - 0x10000;
        jsontext::AppendU4(out_, 0xD800 + static_cast<unsigned>(v >> 10));
        jsontext::AppendU4(out_, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
      } else {
        jsontext::AppendU4(out_, static_cast<unsigned>(r.r));
      }
    } else {
      out_.append(s.data() + i, static_cast<std::size_t>(r.size));
    }
    i += static_cast<std::size_t>(r.size);
  }
}

vn::Error JSONStream::run(std::string_view s, bool last) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = s[i];
    switch (state_) {
      case State::TopBefore:
      case State::TopAfter: {
        if (jsonSpace(c)) {
          ++i;
          continue;
        }
        // Around the value the printer trims all white space the text
        // package knows; the reader takes only JSON's.
        std::size_t size = 1;
        bool space = c == '\v' || c == '\f';
        if (static_cast<unsigned char>(c) >= 0x80) {
          if (!last && cutCharacter(s.substr(i))) {
            carry_.assign(s.substr(i));
            return {};
          }
          auto r = text::DecodeRune(s.substr(i));
          size = static_cast<std::size_t>(r.size);
          space = !(r.r == text::RuneError && r.size == 1) && text::IsSpace(r.r);
        }
        if (space && sink_) {
          i += size;
          continue;
        }
        if (state_ == State::TopAfter) return unexpected(c, "after top-level value");
        if (space) {
          // Blank text is no value at all: the error waits for a character
          // that is not white space.
          if (!spaceErr_) spaceErr_ = unexpected(c, "looking for beginning of value");
          i += size;
          continue;
        }
        blank_ = false;
        if (spaceErr_) return spaceErr_;
        if (auto err = startValue(c)) return err;
        ++i;
        continue;
      }
      case State::Value:
        if (jsonSpace(c)) {
          ++i;
          continue;
        }
        if (auto err = startValue(c)) return err;
        ++i;
        continue;
      case State::ArrayFirst:
        if (jsonSpace(c)) {
          ++i;
          continue;
        }
        if (c == ']') {
          emit(c);
          stack_.pop_back();
          valueDone();
          ++i;
          continue;
        }
        newline(stack_.size());
        state_ = State::Value;
        continue;
      case State::ObjectFirst:
      case State::ObjectKey:
        if (jsonSpace(c)) {
          ++i;
          continue;
        }
        if (c == '}' && state_ == State::ObjectFirst) {
          emit(c);
          stack_.pop_back();
          valueDone();
          ++i;
          continue;
        }
        if (c != '"') return unexpected(c, "looking for beginning of object key string");
        if (state_ == State::ObjectFirst) newline(stack_.size());
        key_ = true;
        if (color_) emit(kKeyColor);
        emit('"');
        state_ = State::String;
        ++i;
        continue;
      case State::AfterKey:
        if (jsonSpace(c)) {
          ++i;
          continue;
        }
        if (c != ':') return unexpected(c, "after object key");
        emit(": ");
        state_ = State::Value;
        ++i;
        continue;
      case State::AfterValue: {
        if (jsonSpace(c)) {
          ++i;
          continue;
        }
        const bool array = stack_.back() == '[';
        if (c == ',') {
          emit(c);
          newline(stack_.size());
          state_ = array ? State::Value : State::ObjectKey;
          ++i;
          continue;
        }
        if (c == (array ? ']' : '}')) {
          newline(stack_.size() - 1);
          emit(c);
          stack_.pop_back();
          valueDone();
          ++i;
          continue;
        }
        return unexpected(c, array ? "after array element" : "after object key:value pair");
      }
      case State::String: {
        std::size_t j = i;
        while (j < n) {
          auto u = static_cast<unsigned char>(s[j]);
          if (u == '"' || u == '\\' || u < 0x20 || u == 0x7f) break;
          if (u >= 0x80 && sink_) break;
          ++j;
        }
        emit(s.substr(i, j - i));
        i = j;
        if (i == n) continue;
        auto u = static_cast<unsigned char>(s[i]);
        if (u == '"') {
          emit('"');
          if (color_) emit(kReset);
          if (key_) {
            state_ = State::AfterKey;
          } else {
            valueDone();
          }
          ++i;
        } else if (u == '\\') {
          emit('\\');
          state_ = State::Escape;
          ++i;
        } else if (u < 0x20) {
          return unexpected(s[i], "in string literal");
        } else if (u == 0x7f) {
          if (sink_) jsontext::AppendU4(out_, 0x7f);
          ++i;
        } else {
          // Non-ASCII, written only with a sink: whole characters at a time.
          std::size_t k = i;
          while (k < n && static_cast<unsigned char>(s[k]) >= 0x80) ++k;
          std::size_t end = k;
          if (k == n && !last) {
            // The run may end in a character cut by the end of the piece.
            std::size_t start = k - 1;
            while (start > i && k - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
            if (cutCharacter(s.substr(start))) end = start;
          }
          emitStringBytes(s.substr(i, end - i));
          if (end < k) {
            carry_.assign(s.substr(end));
            return {};
          }
          i = k;
        }
        continue;
      }
      case State::Escape:
        if (std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos) {
          emit(c);
          state_ = State::String;
        } else if (c == 'u') {
          emit(c);
          hexCount_ = 0;
          state_ = State::Unicode;
        } else {
          return unexpected(c, "in string escape code");
        }
        ++i;
        continue;
      case State::Unicode:
        if (hexCount_ == 0) hexFirst_ = c;
        if (!hexDigit(c)) return unexpected(hexFirst_, "in \\u hexadecimal character escape");
        emit(c);
        if (++hexCount_ == 4) state_ = State::String;
        ++i;
        continue;
      case State::Literal:
        if (c != word_[wordAt_])
          return unexpected(c, fmt::format("in literal {} (expecting '{}')", word_, word_[wordAt_]));
        ++i;
        if (++wordAt_ == word_.size()) {
          if (color_) emit(word_ == "null" ? kNullColor : kBoolColor);
          emit(word_);
          if (color_) emit(kReset);
          valueDone();
        }
        continue;
      case State::NumMinus:
        if (!digit(c)) return unexpected(c, "in numeric literal");
        emit(c);
        state_ = c == '0' ? State::NumZero : State::NumInt;
        ++i;
        continue;
      case State::NumZero:
      case State::NumInt:
      case State::NumFrac:
        if (digit(c) && state_ != State::NumZero) {
          emit(c);
          ++i;
          continue;
        }
        if (c == '.' && state_ != State::NumFrac) {
          emit(c);
          state_ = State::NumDot;
          ++i;
          continue;
        }
        if (c == 'e' || c == 'E') {
          emit(c);
          state_ = State::NumE;
          ++i;
          continue;
        }
        valueDone();  // the character after the number is read again
        continue;
      case State::NumDot:
        if (!digit(c)) return unexpected(c, "after decimal point in numeric literal");
        emit(c);
        state_ = State::NumFrac;
        ++i;
        continue;
      case State::NumE:
      case State::NumESign:
        if (state_ == State::NumE && (c == '+' || c == '-')) {
          emit(c);
          state_ = State::NumESign;
          ++i;
          continue;
        }
        if (!digit(c)) return unexpected(c, "in exponent of numeric literal");
        emit(c);
        state_ = State::NumExp;
        ++i;
        continue;
      case State::NumExp:
        if (digit(c)) {
          emit(c);
          ++i;
          continue;
        }
        valueDone();
        continue;
    }
  }
  return {};
}

vn::Error JSONStream::flush(bool all) {
  if (!sink_ || out_.empty() || (!all && out_.size() < kPiece)) return {};
  auto err = sink_(out_);
  out_.clear();
  return err;
}

vn::Error JSONStream::Feed(std::string_view piece) {
  if (err_ || done_) return err_;
  if (!carry_.empty()) {
    std::string joined = std::move(carry_);
    carry_.clear();
    joined.append(piece);
    err_ = run(joined, false);
  } else {
    err_ = run(piece, false);
  }
  if (!err_) err_ = flush(false);
  return err_;
}

vn::Error JSONStream::Finish() {
  if (err_ || done_) return err_;
  done_ = true;
  std::string rest = std::move(carry_);
  carry_.clear();
  err_ = run(rest, true);
  if (err_) return err_;
  switch (state_) {
    case State::TopAfter: break;
    case State::NumZero:
    case State::NumInt:
    case State::NumFrac:
    case State::NumExp:
      if (stack_.empty()) break;
      err_ = jsontext::EndOfInput();
      return err_;
    case State::Unicode:
      if (hexCount_ > 0) {
        err_ = unexpected(hexFirst_, "in \\u hexadecimal character escape");
        return err_;
      }
      err_ = jsontext::EndOfInput();
      return err_;
    case State::TopBefore: err_ = spaceErr_ ? spaceErr_ : jsontext::EndOfInput(); return err_;
    default: err_ = jsontext::EndOfInput(); return err_;
  }
  emit('\n');
  err_ = flush(true);
  return err_;
}

}  // namespace vn::data

// One reader of JSON text for every in-memory form a caller wants: the
// reader checks the grammar and decodes strings; a builder makes the values.
//
// A builder provides:
//   using Value = ...;
//   Value Null();
//   Value Bool(bool b);
//   Value Number(std::string_view text, bool integer);  // integer: no fraction, no exponent
//   Value String(std::string s);
//   Value Array(std::vector<Value> items);
//   Value Object(std::vector<std::pair<std::string, Value>> members);  // in order read, keys may repeat
//
// Errors are worded as Go's encoding/json words them ("invalid character 'x'
// looking for beginning of value", "unexpected end of JSON input").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::jsontext {

// The words of every reader of JSON text, so that one reading in pieces
// fails as this one does: "invalid character 'x' <context>", the end of the
// input, and containers nested deeper than kMaxDepth.
inline constexpr int kMaxDepth = 10000;
Error UnexpectedCharacter(char c, std::string_view context);
Error EndOfInput();
Error TooDeep();

// The token level of the reader: positions, white space, literals,
// numbers and strings. A decoder that reads into its own records in one pass
// scans with it, so that it checks and words what Read checks and words.
class Scanner {
 public:
  static constexpr int kMaxDepth = jsontext::kMaxDepth;

  explicit Scanner(std::string_view s) : s_(s) {}

  [[gnu::always_inline]] void SkipSpace() {
    // Compact text has none; anything above the space is no white space.
    if (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) > ' ') return;
    // Text spaced after its colons and commas has one.
    if (pos_ + 1 < s_.size() && s_[pos_] == ' ' && static_cast<unsigned char>(s_[pos_ + 1]) > ' ') {
      ++pos_;
      return;
    }
    skipSpace();
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return s_[pos_]; }
  // Where the scanner stands in its text.
  std::size_t Offset() const { return pos_; }
  std::string_view Text() const { return s_; }
  void Advance() { ++pos_; }
  void AdvanceBy(std::size_t n) { pos_ += n; }
  // "invalid character 'c' <context>", or the end-of-input error at the end.
  Error Unexpected(std::string_view context) const;
  static Error EndOfInput() { return jsontext::EndOfInput(); }
  Error Literal(std::string_view word);
  Error Number(std::string_view& text, bool& integer);
  // At the opening quote: appends the decoded string to `out`.
  Error String(std::string& out);
  // The same string as a view: of the text itself when it holds no escape
  // and no byte to replace, else of `buf`, which then holds it decoded.
  Error StringView(std::string_view& out, std::string& buf);
  // Past the string, checked as String checks it.
  Error SkipString();

 private:
  void skipSpace();
  int hex4(std::size_t at) const;
  template <class Out>
  Error string(Out& out);

  std::string_view s_;
  std::size_t pos_ = 0;
};

// The grammar over a scanner, making values with a builder (above). A
// one-pass decoder hands a value it does not decode itself to a reader at
// its scanner's position.
template <class B>
class Reader {
 public:
  using Value = typename B::Value;

  Reader(std::string_view s, B& b) : own_(s), s_(own_), b_(b) {}
  // Reads on at another scanner's position, as if at `depth`.
  Reader(Scanner& s, B& b) : own_({}), s_(s), b_(b) {}

  Result<Value> Document() {
    s_.SkipSpace();
    Value v;
    if (auto err = value(v, 0)) return Fail(err);
    s_.SkipSpace();
    if (!s_.AtEnd()) return Fail(s_.Unexpected("after top-level value"));
    return v;
  }

  // One value at the scanner's position (white space before it skipped).
  Error ValueAt(Value& out, int depth) {
    s_.SkipSpace();
    return value(out, depth);
  }

 private:
  Error value(Value& out, int depth) {
    if (s_.AtEnd()) return Scanner::EndOfInput();
    if (depth > kMaxDepth) return TooDeep();
    const char c = s_.Peek();
    switch (c) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string str;
        if (auto err = s_.String(str)) return err;
        out = b_.String(std::move(str));
        return {};
      }
      case 't':
        if (auto err = s_.Literal("true")) return err;
        out = b_.Bool(true);
        return {};
      case 'f':
        if (auto err = s_.Literal("false")) return err;
        out = b_.Bool(false);
        return {};
      case 'n':
        if (auto err = s_.Literal("null")) return err;
        out = b_.Null();
        return {};
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          std::string_view text;
          bool integer = true;
          if (auto err = s_.Number(text, integer)) return err;
          out = b_.Number(text, integer);
          return {};
        }
        return s_.Unexpected("looking for beginning of value");
    }
  }

  Error array(Value& out, int depth) {
    s_.Advance();
    std::vector<Value> items;
    s_.SkipSpace();
    if (!s_.AtEnd() && s_.Peek() == ']') {
      s_.Advance();
      out = b_.Array(std::move(items));
      return {};
    }
    while (true) {
      s_.SkipSpace();
      items.emplace_back();
      if (auto err = value(items.back(), depth)) return err;
      s_.SkipSpace();
      if (s_.AtEnd()) return Scanner::EndOfInput();
      if (s_.Peek() == ',') {
        s_.Advance();
        continue;
      }
      if (s_.Peek() == ']') {
        s_.Advance();
        out = b_.Array(std::move(items));
        return {};
      }
      return s_.Unexpected("after array element");
    }
  }

  Error object(Value& out, int depth) {
    s_.Advance();
    std::vector<std::pair<std::string, Value>> members;
    s_.SkipSpace();
    if (!s_.AtEnd() && s_.Peek() == '}') {
      s_.Advance();
      out = b_.Object(std::move(members));
      return {};
    }
    while (true) {
      s_.SkipSpace();
      if (s_.AtEnd()) return Scanner::EndOfInput();
      if (s_.Peek() != '"') return s_.Unexpected("looking for beginning of object key string");
      std::string key;
      if (auto err = s_.String(key)) return err;
      s_.SkipSpace();
      if (s_.AtEnd()) return Scanner::EndOfInput();
      if (s_.Peek() != ':') return s_.Unexpected("after object key");
      s_.Advance();
      s_.SkipSpace();
      Value v;
      if (auto err = value(v, depth)) return err;
      members.emplace_back(std::move(key), std::move(v));
      s_.SkipSpace();
      if (s_.AtEnd()) return Scanner::EndOfInput();
      if (s_.Peek() == ',') {
        s_.Advance();
        continue;
      }
      if (s_.Peek() == '}') {
        s_.Advance();
        out = b_.Object(std::move(members));
        return {};
      }
      return s_.Unexpected("after object key:value pair");
    }
  }

  Scanner own_;
  Scanner& s_;
  B& b_;
};

// Reads one JSON text (white space around it allowed, nothing else).
// Invalid UTF-8 and lone surrogates become U+FFFD.
template <class B>
Result<typename B::Value> Read(std::string_view text, B& builder) {
  return Reader<B>(text, builder).Document();
}

}  // namespace vn::jsontext

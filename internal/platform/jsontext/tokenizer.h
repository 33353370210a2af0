// One JSON value read from text that arrives in pieces: its tokens scanned
// as Scanner scans a whole text (the same code, resuming where a piece
// ended), the containers checked as Read checks them, and each thing handed
// to a handler as it is met, so that memory does not grow with the text or
// with a string in it. At most an escape's bytes are held between pieces.
//
// A handler provides:
//   void Open(char c);                  // '[' or '{'
//   void First(std::size_t depth);      // before a container's first item
//   void Comma(std::size_t depth);      // between items
//   void Colon();
//   void Close(char c, std::size_t depth, bool empty);  // depth: outside it
//   void StringStart(bool key);
//   Piece, Byte, Rune, Replaced, Last   // the string, as ScanString gives it
//   void NumberPiece(std::string_view p);
//   void Literal(std::string_view word);
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/platform/jsontext/tokens.h"

namespace vn::jsontext {

// A handler for a reader that only checks.
struct Discard {
  void Open(char) {}
  void First(std::size_t) {}
  void Comma(std::size_t) {}
  void Colon() {}
  void Close(char, std::size_t, bool) {}
  void StringStart(bool) {}
  void Piece(std::string_view) {}
  void Byte(char, std::string_view) {}
  void Rune(char32_t, std::string_view) {}
  void Replaced() {}
  void Last(std::string_view) {}
  void NumberPiece(std::string_view) {}
  void Literal(std::string_view) {}
};

template <class H>
class Tokenizer {
 public:
  explicit Tokenizer(H& h) : h_(h) {}

  // Reads on in `s`, as far as the value goes: `used` is where it ended
  // (the rest is not the value's), or all of `s` while it goes on.
  Error Feed(std::string_view s, std::size_t& used) {
    std::size_t pos = 0;
    while (!carry_.empty() && pos < s.size()) {
      // The held bytes with enough of the piece to end what they began.
      const std::size_t take = std::min<std::size_t>(s.size() - pos, 16);
      std::string joined = carry_;
      joined.append(s.substr(pos, take));
      std::size_t at = 0;
      if (auto err = run(joined, false, at)) return err;
      if (at >= carry_.size()) {
        pos += at - carry_.size();
        carry_.clear();
        break;
      }
      carry_ = joined.substr(at);
      pos += take;
    }
    if (auto err = run(s, false, pos)) return err;
    if (state_ != State::Done && pos < s.size()) {
      carry_.assign(s.substr(pos));
      pos = s.size();
    }
    used = pos;
    return {};
  }

  // The end of the text: fails unless the value is complete.
  Error Finish() {
    std::string rest = std::move(carry_);
    carry_.clear();
    std::size_t pos = 0;
    if (auto err = run(rest, true, pos)) return err;
    if (state_ != State::Done) return EndOfInput();
    return {};
  }

  bool Done() const { return state_ == State::Done; }

 private:
  enum class State : unsigned char {
    Value,
    ArrayFirst,
    ObjectFirst,
    ObjectKey,
    AfterKey,
    AfterValue,
    String,
    Number,
    Literal,
    Done
  };

  void valueDone() { state_ = stack_.empty() ? State::Done : State::AfterValue; }

  Error startValue(std::string_view s, std::size_t& pos) {
    if (stack_.size() > static_cast<std::size_t>(kMaxDepth)) return TooDeep();
    const char c = s[pos];
    switch (c) {
      case '{':
      case '[':
        h_.Open(c);
        stack_.push_back(c);
        state_ = c == '{' ? State::ObjectFirst : State::ArrayFirst;
        ++pos;
        return {};
      case '"':
        key_ = false;
        h_.StringStart(false);
        state_ = State::String;
        ++pos;
        return {};
      case 't':
      case 'f':
      case 'n':
        word_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
        wordAt_ = 0;
        state_ = State::Literal;
        return {};
      default:
        if (c == '-' || IsDigit(c)) {
          numberAt_ = NumberAt::Start;
          state_ = State::Number;
          return {};
        }
        return UnexpectedCharacter(c, "looking for beginning of value");
    }
  }

  void close(char c, bool empty) {
    h_.Close(c, stack_.size() - 1, empty);
    stack_.pop_back();
    valueDone();
  }

  // Reads from `pos` to the end of `s`, the end of the value, or a token
  // the end cut (pos then stands at the bytes to hold).
  Error run(std::string_view s, bool last, std::size_t& pos) {
    const std::size_t n = s.size();
    for (;;) {
      bool more = false;
      switch (state_) {
        case State::Done: return {};
        case State::Value:
          pos = SkipSpace(s, pos);
          if (pos == n) return {};
          if (auto err = startValue(s, pos)) return err;
          continue;
        case State::ArrayFirst:
          pos = SkipSpace(s, pos);
          if (pos == n) return {};
          if (s[pos] == ']') {
            ++pos;
            close(']', true);
            continue;
          }
          h_.First(stack_.size());
          state_ = State::Value;
          continue;
        case State::ObjectFirst:
        case State::ObjectKey:
          pos = SkipSpace(s, pos);
          if (pos == n) return {};
          if (s[pos] == '}' && state_ == State::ObjectFirst) {
            ++pos;
            close('}', true);
            continue;
          }
          if (s[pos] != '"') return UnexpectedCharacter(s[pos], "looking for beginning of object key string");
          if (state_ == State::ObjectFirst) h_.First(stack_.size());
          key_ = true;
          h_.StringStart(true);
          state_ = State::String;
          ++pos;
          continue;
        case State::AfterKey:
          pos = SkipSpace(s, pos);
          if (pos == n) return {};
          if (s[pos] != ':') return UnexpectedCharacter(s[pos], "after object key");
          h_.Colon();
          state_ = State::Value;
          ++pos;
          continue;
        case State::AfterValue: {
          pos = SkipSpace(s, pos);
          if (pos == n) return {};
          const bool array = stack_.back() == '[';
          const char c = s[pos];
          if (c == ',') {
            h_.Comma(stack_.size());
            state_ = array ? State::Value : State::ObjectKey;
            ++pos;
            continue;
          }
          if (c == (array ? ']' : '}')) {
            ++pos;
            close(c, false);
            continue;
          }
          return UnexpectedCharacter(c, array ? "after array element" : "after object key:value pair");
        }
        case State::String:
          if (pos == n && !last) return {};
          if (auto err = ScanString<true>(s, pos, h_, last, more)) return err;
          if (more) return {};
          if (key_) state_ = State::AfterKey;
          else valueDone();
          continue;
        case State::Number: {
          const std::size_t start = pos;
          bool integer = true;
          if (auto err = ScanNumber<true>(s, pos, numberAt_, integer, last, more)) return err;
          h_.NumberPiece(s.substr(start, pos - start));
          if (more) return {};
          valueDone();
          continue;
        }
        case State::Literal:
          if (auto err = ScanLiteral<true>(s, pos, word_, wordAt_, last, more)) return err;
          if (more) return {};
          h_.Literal(word_);
          valueDone();
          continue;
      }
    }
  }

  H& h_;
  State state_ = State::Value;
  std::vector<char> stack_;  // '{' or '[' of each open container
  bool key_ = false;         // the string read is an object key
  std::string_view word_;    // the literal being read
  std::size_t wordAt_ = 0;
  NumberAt numberAt_ = NumberAt::Start;
  std::string carry_;  // an escape or character the end of a piece cut
};

}  // namespace vn::jsontext

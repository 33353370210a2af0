// JSON text read in pieces as it arrives: checked as the one reader checks
// it, and, with a sink, indented (and coloured) exactly as IndentJSON writes
// the whole text, in memory that does not grow with the text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::data {

class JSONStream {
 public:
  // Receives the indented text in pieces of about 64 KiB.
  using Sink = std::function<vn::Error(std::string_view)>;

  // Without a sink the text is only checked, with the reader's messages
  // (ParseJSON's). With one, white space around the value is what
  // IndentJSON trims, and the output is IndentJSON's.
  explicit JSONStream(Sink sink = nullptr, bool color = false);

  // The next piece of text; the first error (of the text or the sink) is
  // returned again by every later call.
  vn::Error Feed(std::string_view piece);
  // The end of the text: fails when the value is not complete.
  vn::Error Finish();

  // Only white space so far (as the text package knows it): no value.
  bool Blank() const { return blank_; }

 private:
  // clang-format off
  enum class State : unsigned char {
    TopBefore, TopAfter, Value, ArrayFirst, ObjectFirst, ObjectKey, AfterKey, AfterValue,
    String, Escape, Unicode, Literal,
    NumMinus, NumZero, NumInt, NumDot, NumFrac, NumE, NumESign, NumExp,
  };
  // clang-format on

  vn::Error run(std::string_view s, bool last);
  vn::Error unexpected(char c, std::string_view context);
  vn::Error startValue(char c);
  void valueDone();
  vn::Error flush(bool all);
  void newline(std::size_t depth);
  void emit(std::string_view s) {
    if (sink_) out_.append(s);
  }
  void emit(char c) {
    if (sink_) out_ += c;
  }
  // The string's text from run start to i, escaped as escapeJSONText does.
  void emitStringBytes(std::string_view s);

  Sink sink_;
  bool color_;
  vn::Error err_;
  State state_ = State::TopBefore;
  std::vector<char> stack_;  // '{' or '[' of each open container
  bool key_ = false;         // the string read is an object key
  std::string_view word_;    // the literal being read
  std::size_t wordAt_ = 0;
  char hexFirst_ = 0;  // the first character after \u
  int hexCount_ = 0;
  std::string carry_;  // the start of a character cut by the end of a piece
  std::string out_;
  vn::Error spaceErr_;  // white space the reader refuses, before the value
  bool blank_ = true;
  bool done_ = false;
};

}  // namespace vn::data

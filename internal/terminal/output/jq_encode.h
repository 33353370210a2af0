// The engine's results as the machine output prints them, formatted in
// pieces as they go out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

extern "C" {
#include <jv.h>
}

#include "internal/terminal/output/jq.h"

namespace vn::terminal::jqengine {

// Results nested deeper than this are refused.
inline constexpr int kMaxDepth = 10000;
// About the size of each piece handed on.
inline constexpr std::size_t kPiece = 64 * 1024;

// The text of an error value, which it takes: a string as it is, anything
// else as JSON.
std::string messageText(jv msg);

// Where a piece of text may end without cutting a character.
std::size_t characterCut(std::string_view s);

// Formats results: a string as its text, anything else as JSON as the
// output's encoder writes it (keys in byte order, numbers as the shortest
// double, indented when Pretty, escaped when Pretty or Safe, coloured when
// Color), each followed by a line feed. The text goes to `put` in pieces
// of whole characters of about kPiece bytes, so that a result of any size
// adds about a piece to what is held.
class ResultText {
 public:
  using Put = std::function<void(std::string_view)>;
  ResultText(const JQOutput& style, Put put);

  // One result; borrows r. An error text, with nothing handed on, when
  // the result cannot be printed.
  std::string format(jv r);

 private:
  void value(jv j, int depth);
  void string(std::string_view s, std::string_view color);
  void token(std::string_view color, std::string_view word);
  void newline(int depth);
  // Hands the text on once it holds a piece; all of it with `all`.
  void flush(bool all);

  JQOutput style_;
  Put put_;
  std::string text_;
  std::string scratch_;
};

}  // namespace vn::terminal::jqengine

// JSON text read in pieces as it arrives: checked as the one reader checks
// it, and, with a sink, indented (and coloured) exactly as IndentJSON writes
// the whole text, in memory that does not grow with the text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"
#include "internal/platform/jsontext/tokenizer.h"

namespace vn::data {

class JSONStream {
 public:
  // Receives the indented text in pieces of about 64 KiB.
  using Sink = std::function<vn::Error(std::string_view)>;

  // Without a sink the text is only checked, with the reader's messages
  // (ParseJSON's). With one, white space around the value is what
  // IndentJSON trims, and the output is IndentJSON's.
  explicit JSONStream(Sink sink = nullptr, bool color = false);
  JSONStream(const JSONStream&) = delete;
  JSONStream& operator=(const JSONStream&) = delete;

  // The next piece of text; the first error (of the text or the sink) is
  // returned again by every later call.
  vn::Error Feed(std::string_view piece);
  // The end of the text: fails when the value is not complete.
  vn::Error Finish();

  // Only white space so far (as the text package knows it): no value.
  bool Blank() const { return blank_; }

 private:
  // Writes what the tokenizer reads, indented; nothing without a sink.
  struct Printer {
    Sink sink;
    bool color = false;
    std::string out;

    void emit(std::string_view s) {
      if (sink) out.append(s);
    }
    void emit(char c) {
      if (sink) out += c;
    }
    void newline(std::size_t depth);
    void Open(char c) { emit(c); }
    void First(std::size_t depth) { newline(depth); }
    void Comma(std::size_t depth) {
      emit(',');
      newline(depth);
    }
    void Colon() { emit(": "); }
    void Close(char c, std::size_t depth, bool empty);
    void StringStart(bool key);
    void Piece(std::string_view p);
    void Byte(char, std::string_view raw) { emit(raw); }
    void Rune(char32_t, std::string_view raw) { emit(raw); }
    void Replaced() { emit("\xEF\xBF\xBD"); }
    void Last(std::string_view p);
    void NumberPiece(std::string_view p) { emit(p); }
    void Literal(std::string_view word);
  };
  // Where the text stands: before the value, in it, after it.
  enum class At : unsigned char { Before, In, After };

  vn::Error run(std::string_view s, bool last);
  vn::Error flush(bool all);

  Printer printer_;
  jsontext::Tokenizer<Printer> value_{printer_};
  vn::Error err_;
  At at_ = At::Before;
  std::string carry_;   // the start of a character cut by the end of a piece, around the value
  vn::Error spaceErr_;  // white space the reader refuses, before the value
  bool blank_ = true;
  bool done_ = false;
};

// Appends `s` escaped as escapeJSONText (encode.h) escapes it: the printer
// and that pass write one text.
void appendEscapedJSONText(std::string& out, std::string_view s);

}  // namespace vn::data

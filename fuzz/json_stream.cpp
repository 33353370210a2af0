// JSON text read in pieces agrees with the text read whole on any bytes,
// wherever the pieces are cut: the check with ParseJSON's outcome and
// wording (the containers as the tokenizer and the reader each check them,
// over the one token scanner, resumed at every cut), the printer with
// IndentJSON's text (the same printer given the text in one piece). The
// first byte chooses where. And what the tokenizer hands on (decoded
// strings, numbers, literals, containers) is the same wherever the pieces
// are cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/json_stream.h"
#include "internal/platform/data/value.h"
#include "internal/platform/jsontext/tokenizer.h"
#include "internal/platform/text/text.h"

namespace {

std::string streamed(std::string_view text, std::size_t piece, bool print, bool color, bool* blank) {
  std::string out;
  vn::data::JSONStream s(print ? vn::data::JSONStream::Sink([&](std::string_view p) {
                           out.append(p);
                           return vn::Error();
                         })
                               : nullptr,
                         color);
  vn::Error err;
  for (std::size_t at = 0; at < text.size() && !err; at += piece) err = s.Feed(text.substr(at, piece));
  if (!err) err = s.Finish();
  *blank = s.Blank();
  if (err) return print ? "\x01" : "\x01" + err.Message();
  return out;
}

// Everything the tokenizer hands on, in order, pieces joined.
struct Transcript {
  std::string t;
  void Open(char c) { t += c; }
  void First(std::size_t depth) { t += "F" + std::to_string(depth); }
  void Comma(std::size_t depth) { t += "," + std::to_string(depth); }
  void Colon() { t += ':'; }
  void Close(char c, std::size_t depth, bool empty) { t += c + std::to_string(depth) + (empty ? "e" : ""); }
  void StringStart(bool key) { t += key ? "K<" : "S<"; }
  void Piece(std::string_view p) { t.append(p); }
  void Byte(char c, std::string_view raw) { t += c + std::string(raw); }
  void Rune(char32_t r, std::string_view raw) {
    vn::text::AppendRune(t, r);
    t.append(raw);
  }
  void Replaced() { vn::text::AppendRune(t, vn::text::RuneError); }
  void Last(std::string_view p) {
    t.append(p);
    t += '>';
  }
  void NumberPiece(std::string_view p) { t.append(p); }
  void Literal(std::string_view word) { t.append(word); }
};

std::string tokens(std::string_view text, std::size_t piece) {
  Transcript out;
  vn::jsontext::Tokenizer<Transcript> value(out);
  std::size_t at = 0, used = 0;
  vn::Error err;
  for (; at < text.size() && !value.Done() && !err; at += used) err = value.Feed(text.substr(at, piece), used);
  if (!err && !value.Done()) err = value.Finish();
  // Before an error, pieces cut differently give different parts of it.
  return err ? "\x01" + err.Message() : out.t + "\x02" + std::to_string(at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool blank = false;
  auto parsed = vn::data::ParseJSON(text);
  std::string checked = streamed(text, piece, false, false, &blank);
  if (vn::text::TrimSpace(text).empty()) {
    if (!blank) __builtin_trap();
  } else if (parsed ? checked != "" : checked != "\x01" + parsed.error().Message()) {
    __builtin_trap();
  }
  for (bool color : {false, true}) {
    auto indented = vn::data::IndentJSON(text, color);
    if (streamed(text, piece, true, color, &blank) != (indented ? *indented : "\x01")) __builtin_trap();
  }
  if (tokens(text, piece) != tokens(text, text.size())) __builtin_trap();
  return 0;
}

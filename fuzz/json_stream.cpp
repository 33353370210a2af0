// JSON text read in pieces agrees with the text read whole on any bytes,
// wherever the pieces are cut: the check with ParseJSON's outcome and
// wording (the containers as the tokenizer and the reader each check them,
// over the one token scanner, resumed at every cut), the printer with
// IndentJSON's text (the same printer given the text in one piece). The
// first byte chooses where.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/json_stream.h"
#include "internal/platform/data/value.h"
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
  return 0;
}

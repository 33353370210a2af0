// The terminal markdown renderer on any text, at a few widths, with and
// without colour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/terminal/display.h"
#include "internal/terminal/markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  vn::terminal::Display d;
  d.TTY = true;
  d.Markdown = true;
  d.Color = data[0] & 1;
  d.Links = data[0] & 2;
  d.Width = (data[0] >> 2) % 4 == 0 ? 0 : 10 + (data[0] >> 2) * 3;
  (void)vn::terminal::Markdown(text, d);
  return 0;
}

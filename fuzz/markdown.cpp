// The terminal markdown renderer on any text, at a few widths, with and
// without colour; and the same rendering ended by the context at one of its
// looks, after which a rendering must come out as before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/platform/context/context.h"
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
  const std::string whole = vn::terminal::Markdown(text, d);

  // Ended at the k-th look, k taken from the text's length.
  auto [ctx, cancel] = vn::WithCancel(vn::Context::Background());
  const std::size_t at = 1 + size % 5;
  std::size_t looks = 0;
  vn::terminal::detail::markdownLook = [&, cancel = cancel](std::string_view) {
    if (++looks == at) cancel();
  };
  (void)vn::terminal::Markdown(text, d, ctx);
  vn::terminal::detail::markdownLook = nullptr;
  if (vn::terminal::Markdown(text, d) != whole) std::abort();
  return 0;
}

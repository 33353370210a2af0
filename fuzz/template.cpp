// The template parser and executor on any text, over a fixed value; a run
// has a deadline, so loops that would go on for hours end with it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/platform/context/context.h"
#include "internal/platform/template/template.h"

namespace tmpl = vn::platform::tmpl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = tmpl::Template::Parse("fuzz", text);
  if (!t) return 0;
  static const tmpl::Value input = [] {
    tmpl::Object o;
    o.emplace("n", tmpl::Value(3));
    o.emplace("s", tmpl::Value("text"));
    o.emplace("a", tmpl::Value(tmpl::Array{tmpl::Value(1.5), tmpl::Value(true), tmpl::Value()}));
    return tmpl::Value(std::move(o));
  }();
  auto [ctx, cancel] = vn::WithTimeout(vn::Context::Background(), std::chrono::milliseconds(200));
  (void)t->Execute(input, ctx);
  cancel();
  return 0;
}

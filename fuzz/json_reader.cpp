// The JSON reader on any bytes: it ends with a value or an error, and a value
// it accepts is written back as JSON it accepts again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = vn::data::ParseJSON(text);
  if (!v) return 0;
  std::string out;
  if (vn::data::AppendJSON(out, *v, false)) return 0;
  if (!vn::data::ParseJSON(out)) __builtin_trap();
  return 0;
}

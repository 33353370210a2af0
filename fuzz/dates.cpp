// Free-form dates, durations and time layouts on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/platform/dates/dates.h"
#include "internal/platform/text/duration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vn::platform::dates::Parse(text, 3600);
  if (auto d = vn::text::ParseDuration(text)) {
    // What is written reads back as the same duration.
    auto back = vn::text::ParseDuration(vn::text::FormatDuration(*d));
    if (!back || *back != *d) __builtin_trap();
  }
  return 0;
}

// The label-file reader on any bytes ends, and every label it reads is either
// written as a row that reads back the same or refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/app/label/labelfile.h"

namespace app = vn::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto rows = app::parseLabelFile(bytes);
  if (!rows) return 0;
  for (const auto& o : *rows) {
    vn::services::Label l;
    l.Name = o.Name.value_or("");
    l.Color = o.Color.value_or("");
    l.Description = o.Description.value_or("");
    l.Exclusive = o.Exclusive.value_or(false);
    l.Archived = o.Archived.value_or(false);
    auto row = app::formatLabel(l);
    if (!row) continue;
    auto back = app::parseLabelFile(*row);
    if (!back || back->size() != 1) __builtin_trap();
    const auto& b = back->front();
    if (b.Name != l.Name || b.Color != app::withoutHash(l.Color) || b.Description != l.Description ||
        b.Exclusive.value_or(false) != l.Exclusive || b.Archived.value_or(false) != l.Archived)
      __builtin_trap();
  }
  return 0;
}

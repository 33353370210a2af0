// The extension metadata and manifest readers on any bytes end, and a
// manifest that was read is written so that it reads back to the same values;
// only text that is not UTF-8 may be refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/extensions/extensions.h"

namespace ext = vn::extensions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)ext::ParseMetadata(bytes);
  auto m = ext::DecodeManifest(bytes);
  if (!m) return 0;
  auto text = ext::EncodeManifest(*m);
  if (!text) {
    if (text.error().Message().find("is not valid UTF-8") == std::string::npos) __builtin_trap();
    return 0;
  }
  auto back = ext::DecodeManifest(*text);
  if (!back) __builtin_trap();
  auto again = ext::EncodeManifest(*back);
  if (!again || *again != *text) __builtin_trap();
  return 0;
}

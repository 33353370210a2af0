// The URL reader in both dialects, and the writing of what it accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/platform/urls/urls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto dialect : {vn::urls::Dialect::Settings, vn::urls::Dialect::Transport}) {
    auto u = vn::urls::Parse(text, dialect);
    if (!u) continue;
    (void)vn::urls::ParseQuery(u->raw_query);
    (void)u->String();
  }
  (void)vn::urls::CleanPath(text);
  return 0;
}

// The settings reader on any bytes ends, and what the writer makes of a file
// it read reads back to the same values: writing again gives the same bytes.
// Writing over the file's own text ends too (the store reads that back
// before it keeps it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/settings/settings.h"
#include "internal/settings/yaml.h"

namespace settings = vn::settings;

namespace {

template <typename Record>
void roundTrip(std::string_view bytes) {
  Record first;
  if (settings::decode("fuzz.yml", bytes, first, false)) return;
  auto written = settings::encode(first);
  if (!written) return;  // text the files cannot hold is refused, not changed
  Record second;
  if (settings::decode("fuzz.yml", *written, second, false)) __builtin_trap();
  auto again = settings::encode(second);
  if (!again || *again != *written) __builtin_trap();
  (void)settings::encode(first, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)settings::versionedKeys("fuzz.yml", bytes);
  roundTrip<settings::Preferences>(bytes);
  roundTrip<settings::Hosts>(bytes);
  return 0;
}

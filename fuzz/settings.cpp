// The settings reader on any bytes ends, and what the writer makes of a file
// it read reads back to the same values: writing again gives the same bytes.
// Writing over the file's own text ends too (the store reads that back
// before it keeps it). Wherever the start's plain reader takes a text, it
// reads what decode reads.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "internal/settings/plain.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"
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

void plainAgrees(std::string_view bytes) {
  settings::Preferences plainPrefs, decodedPrefs;
  std::set<std::string> configured;
  if (settings::readPlain(bytes, plainPrefs, configured)) {
    if (settings::decode("fuzz.yml", bytes, decodedPrefs, false)) __builtin_trap();
    auto keys = settings::versionedKeys("fuzz.yml", bytes);
    if (!keys || keys->size() != configured.size()) __builtin_trap();
    for (const auto& [key, node] : *keys)
      if (!configured.count(key)) __builtin_trap();
    if (settings::encode(plainPrefs).value_or("") != settings::encode(decodedPrefs).value_or("")) __builtin_trap();
  }
  settings::Hosts plainHosts, decodedHosts;
  if (settings::readPlain(bytes, plainHosts)) {
    if (settings::decode("fuzz.yml", bytes, decodedHosts, false) || !settings::versionedKeys("fuzz.yml", bytes))
      __builtin_trap();
    if (settings::encode(plainHosts).value_or("") != settings::encode(decodedHosts).value_or("")) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)settings::versionedKeys("fuzz.yml", bytes);
  roundTrip<settings::Preferences>(bytes);
  roundTrip<settings::Hosts>(bytes);
  plainAgrees(bytes);
  return 0;
}

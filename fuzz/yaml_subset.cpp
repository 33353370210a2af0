// Where the block-subset reader takes a text, it reads what the library
// reads: the same tree, texts, tags, styles and marks, within the same limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "internal/platform/yaml/subset.h"

namespace yaml = vn::yaml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const yaml::Limits& limits : {yaml::Limits{}, yaml::Limits{3, 12}}) {
    auto fast = yaml::ReadBlockSubset(bytes, limits);
    if (!fast) continue;
    auto slow = yaml::ReadByLibrary(bytes, limits);
    const std::string want = slow ? yaml::Describe(*slow) : "refused: " + slow.error().Message();
    const std::string got = yaml::Describe(*fast);
    if (got != want) {
      std::fprintf(stderr, "subset:\n%s\nlibrary:\n%s\n", got.c_str(), want.c_str());
      __builtin_trap();
    }
  }
  return 0;
}

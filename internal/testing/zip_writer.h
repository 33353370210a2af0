// ZIP archives made byte by byte for tests: stored entries with the
// creating system, attributes and declared sizes a test asks for, so that
// damaged and hostile archives can be built as easily as good ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vn::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  std::uint8_t system = 3;  // Unix
  std::uint32_t attributes = 0100644U << 16;
  // The uncompressed size the archive declares, when it is not the data's.
  std::optional<std::uint64_t> declaredSize;

  static ZipEntry File(std::string name, std::string data, unsigned mode = 0644);
  static ZipEntry Directory(std::string name);
  static ZipEntry Symlink(std::string name, std::string target);
};

// The archive's bytes.
std::string MakeZip(const std::vector<ZipEntry>& entries);

}  // namespace vn::testing

// Reading ZIP archives through libzip, loaded on first use, and the type and
// permission of each entry as archivers record them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::platform::ziparchive {

enum class EntryType : unsigned char { file, directory, other };

struct Entry {
  std::uint64_t index = 0;
  std::string name;
  std::uint64_t size = 0;  // declared uncompressed size
  EntryType type = EntryType::file;
  unsigned mode = 0;  // permission bits; 0 when the archive records none
};

// The type and permission bits of an entry from its central-directory
// record: the creating system (upper byte of version-made-by), the external
// attributes and the name.
std::pair<EntryType, unsigned> entryType(std::uint8_t system, std::uint32_t attributes, const std::string& name);

// The data of one entry; reads never return more than the entry declares:
// an entry whose data runs past its size is an error.
class EntryReader {
 public:
  virtual ~EntryReader() = default;
  // 0 at the end.
  virtual Result<std::size_t> Read(char* buf, std::size_t n) = 0;
  virtual Error Close() = 0;
};

class Archive {
 public:
  // Opens the archive file for reading.
  static Result<std::unique_ptr<Archive>> Open(const std::string& path);
  virtual ~Archive() = default;
  virtual const std::vector<Entry>& Entries() const = 0;
  virtual Result<std::unique_ptr<EntryReader>> OpenEntry(const Entry& e) = 0;
};

// Whether libzip can be loaded (a clear error naming the package if not).
Error Available();

}  // namespace vn::platform::ziparchive

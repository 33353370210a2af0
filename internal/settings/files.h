// File reading with the system's error texts, as the settings messages quote
// them ("open /path: permission denied"), bounded in size: the files vn reads
// of its own (settings, hosts, policy, extension manifests, state) are small,
// and one that is not would stall every command that starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::settings {

inline constexpr std::size_t MaxFileBytes = 1 << 20;

struct FileError {
  Error err;
  bool notExist = false;
  bool tooLarge = false;  // err names the file, its size and the limit
  int errnum = 0;         // errno of a failed open or read
};

// Which file a path named when it was read, and as it stood then.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified = 0, changed = 0;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

// The whole file, when it is a regular file (opened without blocking, so a
// named pipe is refused at once) and holds at most limit bytes; a larger one
// is refused before it is read, and one that grows past the limit while it
// is read.
// With stamp, the file read is stamped there.
std::expected<std::string, FileError> readFile(const std::string& path, std::size_t limit = MaxFileBytes,
                                               FileStamp* stamp = nullptr);
// The stamp of the file at path now; nothing when it cannot be looked at.
std::optional<FileStamp> stampOf(const std::string& path);

// A file of `size` bytes would be refused by readFile: the error names the
// file, the size and the limit; nothing when it fits.
Error CheckFileSize(const std::string& file, std::size_t size, std::size_t limit = MaxFileBytes);

// AtomicWrite; without durable the file is not flushed before the rename,
// for a record whose loss to a crash costs only the work it saves (a crash
// may leave it empty, never half of another content).
Error atomicWrite(const std::string& name, std::string_view bytes, bool durable);

}  // namespace vn::settings

// Checks an extension's executable and release files rest on: digests, the
// sha256sum list format, platform assets and the safety of a local
// executable.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::extensions {

// "its executable no longer exists"; CheckLocal wraps it.
extern const errors::Sentinel errExecutableMissing;

// A SHA-256 digest in lower-case hexadecimal.
std::string HexDigest(const std::array<std::uint8_t, 32>& digest);

// Lower-case hexadecimal SHA-256 of the file's content, streamed.
Result<std::string> FileSHA256(const std::string& path);

// The digest of name in a list as sha256sum writes it; messages call the
// list by `listName`.
Result<std::string> ChecksumFor(std::istream& list, std::string_view name, std::string_view listName = "checksums.txt");

// Index of the release asset for the platform, or -1.
int SelectAsset(const std::vector<std::string>& names, std::string_view repo, std::string_view name,
                std::string_view os, std::string_view arch);

// Why an executable run in place must not run: missing, not a regular file,
// owned by someone else, or open to writes by others along its path.
Error CheckLocal(const std::string& path);

}  // namespace vn::extensions

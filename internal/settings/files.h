// File reading with the system's error texts, as the settings messages quote
// them ("open /path: permission denied").
#pragma once

#include <expected>
#include <string>

#include "internal/platform/errors/errors.h"

namespace vn::settings {

struct FileError {
  Error err;
  bool notExist = false;
};

std::expected<std::string, FileError> readFile(const std::string& path);

// strerror in the lower case the program's messages use.
std::string sysText(int errnum);

}  // namespace vn::settings

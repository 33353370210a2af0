// The command sources for tests that read them.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace vn::app {

// internal/app of the source tree: under CTest VN_SOURCE_DIR names the tree;
// run by hand, the compiler's path of this file is relative to the build
// directory or absolute.
inline std::filesystem::path appSourceDir() {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(__FILE__).parent_path().parent_path();
  if (const char* src = std::getenv("VN_SOURCE_DIR")) dir = fs::path(src) / "internal/app";
  else if (const char* bin = std::getenv("VN_BINARY_DIR"); bin && dir.is_relative()) dir = fs::path(bin) / dir;
  return dir;
}

}  // namespace vn::app

// Where the test executables find the source tree and the build: given to
// them when they are compiled, so that they run by hand from any directory
// as they do under CTest. VN_SOURCE_DIR and VN_BINARY_DIR, when set, name
// other trees.
#pragma once

#include <cstdlib>
#include <filesystem>

#if !defined(VN_TEST_SOURCE_DIR) || !defined(VN_TEST_BINARY_DIR)
#error "tree.h is for test executables, compiled with VN_TEST_SOURCE_DIR and VN_TEST_BINARY_DIR"
#endif

namespace vn::testing {

inline std::filesystem::path treeDir(const char* variable, const char* built) {
  const char* given = std::getenv(variable);
  return std::filesystem::path(given && *given ? given : built);
}

inline std::filesystem::path sourceDir() { return treeDir("VN_SOURCE_DIR", VN_TEST_SOURCE_DIR); }
inline std::filesystem::path binaryDir() { return treeDir("VN_BINARY_DIR", VN_TEST_BINARY_DIR); }

}  // namespace vn::testing

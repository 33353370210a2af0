// The one object compiled with the paths of the trees: every other test
// object is the same in two clones, so the compiler cache serves both.
#include "internal/testing/tree.h"

#include <cstdlib>

#if !defined(VN_TEST_SOURCE_DIR) || !defined(VN_TEST_BINARY_DIR)
#error "tree.cpp is compiled with VN_TEST_SOURCE_DIR and VN_TEST_BINARY_DIR"
#endif

namespace vn::testing {
namespace {

std::filesystem::path treeDir(const char* variable, const char* built) {
  const char* given = std::getenv(variable);
  return std::filesystem::path(given && *given ? given : built);
}

}  // namespace

std::filesystem::path sourceDir() { return treeDir("VN_SOURCE_DIR", VN_TEST_SOURCE_DIR); }
std::filesystem::path binaryDir() { return treeDir("VN_BINARY_DIR", VN_TEST_BINARY_DIR); }

}  // namespace vn::testing

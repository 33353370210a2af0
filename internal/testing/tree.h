// Where the test executables find the source tree and the build: given to
// them when they are built, so that they run by hand from any directory as
// they do under CTest. VN_SOURCE_DIR and VN_BINARY_DIR, when set, name
// other trees. Test executables take vn_test_tree among their TEST_DEPS.
#pragma once

#include <filesystem>

namespace vn::testing {

std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

}  // namespace vn::testing

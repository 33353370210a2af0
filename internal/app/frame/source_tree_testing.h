// The command sources for tests that read them.
#pragma once

#include <filesystem>

#include "internal/testing/tree.h"

namespace vn::app {

// internal/app of the source tree.
inline std::filesystem::path appSourceDir() { return vn::testing::sourceDir() / "internal/app"; }

}  // namespace vn::app

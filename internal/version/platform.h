// The operating system and architecture the program was built for, in the
// usual lower-case names (linux, amd64).
#pragma once

#include <string_view>

namespace vn::version {

std::string_view OS();
std::string_view Arch();

}  // namespace vn::version

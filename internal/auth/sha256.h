// SHA-256, for naming credential files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vn::auth {

std::array<std::uint8_t, 32> Sha256(std::string_view data);

}  // namespace vn::auth

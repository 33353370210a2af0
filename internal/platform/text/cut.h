// Long texts cut for messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vn::text {

// s when it has at most `runes` runes, else its first `runes` runes and
// "...".
std::string CutRunes(std::string_view s, std::size_t runes);

}  // namespace vn::text

// Internals of the toolkit shared by its files and its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/forms/forms.h"

namespace vn::platform::forms::detail {

// Raw mode on one descriptor, undone by Restore or the destructor, and by
// RestoreTerminals() from anywhere while it is in force.
class RawMode {
 public:
  RawMode() = default;
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  ~RawMode();
  Error Enter(int fd);
  void Restore();
  bool Active() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

std::pair<std::optional<Msg>, std::size_t> DecodeKey(std::string_view buf, bool more);

// The display cells one rune takes (0 for those that take none).
int RuneWidth(char32_t r);

}  // namespace vn::platform::forms::detail

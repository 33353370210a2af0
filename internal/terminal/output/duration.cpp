#include "internal/terminal/output/duration.h"

#include <fmt/format.h>

namespace vn::terminal {

std::string Duration(std::int64_t d) {
  // Round to the nearest second, halves away from zero, without overflow.
  std::int64_t r = d % Second;
  std::int64_t secs = d / Second;
  if (r >= Second / 2)
    ++secs;
  else if (r <= -Second / 2)
    --secs;
  std::int64_t h = secs / 3600, m = secs % 3600 / 60, s = secs % 60;
  if (h != 0) return fmt::format("{}h {}m", h, m);
  if (m != 0) return fmt::format("{}m {}s", m, s);
  return fmt::format("{}s", s);
}

}  // namespace vn::terminal

/*
 * Orders version texts for Older, which parses both sides, compares major, minor and patch as
 * numbers, and turns to the prerelease parts only when all three are equal. A text that fails to
 * parse comes back as a default Parsed with valid unset, and Older then answers false whichever
 * side it was on. The functions keep no state.
 */
#include "internal/version/order.h"

#include <charconv>
#include <vector>

#include "internal/platform/text/text.h"

namespace vn::version {
namespace {

template <class T>
bool decimal(std::string_view s, T& out) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // Digits were checked first because from_chars would take a minus sign for a signed type. A
  // value too large for T sets ec and so fails.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

Parsed parseVersion(std::string_view text) {
  Parsed v;
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata goes before the dash is looked for, so "1.0+a-b" has no prerelease.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    v.prerelease = std::string(text.substr(dash + 1));
  }
  auto parts = text::Split(core, ".");
  if (parts.size() > 3) return Parsed{};
  std::int64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Parts that are absent keep their 0, which makes "1.2" equal to "1.2.0".
    if (!decimal(parts[i], *fields[i])) return Parsed{};
  }
  v.valid = true;
  return v;
}

int comparePrerelease(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  auto as = text::Split(a, ".");
  auto bs = text::Split(b, ".");
  for (std::size_t i = 0; i < as.size() && i < bs.size(); ++i) {
    std::uint64_t x = 0, y = 0;
    bool xn = decimal(as[i], x), yn = decimal(bs[i], y);
    // Two numeric identifiers compare by value, so "2" is below "10"; a numeric one ranks below a
    // textual one, so "10" is below "beta".
    if (xn && yn) {
      if (x != y) return x < y ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;
    } else if (int c = std::string_view(as[i]).compare(bs[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // With all shared identifiers equal, the longer list is newer: "alpha" is below "alpha.1".
  if (as.size() == bs.size()) return 0;
  return as.size() < bs.size() ? -1 : 1;
}

bool Older(std::string_view a, std::string_view b) {
  auto x = parseVersion(a), y = parseVersion(b);
  if (!x.valid || !y.valid) return false;
  if (x.major != y.major) return x.major < y.major;
  if (x.minor != y.minor) return x.minor < y.minor;
  if (x.patch != y.patch) return x.patch < y.patch;
  return comparePrerelease(x.prerelease, y.prerelease) < 0;
}

}  // namespace vn::version

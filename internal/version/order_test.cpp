/*
 * Checks the ordering through Older and the parsed fields directly, since Older's bool cannot tell
 * equal versions from invalid ones.
 */
#include "internal/version/order.h"

#include <gtest/gtest.h>

namespace vn::version {
namespace {

// Pairs listed in both directions, such as "1.2" and "1.2.0", prove equality: neither is older.
TEST(Older, Ordering) {
  struct Case {
    const char *a, *b;
    bool older;
  } cases[] = {
      // clang-format off
      {"1.2", "1.2.0", false},           {"1.2.0", "1.2", false},
      {"v1.2.3", "1.2.4", true},         {"1.2.3-rc.1", "1.2.3", true},
      {"1.2.3", "1.2.3-rc.1", false},    {"1.2.3-alpha", "1.2.3-alpha.1", true},
      {"1.2.3-2", "1.2.3-10", true},     {"1.2.3-beta", "1.2.3-10", false},
      {"1.2.3+build.5", "1.2.3", false}, {"1.9", "1.10", true},
      {"1.22.1", "29", true},            {"1.2.3.4", "2", false},
      {"development", "1", false},       {"1", "development", false},
      {"V1.0", "2", false},              {"1..2", "2", false},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(Older(c.a, c.b), c.older) << c.a << " < " << c.b;
}

// Only the first dash splits, so the prerelease keeps its own: "rc-1". The twenty nines overflow a
// 64-bit integer, which makes the whole version invalid.
TEST(Older, Parts) {
  auto v = parseVersion("v01.2-rc-1+meta");
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 2);
  EXPECT_EQ(v.patch, 0);
  EXPECT_EQ(v.prerelease, "rc-1");
  EXPECT_FALSE(parseVersion("99999999999999999999").valid);
  EXPECT_EQ(comparePrerelease("a.b", "a"), 1);
  EXPECT_EQ(comparePrerelease("", ""), 0);
}

}  // namespace
}  // namespace vn::version

#include "internal/platform/glob/path.h"

#include <gtest/gtest.h>

namespace vn::platform::glob {
namespace {

TEST(PathMatch, Matches) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {"*.zip", "app.zip", true},       {"*.zip", "app.zip.sig", false}, {"*linux*", "vn-linux-amd64", true},
      {"*", "a/b", false},               {"a*b", "a/b", false},           {"a?b", "a/b", false},
      {"?", "é", true},                  {"*", "", true},                 {"", "", true},
      {"", "x", false},                  {"a*b*c", "abxbc", true},        {"a*b*c", "abxbd", false},
      {"[a-c]x", "bx", true},            {"[^a-c]x", "bx", false},        {"[^a-c]x", "dx", true},
      {"[\\-]", "-", true},              {"[\\]]", "]", true},            {"\\*", "*", true},
      {"\\*", "x", false},               {"App.zip", "app.zip", false},   {"[xé]", "é", true},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto got = PathMatch(c.pattern, c.name);
    ASSERT_TRUE(got) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern << " " << c.name;
  }
}

TEST(PathMatch, MalformedPatternsFailEvenWithoutAMatch) {
  for (const char* bad : {"[a-", "[]", "[", "a\\", "[a-]", "[-a]", "x*[z"}) {
    EXPECT_FALSE(PathMatch(bad, "")) << bad;
    EXPECT_FALSE(PathMatch(bad, "nothing like it")) << bad;
  }
}

}  // namespace
}  // namespace vn::platform::glob

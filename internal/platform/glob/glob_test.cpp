#include "internal/platform/glob/glob.h"

#include <gtest/gtest.h>

namespace vn::platform::glob {
namespace {

TEST(Glob, Matches) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {"ci/*", "ci/build", true},      {"ci/*", "ci/a/b", true},     {"ci/*", "cd/build", false},
      {"ci/*", "ci", false},           {"*", "", true},              {"lint", "lint", true},
      {"lint", "lint2", false},        {"l?nt", "lönt", true},       {"l?nt", "lnt", false},
      {"[a-c]x", "bx", true},          {"[a-c]x", "dx", false},      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},        {"{ci,cd}/*", "cd/x", true},  {"{ci,cd}/*", "ce/x", false},
      {"a{b,{c,d}e}f", "adef", true},  {"a{b,{c,d}e}f", "acf", false}, {"\\*", "*", true},
      {"\\*", "x", false},             {"*b*b", "abab", true},       {"[]]", "]", true},
      {"{,x}y", "y", true},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto p = Pattern::Compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern << ": " << p.error().Message();
    EXPECT_EQ(p->Match(c.name), c.want) << c.pattern << " ~ " << c.name;
    EXPECT_EQ(p->Text(), c.pattern);
  }
}

TEST(Glob, Malformed) {
  for (const char* bad : {"[ab", "{a,b", "x\\", "[z-a]", "[!"}) {
    EXPECT_FALSE(Pattern::Compile(bad)) << bad;
  }
}

}  // namespace
}  // namespace vn::platform::glob

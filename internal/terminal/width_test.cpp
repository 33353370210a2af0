#include "internal/terminal/width.h"

#include <gtest/gtest.h>

namespace vn::terminal {
namespace {

TEST(Width, StringWidth) {
  struct Case {
    std::string s;
    int narrow, eastAsian;
  };
  // clang-format off
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"漢字", 4, 4},
      {"ｱ", 1, 1},            // half-width katakana
      {"Ａ", 2, 2},           // full-width A
      {"…", 1, 2},            // ambiguous
      {"é", 1, 2},            // precomposed, ambiguous
      {"e\u0301", 1, 1},      // combining acute: one cluster
      {"\x1b[31mred\x1b[0m", 3, 3},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4, 4},
      {"\x1b]8;;http://x\alink\x1b]8;;\a", 4, 4},
      {"👍", 2, 2},
      {"❤\ufe0f", 2, 2},      // emoji presentation selector
      {"🇩🇪", 2, 2},          // flag: two regional indicators
      {"👨\u200d👩\u200d👧", 2, 2},  // joined family is one cluster
      {"\xff", 1, 2},  // U+FFFD, ambiguous
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(StringWidth(c.s, false), c.narrow) << c.s;
    EXPECT_EQ(StringWidth(c.s, true), c.eastAsian) << c.s;
  }
}

TEST(Width, Truncate) {
  struct Case {
    std::string s;
    int width;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"abcdefghijk", 10, "abcdefghi…"},
      {"漢字漢字漢字", 7, "漢字漢…"},        // a wide character never straddles the cut
      {"漢字漢字漢字", 6, "漢字…"},
      {"ae\u0301ee\u0301e", 4, "ae\u0301e…"},  // clusters stay whole
      {"\x1b[31mabcdefgh\x1b[0m", 5, "\x1b[31mabcd…\x1b[0m"},
      {"\x1b]8;;http://x\x1b\\abcdefgh\x1b]8;;\x1b\\", 4,
       "\x1b]8;;http://x\x1b\\abc…\x1b]8;;\x1b\\"},
      {"abc", 0, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(Truncate(c.s, c.width, "…", false), c.want) << c.s << " at " << c.width;
  }
  // In an East Asian locale the ellipsis itself takes two columns.
  EXPECT_EQ(Truncate("abcdefghijk", 10, "…", true), "abcdefgh…");
}

TEST(Width, EastAsianLocale) {
  struct Case {
    const char *all, *ctype, *lang;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {"", "", "", false},
      {"", "", "ja_JP.UTF-8", true},
      {"", "", "zh_CN.utf8", true},
      {"", "", "ko_KR", true},
      {"", "", "en_US.UTF-8", false},
      {"C", "", "ja_JP.UTF-8", false},         // LC_ALL wins
      {"", "en_US.UTF-8", "ja_JP.UTF-8", false},  // then LC_CTYPE
      {"", "", "C.UTF-8", false},
      {"", "", "POSIX", false},
      {"", "", "ja_JP.UTF-8@cjk_narrow", false},
      {"", "", "en_US.EUC-JP", true},           // a legacy East Asian charset
      {"", "", "ja_JP.ISO-8859-1", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(detail::eastAsianLocale(c.all, c.ctype, c.lang), c.want) << c.all << "|" << c.ctype << "|" << c.lang;
  }
}

TEST(Width, CaseMapping) {
  EXPECT_EQ(ToUpper("state élan 漢"), "STATE ÉLAN 漢");
  EXPECT_EQ(ToLower("Created ÉTAT"), "created état");
  EXPECT_EQ(ToUpper("bad\xff"), "BAD\xff");
}

}  // namespace
}  // namespace vn::terminal

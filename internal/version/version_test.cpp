/*
 * Checks the report text by giving format fixed inputs, then checks that Format and Current agree
 * for the values really stamped into the test build. The compiler name is passed in as "g++ 12",
 * so the table does not depend on the compiler used, but the release links still come from the
 * stamped release base and must match it.
 */
#include "internal/version/version.h"

#include <gtest/gtest.h>

namespace vn::version {
namespace {

TEST(Format, Reports) {
  // At two hours behind UTC, 23:30 on March 1 is 01:30 on March 2, the date the first case
  // expects.
  BuildInfo tree{"(devel)", {{"vcs.time", "2026-03-01T23:30:00-02:00"}}};
  BuildInfo tagged{"v1.4.0", {}};
  struct Case {
    const char* name;
    std::string stamped, tags;
    std::optional<BuildInfo> info;
    std::string want;
  } cases[] = {
      {"release with commit date in UTC", "2.0.0", "", tree,
       "vn version 2.0.0 (2026-03-02)\nhttps://code.vorna.dev/vorna/vn/releases/tag/v2.0.0\nbuilt with g++ 12"},
      {"module version", "development", "", tagged,
       "vn version 1.4.0\nhttps://code.vorna.dev/vorna/vn/releases/tag/v1.4.0\nbuilt with g++ 12"},
      {"working tree", "", "", BuildInfo{"(devel)", {}}, "vn version development\nbuilt with g++ 12"},
      {"no build information", "", "", std::nullopt, "vn version development\nbuilt with g++ 12"},
      {"pre-release", "2.1.0-rc.1", "", std::nullopt,
       "vn version 2.1.0-rc.1\nhttps://code.vorna.dev/vorna/vn/releases/tag/v2.1.0-rc.1\nbuilt with g++ 12"},
      {"build metadata is no release", "2.1.0+abc", "", std::nullopt, "vn version 2.1.0+abc\nbuilt with g++ 12"},
      {"tags", "development", "  netgo   osusergo ", std::nullopt,
       "vn version development\nbuilt with g++ 12 (tags: netgo, osusergo)"},
      {"short year, month and day", "dev", "", BuildInfo{"(devel)", {{"vcs.time", "0987-01-05T10:00:00Z"}}},
       "vn version dev (0987-01-05)\nbuilt with g++ 12"},
      {"bad commit time", "dev", "", BuildInfo{"(devel)", {{"vcs.time", "yesterday"}}},
       "vn version dev\nbuilt with g++ 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.stamped, c.tags, "g++ 12", c.info), c.want) << c.name;
}

// rfind with position 0 can match only at the start, so this is a prefix test; it holds whatever
// version was stamped.
TEST(Format, CurrentMatchesFirstLine) {
  auto report = Format();
  EXPECT_EQ(report.rfind("vn version " + Current(), 0), 0u) << report;
  EXPECT_NE(report.back(), '\n');
}

}  // namespace
}  // namespace vn::version

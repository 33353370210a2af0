/*
 * Runs duration texts and second counts through parseSpent, spent and spentFor and compares the
 * strings that come out. Parsing is checked in one table, where a failure is compared by its
 * message. Formatting is checked in another, where each amount goes through both the terminal and
 * the piped form.
 */
#include <gtest/gtest.h>

#include <limits>

#include "internal/app/time/time.h"

namespace vn::app {
namespace {

TEST(TimeSpent, ReadsDurationsInWholeSeconds) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"1h25m", "5100"},
      {"1h 25m", "5100"},
      {"85m", "5100"},
      {" 1.5h\t", "5400"},
      {"2000ms", "2"},
      {"1500ms", R"(invalid duration "1500ms": use whole seconds, such as 1h25m)"},
      {"0", R"(invalid duration "0": time spent must be positive, such as 1h25m)"},
      {"0s", R"(invalid duration "0s": time spent must be positive, such as 1h25m)"},
      {"-5m", R"(invalid duration "-5m": time spent must be positive, such as 1h25m)"},
      {"1d", R"(invalid duration "1d": use h, m and s units such as 1h25m)"},
      {"5", R"(invalid duration "5": use h, m and s units such as 1h25m)"},
      {"", R"(invalid duration "": use h, m and s units such as 1h25m)"},
      {"3000000h", R"(invalid duration "3000000h": use h, m and s units such as 1h25m)"},
  };
  for (const auto& c : cases) {
    // Results and errors share one column: success is compared as decimal seconds, so "1.5h" must
    // give "5400", and failure as the whole message.
    auto got = parseSpent(c.text);
    EXPECT_EQ(got ? std::to_string(*got) : got.error().Message(), c.want) << c.text;
  }
}

TEST(TimeSpent, WritesAmountsOfAnySize) {
  constexpr auto big = std::numeric_limits<std::int64_t>::max();
  // The least value has no positive counterpart in 64 bits; its magnitude ends in 8s where big
  // ends in 7s.
  constexpr auto least = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t seconds;
    std::string human, piped;
  } cases[] = {
      {0, "0s", "0s"},
      {45, "45s", "45s"},
      {60, "1m", "1m0s"},
      {125, "2m 5s", "2m5s"},
      {3599, "59m 59s", "59m59s"},
      {3600, "1h", "1h0m0s"},
      {3659, "1h", "1h0m59s"},
      {3725, "1h 2m", "1h2m5s"},
      {5100, "1h 25m", "1h25m0s"},
      {90000, "25h", "25h0m0s"},
      {-90, "-1m 30s", "-1m30s"},
      {big, "2562047788015215h 30m", "2562047788015215h30m7s"},
      {least, "-2562047788015215h 30m", "-2562047788015215h30m8s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spent(c.seconds), c.human) << c.seconds;
    EXPECT_EQ(spentFor(false, c.seconds), c.human) << c.seconds;
    EXPECT_EQ(spentFor(true, c.seconds), c.piped) << c.seconds;
  }
  // Widening one operand makes the addition 128 bits wide; 18446744073709551614 seconds are
  // 5124095576030431 hours and 14 seconds.
  EXPECT_EQ(spentFor(true, spentSum(big) + big), "5124095576030431h0m14s");
}

}  // namespace
}  // namespace vn::app

/*
 * Checks the duration functions with tables of inputs and exact expected texts. The first test
 * also feeds each standard text back through ParseDuration, so writer and reader are held to the
 * same form. The others cover accepted and rejected input, the rounded elapsed form, and
 * std::chrono values of several units. Rows print their input on failure in all but the last test.
 */
#include "internal/platform/text/duration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace vn::text {
namespace {

// Each row gives one count in both forms. The last row is the lowest 64-bit value, whose magnitude
// doesn't fit the signed type, so it guards the sign handling when writing and when reading.
TEST(Durations, StandardAndShortForms) {
  struct Case {
    std::int64_t d;
    std::string_view standard, short_;
  } cases[] = {
      {0, "0s", "0s"},
      {400 * Millisecond, "400ms", "400ms"},
      {1500 * Microsecond, "1.5ms", "1.5ms"},
      {1500, "1.5\xC2\xB5s", "1.5\xC2\xB5s"},
      {7, "7ns", "7ns"},
      {1500 * Millisecond, "1.5s", "1.5s"},
      {59500 * Millisecond, "59.5s", "59.5s"},
      {2 * Minute, "2m0s", "2m"},
      {90 * Second, "1m30s", "1m30s"},
      {Hour, "1h0m0s", "1h"},
      {90 * Minute, "1h30m0s", "1h30m"},
      {Hour + 30 * Second, "1h0m30s", "1h0m30s"},
      {26 * Hour + 3 * Second, "26h0m3s", "26h0m3s"},
      {3599500 * Millisecond, "59m59.5s", "59m59.5s"},
      {-3 * Second, "-3s", "-3s"},
      {-2 * Minute, "-2m0s", "-2m"},
      {std::numeric_limits<std::int64_t>::min(), "-2562047h47m16.854775808s", "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.d), c.standard) << c.d;
    EXPECT_EQ(ShortDuration(c.d), c.short_) << c.d;
    // The chrono overload has to agree with the plain count.
    EXPECT_EQ(FormatDuration(std::chrono::nanoseconds(c.d)), c.standard) << c.d;
    auto back = ParseDuration(c.standard);
    // An assertion that ends the test, since the next line reads the value, which exists only on
    // success.
    ASSERT_TRUE(back) << c.standard << ": " << back.error().Message();
    EXPECT_EQ(*back, c.d) << c.standard;
  }
}

// The accepted rows include a sign before a bare zero, three spellings of the microsecond, a
// number with digits on only one side of the point, and both ends of the 64-bit range.
TEST(Durations, Parse) {
  struct Case {
    std::string_view in;
    std::int64_t want;
  } ok[] = {
      // clang-format off
      {"0", 0},           {"+0", 0},              {"5s", 5 * Second},     {"-1.5h", -90 * Minute},
      {"1h2m3s", Hour + 2 * Minute + 3 * Second}, {"1h30m", 90 * Minute}, {"300ms", 300 * Millisecond},
      {"1us", Microsecond}, {"1\xC2\xB5s", Microsecond}, {"1\xCE\xBCs", Microsecond}, {".5m", 30 * Second},
      {"1.m", Minute},    {"+2m", 2 * Minute},
      {"9223372036854775807ns", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<std::int64_t>::min()},
      // clang-format on
  };
  for (const auto& c : ok) {
    auto d = ParseDuration(c.in);
    ASSERT_TRUE(d) << c.in << ": " << d.error().Message();
    EXPECT_EQ(*d, c.want) << c.in;
  }
  // Messages are compared in full. "-" shows that the quoted text is the original input, sign
  // included, and "1 s" that a space counts as part of the unit.
  struct Bad {
    std::string_view in, want;
  } bad[] = {
      {"", R"(time: invalid duration "")"},
      {"-", R"(time: invalid duration "-")"},
      {"h", R"(time: invalid duration "h")"},
      {"1", R"(time: missing unit in duration "1")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"1x", R"(time: unknown unit "x" in duration "1x")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1 s", R"(time: unknown unit " s" in duration "1 s")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"9999999999h", R"(time: invalid duration "9999999999h")"},
      // Non-ASCII bytes are escaped one by one.
      {"1\xffs", R"(time: unknown unit "\xffs" in duration "1\xffs")"},
      {"1\xC3\xA9", R"(time: unknown unit "\xc3\xa9" in duration "1\xc3\xa9")"},
  };
  for (const auto& c : bad) {
    auto d = ParseDuration(c.in);
    // Ends the test if parsing succeeded, because the next line reads the error.
    ASSERT_FALSE(d) << c.in;
    EXPECT_EQ(d.error().Message(), c.want);
  }
}

// Rounding comes before splitting: 3599.5 seconds becomes 3600 and prints "1h 0m", not "59m 60s".
// From an hour up, seconds are dropped, so an hour and 30 seconds gives the same text.
TEST(Durations, ElapsedForm) {
  struct Case {
    std::int64_t d;
    std::string_view elapsed;
  } cases[] = {
      {0, "0s"},
      {400 * Millisecond, "0s"},
      {1500 * Microsecond, "0s"},
      {1500 * Millisecond, "2s"},
      {59500 * Millisecond, "1m 0s"},
      {2 * Minute, "2m 0s"},
      {90 * Second, "1m 30s"},
      {Hour, "1h 0m"},
      {90 * Minute, "1h 30m"},
      {Hour + 30 * Second, "1h 0m"},
      {3599500 * Millisecond, "1h 0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(Duration(c.d), c.elapsed) << c.d;
}

// Coarser chrono units convert implicitly to nanoseconds when the table is filled, so 123500
// milliseconds arrives as 123.5 seconds and prints "2m3.5s".
TEST(Durations, CompactFormsOnChronoValues) {
  using namespace std::chrono;
  struct Case {
    nanoseconds d;
    const char* want;
  } cases[] = {
      // clang-format off
      {minutes(2), "2m0s"}, {seconds(30), "30s"}, {milliseconds(1500), "1.5s"}, {milliseconds(250), "250ms"},
      {nanoseconds(0), "0s"}, {milliseconds(1204), "1.204s"}, {milliseconds(123500), "2m3.5s"},
      {hours(1) + seconds(1), "1h0m1s"}, {microseconds(1500), "1.5ms"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want);
}

}  // namespace
}  // namespace vn::text

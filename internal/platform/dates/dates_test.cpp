/*
 * Holds the calendar functions and the date reader to tables of fixed inputs. The first tests turn
 * dates into day numbers and back, and take a moment's date at its own offset. The later ones give
 * texts to Parse and compare seconds, nanoseconds and offset, or the exact message of a refusal.
 * Each test builds its own data, so their order does not matter.
 */
#include "internal/platform/dates/dates.h"

#include <gtest/gtest.h>

namespace vn::platform::dates {
namespace {

TEST(Calendar, DaysRoundTrip) {
  struct Case {
    Date d;
    std::int64_t days;
  } cases[] = {
      // clang-format off
      {{1970, 1, 1}, 0},      {{1969, 12, 31}, -1},   {{2000, 3, 1}, 11017},  {{2024, 2, 29}, 19782},
      {{0, 1, 1}, -719528},   {{1, 1, 1}, -719162},   {{9999, 12, 31}, 2932896},
      // clang-format on
  };
  for (const auto& c : cases) {
    // Both directions are checked against the same number, so two conversions with matching
    // mistakes cannot cancel out as they could in a plain round trip.
    EXPECT_EQ(DaysFromCivil(c.d), c.days) << c.d.Year;
    auto back = CivilFromDays(c.days);
    EXPECT_EQ(back.Year, c.d.Year);
    EXPECT_EQ(back.Month, c.d.Month);
    EXPECT_EQ(back.Day, c.d.Day);
  }
  // The century rule is covered on both sides: 1900 divides by 100 but not by 400 and has no 29
  // February, while 2000 divides by 400 and has one.
  EXPECT_TRUE(ValidDate(2024, 2, 29));
  EXPECT_FALSE(ValidDate(2023, 2, 29));
  EXPECT_FALSE(ValidDate(1900, 2, 29));
  EXPECT_TRUE(ValidDate(2000, 2, 29));
  EXPECT_FALSE(ValidDate(2024, 4, 31));
  EXPECT_FALSE(ValidDate(2024, 13, 1));
}

TEST(Calendar, DateOfUsesTheMomentsOwnOffset) {
  // 2024-03-04T16:00:00Z is already the 5th at +09:00.
  Moment m{1709568000, 0, 9 * 3600};
  // Nine hours add 32400 seconds, which puts the local clock at 01:00 on the 5th.
  auto d = DateOf(m);
  EXPECT_EQ(d.Day, 5u);
  m.Offset = 0;
  EXPECT_EQ(DateOf(m).Day, 4u);
  // One second before the epoch is 23:59:59 on 1969-12-31. A division that truncates towards zero
  // would give day 0, and so 1970.
  m = Moment{-1, 0, 0};
  EXPECT_EQ(DateOf(m).Year, 1969);
}

TEST(Parse, AcceptedForms) {
  // 2024-03-05T00:00:00Z
  constexpr std::int64_t day = 1709596800;
  struct Case {
    std::string_view text;
    // The written time less its offset: 10:00 at +02:00 is day + 36000 - 7200, and 10:00 at -01:30
    // is day + 36000 + 5400. A zone after a bare date applies to midnight.
    std::int64_t unix;
    // A fraction is scaled to nine digits and cut there: ",5" is 500000000, and the last three
    // digits of ".123456789123" are dropped.
    std::int32_t nanos, offset;
  } cases[] = {
      {"2024-03-05", day, 0, 0},
      {"  2024/3/5 ", day, 0, 0},
      {"20240305", day, 0, 0},
      {"2024-03-05T10:00:00Z", day + 36000, 0, 0},
      {"2024-03-05t10:00:00z", day + 36000, 0, 0},
      {"2024-03-05T10:00:00.123456789123+02:00", day + 36000 - 7200, 123456789, 7200},
      {"2024-03-05T10:00:00,5-0130", day + 36000 + 5400, 500000000, -5400},
      {"2024-03-05 10:00", day + 36000, 0, 0},
      {"2024-03-05 9:05:07 UTC", day + 32707, 0, 0},
      {"2024-03-05 10:00 GMT+01", day + 32400, 0, 3600},
      {"2024-03-05 -07:00", day + 25200, 0, -25200},
      {"20240305T101500Z", day + 36900, 0, 0},
      {"Mar 5 2024", day, 0, 0},
      {"mar. 5, 2024", day, 0, 0},
      {"March 5th, 2024 10:00pm", day + 79200, 0, 0},
      {"Sept 5 2024 12:00 am", 1725494400, 0, 0},
      {"5 March 2024", day, 0, 0},
      {"05-Mar-2024", day, 0, 0},
      {"Tue, 05 Mar 2024 10:00:00 +0000", day + 36000, 0, 0},
      {"Tuesday 5 March 2024, 10:00", day + 36000, 0, 0},
  };
  for (const auto& c : cases) {
    auto m = Parse(c.text);
    ASSERT_TRUE(m) << c.text << ": " << m.error().Message();
    EXPECT_EQ(m->Unix, c.unix) << c.text;
    EXPECT_EQ(m->Nanos, c.nanos) << c.text;
    EXPECT_EQ(m->Offset, c.offset) << c.text;
  }
}

TEST(Parse, TextWithoutZoneTakesTheDefault) {
  auto m = Parse("2024-03-05 10:00", 3600);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Unix, 1709596800 + 36000 - 3600);
  EXPECT_EQ(m->Offset, 3600);
  // A zone in the text wins over the default, even when it is plain UTC.
  m = Parse("2024-03-05 10:00 Z", 3600);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Offset, 0);
}

TEST(Parse, Refusals) {
  struct Case {
    // A text whose form is not read gets the bare message; a readable form with a field out of
    // range also gets that field's name.
    std::string_view text, want;
  } cases[] = {
      {"", R"(cannot read "" as a date)"},
      {"yesterday", R"(cannot read "yesterday" as a date)"},
      {"05/03/2024", R"(cannot read "05/03/2024" as a date)"},
      {"5.3.24 10:00", R"(cannot read "5.3.24 10:00" as a date)"},
      {"2024-03-05T", R"(cannot read "2024-03-05T" as a date)"},
      {"2024-03-05 10", R"(cannot read "2024-03-05 10" as a date)"},
      {"2024-03-05 10:00 tomorrow", R"(cannot read "2024-03-05 10:00 tomorrow" as a date)"},
      {"Mar 5 24", R"(cannot read "Mar 5 24" as a date)"},
      {"Foo 5 2024", R"(cannot read "Foo 5 2024" as a date)"},
      {"2024-03-05 13:00pm", R"(cannot read "2024-03-05 13:00pm" as a date)"},
      {"2024-02-30", R"(cannot read "2024-02-30" as a date: day out of range)"},
      {"2024-13-01", R"(cannot read "2024-13-01" as a date: month out of range)"},
      {"2024-03-05 24:00", R"(cannot read "2024-03-05 24:00" as a date: hour out of range)"},
      {"2024-03-05 10:60", R"(cannot read "2024-03-05 10:60" as a date: minute out of range)"},
      {"2024-03-05 10:00+24:00", R"(cannot read "2024-03-05 10:00+24:00" as a date)"},
  };
  for (const auto& c : cases) {
    auto m = Parse(c.text);
    // Reading error() of a result that holds a value is undefined, so the test has to stop here.
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace vn::platform::dates

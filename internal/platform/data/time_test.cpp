/*
 * Runs times through the readers and writers of time.h and compares the texts that come out. A
 * text enters through ParseTimeLayout, often by way of the parse helper, or through ParseTime, and
 * leaves through FormatTime, Timestamp or AppendTimestamp. Expected texts stand in tables, and
 * many checks stream the input so that a failing row can be told from its neighbours. The tests
 * share no state of their own.
 */
#include "internal/platform/data/time.h"

#include <gtest/gtest.h>

namespace vn::data {
namespace {

// A text that does not parse is recorded as a failure without ending the test, which goes on with
// the zero time. The streamed message is evaluated only when the check fails, so error() is not
// called on a good result.
Time parse(std::string_view s) {
  auto t = ParseTimeLayout(RFC3339, s);
  EXPECT_TRUE(t) << s << ": " << t.error().Message();
  return t ? *t : Time{};
}

TEST(TimeLayout, FormatsByReferenceMoment) {
  // This is the layouts' own reference moment, so a layout whose elements keep their form comes
  // back unchanged. Rows that differ show the rules: the fraction is cut to the digits asked for
  // (.99 gives .12), and MST prints as the offset.
  Time t = parse("2006-01-02T15:04:05.123456789-07:00");
  struct Case {
    std::string_view layout, want;
  } cases[] = {
      {"2006-01-02T15:04:05Z07:00", "2006-01-02T15:04:05-07:00"},
      {"2006-01-02T15:04:05.999999999Z07:00", "2006-01-02T15:04:05.123456789-07:00"},
      {"Mon Jan _2 15:04:05 MST 2006", "Mon Jan  2 15:04:05 -0700 2006"},
      {"Monday, January 2, 2006 3:04PM", "Monday, January 2, 2006 3:04PM"},
      {"02/01/06 03:04:05.000 pm", "02/01/06 03:04:05.123 pm"},
      {"2006-002 .99 ,0", "2006-002 .12 ,1"},
      {"-07 -0700 Z0700 -07:00:00", "-07 -0700 -0700 -07:00:00"},
      {"Jan 2, 2006", "Jan 2, 2006"},
      {"Janet", "Janet"},  // "Jan" before a lower-case letter is literal
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(t, c.layout), c.want) << c.layout;

  Time utc = parse("2024-03-05T14:07:09Z");
  // A whole second prints nothing for .999, so the text ends with the space before it.
  EXPECT_EQ(FormatTime(utc, "Z07:00 MST .999"), "Z UTC ");
  EXPECT_EQ(FormatTime(Time{}, RFC3339), "0001-01-01T00:00:00Z");
}

// Every year a layout writes is read and written back, by both readers; only
// the zero instant is the zero time, and only Z is UTC.
TEST(TimeLayout, YearsOneToNineThousandNineHundredNinetyNine) {
  // nano keeps the zone of the input, while stamp is UTC without the fraction: 12:00:00.25 at
  // -03:00 is stamped 15:00:00Z. The rows with a zero offset print Z for Z07:00 but +0000 for MST,
  // unlike a time written with Z.
  struct Case {
    std::string_view in, nano, mst, stamp;
  } cases[] = {
      {"0001-01-01T00:00:01Z", "0001-01-01T00:00:01Z", "UTC", "0001-01-01T00:00:01Z"},
      {"1600-02-29T12:00:00.25-03:00", "1600-02-29T12:00:00.25-03:00", "-0300", "1600-02-29T15:00:00Z"},
      {"2024-03-05T14:07:09+00:00", "2024-03-05T14:07:09Z", "+0000", "2024-03-05T14:07:09Z"},
      {"2024-03-05T14:07:09-00:00", "2024-03-05T14:07:09Z", "+0000", "2024-03-05T14:07:09Z"},
      {"9999-12-31T23:59:59.999999999+14:00", "9999-12-31T23:59:59.999999999+14:00", "+1400", "9999-12-31T09:59:59Z"},
  };
  for (const auto& c : cases) {
    for (Time t : {parse(c.in), ParseTime(c.in)}) {
      EXPECT_FALSE(t.IsZero()) << c.in;
      EXPECT_EQ(FormatTime(t, RFC3339Nano), c.nano) << c.in;
      EXPECT_EQ(FormatTime(t, "MST"), c.mst) << c.in;
      EXPECT_EQ(Timestamp(t), c.stamp) << c.in;
    }
  }
  EXPECT_TRUE(parse("0001-01-01T00:00:00Z").IsZero());
  // One o'clock at +01:00 is midnight UTC, and IsZero looks at the instant without the offset.
  EXPECT_TRUE(ParseTime("0001-01-01T01:00:00+01:00").IsZero());
  EXPECT_TRUE(parse("1600-01-01T00:00:00Z").Before(parse("2024-01-01T00:00:00Z")));
  EXPECT_TRUE(parse("9999-01-01T00:00:00Z").After(parse("3000-01-01T00:00:00Z")));
  // Outside the nanosecond clock the instant is held at its nearest end.
  EXPECT_EQ(parse("9999-01-01T00:00:00Z").At(), Time::Instant::max());
  EXPECT_EQ(parse("1600-01-01T00:00:00Z").At(), Time::Instant::min());
  // Year 1 also lies before the clock's range, yet the zero time gives the epoch and not min().
  EXPECT_EQ(Time{}.At(), Time::Instant{});
}

// Stamps in a row, days repeated and not, on both sides of the epoch.
TEST(TimeLayout, StampsInARowEachHaveTheirOwnDate) {
  // The sequence stays on a date, leaves it and comes back, so a date wrongly carried over from
  // the previous call would show. 1969-12-31T23:59:59Z is one second before the epoch, where
  // rounding towards zero would give the wrong day.
  for (std::string_view s :
       {"2026-03-08T13:40:00Z", "2026-03-08T00:00:01Z", "2026-03-09T13:40:00Z", "2026-03-08T23:59:59Z",
        "1969-12-31T23:59:59Z", "1970-01-01T00:00:00Z", "1969-12-31T00:00:00Z"}) {
    EXPECT_EQ(Timestamp(ParseTime(s)), s);
  }
  // A date read just before vouches for nothing after it.
  for (std::string_view bad : {"2026-03-08T24:00:00Z", "2026-03-08T13:40:00", "2026-03-08 13:40:00Z",
                               "2026-03-08T13:40:00Zx", "2026-02-29T13:40:00Z", "2026-03-08"}) {
    EXPECT_FALSE(ParseTime("2026-03-08T13:40:00Z").IsZero());
    EXPECT_TRUE(ParseTime(bad).IsZero()) << bad;
  }
  // Text already in the string shows that the stamp is added after it and does not replace it.
  std::string out = "at ";
  AppendTimestamp(out, ParseTime("2026-03-08T13:40:00+01:00"));
  EXPECT_EQ(out, "at 2026-03-08T12:40:00Z");
}

// A text stands for its stamp only where Timestamp writes it back as it is.
TEST(TimeLayout, IsTimestampOnlyWhereTheStampIsTheText) {
  for (std::string_view s : {"2026-03-08T13:40:00Z", "0001-01-01T00:00:01Z", "9999-12-31T23:59:59Z",
                             "2024-02-29T00:00:00Z", "1969-12-31T23:59:59Z"}) {
    EXPECT_TRUE(IsTimestamp(s, ParseTime(s))) << s;
    EXPECT_EQ(Timestamp(ParseTime(s)), s);
  }
  // The first text parses, but to the zero time, which does not count as a stamp. The +00:00 and
  // .5Z texts are real times too, but Timestamp writes both as 2026-03-08T13:40:00Z.
  for (std::string_view s :
       {"0001-01-01T00:00:00Z", "2026-03-08T13:40:00+00:00", "2026-03-08T13:40:00.5Z", "2026-03-08T13:40:00z",
        "2026-03-08t13:40:00Z", "2026-03-08T24:00:00Z", "2026-03-08T13:40:60Z", "2023-02-29T13:40:00Z",
        "2026-13-08T13:40:00Z", "2026-03-08T13:40:00", "2026-03-08 13:40:00Z", "2026-03-08T13:40:0Z", ""}) {
    EXPECT_FALSE(IsTimestamp(s, ParseTime(s))) << s;
  }
}

TEST(TimeLayout, ParsesRFC3339AndReportsLikeTheReferenceParser) {
  Time t = parse("2024-03-05T16:07:09.9+02:00");
  EXPECT_EQ(t.Offset, 7200);
  // The .9 is dropped, not rounded up to second 10.
  EXPECT_EQ(Timestamp(t), "2024-03-05T14:07:09Z");
  EXPECT_EQ(FormatTime(t, RFC3339Nano), "2024-03-05T16:07:09.9+02:00");

  // A mismatch names the layout and the element that was due, while a value out of range or extra
  // text is reported without the layout. "2024-03-05" ends where the T is due, hence the empty
  // rest.
  struct Case {
    std::string_view in, want;
  } cases[] = {
      // clang-format off
      {"", R"(parsing time "" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "2006")"},
      {"2024-03-05",
       R"(parsing time "2024-03-05" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "T")"},
      {"2024-03-05 14:07:09Z",
       R"(parsing time "2024-03-05 14:07:09Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 14:07:09Z" as "T")"},
      {"2024-13-05T14:07:09Z", R"(parsing time "2024-13-05T14:07:09Z": month out of range)"},
      {"2023-02-29T14:07:09Z", R"(parsing time "2023-02-29T14:07:09Z": day out of range)"},
      {"2024-03-05T14:07:09Zjunk", R"(parsing time "2024-03-05T14:07:09Zjunk": extra text: "junk")"},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto r = ParseTimeLayout(RFC3339, c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace vn::data

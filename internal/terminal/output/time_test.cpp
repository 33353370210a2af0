/*
 * Checks the texts made from times, durations, byte counts and states. Most tests walk a table of
 * inputs and expected strings, printing the input when a row fails. The time tests get their
 * moments through parse, so they lean on ParseTimeLayout reading RFC 3339 correctly. Relative
 * texts are compared in full just where the test supplies its own current time.
 */
#include "internal/terminal/output/time.h"

#include <gtest/gtest.h>

#include "internal/terminal/output/duration.h"
#include "internal/terminal/output/format.h"

namespace vn::terminal {
namespace {

// A bad text records a failure but does not stop the test; the caller goes on with the zero time.
Time parse(std::string_view s) {
  auto t = ParseTimeLayout(RFC3339, s);
  EXPECT_TRUE(t) << s << ": " << t.error().Message();
  return t ? *t : Time{};
}

TEST(TimeLayout, FormatsByReferenceMoment) {
  // This is the reference moment itself with a fraction added, so elements like 2006 or 15 come
  // back unchanged. What differs is the fraction, where .000 gives .123 and .99 gives .12, and the
  // zone, where MST prints -0700 because a parsed offset has no name.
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

  // At offset 0 the zone prints as Z or UTC. A zero fraction under .999 vanishes together with its
  // point, which leaves the trailing space in the expected text.
  Time utc = parse("2024-03-05T14:07:09Z");
  EXPECT_EQ(FormatTime(utc, "Z07:00 MST .999"), "Z UTC ");
  EXPECT_EQ(FormatTime(Time{}, RFC3339), "0001-01-01T00:00:00Z");
}

TEST(TimeLayout, ParsesRFC3339AndReportsLikeTheReferenceParser) {
  Time t = parse("2024-03-05T16:07:09.9+02:00");
  // Offset counts seconds east of UTC, so +02:00 is 2 * 3600. Timestamp moves 16:07 back to 14:07
  // UTC and drops the .9, while FormatTime keeps both zone and fraction.
  EXPECT_EQ(t.Offset, 7200);
  EXPECT_EQ(Timestamp(t), "2024-03-05T14:07:09Z");
  EXPECT_EQ(FormatTime(t, RFC3339Nano), "2024-03-05T16:07:09.9+02:00");

  // A mismatch quotes the layout, the unread rest and the element expected there; a bare date runs
  // out where T should follow. Range and extra-text errors leave the layout out. February 29 fails
  // because 2023 is not a leap year.
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", R"(parsing time "" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "2006")"},
      {"2024-03-05",
       R"(parsing time "2024-03-05" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "T")"},
      {"2024-03-05 14:07:09Z",
       R"(parsing time "2024-03-05 14:07:09Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 14:07:09Z" as "T")"},
      {"2024-13-05T14:07:09Z", R"(parsing time "2024-13-05T14:07:09Z": month out of range)"},
      {"2023-02-29T14:07:09Z", R"(parsing time "2023-02-29T14:07:09Z": day out of range)"},
      {"2024-03-05T14:07:09Zjunk", R"(parsing time "2024-03-05T14:07:09Zjunk": extra text: "junk")"},
  };
  for (const auto& c : cases) {
    auto r = ParseTimeLayout(RFC3339, c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

TEST(TimeTexts, PipedAndDue) {
  EXPECT_EQ(pipedTime("2024-03-05T16:07:09.9+02:00"), "2024-03-05T14:07:09Z");
  EXPECT_EQ(pipedTime("yesterday"), "yesterday");
  EXPECT_EQ(pipedTime(""), "");
  Time now = parse("2024-03-01T00:00:00Z");
  // In UTC this moment is already May 2, 04:30, so May 1 shows that the date is taken in the
  // text's own zone.
  EXPECT_EQ(dueText(now, "2024-05-01T23:30:00-05:00"), "May 1, 2024 (in about 2 months)");
  // 2024 has a February 29, which makes the distance to March 1 three days.
  EXPECT_EQ(dueText(now, "2024-02-27T00:00:00Z"), "Feb 27, 2024 (about 3 days ago)");
  EXPECT_EQ(dueText(now, "next week"), "next week");
  EXPECT_EQ(dueText(now, ""), "");
}

TEST(TimeTexts, TimeField) {
  Display piped;
  // Now lies exactly three days after 16:07:09+02:00, which is 14:07:09 UTC.
  Display tty{.TTY = true, .Now = parse("2024-03-08T14:07:09Z")};
  EXPECT_EQ(timeField("Created", "2024-03-05T16:07:09+02:00", piped).Value, "2024-03-05T14:07:09Z");
  EXPECT_EQ(timeField("Created", "2024-03-05T16:07:09+02:00", tty).Value, "about 3 days ago");
  // A missing time still yields a labelled field, with an empty value and no flags or cells.
  Field none = timeField("Closed", "", tty);
  EXPECT_EQ(none.Label, "Closed");
  EXPECT_EQ(none.Value, "");
  EXPECT_FALSE(none.TTYOnly || none.PipedOnly || !none.Cells.empty());
  // No Now is given, so just the fixed start of the text is compared, not the number of years.
  Display now{.TTY = true};
  EXPECT_EQ(timeField("Created", "2000-01-01T00:00:00Z", now).Value.substr(0, 6), "about ");
}

TEST(Durations, ElapsedForm) {
  // Rounding to whole seconds comes before the split into units: 59.5 s becomes 60 s and prints 1m
  // 0s, and 3599.5 s prints 1h 0m. From one hour on, seconds are dropped.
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

TEST(Sizes, Bytes) {
  // The unit is picked before rounding, so one byte short of a MiB prints 1024.0 KiB. TiB is the
  // last unit used here: 2^50 bytes stay 1024.0 TiB.
  struct Case {
    std::int64_t n;
    std::string_view want;
  } cases[] = {
      {0, "0 B"},           {-5, "-5 B"},          {512, "512 B"},
      {1023, "1023 B"},     {1024, "1.0 KiB"},     {1536, "1.5 KiB"},
      {1048575, "1024.0 KiB"}, {1073741824, "1.0 GiB"}, {std::int64_t{1} << 50, "1024.0 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(Bytes(c.n), c.want) << c.n;
}

TEST(States, IconsBadgesAndHeads) {
  // A status of failure is enough without a conclusion. Matching is case-sensitive, so Success
  // falls through to the yellow star, as does an empty conclusion.
  struct Icon {
    std::string_view status, conclusion, text, color;
    bool muted;
  } icons[] = {
      {"completed", "success", "\u2713", "green", false},
      {"completed", "", "*", "yellow", false},
      {"failure", "", "X", "red", false},
      {"completed", "cancelled", "-", "", true},
      {"completed", "Success", "*", "yellow", false},
  };
  for (const auto& c : icons) {
    Cell cell = StatusIcon(c.status, c.conclusion);
    EXPECT_EQ(cell.Text, c.text) << c.status << "/" << c.conclusion;
    EXPECT_EQ(cell.Color, c.color) << c.status << "/" << c.conclusion;
    EXPECT_EQ(cell.Muted, c.muted) << c.status << "/" << c.conclusion;
  }
  EXPECT_EQ(stateBadge("open").Text, "Open");
  EXPECT_EQ(stateBadge("open").Color, "green");
  EXPECT_EQ(stateBadge("merged").Color, "magenta");
  // A state without a colour of its own is still capitalised.
  EXPECT_EQ(stateBadge("locked").Text, "Locked");
  EXPECT_EQ(stateBadge("locked").Color, "");
  EXPECT_EQ(stateBadge("").Text, "");

  // Owners are compared without regard to case, so Team and team count as the same and the branch
  // stands alone. A different owner is put in front, a name without a slash adds none, and an
  // empty branch falls back to the ref built from the number.
  EXPECT_EQ(pullHead("team/tool", "fix", "Team/tool", 1), "fix");
  EXPECT_EQ(pullHead("team/tool", "fix", "other/tool", 1), "other:fix");
  EXPECT_EQ(pullHead("team/tool", "fix", "noslash", 1), "fix");
  EXPECT_EQ(pullHead("team/tool", "", "other/tool", 7), "refs/pull/7/head");
}

}  // namespace
}  // namespace vn::terminal

/*
 * Checks the exact wording of times, sizes, icons, badges and head labels, mostly as input and
 * expected text pairs. Relative times are measured from fixed instants so that results don't
 * depend on the day the tests run; the one case that uses the real clock compares just a prefix.
 */
#include "internal/terminal/output/format.h"

#include <gtest/gtest.h>

#include "internal/terminal/time_text.h"

namespace vn::terminal {
namespace {

using data::Time;

// A bad literal is recorded as a test failure but doesn't stop the test, which goes on with the
// zero time.
Time parse(std::string_view s) {
  auto t = data::ParseTimeLayout(data::RFC3339, s);
  EXPECT_TRUE(t) << s << ": " << t.error().Message();
  return t ? *t : Time{};
}

TEST(TimeTexts, PipedAndDue) {
  // The offset is converted to UTC and the fraction is cut, not rounded: 09.9 seconds gives 09.
  EXPECT_EQ(pipedTime("2024-03-05T16:07:09.9+02:00"), "2024-03-05T14:07:09Z");
  EXPECT_EQ(pipedTime("yesterday"), "yesterday");
  EXPECT_EQ(pipedTime(""), "");
  Time now = parse("2024-03-01T00:00:00Z");
  // In UTC this instant is already May 2, 04:30; the expected date is the one in the text's own
  // offset.
  EXPECT_EQ(dueText(now, "2024-05-01T23:30:00-05:00"), "May 1, 2024 (in about 2 months)");
  EXPECT_EQ(dueText(now, "2024-02-27T00:00:00Z"), "Feb 27, 2024 (about 3 days ago)");
  EXPECT_EQ(dueText(now, "next week"), "next week");
  EXPECT_EQ(dueText(now, ""), "");
}

TEST(TimeTexts, TimeField) {
  Display piped;
  Display tty{.TTY = true, .Now = parse("2024-03-08T14:07:09Z")};
  EXPECT_EQ(timeField("Created", "2024-03-05T16:07:09+02:00", piped).Value, "2024-03-05T14:07:09Z");
  EXPECT_EQ(timeField("Created", "2024-03-05T16:07:09+02:00", tty).Value, "about 3 days ago");
  Field none = timeField("Closed", "", tty);
  EXPECT_EQ(none.Label, "Closed");
  EXPECT_EQ(none.Value, "");
  EXPECT_FALSE(none.TTYOnly || none.PipedOnly || !none.Cells.empty());
  // With Now left zero the current time is used, so the number of years changes and only the start
  // of the text can be compared.
  Display now{.TTY = true};
  EXPECT_EQ(timeField("Created", "2000-01-01T00:00:00Z", now).Value.substr(0, 6), "about ");
}

TEST(Sizes, Bytes) {
  struct Case {
    std::int64_t n;
    std::string_view want;
  } cases[] = {
      // clang-format off
      {0, "0 B"},           {-5, "-5 B"},          {512, "512 B"},
      {1023, "1023 B"},     {1024, "1.0 KiB"},     {1536, "1.5 KiB"},
      {1048575, "1024.0 KiB"}, {1073741824, "1.0 GiB"}, {std::int64_t{1} << 50, "1024.0 TiB"},
      // clang-format on
  };
  // Negative counts take the plain byte branch, and 2^50 shows that units end at TiB. The streamed
  // count names the failing case.
  for (const auto& c : cases) EXPECT_EQ(Bytes(c.n), c.want) << c.n;
}

TEST(States, IconsBadgesAndHeads) {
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
  // The rows cover falling back to the status when the conclusion is empty, and case-sensitive
  // matching: "Success" gets the star, not the tick.
  for (const auto& c : icons) {
    Cell cell = StatusIcon(c.status, c.conclusion);
    EXPECT_EQ(cell.Text, c.text) << c.status << "/" << c.conclusion;
    EXPECT_EQ(cell.Color, c.color) << c.status << "/" << c.conclusion;
    EXPECT_EQ(cell.Muted, c.muted) << c.status << "/" << c.conclusion;
  }
  EXPECT_EQ(stateBadge("open").Text, "Open");
  EXPECT_EQ(stateBadge("open").Color, "green");
  EXPECT_EQ(stateBadge("merged").Color, "magenta");
  EXPECT_EQ(stateBadge("locked").Text, "Locked");
  EXPECT_EQ(stateBadge("locked").Color, "");
  EXPECT_EQ(stateBadge("").Text, "");

  EXPECT_EQ(pullHead("team/tool", "fix", "team/tool", 1), "fix");
  // Differs from the repository only in case, so this passes through folding rather than the byte
  // comparison.
  EXPECT_EQ(pullHead("team/tool", "fix", "Team/tool", 1), "fix");
  EXPECT_EQ(pullHead("team/tool", "fix", "other/tool", 1), "other:fix");
  EXPECT_EQ(pullHead("team/tool", "fix", "noslash", 1), "fix");
  // An empty head wins over the fork's owner, so "other" doesn't appear.
  EXPECT_EQ(pullHead("team/tool", "", "other/tool", 7), "refs/pull/7/head");
}

}  // namespace
}  // namespace vn::terminal

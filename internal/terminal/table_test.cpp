/*
 * Checks time texts, whole tables compared byte for byte, cell styling and the narrowing of
 * columns. Small helpers build displays and cells, and fixed times stand in for the clock, so the
 * expected output does not depend on when the tests run. The last test compares detail::narrow
 * with a plain one-column-at-a-time loop over generated inputs, which covers ties and floors that
 * the hand-written layouts do not reach.
 */
#include "internal/terminal/table.h"

#include <gtest/gtest.h>

#include "internal/platform/text/text.h"
#include "internal/terminal/width.h"

namespace vn::terminal {

using data::ParseTime;
using data::Time;
using data::Timestamp;
namespace {

using namespace std::chrono;

Time at(std::string_view rfc3339) {
  Time t = ParseTime(rfc3339);
  EXPECT_FALSE(t.IsZero()) << rfc3339;
  return t;
}

TEST(TimeText, RelativeTime) {
  // Expected texts round down: 47 hours is 1 day, 59 days is 1 month, and 364 days is still 12
  // months (364 / 30 = 12), one day short of a year.
  const Time now = at("2024-06-01T12:00:00Z");
  struct Case {
    seconds ago;
    const char* want;
  };
  // clang-format off
  const Case cases[] = {
      {seconds(0), "less than a minute ago"},
      {seconds(-30), "in less than a minute"},
      {seconds(90), "about 1 minute ago"},
      {minutes(59) + seconds(59), "about 59 minutes ago"},
      {hours(1), "about 1 hour ago"},
      {hours(47), "about 1 day ago"},
      {-hours(72), "in about 3 days"},
      {days(29), "about 29 days ago"},
      {days(30), "about 1 month ago"},
      {days(59), "about 1 month ago"},
      {days(364), "about 12 months ago"},
      {days(365), "about 1 year ago"},
      {days(800), "about 2 years ago"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A negative `ago` puts the time after `now`, which gives the "in ..." wording.
    Time t = Time::From(now.At() - c.ago);
    EXPECT_EQ(RelativeTime(now, t), c.want) << c.ago.count();
  }
}

TEST(TimeText, ParseAndTimestamp) {
  // The offset is taken off and the fraction cut, not rounded: 16:07:09.9 at +02:00 becomes
  // 14:07:09 in UTC.
  EXPECT_EQ(Timestamp(at("2024-03-05T16:07:09.9+02:00")), "2024-03-05T14:07:09Z");
  EXPECT_EQ(Timestamp(at("2024-03-05T14:07:09Z")), "2024-03-05T14:07:09Z");
  EXPECT_EQ(Timestamp(at("2024-01-01T00:30:00-01:00")), "2024-01-01T01:30:00Z");
  // Parsing keeps the original offset in seconds: 2 * 3600 = 7200.
  EXPECT_EQ(at("2024-03-05T16:07:09+02:00").Offset, 7200);
  // A zero Time is how a failed parse shows. The inputs include an impossible day, hour 24, no
  // zone, trailing text, a dot without digits and lower-case letters.
  for (const char* bad :
       {"", "2024-03-05", "2024-03-05 14:07:09Z", "2024-02-30T00:00:00Z", "2024-03-05T24:00:00Z", "2024-03-05T14:07:09",
        "2024-03-05T14:07:09Zx", "2024-03-05T14:07:09.Z", "2024-03-05t14:07:09z"}) {
    EXPECT_TRUE(ParseTime(bad).IsZero()) << bad;
  }
}

// With the default width of 0 a table is laid out but never narrowed.
Display tty(int width = 0) {
  Display d;
  d.TTY = true;
  d.Width = width;
  return d;
}

Cell text(std::string s) {
  Cell c;
  c.Text = std::move(s);
  return c;
}

TEST(Table, NoRowsIsEmpty) {
  std::vector<Column> cols{{.Header = "name"}};
  EXPECT_EQ(Table(cols, {}, tty()), "");
  EXPECT_EQ(Table(cols, {}, Display{}), "");
}

// Rows are not laid out once the context is done: the writer drops what was
// built.
TEST(Table, NothingBuiltOnceTheContextIsDone) {
  std::vector<Column> cols{{.Header = "name"}, {.Header = "note", .Flex = true}};
  std::vector<std::vector<Cell>> rows(10000, {text("a"), text("b")});
  // Covers both the terminal and the piped path. The display is the same before and after the
  // cancel, so the context alone accounts for the empty result.
  for (Display d : {tty(), Display{}}) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    d.Ctx = ctx;
    EXPECT_NE(Table(cols, rows, d), "");
    cancel();
    EXPECT_EQ(Table(cols, rows, d), "");
  }
}

TEST(Table, Piped) {
  std::vector<Column> cols{{.Header = "id", .Prefix = "#"},
                           {.Header = "tty", .TTYOnly = true},
                           {.Header = "piped", .PipedOnly = true},
                           {.Header = "when"},
                           {.Header = "last"}};
  Cell when;
  when.Time = at("2024-03-05T16:07:09+02:00");
  // Tab and line feed become blanks and the ESC byte is dropped, so the cell can neither split the
  // row nor act on the terminal. Colour and link are set to show that piped output ignores them,
  // as it does the "#" prefix.
  Cell red = text("a\tb\nc\x1b[2J");
  red.Color = "red";
  red.Link = "https://x.test";
  // The second row has one cell for four shown columns and still gets three tabs.
  std::vector<std::vector<Cell>> rows{{red, text("T"), text("P"), when, text("")}, {text("short")}};
  EXPECT_EQ(Table(cols, rows, Display{}),
            "a b c[2J\tP\t2024-03-05T14:07:09Z\t\n"
            "short\t\t\t\n");
}

TEST(Table, TerminalLayout) {
  std::vector<Column> cols{{.Header = "id", .Prefix = "#"},
                           {.Header = "title"},
                           {.Header = "tty", .TTYOnly = true},
                           {.Header = "piped", .PipedOnly = true}};
  Display d = tty();
  d.Now = at("2024-06-01T12:00:00Z");
  Cell when;
  when.Time = at("2024-05-29T12:00:00Z");
  // The two wide characters take 2 columns each, so the title is 4 + 1 + 5 = 10 wide. In the
  // second row "x" is followed by 10 - 1 + 2 = 11 blanks and the empty time cell by 16 + 2 = 18,
  // the 29 expected below. "extra" lands in a fifth, undeclared column.
  std::vector<std::vector<Cell>> rows{{text("7"), text("漢字 title"), when, text("P")},
                                      {text("12"), text("x"), text(""), text("P"), text("extra")}};
  EXPECT_EQ(Table(cols, rows, d),
            "ID   TITLE       TTY\n"
            "#7   漢字 title  about 3 days ago\n"
            "#12  x" +
                std::string(29, ' ') + "extra\n");
}

TEST(Table, HeaderLineOnlyWithAHeader) {
  std::vector<Column> cols{{}, {}};
  std::vector<std::vector<Cell>> rows{{text("a"), text("b")}, {text("ccc"), text("")}};
  // The first column is 3 wide, so "a" gets 2 blanks of padding and 2 of gap. The blanks after
  // "ccc" are trimmed, as nothing follows them.
  EXPECT_EQ(Table(cols, rows, tty()), "a    b\nccc\n");
}

TEST(Table, Narrowing) {
  auto fill = [](int n, char c) { return text(std::string(static_cast<std::size_t>(n), c)); };
  {
    // Excess 32: the flex column goes from 100 to 68, cells cut to 67 and "…".
    std::vector<Column> cols{{}, {.Flex = true}};
    std::string out = Table(cols, {{fill(10, 'a'), fill(100, 'b')}}, tty(80));
    EXPECT_EQ(out, std::string(10, 'a') + "  " + std::string(67, 'b') + "…\n");
  }
  {
    // Two flex columns of 50 and an excess of 10 end at 45 each.
    std::vector<Column> cols{{.Flex = true}, {.Flex = true}, {}};
    // The excess is 50 + 50 + 1 + 4 - 95 = 10. A cut cell of 45 columns holds 44 letters and the
    // ellipsis.
    auto out = Table(cols, {{fill(50, 'a'), fill(50, 'b'), text("|")}}, tty(95));
    EXPECT_EQ(out, std::string(44, 'a') + "…  " + std::string(44, 'b') + "…  |\n");
  }
  {
    // Uneven flex columns: the widest is narrowed first.
    std::vector<Column> cols{{.Flex = true}, {.Flex = true}};
    // An excess of 30 + 60 + 2 - 72 = 20 comes wholly out of the wider column, which ends at 40.
    auto out = Table(cols, {{fill(30, 'a'), fill(60, 'b')}}, tty(72));
    EXPECT_EQ(out, std::string(30, 'a') + "  " + std::string(39, 'b') + "…\n");
    // Here the excess is 40: 30 bring the wider column level with the other, and the last 10 are
    // shared, leaving 25 each.
    out = Table(cols, {{fill(30, 'a'), fill(60, 'b')}}, tty(52));
    EXPECT_EQ(out, std::string(24, 'a') + "…  " + std::string(24, 'b') + "…\n");
  }
  struct Floor {
    Column col;
    int want;
  };
  // The three cases let each bound win in turn: the fixed 8, then Min, then the 18 columns of the
  // header.
  const Floor floors[] = {
      {{.Header = "t", .Flex = true}, 8},
      {{.Header = "t", .Flex = true, .Min = 20}, 20},
      {{.Header = "a very long header", .Flex = true, .Min = 10}, 18},
  };
  for (const auto& f : floors) {
    std::vector<Column> cols{f.col, {.Header = "end"}};
    // Ten columns are too few for any of these tables, so the flex column is pushed all the way
    // down to its floor.
    auto out = Table(cols, {{fill(50, 'x'), text("|")}}, tty(10));
    auto lines = text::Split(out, "\n");
    EXPECT_EQ(StringWidth(lines[1]), f.want + 3) << f.col.Header << ": " << lines[1];
  }
  // No width: nothing is narrowed.
  std::vector<Column> cols{{.Flex = true}};
  EXPECT_EQ(Table(cols, {{fill(300, 'z')}}, tty(0)), std::string(300, 'z') + "\n");
}

TEST(Table, StylingAndLinks) {
  std::vector<Column> cols{{.Header = "name"}, {.Header = "state"}};
  Cell first = text("one");
  first.Link = "https://x.test/1";
  first.Bold = true;
  Cell second = text("open");
  second.Color = "green";
  // The link sits in the second column and must never appear, since just the first shown column is
  // linked.
  second.Link = "https://x.test/2";
  std::vector<std::vector<Cell>> rows{{first, second}};

  Display plain = tty();
  EXPECT_EQ(Table(cols, rows, plain), "NAME  STATE\none   open\n");

  Display links = tty();
  links.Links = true;
  EXPECT_EQ(Table(cols, rows, links), "NAME  STATE\n\x1b]8;;https://x.test/1\x1b\\one\x1b]8;;\x1b\\   open\n");

  Display color = tty();
  color.Color = true;
  // Padding is worked out from the visible text and written after the reset: "one" still gets 3
  // blanks to line up under "NAME".
  EXPECT_EQ(Table(cols, rows, color),
            "\x1b[90mNAME\x1b[0m  \x1b[90mSTATE\x1b[0m\n"
            "\x1b[1mone\x1b[0m   \x1b[32mopen\x1b[0m\n");
}

TEST(Cell, Style) {
  Display d;
  d.Color = true;
  d.Links = true;
  Cell c = text("x");
  c.Color = "red";
  c.Muted = true;
  c.Bold = true;
  // Muted wins over "red", and bold stays outermost with its own reset.
  EXPECT_EQ(c.Render(d), "\x1b[1m\x1b[90mx\x1b[0m\x1b[0m");
  c.Muted = false;
  c.Bold = false;
  c.Color = "pink";
  EXPECT_EQ(c.Render(d), "x");
  EXPECT_EQ(c.style("", true, d), "");
  struct LinkCase {
    std::string url;
    bool linked;
  };
  // clang-format off
  const LinkCase links[] = {
      {"https://x.test/a", true},   {"HTTP://x.test", true},
      {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
      {"https://x.test/\x1b]", false}, {"https://x.test/\xc2\x9b", false},
      {"", false},
  };
  // clang-format on
  for (const auto& l : links) {
    Cell lc = text("t");
    lc.Link = l.url;
    // A refused link leaves the text bare, so any difference from "t" means that a hyperlink was
    // written.
    EXPECT_EQ(lc.style("t", true, d) != "t", l.linked) << l.url;
  }
}

}  // namespace
}  // namespace vn::terminal

namespace vn::terminal {
namespace {

// The one-column-at-a-time rule, written plainly.
void narrowSlowly(std::vector<std::int64_t>& widths, const std::vector<bool>& flex,
                  const std::vector<std::int64_t>& floors, std::int64_t excess) {
  // Serves as the reference for detail::narrow, giving up one column per pass with the same choice
  // of widest and leftmost.
  while (excess > 0) {
    std::size_t pick = widths.size();
    for (std::size_t k = 0; k < widths.size(); ++k) {
      if (flex[k] && widths[k] > floors[k] && (pick == widths.size() || widths[k] > widths[pick])) {
        pick = k;
      }
    }
    // All flex columns are at or below their floors, so the remaining excess is given up.
    if (pick == widths.size()) return;
    --widths[pick];
    --excess;
  }
}

TEST(Table, NarrowingMatchesTheStepwiseRule) {
  std::uint32_t seed = 7;
  auto next = [&](std::uint32_t mod) {
    // The fixed seed repeats the same inputs on every run, and unsigned overflow wraps by
    // definition.
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken.
    return (seed >> 8) % mod;
  };
  for (int round = 0; round < 2000; ++round) {
    std::size_t n = 1 + next(5);
    std::vector<std::int64_t> widths(n), floors(n);
    std::vector<bool> flex(n);
    for (std::size_t k = 0; k < n; ++k) {
      // Widths run from 0 to 59 and floors from 8 to 22, so some columns start below their floor
      // and must be left untouched.
      widths[k] = next(60);
      floors[k] = 8 + next(15);
      flex[k] = next(3) != 0;
    }
    // Up to 149, which is often more than the columns can give up, and sometimes 0.
    std::int64_t excess = next(150);
    auto fast = widths, slow = widths;
    detail::narrow(fast, flex, floors, excess);
    narrowSlowly(slow, flex, floors, excess);
    ASSERT_EQ(fast, slow) << "round " << round;
  }
}

}  // namespace
}  // namespace vn::terminal

/*
 * Pins the exact text of rendered views and markdown, on a terminal and piped, with and without
 * colour and links. One sample view goes through both shapes of Render, and long renderings are
 * compared with files beside the tests. A recorder hooks the global detail::markdownLook to cancel
 * a context at a chosen stage, so only one recorder may be alive at a time. Large generated bodies
 * check that rendering stops when told to, keeps its text and does not spoil the next rendering.
 */
#include "internal/terminal/view.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/terminal/color.h"
#include "internal/terminal/markdown.h"
#include "internal/terminal/pieced_text_test.h"
#include "internal/terminal/safe_writer.h"
#include "internal/testing/tree.h"

namespace vn::terminal {
namespace {

Cell badge(std::string text, std::string color) {
  Cell c;
  c.Text = std::move(text);
  c.Color = std::move(color);
  return c;
}

// Each field takes another path through Render: cells, a value with an escape byte, an empty value
// that only piped output lists, one for terminals only and one for pipes only. The tab in the
// title checks that a title is brought to one clean line.
View sample() {
  View v;
  v.Title = "Fix the\tparser";
  v.ID = "#12";
  v.Badges = {badge("Open", "green")};
  v.Meta = "alice opened about 1 hour ago";
  v.Fields = {{.Label = "Labels", .Cells = {badge("bug", "red"), badge("ui", "blue")}},
              {.Label = "Milestone", .Value = "v1\x1b[2J"},
              {.Label = "Assignee", .Value = ""},
              {.Label = "Tty", .Value = "only here", .TTYOnly = true},
              {.Label = "Created", .Value = "2024-01-01T00:00:00Z", .PipedOnly = true}};
  v.Body = "  Some **bold** text.\n\n";
  v.Kind = "issue";
  v.URL = "https://forge.test/o/r/issues/12";
  return v;
}

// Looks at the context while rendering, by stage; cancels at the first look
// of one stage and counts the looks that still follow.
struct lookRecorder {
  explicit lookRecorder(std::string stopAt, CancelFunc cancel)
      : stopAt_(std::move(stopAt)), cancel_(std::move(cancel)) {
    // The hook captures this, so the recorder must stay where it was built and outlive the
    // renderings it watches. It is global: the destructor takes it off again, or the next
    // rendering would call into a dead object.
    detail::markdownLook = [this](std::string_view stage) {
      // The look that cancels returns through the branch below and is not counted, so after stays
      // 0 when the renderer stops at once.
      if (cancelled) {
        ++after;
        return;
      }
      if (stage == stopAt_) {
        cancelled = true;
        cancel_();
      }
    };
  }
  ~lookRecorder() { detail::markdownLook = nullptr; }
  bool cancelled = false;
  int after = 0;

 private:
  std::string stopAt_;
  CancelFunc cancel_;
};

TEST(View, Terminal) {
  Display d;
  d.TTY = true;
  d.Markdown = true;
  d.Width = 80;
  // "Milestone" sets the label width of 9, so "Tty:" is followed by 9 - 4 + 2 = 7 spaces. The
  // empty Assignee and the piped-only Created are left out. The two spaces before the body are the
  // markdown margin, as Render trims the body's own, and the asterisks stay because colour is off.
  EXPECT_EQ(sample().Render(d),
            "Fix the parser #12\n"
            "Open • alice opened about 1 hour ago\n"
            "Labels:    bug, ui\n"
            "Milestone: v1[2J\n"
            "Tty:       only here\n"
            "\n"
            "  Some **bold** text.\n"
            "\n"
            "View this issue on Vorna: https://forge.test/o/r/issues/12\n");
}

TEST(View, TerminalColour) {
  Display d;
  d.TTY = true;
  d.Color = true;
  View v;
  v.Title = "T";
  v.ID = "#1";
  // A badge without text gets no colour codes but still counts as a fact, so its separator is
  // written. Markdown is left off in this test, which is why the body comes out without the
  // margin.
  v.Badges = {badge("Open", "green"), badge("", "red")};
  v.Fields = {{.Label = "State", .Cells = {badge("ok", "green")}}};
  v.Body = "plain\nbody";
  v.URL = "https://x.test";
  EXPECT_EQ(v.Render(d),
            "\x1b[1mT\x1b[0m \x1b[90m#1\x1b[0m\n"
            "\x1b[32mOpen\x1b[0m • \n"
            "\x1b[1mState:\x1b[0m \x1b[32mok\x1b[0m\n"
            "\n"
            "plain\nbody\n"
            "\n"
            "\x1b[90mView on Vorna: https://x.test\x1b[0m\n");
}

TEST(View, Piped) {
  View v = sample();
  // A default Display is not a terminal. ID, badges and Meta have no line here, while the empty
  // Assignee keeps its label so that scripts find it. The body is not trimmed, and since it
  // already ends in a line feed none is added.
  EXPECT_EQ(v.Render(Display{}),
            "title:\tFix the parser\n"
            "labels:\tbug, ui\n"
            "milestone:\tv1[2J\n"
            "assignee:\t\n"
            "created:\t2024-01-01T00:00:00Z\n"
            "url:\thttps://forge.test/o/r/issues/12\n"
            "--\n"
            "  Some **bold** text.\n\n");
  // This body ends in a space, so one line feed is appended; the empty body below gets one as well
  // and leaves a blank line after "--".
  v.Body = " \n ";
  EXPECT_EQ(v.Render(Display{}).substr(v.Render(Display{}).find("--")), "--\n \n \n");
  v.Body = "";
  EXPECT_EQ(v.Render(Display{}).substr(v.Render(Display{}).find("--")), "--\n\n");
}

TEST(View, BodyVariants) {
  Display d;
  d.TTY = true;
  d.Markdown = true;
  View v;
  v.Title = "";
  v.Body = " \n\t ";
  // The first line feed ends the empty title line and the second is the blank line before the
  // body. A body of only white space counts as empty once trimmed.
  EXPECT_EQ(v.Render(d), "\n\nNo description provided\n");
  v.Meta = "meta only";
  v.Body = "*raw*\r\nline";
  v.Plain = true;
  // Plain wins over Markdown: the asterisks stay, there is no margin, and only the carriage return
  // is filtered out.
  EXPECT_EQ(v.Render(d), "\nmeta only\n\n*raw*\nline\n");
  v.Bodyless = true;
  EXPECT_EQ(v.Render(d), "\nmeta only\n");
  // Meta is never piped, and with no title, fields, address or body nothing is left to write.
  EXPECT_EQ(v.Render(Display{}), "");
}

// Once the context is done nothing more of a view is built: not the body,
// not what follows it.
TEST(View, StopsOnceTheContextIsDone) {
  View v = sample();
  v.Body = std::string(1 << 20, 'x');
  Display d;
  d.TTY = true;
  d.Markdown = true;
  d.Width = 80;
  auto [ctx, cancel] = WithCancel(Context::Background());
  d.Ctx = ctx;
  std::string got;
  {
    // The context ends inside Markdown, after Render has already written the title and the fields.
    // The inner block removes the hook before the renderings further down.
    lookRecorder looks("feed", cancel);
    got = v.Render(d);
    EXPECT_TRUE(looks.cancelled);
  }
  // Markdown hands back the raw body when it is interrupted, so finding no "xxx" shows that Render
  // dropped that text instead of appending it.
  EXPECT_EQ(got.find("xxx"), std::string::npos);
  EXPECT_EQ(got.find("View this issue"), std::string::npos);
  for (bool tty : {true, false}) {
    d.TTY = tty;
    // The context is already done here, so both shapes return before the title.
    EXPECT_EQ(v.Render(d), "") << tty;
  }
}

TEST(Markdown, RendersLayout) {
  Display d;
  // The narrow width forces a wrap: the line ending in "~~gone~~" takes 39 columns, and " with"
  // would bring it to 44. The break typed before "Kept" survives, and the ordered list goes on
  // counting from 3.
  d.Width = 42;
  std::string md =
      "# Title\n\nSome *em* and **strong** and ~~gone~~ with `code`.\nKept break.\n\n"
      "- one\n- [x] done\n- [ ] todo\n\n3. three\n4. four\n\n> quoted\n\n---\n\n"
      "```\ncode  line\n```\n\n![alt](https://x.test/i.png)\n";
  EXPECT_EQ(Markdown(md, d),
            "  # Title\n"
            "\n"
            "  Some *em* and **strong** and ~~gone~~\n"
            "  with `code`.\n"
            "  Kept break.\n"
            "\n"
            "  • one\n"
            "  [x] done\n"
            "  [ ] todo\n"
            "\n"
            "  3. three\n"
            "  4. four\n"
            "\n"
            "  | quoted\n"
            "\n"
            "  --------\n"
            "\n"
            "    code  line\n"
            "\n"
            "  Image: alt → https://x.test/i.png");
}

std::filesystem::path markdownTestdata() { return vn::testing::sourceDir() / "internal/terminal/testdata"; }

std::string testdataText(const std::string& name) {
  // Binary mode keeps the bytes as stored, since the comparison is exact. A missing file fails the
  // test but still yields an empty text, so the caller goes on to its own check.
  std::ifstream in(markdownTestdata() / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Prose as long forge bodies have it: one paragraph of short words.
std::string prose(std::size_t size) {
  const char* words[] = {"the", "lamp", "turns", "on", "at", "dusk", "and", "off", "at", "dawn"};
  std::string out;
  // The words come in a fixed cycle, so the text is the same on every run and can be compared with
  // a stored file. It ends on a whole word and may run a few bytes past size.
  for (std::size_t i = 0; out.size() < size; ++i) out.append(out.empty() ? "" : " ").append(words[i % 10]);
  return out;
}

// Every kind of block and span, and a long paragraph, rendered as the
// renderer has always rendered them: the texts are kept beside the test.
TEST(Markdown, KeepsItsRendering) {
  struct Case {
    std::string input;
    std::string expected;  // the file of the rendered text
    bool color = false;
    int width = 80;
  };
  const std::string mixed = testdataText("markdown_mixed.md");
  const Case cases[] = {
      {mixed, "markdown_mixed.plain.txt"},
      {mixed, "markdown_mixed.color.txt", true, 60},
      {prose(3000), "markdown_prose.txt", false, 72},
  };
  for (const auto& c : cases) {
    Display d;
    d.Markdown = true;
    d.Color = c.color;
    // Links go with colour, so one stored file covers both kinds of escape sequence and the other
    // two cases run with neither.
    d.Links = c.color;
    d.Width = c.width;
    EXPECT_EQ(Markdown(c.input, d), testdataText(c.expected)) << c.expected;
  }
}

TEST(Markdown, SafetyOfReferencesAndSequences) {
  Display d;
  // These references stand for control or format characters, with and without the semicolon and in
  // decimal and hex. They have to vanish rather than be decoded: an ESC put before "[31mb" would
  // turn it into a live colour sequence.
  for (const char* ref : {"&#27;", "&#27", "&#x1B;", "&#X1b", "&#8203;", "&#x202E;", "&#0;"}) {
    std::string out = Markdown(std::string("a") + ref + "[31mb", d);
    EXPECT_EQ(out, "  a[31mb") << ref;
  }
  // Tab and line feed are kept although they are controls, and so are the printable 65 and a
  // number far beyond the last code point. 0x9f lies in the C1 control range and goes.
  EXPECT_EQ(detail::dropControlReference("&#9;"), "&#9;");
  EXPECT_EQ(detail::dropControlReference("&#10"), "&#10");
  EXPECT_EQ(detail::dropControlReference("&#65;"), "&#65;");
  EXPECT_EQ(detail::dropControlReference("&#x80000000;"), "&#x80000000;");
  EXPECT_EQ(detail::dropControlReference("&#x9f;"), "");
  EXPECT_EQ(Markdown("x&#65;y", d), "  xAy");
  EXPECT_EQ(Markdown("raw \x1b[2J esc\x07 <script>x</script>", d), "  raw [2J esc x");

  // Colour sequences and links with either terminator are kept whole. The screen clearing sequence
  // loses only its ESC, so "[2J" stays as visible text, and the carriage return and zero width
  // space go.
  EXPECT_EQ(detail::stripControls("\x1b[1;31mred\x1b[0m\x1b[2J\x1b]8;;u\x07l\x1b]8;;\x1b\\\r\u200b"),
            "\x1b[1;31mred\x1b[0m[2J\x1b]8;;u\x07l\x1b]8;;\x1b\\");
  // A colon is not among the separators a kept colour sequence may have.
  EXPECT_EQ(detail::stripControls("\x1b[38:5:1m"), "[38:5:1m");
}

// The control filter of rendered text as first written, with the pattern
// for the sequences it keeps, to compare the hand-read one against.
std::string referenceStripControls(std::string_view s) {
  const re2::RE2& kept = LeadingSequencePattern();
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      re2::StringPiece rest(s.data() + i, s.size() - i);
      re2::StringPiece match;
      // The anchor ties the match to this ESC. Without it a sequence further on would match, and
      // its bytes would be copied while i moved by the wrong amount.
      if (kept.Match(rest, 0, rest.size(), re2::RE2::ANCHOR_START, &match, 1)) {
        out.append(match.data(), match.size());
        i += match.size();
      } else {
        // Only the ESC is dropped; what followed it is read as plain text in the next round.
        ++i;
      }
      continue;
    }
    const std::size_t esc = std::min(s.find('\x1b', i), s.size());
    // The text between two ESC bytes goes through a byte-wise filter, which makes this a separate
    // path to the same result as the function under test.
    testing_texts::appendSafeByBytes(out, s.substr(i, esc - i), false);
    i = esc;
  }
  return out;
}

TEST(Markdown, ControlsGoAsThePatternSays) {
  // Whole, cut and malformed sequences among text of every kind.
  const std::vector<std::string> pieces = {
      // kept sequences
      "\x1b[0m", "\x1b[1;38;5;39m", "\x1b]8;;https://x.test\x1b\\", "\x1b]8;;u\x07",
      // cut, malformed or other sequences
      "\x1b[38:5:1m", "\x1b[", "\x1b[12", "\x1b[2J", "\x1b]8;", "\x1b]8;;u\x1bx", "\x1b]9;;u\x07", "\x1b", "\x1b\\",
      // text, controls, format characters and broken sequences
      "word", "a longer run of text ", "\t", "\n", "\r", "\x7f", "\x01", "\x1f", "\u200b", "\u00ad", "é", "漢", "\xff",
      "\xe2\x82", "m", ";", "\\"};
  // Cut pieces matter because a neighbour can complete them: "\x1b[12" followed by "m" is a
  // sequence to keep. The failing text is printed in escaped form, as its raw bytes would act on
  // the terminal.
  for (const auto& in : testing_texts::piecedTexts(pieces, 80, 4000, 19)) {
    ASSERT_EQ(detail::stripControls(in), referenceStripControls(in)) << ::testing::PrintToString(in);
  }
}

TEST(Markdown, LinksAndColour) {
  Display d;
  std::string md = "see [docs](https://x.test/d) and [bad](javascript:alert(1)) or https://y.test";
  // Without link sequences the target is written after the link text, or a reader could not see
  // where it leads.
  EXPECT_EQ(Markdown(md, d), "  see docs https://x.test/d and bad javascript:alert(1) or https://y.test");
  d.Width = 40;
  EXPECT_EQ(Markdown(md, d),
            "  see docs https://x.test/d and bad\n"
            "  javascript:alert(1) or\n"
            "  https://y.test");
  d.Width = 0;
  d.Links = true;
  std::string linked = Markdown(md, d);
  // Only the https target becomes a terminal link; the javascript one must stay plain text.
  EXPECT_NE(linked.find("\x1b]8;;https://x.test/d\x1b\\docs\x1b]8;;\x1b\\"), std::string::npos);
  EXPECT_EQ(linked.find("\x1b]8;;javascript"), std::string::npos);
  d.Color = true;
  std::string colored = Markdown("**b**", d);
  // With colour on, the bold sequence takes the place of the asterisks.
  EXPECT_EQ(colored, "  \x1b[1mb\x1b[0m");
  d.Links = false;
  EXPECT_EQ(Markdown(md, d).find("\x1b]8;"), std::string::npos);
}

TEST(Markdown, TableAndTidyOutput) {
  Display d;
  d.Width = 60;
  std::string out = Markdown("\n\n| a | long header |\n|:-|--:|\n| 漢字 | 1 |\n\n\n", d);
  // The blank lines around the table are gone. The first column is 4 columns wide because each of
  // the two ideographs takes 2, so "a" is padded with 3 spaces; padding by bytes or characters
  // would bend the rule. The second column is aligned right.
  EXPECT_EQ(out,
            "  a    │ long header\n"
            "  ─────┼────────────\n"
            "  漢字 │           1");
  for (auto line : {out}) EXPECT_NE(line.back(), ' ');
}

// A table of more columns than a terminal can show is read as text: the
// parser's work on a table row grows with the square of its cells.
TEST(Markdown, TablesTooWideAreText) {
  Display d;
  d.Width = 60;
  auto table = [](int columns) {
    std::string head = "|", rule = "|";
    for (int i = 0; i < columns; ++i) {
      head += "a|";
      rule += "-|";
    }
    return head + "\n" + rule + "\n";
  };
  // The limit lies somewhere from 128 columns up to below 50000; the box character tells a drawn
  // table from text.
  EXPECT_NE(Markdown(table(3), d).find("│"), std::string::npos);
  EXPECT_NE(Markdown(table(128), d).find("│"), std::string::npos);
  std::string wide = Markdown(table(50000), d);
  EXPECT_EQ(wide.find("│"), std::string::npos);
  EXPECT_EQ(wide.substr(0, 8), "  |a|a|a");
}

// A rendering that the context ends gives the text as it came.
TEST(Markdown, EndedByTheContext) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  Display d;
  d.Width = 60;
  std::string md = "# Title\n\nSome **bold** text.\n\n| a | b |\n|-|-|\n| 1 | 2 |\n";
  // Compared with md itself: a finished rendering differs from its source, while an interrupted
  // one equals it.
  EXPECT_NE(Markdown(md, d, ctx), md);
  cancel();
  EXPECT_EQ(Markdown(md, d, ctx), md);
  // This call is not given the cancelled context, so it renders as usual.
  EXPECT_NE(Markdown(md, d), md);
}

// A huge hostile body stops in whichever pass the interrupt finds it: the
// library's own pass over inline content included, which runs whole
// otherwise. Nothing of it stays behind for the next rendering.
TEST(Markdown, InterruptedInEveryPass) {
  // Only whole units are added, so a body can fall short of size: "para\n\n" fills 1048572 of
  // 1048576 bytes. No unit is cut in the middle, and the bodies stay within a megabyte.
  auto repeat = [](std::string_view unit, std::size_t size) {
    std::string out;
    while (out.size() + unit.size() <= size) out.append(unit);
    return out;
  };
  // The stage names the pass in which the context is cancelled, and the body is the input rendered
  // for it.
  struct Case {
    const char* stage;
    std::string body;
  };
  // clang-format off
  const Case cases[] = {
      {"feed", repeat("para\n\n", 1 << 20)},
      {"inline", repeat("*a ", 1 << 20)},
      {"inline", repeat("[a](b) ", 1 << 20)},
      {"layout", repeat("word ", 256 << 10)},
      {"layout", repeat("- item\n", 256 << 10)},
  };
  // clang-format on
  Display d;
  d.Width = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + ": " + c.body.substr(0, 10));
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::string got;
    {
      lookRecorder looks(c.stage, cancel);
      got = Markdown(c.body, d, ctx);
      // Without this, a stage that is never reached would make the zero below meaningless.
      EXPECT_TRUE(looks.cancelled);
      EXPECT_EQ(looks.after, 0);
    }
    EXPECT_EQ(got, c.body);
    EXPECT_EQ(Markdown("Some **bold** text.", d), "  Some **bold** text.");
  }
}

// Past a megabyte, bare addresses are not made links: the library's search
// for them could not be interrupted.
TEST(Markdown, HugeTextsHaveNoAutolinks) {
  Display d;
  d.Links = true;
  EXPECT_NE(Markdown("see www.example.com", d).find("\x1b]8;;http://www.example.com"), std::string::npos);
  std::string huge = "see www.example.com\n\n";
  while (huge.size() <= (1u << 20)) huge += "word ";
  std::string got = Markdown(huge, d);
  EXPECT_EQ(got.find("\x1b]8;;"), std::string::npos);
  EXPECT_NE(got.find("www.example.com"), std::string::npos);
}

TEST(Markdown, RendererCache) {
  Display d;
  d.Width = 0;
  Markdown("x", d);
  // Counts are compared with this base because earlier tests have filled the same cache.
  auto base = detail::markdownRendererCount();
  d.Width = 80;
  Markdown("y", d);
  EXPECT_EQ(detail::markdownRendererCount(), base);  // width 0 renders at 80
  d.Width = 123;
  Markdown("z", d);
  // No test above renders at 123 columns, so this width adds a renderer. Turning colour on adds
  // another, which shows that both settings are part of what the cache tells apart.
  EXPECT_EQ(detail::markdownRendererCount(), base + 1);
  d.Color = true;
  Markdown("z", d);
  EXPECT_EQ(detail::markdownRendererCount(), base + 2);
}

}  // namespace
}  // namespace vn::terminal

namespace vn::terminal {
namespace {

// Forge text may nest without limit; rendering must neither run out of stack
// nor lose the text.
TEST(Markdown, DeepNestingIsFlattened) {
  Display d;
  d.Color = true;
  // Four ways to nest: quotes, list items, one long run of asterisks, and strong spans that are
  // all opened before the first is closed. Only the survival of the innermost word is checked,
  // since the layout at such depth does not matter.
  for (const std::string& md : {std::string(200000, '>') + " deep",
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 50000; ++i) s += "- ";
                                  return s + "deep";
                                }(),
                                std::string(50000, '*') + "deep" + std::string(50000, '*'),
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 20000; ++i) s += "**a ";
                                  s += "deep";
                                  for (int i = 0; i < 20000; ++i) s += " a**";
                                  return s;
                                }()}) {
    EXPECT_NE(Markdown(md, d).find("deep"), std::string::npos) << md.substr(0, 20);
  }
  Display plain;
  // Ordinary nesting is not flattened: two levels of quote still give two bars.
  EXPECT_EQ(Markdown("> > a\n> > b", plain), "  | | a\n  | | b");
}

}  // namespace
}  // namespace vn::terminal

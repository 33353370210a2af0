/*
 * Tests the whole-string filters and the streaming one, against fixed cases and against each
 * other. The string filters are compared with a slow reference on many generated texts; the stream
 * tests feed chunks into a Buffer and look at what arrives after each write. The last test cuts
 * random input at random places and expects the same output as from a single write.
 */
#include "internal/terminal/safe_writer.h"

#include <gtest/gtest.h>

#include "internal/terminal/pieced_text_test.h"

namespace vn::terminal {
namespace {

// Each input has two expected results: SafeText keeps tabs and line feeds, SafeLine turns them
// into spaces. A carriage return vanishes in both, so "a\r\nb" gives "a b" with one space.
TEST(SafeText, Cases) {
  struct Case {
    std::string in, text, line;
  };
  const Case cases[] = {
      {"", "", ""},
      {"a\r\nb", "a\nb", "a b"},
      {"a\rb", "ab", "ab"},
      {"\x1b[31mred", "[31mred", "[31mred"},
      {"tab\there\nnext", "tab\there\nnext", "tab here next"},
      {"one\ntwo\r\nthree", "one\ntwo\nthree", "one two three"},
      {"z\u200bw\u202e\u2066\ufeff\u00ad!", "zw!", "zw!"},
      {"bell\a bs\b ff\f del\x7f", "bell bs ff del", "bell bs ff del"},
      {"c1\xc2\x85\xc2\x9b.", "c1.", "c1."},
      {"bad\xff", "bad\ufffd", "bad\ufffd"},
      {"tag\U000E0001\U000E0041", "tag", "tag"},
      {"wide 漢字 ✓", "wide 漢字 ✓", "wide 漢字 ✓"},
      {"\r\n\r\n", "\n\n", "  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeText(c.in), c.text) << c.in;
    EXPECT_EQ(SafeLine(c.in), c.line) << c.in;
  }
}

// The filter as first written, byte by byte, to compare the word-at-a-time
// one against.
std::string referenceSafeText(std::string_view text) {
  auto appendSafe = [](std::string& out, std::string_view s) { testing_texts::appendSafeByBytes(out, s, true); };
  std::string out;
  std::size_t start = 0;
  // Written as i + 1 < size because size() - 1 would wrap around on an empty text.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') {
      appendSafe(out, text.substr(start, i - start));
      // Steps over the carriage return but keeps the line feed: for "a\r\nb" the runs are "a" and
      // then "\nb".
      start = i + 1;
    }
  }
  appendSafe(out, text.substr(start));
  return out;
}

TEST(SafeText, SameAsTheByteByByteFilter) {
  // Pieces that meet at every offset of an eight-byte word: printable runs,
  // line breaks, controls, format characters, wide and broken sequences.
  const std::vector<std::string> pieces = {
      // printable runs
      "a", "plain text ", "0123456789abcdef", " ", "~",
      // line breaks and controls
      "\t", "\n", "\r", "\r\n", std::string(1, '\0'), "\x1b[1m", "\x7f", "\x1f", "\xc2\x85",
      // format characters, a no-break space, wide characters
      "\xc2\xad", "\xe2\x80\x8b", "\xe2\x80\xae", "\U000E0041", "\xc2\xa0", "é", "漢字", "\U0001F600", "\xef\xbf\xbd",
      // broken sequences
      "\xff", "\xc0\xaf", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf0\x9f", "\x80"};
  for (const auto& in : testing_texts::piecedTexts(pieces, 79, 4000, 23)) {
    const std::string want = referenceSafeText(in);
    ASSERT_EQ(SafeText(in), want) << testing::PrintToString(in);
    // The expected line is derived from the expected text, as the two filters differ only in tabs
    // and line feeds.
    std::string line = want;
    for (char& c : line) {
      if (c == '\t' || c == '\n') c = ' ';
    }
    ASSERT_EQ(SafeLine(in), line) << testing::PrintToString(in);
    // The prefix shows that AppendSafe adds to its output instead of replacing it.
    std::string appended = "kept";
    text::AppendSafe(appended, in);
    ASSERT_EQ(appended, "kept" + want) << testing::PrintToString(in);
  }
}

// Feeds the chunks to a filter and returns what reached the destination
// after each write.
std::vector<std::string> feed(safeWriter& w, const std::shared_ptr<Buffer>& dst,
                              std::initializer_list<std::string> chunks) {
  std::vector<std::string> out;
  for (const auto& chunk : chunks) {
    EXPECT_FALSE(w.Write(chunk));
    // Take empties the buffer, so each entry holds the output of one write only.
    out.push_back(dst->Take());
  }
  return out;
}

// Sequences with semicolons and colons pass unchanged and set the mark; the first reset writes to
// the destination and the second finds the mark cleared.
TEST(SafeWriter, ColourPassesAndResetOnce) {
  auto dst = std::make_shared<Buffer>();
  safeWriter w(dst, /*allowSGR=*/true);
  const std::string in = "\x1b[1;31mred\x1b[0m and \x1b[38:5:2mmore";
  EXPECT_EQ(feed(w, dst, {in}), std::vector<std::string>{in});
  EXPECT_TRUE(w.colored());
  EXPECT_FALSE(ResetSGR(w));
  EXPECT_EQ(dst->Take(), "\x1b[0m");
  EXPECT_FALSE(ResetSGR(w));
  EXPECT_EQ(dst->Take(), "");
}

TEST(SafeWriter, HoldsSplitSequencesAndCharacters) {
  auto dst = std::make_shared<Buffer>();
  safeWriter w(dst, true);
  // The first write produces an empty output because ESC, "[" and "3" might still become a colour;
  // the second completes "\x1b[31m".
  EXPECT_EQ(feed(w, dst, {"\x1b[3", "1mred"}), (std::vector<std::string>{"", "\x1b[31mred"}));
  // U+2713 is three bytes; a split after one or two is held.
  EXPECT_EQ(feed(w, dst, {"ok \xe2\x9c", "\x93!"}), (std::vector<std::string>{"ok ", "✓!"}));
  EXPECT_EQ(feed(w, dst, {"\xe2", "\x9c", "\x93"}), (std::vector<std::string>{"", "", "✓"}));
  // A lone ESC at the end is held, and never written without a next write.
  EXPECT_EQ(feed(w, dst, {"end\x1b"}), std::vector<std::string>{"end"});
  // The held ESC joins the next chunk as ESC "[x". Since "x" is no parameter, the ESC is dropped
  // and "[x" stays as text.
  EXPECT_EQ(w.pending(), 1u);
  // Bytes that cannot begin a character are not held.
  EXPECT_EQ(feed(w, dst, {"[x\xe0\x80"}), std::vector<std::string>{"[x\ufffd\ufffd"});
}

// Sequences that do not end in "m", or do not start with "[", lose the ESC and keep their visible
// remainder. None of them counts as colour.
TEST(SafeWriter, NonColourSequencesLoseTheirEscape) {
  auto dst = std::make_shared<Buffer>();
  safeWriter w(dst, true);
  EXPECT_EQ(feed(w, dst, {"\x1b[2J", "\x1b]8;;http://x\x1b\\y", "a\x1bzb\r\n"}),
            (std::vector<std::string>{"[2J", "]8;;http://x\\y", "azb\n"}));
  EXPECT_FALSE(w.colored());
}

TEST(SafeWriter, ParameterLimit) {
  auto dst = std::make_shared<Buffer>();
  safeWriter w(dst, true);
  // 254 parameter bytes are the most allowed; one more and the whole sequence is treated as text,
  // so just its ESC is missing from the output.
  const std::string ok = "\x1b[" + std::string(254, '1') + "m";
  EXPECT_EQ(feed(w, dst, {ok}), std::vector<std::string>{ok});
  const std::string tooLong = "\x1b[" + std::string(255, '1') + "m";
  EXPECT_EQ(feed(w, dst, {tooLong}), std::vector<std::string>{tooLong.substr(1)});
  // Held across writes, the same limit applies.
  EXPECT_EQ(feed(w, dst, {"\x1b[" + std::string(200, '2'), std::string(55, '2') + "m"}),
            (std::vector<std::string>{"", "[" + std::string(255, '2') + "m"}));
}

TEST(SafeWriter, DropAndNeither) {
  auto dst = std::make_shared<Buffer>();
  // Dropping removes the sequence whole and leaves the mark unset, so a later reset has nothing to
  // undo.
  safeWriter drop(dst, false, /*dropSGR=*/true);
  EXPECT_EQ(feed(drop, dst, {"\x1b[32mgreen\x1b[0m"}), std::vector<std::string>{"green"});
  EXPECT_FALSE(drop.colored());
  EXPECT_FALSE(ResetSGR(drop));
  EXPECT_EQ(dst->Take(), "");

  // Without SGR handling just the ESC goes, and "[32m" stays visible. A trailing ESC is not held
  // either, as no sequence is being looked for.
  safeWriter neither(dst, false, false);
  EXPECT_EQ(feed(neither, dst, {"\x1b[32mgreen\x1b"}), std::vector<std::string>{"[32mgreen"});
  EXPECT_EQ(neither.pending(), 0u);
}

// Fails each write with the same stored error, so the test can compare what comes back with it.
struct failingWriter : Writer {
  vn::Error Write(std::string_view) override { return err; }
  vn::Error err = errors::New("disk full");
};

TEST(SafeWriter, DestinationErrorReturned) {
  auto dst = std::make_shared<failingWriter>();
  safeWriter w(dst, true);
  auto err = w.Write("abc\x1b[3");
  EXPECT_EQ(err, dst->err);
  // The unfinished "\x1b[3" is held before the destination is written to, so it survives the
  // failure, while "abc" is lost.
  EXPECT_EQ(w.pending(), 3u);
}

TEST(SafeWriter, FilterChoice) {
  auto dst = std::make_shared<Buffer>();
  // Without filtering the very same writer comes back, not a wrapper around it.
  EXPECT_EQ(SafeWriter(dst, false, true).get(), dst.get());
  auto filtered = SafeWriter(dst, true, false);
  EXPECT_NE(filtered.get(), dst.get());
  EXPECT_FALSE(filtered->Write("\x1b[31mx"));
  EXPECT_EQ(dst->Take(), "[31mx");
  // ResetSGR on a writer that is no filter does nothing.
  EXPECT_FALSE(ResetSGR(*dst));
}

}  // namespace
}  // namespace vn::terminal

namespace vn::terminal {
namespace {

// Where the chunks of a stream are cut must not change what comes out.
TEST(SafeWriter, ChunkBoundariesDoNotMatter) {
  // Mixes the parts of colour sequences with whole, partial and invalid characters, so random
  // joins often form sequences and characters that a cut can split.
  const std::string alphabet[] = {"a",  "\x1b",         "[",    "1",    ";",    ":",        "m",     "J", "\r", "\n",
                                  "\t", "\xe2\x9c\x93", "\xe2", "\x9c", "\xff", "\xc2\x9b", "\u200b"};
  // A small generator with a fixed seed, so each run tests the same inputs and a failure can be
  // repeated. Unsigned arithmetic wraps around by definition.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 300; ++round) {
    std::string input;
    int n = static_cast<int>(next() % 40);
    for (int i = 0; i < n; ++i) input += alphabet[next() % std::size(alphabet)];
    for (int mode = 0; mode < 3; ++mode) {
      // Mode 0 sets neither option, mode 1 passes colours, mode 2 drops them.
      bool allow = mode == 1, drop = mode == 2;
      auto whole = std::make_shared<Buffer>();
      safeWriter one(whole, allow, drop);
      ASSERT_FALSE(one.Write(input));
      auto pieces = std::make_shared<Buffer>();
      safeWriter many(pieces, allow, drop);
      std::size_t at = 0;
      while (at < input.size()) {
        // Pieces of 1 to 5 bytes. The last may be shorter, because substr stops at the end of the
        // input; at then passes the size and the loop ends.
        std::size_t len = 1 + next() % 5;
        ASSERT_FALSE(many.Write(std::string_view(input).substr(at, len)));
        at += len;
      }
      EXPECT_EQ(pieces->String(), whole->String()) << "mode " << mode << " input " << input;
      // Held bytes must agree too, otherwise the two filters would differ on the next write.
      EXPECT_EQ(many.pending(), one.pending());
      // Only mode 0 follows the same rule as SafeText, and only when nothing is held: a partial
      // character at the end has not been written yet, while SafeText has already dealt with it.
      if (mode == 0 && one.pending() == 0) {
        EXPECT_EQ(whole->String(), SafeText(input));
      }
    }
  }
}

}  // namespace
}  // namespace vn::terminal

/*
 * Holds ReadBlockSubset against the library by turning each result into a text with Describe, so
 * tags, styles and marks must agree as well as values. Tables of texts fix what the subset takes
 * and what it leaves, and a seeded generator mixes block scalars by the thousand. For texts the
 * subset may leave, Read is compared with ReadByLibrary too, so a fallback that changed a result
 * or an error would show. The last test grounds the reference itself, comparing ReadByLibrary with
 * the tree YAML::Load builds.
 */
#include "internal/platform/yaml/subset.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <random>
#include <string>
#include <vector>

#include "internal/platform/text/text.h"

namespace vn::yaml {
namespace {

// A refusal becomes a text as well, so two readings that both fail still have to fail with the
// same message. It can't be mistaken for a document, since Describe starts with "found".
std::string reading(const Result<Document>& doc) { return doc ? Describe(*doc) : "refused: " + doc.error().Message(); }

TEST(ReadBlockSubset, ReadsWhatTheLibraryReads) {
  // The longest key the subset takes: key() leaves only what is wider than kSubsetKeyWidth, so
  // 1000 passes here and 1001 is among the texts left to the library below.
  const std::string longKey(1000, 'k');
  const std::vector<std::string> texts = {
      // As the settings files are written.
      "version: \"1\"\nhosts:\n    https://h.example:8443:\n        user: alice\n        git_protocol: ssh\n"
      "        headers:\n            X-Team: $TEAM\n        users:\n            alice:\n"
      "                auth_method: token\n                credential_store: file\n",
      "version: \"1\"\nhosts:\n    http://127.0.0.1:3000:\n        users: {}\n",
      "version: \"1\"\ndefault_host: http://127.0.0.1:34675\n",
      "version: \"1\"\ngit_protocol: ssh\neditor: vim -f\naliases:\n    co: pr checkout\n"
      "    \"yes\": \"0012\"\nextension_hosts:\n    - https://h\n    - \"- dash\"\nempty: []\n",
      "k: \"line\\nbreak \\\"quoted\\\" back\\\\slash \\t\\r\\0\\x10\\x7F\\e\\a\\b\\v\\f\\/\\ \\'\"\n",
      // As people write them.
      "# settings\n---\ngit_protocol: https # or ssh\n\naliases:\n  co: pr checkout   \n  # not this\n  v: 'it''s'\n",
      "--- \na: 1\n",
      "a:\nb: 1\nc:\n  d:\n  e: x\nf:\n",
      "a:\n  b:\n# c\n",
      "a:\n  b:\nc: 1",
      "a: ~\nb: null\nc: Null\nd: NULL\ne: nULL\n~: 1\n'~': 2\n\"\": 3\n",
      "a: x[1]\nb: x,y]\nc: a{b}\nd: -1\ne: -x\nf: a#b\ng: x # c\nh: a:b\ni: ---\nj: x  y\n",
      "url: https://h.example/a?b=c#frag\n\"quoted key\": 'single'\n'k: v': \"a: b\"\n",
      "list:\n- a\n-\n- 'b'\nnext: 1\n",
      "list:\n- a\n-\n",
      "list:\n  - a\n  -\n# end\n",
      "- a: 1\n  b:\n- c\n-\n- - x\n  - y\n-   z: 1\n    w: 2\n- {}\n- []\n",
      "- a:\n  - x\n  b: 1\n",
      "- \n  k: v\n-\n  - x\n",
      "\xc3\xa9t\xc3\xa9: caf\xc3\xa9 \xe2\x82\xac\nn: \"\xc2\xa0\"\n",
      "  indented: root\n  second: 2\n",
      "a: 'x' # comment\nb: \"y\"   \nc: {}  # empty\n",
      longKey + ": 1\n",
      "a: 1",
      "a:",
      // Block scalars: a person's long text.
      "a: |\n  one\n    two\n\n  three\nb: 1\n",
      "a: >-   # folded\n  one\n  two  \n\n\n  three\n\n# end\n",
      "- |+\n  # kept\n\n\n- x\n",
      "a:\n  b: |-\n    x\n  c:\n",
  };
  for (const auto& text : texts) {
    auto fast = ReadBlockSubset(text, {});
    // Stops before the dereference below, and makes leaving one of these texts a failure even
    // though Read would still get it right from the library.
    ASSERT_TRUE(fast) << text;
    // Marks count here. In "a:\nb: 1\n" the null under a stands where the next token starts, so
    // both readings must put it at 3/1/0.
    EXPECT_EQ(Describe(*fast), reading(ReadByLibrary(text, {}))) << text;
  }
}

TEST(ReadBlockSubset, LeavesAnyOtherTextToTheLibrary) {
  const std::vector<std::string> texts = {
      // Beyond the subset.
      "a: {b: 1}\n",
      "a: [1, 2]\n",
      "a: { }\n",
      "a: &x 1\nb: *x\n",
      "a: !!str 1\n",
      "a: !x y\n",
      "a: |2\n  t\n",
      "a: >+\n  t\n\n",
      "a: |\n\n  t\n",
      "a: |\n  t\n   \n",
      "a: >\n  t\n   u\n",
      "a: |\n  t",
      "a: |#c\n  t\n",
      "a: |\nb: 1\n",
      "a: x\n  y\n",
      "a: 'x\n  y'\n",
      "a: \"x\\\n  y\"\n",
      "a: 1\n---\nb: 2\n",
      "a: 1\n...\n",
      "%YAML 1.2\n---\na: 1\n",
      "? a\n: b\n",
      "a:\tb\n",
      "a: b\r\n",
      std::string("\xef\xbb\xbf") + "a: 1\n",
      "a: \"\\N\\_\"\n",
      "a: \"\\u00e9\"\n",
      "a: \"\\x85\"\n",
      "a: \"\xc2\x85\"\n",
      "a: x\xe2\x80\xa8y\n",
      "a: \x7f\n",
      "a : 1\n",
      "'a' : 1\n",
      "'a':1\n",
      "a: 'x'#c\n",
      "a: 'x' y\n",
      std::string(1001, 'k') + ": 1\n",
      "---\n",
      "--- a: 1\n",
      "---\n---\n",
      "",
      "# only\n",
      "scalar\n",
      "- x\n  y\n",
      ",\n",
      "a: -\n",
      "a: - x\n",
      "a: ?x\n",
      "a: :x\n",
      "a: @x\n",
      "- ? x\n",
      // Where the library ends a text that ends in spaces or a comment
      // without a line break depends on the blocks it closes.
      "- a:\n ",
      "a:\n  b:\n ",
      "a: 1\n# end",
      // Refused by the reader.
      "a: b: c\n",
      "a:\n  b: 1\n c: 2\n",
      "a: 1\n  b: 2\n",
      "a:\n  - x\n  b: 1\n",
      "a: 1\n- x\n",
      "k: 1\nk: 2\n",
      "a:\n  'k': 1\n  k: 2\n",
      "a: \"\xff\"\n",
      "\xc1\x80: x\n",
      "a: \"open\n",
      "a: 'open\n",
  };
  for (const auto& text : texts) {
    EXPECT_FALSE(ReadBlockSubset(text, {})) << text;
    // Leaving the text is only half of it: Read must then give the library's own result, down to
    // the error message.
    EXPECT_EQ(reading(Read(text)), reading(ReadByLibrary(text, {}))) << text;
  }
}

// Block scalars of every header, indent and run of blank lines, where the
// library's folding and chomping have their own ways: what the subset takes
// it reads as the library does.
TEST(ReadBlockSubset, BlockScalarsReadAsTheLibraryReadsThem) {
  // The fixed seed gives the same texts on every run, and taking the remainder of rng() avoids the
  // standard distributions, whose results differ between implementations.
  std::mt19937 rng(7);
  auto pick = [&](unsigned n) { return rng() % n; };
  // Three of these never enter the subset: ">+", and the two with a digit, which blockScalar
  // doesn't read as an indent. They only exercise the comparison through Read.
  const char* headers[] = {"|", "|-", "|+", ">", ">-", ">+", "| # c", ">-  #c", "|2", "|-1"};
  const char* words[] = {"one", "two words", "# hash", "  deeper", "trail  ", "a: b", "- x", "'q", "\"", "%"};
  // The last ending is indented by one space, which matches no collection in these texts, so the
  // subset leaves it.
  const char* ends[] = {"", "b: 1\n", "# c\nb: 1\n", "\n# c\n", "  # c\n", "- y\n", " c: 1\n"};
  int taken = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool item = pick(4) == 0, nested = pick(3) == 0;
    // The body is two or three spaces deeper than the entry that holds the scalar: a nested entry
    // at column 2 gets lines at column 4 or 5.
    const std::string in = nested ? "  " : "", body(in.size() + 2 + pick(2), ' ');
    std::string text = nested ? "m:\n" : "";
    text += in + (item ? "- " : "a: ") + headers[pick(10)] + "\n";
    for (unsigned n = 1 + pick(4); n > 0; --n) {
      text += body + words[pick(10)] + "\n";
      // About one line in four is followed by one or two blank lines, and about a fifth of those
      // hold spaces, which blockScalar refuses.
      for (unsigned b = pick(4) == 0 ? 1 + pick(2) : 0; b > 0; --b) text += pick(5) ? "\n" : body + "\n";
    }
    for (unsigned b = pick(3); b > 0; --b) text += "\n";
    text += ends[pick(7)];
    // Takes off the final line break. A text that ended in blank lines just has one fewer;
    // otherwise its last line is left unterminated, which a block scalar reaching it refuses.
    if (pick(8) == 0) text.pop_back();
    if (auto fast = ReadBlockSubset(text, {})) {
      ++taken;
      EXPECT_EQ(Describe(*fast), reading(ReadByLibrary(text, {}))) << text;
    }
    EXPECT_EQ(reading(Read(text)), reading(ReadByLibrary(text, {}))) << text;
    // One failing text is enough to work from; going on could print thousands.
    if (::testing::Test::HasFailure()) return;
  }
  // The comparison above runs only for texts the subset takes, so without this floor a reader that
  // left everything would pass.
  EXPECT_GT(taken, 300);
}

TEST(ReadBlockSubset, TheLimitsAreTheLibrarys) {
  // Three maps deep, nine nodes with the empty list.
  const std::string text = "a:\n  b:\n    c: 1\n  d: []\n";
  // Depth comes first, then nodes. The first pair fits exactly; with 8 nodes the empty list, made
  // ninth, is one too many. The last two have nodes to spare, so only depth can stop them, at the
  // second map and at the first.
  for (const Limits& limits : {Limits{3, 9}, Limits{2, 9}, Limits{3, 8}, Limits{1, 100}, Limits{0, 100}}) {
    auto fast = ReadBlockSubset(text, limits);
    auto slow = ReadByLibrary(text, limits);
    // The text lies within the subset, so only a limit can make the fast reader give nothing, and
    // the library must then refuse as well.
    EXPECT_EQ(bool(fast), bool(slow)) << limits.depth << " " << limits.nodes;
    if (fast) {
      EXPECT_EQ(Describe(*fast), reading(slow));
    }
    EXPECT_EQ(reading(Read(text, limits)), reading(slow));
  }
}

TEST(ReadBlockSubset, WhatTheWriterWritesIsInTheSubset) {
  // Read by the library because a flow list with content leaves the subset; parts of this tree are
  // written out again below.
  auto kept = ReadByLibrary("m:\n  k: v\n  l:\n  - 1\n  - ~\ns: [x, {y: z}]\ne: {}\n", {});
  ASSERT_TRUE(kept);
  Out top = Out::Map();
  top.add("version", Out::Text("1"));
  // Most of these would change meaning or break the line if written bare. The count in each key
  // keeps the keys apart, as map() leaves a text that gives a key twice.
  for (std::string v :
       {"x",         "",      "0012",   "yes",         "- dash",   "a: b", "x #y", "'q'", "\"dq\"", "line\nbreak",
        "tab\there", " lead", "trail ", "caf\xc3\xa9", "\x01\x7f", "~",    "null", "{}",  "#c",     "%p"})
    top.add("t" + std::to_string(top.entries.size()), Out::Text(v));
  top.add("", Out::Text("empty key"));
  top.add("on", Out::Bool(true));
  top.add("count", Out::Int(-42));
  Out list = Out::Seq();
  list.items.push_back(Out::Text("a"));
  list.items.push_back(Out::Text("b: c"));
  top.add("list", std::move(list));
  top.add("empty", Out::Map());
  top.add("none", Out::Seq());
  top.add("m", Out::Of(kept->root["m"]));
  top.add("e", Out::Of(kept->root["e"]));
  auto text = Write(top);
  ASSERT_TRUE(text) << text.error().Message();
  auto fast = ReadBlockSubset(*text, {});
  ASSERT_TRUE(fast) << *text;
  EXPECT_EQ(Describe(*fast), reading(ReadByLibrary(*text, {}))) << *text;
}

// The library's own tree, described as Describe describes vn's.
void describeLibrary(const YAML::Node& n, int depth, std::string& out) {
  // Must print the same fields in the same order and indent as describe, since the two texts are
  // compared whole. Types and styles go out as numbers, so vn's enums have to keep the library's
  // values.
  const YAML::Mark m = n.Mark();
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += fmt::format("type {} tag {} style {} at {}/{}/{}", static_cast<int>(n.Type()), text::Quote(n.Tag()),
                     static_cast<int>(n.Style()), m.pos, m.line, m.column);
  if (n.IsScalar()) out += " " + text::Quote(n.Scalar());
  out += '\n';
  // Iterating a library node yields pairs for a map but plain nodes for a sequence, so the kind
  // has to be known first.
  if (n.IsMap()) {
    for (const auto& kv : n) {
      describeLibrary(kv.first, depth + 1, out);
      describeLibrary(kv.second, depth + 2, out);
    }
  } else if (n.IsSequence()) {
    for (const auto& item : n) describeLibrary(item, depth + 1, out);
  }
}

TEST(ReadByLibrary, BuildsTheTreeTheLibraryBuilds) {
  const std::vector<std::string> texts = {
      "a: {b: 1, c: [x, 'y', \"z\"]}\nd: !!str 1\ne: !x y\n",
      "a: &x {k: v}\nb: *x\nc: &s 1\nd: [*s, *s]\n",
      "a: |\n  t\n  u\nb: >\n  f\n  g\nc: ~\nd:\n? [k]\n: v\n",
      "- a: 1\n  b:\n- - x\n  - y\n- {}\n- []\n- !!map {}\n",
      "%YAML 1.2\n---\na: 1\n...\n",
      "---\n",
      "scalar\n",
      "k: \"\\u00e9 caf\xc3\xa9\"\nl: 'it''s'\n",
  };
  for (const auto& text : texts) {
    auto ours = ReadByLibrary(text, {});
    // The streamed part runs only when the assertion fails, so error() isn't called on a document
    // that was read.
    ASSERT_TRUE(ours) << text << ": " << ours.error().Message();
    // describeLibrary prints nodes only, so the line Describe puts first is written by hand. It
    // fits every text here, as each holds one document, even the bare "---".
    std::string want = "found true more false\n";
    describeLibrary(YAML::Load(text), 0, want);
    EXPECT_EQ(Describe(*ours), want) << text;
  }
}

}  // namespace
}  // namespace vn::yaml

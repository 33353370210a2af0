/*
 * Feeds small YAML texts to the reader and checks the values, event order or exact error message
 * that come back, then runs the writer and reads its output again. The reader tests are tables of
 * cases walked by one loop, and most rows go through both Read and Events, so the tree and the
 * event stream are held to the same behaviour. The writer tests build an Out tree by hand or from
 * a parsed source, write it with Write or WriteOver, and use Read as the judge of the result.
 */
#include "internal/platform/yaml/yaml.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <optional>
#include <string>
#include <vector>

namespace vn::yaml {
namespace {

// An alias tree that doubles at every level: small text, 2^30 nodes.
std::string laughs() {
  // Level 1 holds two aliases of a0 and so four scalars, level 2 eight, and so on: a19 alone would
  // expand to 2^20 = 1,048,576 scalars, already more than the default limit of 1,000,000 nodes.
  // The thirty levels therefore pass the limit by a wide margin while the text stays tiny.
  std::string s = "a0: &a0 [x, x]\n";
  for (int i = 1; i <= 30; ++i)
    s += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + ", *a" +
         std::to_string(i - 1) + "]\n";
  return s;
}

TEST(Read, HostileTextEndsWithWhatIsWrongAndWhere) {
  const std::string deepBlock = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += std::string(i, ' ') + "k:\n";
    return s;
  }();
  // The row with *x inside the map anchored as &x contains itself: following the alias leads back
  // into the same map, so the depth limit is what ends it.
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      // The library's own multi-document load never ends on these.
      {",", "yaml: line 1: did not find expected node content"},
      {",'", "yaml: line 1: did not find expected node content"},
      {",s:ss", "yaml: line 1: did not find expected node content"},
      {"\n\n,\n", "yaml: line 3: did not find expected node content"},
      {std::string(3000, '['), "yaml: line 1, column 51: the document nests deeper than 100 levels here"},
      {deepBlock, "yaml: line 101, column 101: the document nests deeper than 100 levels here"},
      {"a: &x {k: *x}\n", "yaml: line 1, column 8: the document nests deeper than 100 levels here"},
      {laughs(), "yaml: document is too large"},
      {"a: ok\nb: \"\xff\"\n", "yaml: line 2, column 5: the text is not valid UTF-8"},
      {"a: {\xc1\x80\x10: x}\n", "yaml: line 1, column 5: the text is not valid UTF-8"},
      {"k: 1\nk: 2\n", "yaml: line 2: mapping key \"k\" already defined at line 1"},
      // A line without ":" is refused at the end of the text and of a
      // document as it is before another line.
      {"a: 1\nb:c", "yaml: line 2, column 1: could not find expected ':'"},
      {"a: 1\nb c\n...\n", "yaml: line 2, column 1: could not find expected ':'"},
      {"a:\n  - k: v\n    n\n", "yaml: line 3, column 5: could not find expected ':'"},
  };
  for (const auto& c : cases) {
    auto doc = Read(c.text);
    // The message may only be looked at once the result is known to be a failure, hence ASSERT
    // here. Only 40 characters of the input are printed, as some rows run to thousands.
    ASSERT_FALSE(doc) << c.text.substr(0, 40);
    EXPECT_EQ(doc.error().Message(), c.want) << c.text.substr(0, 40);
    // yaml-cpp declares these callbacks pure virtual, so even a handler that drops every event has
    // to define them.
    struct ignore : YAML::EventHandler {
      void OnDocumentStart(const YAML::Mark&) override {}
      void OnDocumentEnd() override {}
      void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
      void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
      void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
      void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
      void OnSequenceEnd() override {}
      void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
      void OnMapEnd() override {}
    } h;
    // Events do not follow aliases nor compare keys; the rest holds for them too.
    if (c.text.find('*') == std::string::npos && c.want.find("already") == std::string::npos) {
      EXPECT_FALSE(Events(c.text, h)) << c.text.substr(0, 40);
    }
  }
}

TEST(Read, DocumentsOfAStream) {
  struct Case {
    std::string text;
    bool found, more;
  } cases[] = {
      {"", false, false},
      {"# only a comment\n", false, false},
      {"a: 1\n", true, false},
      {"a: 1\n---\nb: 2\n", true, true},
      {"a: 1\n---\n[b\n", true, true},  // a fault in a later document
  };
  for (const auto& c : cases) {
    auto doc = Read(c.text);
    ASSERT_TRUE(doc) << c.text << doc.error().Message();
    EXPECT_EQ(doc->found, c.found) << c.text;
    EXPECT_EQ(doc->more, c.more) << c.text;
  }
  // The root is the first document's map, even though a second one follows.
  EXPECT_EQ(Read("a: 1\n---\nb: 2\n")->root["a"].Scalar(), "1");
}

// The scalars of a document in the order the events hand them over.
struct scalars : YAML::EventHandler {
  // Keys and values land in the same list, so "k: v" gives two elements, and a handler used twice
  // would keep the scalars of both runs.
  std::vector<std::string> seen;
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string& value) override {
    seen.push_back(value);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// U+0085 is encoded as C2 85 and U+00C5 as C3 85, so both end in the same byte. A decoder that
// looked for single bytes instead of whole characters would damage the neighbour, which the mixed
// rows would show.
TEST(Read, EscapesNameTheirCharacters) {
  struct Case {
    std::string text;  // the scalar of "k: TEXT"
    std::string want;
  } cases[] = {
      {R"("a\Nb")", "a\u0085b"},
      {R"("a\_b")", "a\u00a0b"},
      {R"("a\Lb")", "a\u2028b"},
      {R"("a\Pb")", "a\u2029b"},
      {R"(!!str "\N\_\N")", "\u0085\u00a0\u0085"},
      // Beside the characters whose encoding holds the same bytes.
      {R"("\u0085\N\u00c5\_\u00a0")", "\u0085\u0085\u00c5\u00a0\u00a0"},
      {"\"\u00c5\\N\"", "\u00c5\u0085"},
      // An escaped backslash, and the scalars without escapes, keep the text.
      {R"("a\\Nb")", "a\\Nb"},
      {R"('a\Nb')", "a\\Nb"},
      {"|\n  a\\N\n", "a\\N\n"},
      {"a\\_b", "a\\_b"},
  };
  for (const auto& c : cases) {
    // The block scalar row ends up with a blank line after it; the plain "|" style keeps just one
    // final line break, so the wanted text still ends in one.
    const std::string text = "k: " + c.text + "\n";
    auto doc = Read(text);
    ASSERT_TRUE(doc) << text << doc.error().Message();
    EXPECT_EQ(doc->root["k"].Scalar(), c.want) << text;
    scalars events;
    ASSERT_TRUE(Events(text, events)) << text;
    EXPECT_EQ(events.seen, (std::vector<std::string>{"k", c.want})) << text;
  }
  // In keys too, which then compare by their characters.
  auto doc = Read("\"\\N\": 1\n\"\\x85\": 2\n");
  // Both keys decode to U+0085 although they are spelled differently, so the second counts as a
  // duplicate of the first.
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().Message(), "yaml: line 2: mapping key \"\\u0085\" already defined at line 1");
}

TEST(Write, WhatItWritesReadsBack) {
  // Each of these bytes is written as the four characters \x10, so the key takes 4 * 300 + 2
  // quotes = 1202 characters. The limit of 1000 applies to that written form, not to the 300 raw
  // bytes, and the key goes out as "? key".
  const std::string controls(300, '\x10');
  Out top = Out::Map();
  top.add("plain", Out::Text("x"));
  // Only digits, so the writer quotes it; unquoted it could come back as a number, which the
  // ScalarKind check below would catch.
  top.add("number-like", Out::Text("0012"));
  top.add("count", Out::Int(-42));
  top.add("on", Out::Bool(true));
  Out aliases = Out::Map();
  aliases.add(controls, Out::Text("run"));  // escaped, over the implicit-key limit
  aliases.add("c\xc3\xa9", Out::Text("line\nbreak \"quoted\""));
  top.add("aliases", std::move(aliases));
  Out list = Out::Seq();
  // List elements go into items, while add fills the entries of a map. The leading "-" forces
  // quotes, as a bare "- dash" would read as a nested list.
  list.items.push_back(Out::Text("- dash"));
  top.add("list", std::move(list));

  auto text = Write(top);
  ASSERT_TRUE(text) << text.error().Message();
  auto doc = Read(*text);
  ASSERT_TRUE(doc) << doc.error().Message() << "\n" << *text;
  const Node& root = doc->root;
  EXPECT_EQ(root["plain"].Scalar(), "x");
  EXPECT_EQ(root["number-like"].Scalar(), "0012");
  EXPECT_EQ(ScalarKind(root["number-like"]), Kind::Str);
  EXPECT_EQ(root["count"].Scalar(), "-42");
  EXPECT_EQ(ScalarKind(root["count"]), Kind::Int);
  EXPECT_EQ(ScalarKind(root["on"]), Kind::Bool);
  EXPECT_EQ(root["aliases"][controls].Scalar(), "run");
  EXPECT_EQ(root["aliases"]["c\xc3\xa9"].Scalar(), "line\nbreak \"quoted\"");
  EXPECT_EQ(root["list"].Items().at(0).Scalar(), "- dash");
}

TEST(Write, TextThatIsNotUTF8IsRefusedByItsKey) {
  // The first pair has the bad byte in the value, the second in the key itself. The writer puts
  // the key on its path before checking it, so the second message can name the key too, with its
  // bytes escaped.
  for (const auto& [key, value, where] : {std::tuple{"desc", "a\xff", "\"aliases.desc\""},
                                          std::tuple{"\xc1\x80\x10", "x", "\"aliases.\\xc1\\x80\\x10\""}}) {
    Out aliases = Out::Map();
    aliases.add(key, Out::Text(value));
    Out top = Out::Map();
    top.add("aliases", std::move(aliases));
    auto text = Write(top);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().Message(), std::string("the text at ") + where + " is not valid UTF-8");
  }
}

// The entries of source as nodes, in the order given, b's value replaced.
Out reorderedOut(std::string_view source, const std::vector<std::string>& order, const std::string& b) {
  auto doc = Read(source);
  // ASSERT needs a function returning void, so this one records the failure with EXPECT and then
  // returns an empty map by hand.
  EXPECT_TRUE(doc) << source;
  Out top = Out::Map();
  if (!doc) return top;
  // The nodes taken from the source compare equal to it, so only b counts as changed.
  for (const auto& key : order) top.add(key, key == "b" ? Out::Text(b) : Out::Of(doc->root[key]));
  return top;
}

TEST(WriteOver, SpansOfEntriesAndWhatCannotBeTakenApart) {
  struct row {
    const char* name;
    std::string source;
    std::vector<std::string> order;
    std::optional<std::string> want;  // nothing: written afresh
  };
  const std::vector<row> rows = {
      {"a quoted text over lines holds what looks like a comment",
       "a: \"one\n# two\"\nb: x\n",
       {"b", "a"},
       "b: z\na: \"one\n# two\"\n"},
      {"comments inside a map stay in it, the one above the next key goes with that key",
       "m:\n  # first\n  k: v\n  # last of m\n# about b\nb: x   # beside\n",
       {"b", "m"},
       "# about b\nb: z   # beside\nm:\n  # first\n  k: v\n  # last of m\n"},
      {"blank lines stay after the entry they follow", "a: 1\n\n\nb: x\n", {"b", "a"}, "b: z\na: 1\n\n\n"},
      {"document markers stay at the head and the tail",
       "---\nb: x\na: 1\n...\n",
       {"a", "b"},
       "---\na: 1\nb: z\n...\n"},
      {"a last line without a line break", "b: x\na: 1", {"a", "b"}, "a: 1\nb: z\n"},
      {"an explicit key", "? b\n: x\n", {"b"}, std::nullopt},
      {"a flow mapping", "{b: x}\n", {"b"}, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row changes b from x to z, most while also moving an entry, so kept text and replaced
    // text are tested together.
    const auto got = WriteOver(reorderedOut(r.source, r.order, "z"), r.source);
    // Compares the whole text byte for byte, or checks that both sides are empty for the explicit
    // key and the flow mapping, which WriteOver declines although Read accepts them.
    EXPECT_EQ(got, r.want);
    if (got) {
      auto back = Read(*got);
      ASSERT_TRUE(back) << back.error().Message();
      EXPECT_EQ(back->root["b"].Scalar(), "z");
    }
  }
}

}  // namespace
}  // namespace vn::yaml

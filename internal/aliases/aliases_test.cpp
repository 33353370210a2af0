/*
 * Checks alias handling through tables of inputs, each paired with the expected words or the exact
 * error message. Splitting comes first, then the refusals and depth limit of Check, then Expand
 * and ExpandCompletion, which build on both. The cases share one reserved set, so whether a chain
 * ends well depends on its last command being in that set. Changing the wording of an error breaks
 * these tests.
 */
#include "internal/aliases/aliases.h"

#include <gtest/gtest.h>

namespace vn::aliases {
namespace {

using Words = std::vector<std::string>;
// Words such as "nothing" and "unknown" must stay out of this set, since cases below need them to
// be unknown commands.
const Reserved kReserved = {"issue", "pr", "repo", "api", "myext"};

TEST(SplitWordsTest, ShellQuoting) {
  // The fourth row packs the quoting rules together: adjacent quoted parts join into one word, and
  // dollar signs stay text whether escaped or quoted. The rows after it cover empty quoted words,
  // a joined line and empty input.
  struct Case {
    const char* in;
    Words want;
  } cases[] = {
      {"issue list --state closed", {"issue", "list", "--state", "closed"}},
      {"  a\t b\nc  ", {"a", "b", "c"}},
      {"a 'b c' \"d e\"", {"a", "b c", "d e"}},
      {R"(x\ y 'it''s' "q\"q" "\a" \$HOME "$1")", {"x y", "its", "q\"q", "\\a", "$HOME", "$1"}},
      {"a '' \"\"", {"a", "", ""}},
      {"a\\\nb", {"ab"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto got = SplitWords(c.in);
    // ASSERT leaves the test at once, so a failed split is never dereferenced on the next line.
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  EXPECT_EQ(SplitWords("a 'b").error().Message(), "unterminated single-quoted string");
  EXPECT_EQ(SplitWords("a \"b").error().Message(), "unterminated double-quoted string");
  EXPECT_EQ(SplitWords("a\\").error().Message(), "unterminated backslash-escape");
}

TEST(CheckTest, Refusals) {
  // Each row carries its own alias map, because one bad alias is judged together with the chain it
  // starts. In the row where a leads to b, the fault lies one link down and still refuses a.
  struct Case {
    Map aliases;
    const char* name;
    std::string want;  // empty: passes
  } cases[] = {
      {{{"co", "pr checkout"}}, "co", ""},
      {{{"1co", "pr checkout"}}, "1co", "invalid alias name \"1co\""},
      {{{"issue", "pr list"}}, "issue", "alias \"issue\" collides with a built-in command or an extension"},
      {{{"myext", "pr list"}}, "myext", "alias \"myext\" collides with a built-in command or an extension"},
      {{{"x", "pr 'list"}}, "x", "invalid alias expansion: unterminated single-quoted string"},
      {{{"x", "  "}}, "x", "alias expansion cannot be empty"},
      {{{"x", "!git status"}}, "x", "shell aliases are not supported"},
      {{{"x", "issue list | less"}}, "x", "shell aliases are not supported"},
      {{{"x", "issue list '|'"}}, "x", "shell aliases are not supported"},
      {{{"x", "issue list 2> /dev/null"}}, "x", "shell aliases are not supported"},
      {{{"x", "nothing here"}}, "x", "alias \"x\" targets unknown command \"nothing\""},
      {{{"a", "b"}, {"b", "a"}}, "a", "alias cycle involving \"a\""},
      {{{"a", "b --x"}, {"b", "!sh"}}, "a", "shell aliases are not supported"},
      {{{"a", "repo view"}, {"repo", "!evil"}}, "a", ""},  // a reserved name ends the chain
  };
  // A passing check has an empty message, so one comparison covers both outcomes.
  for (const auto& c : cases) EXPECT_EQ(Check(c.name, c.aliases, kReserved).Message(), c.want) << c.name;
}

// Builds n aliases, each naming the next, the last one a real command: chain(3) maps a0 to a1, a1
// to a2 and a2 to "issue list".
Map chain(int n) {
  Map m;
  for (int i = 0; i < n; ++i) m["a" + std::to_string(i)] = i + 1 < n ? "a" + std::to_string(i + 1) : "issue list";
  return m;
}

TEST(CheckTest, NestingLimit) {
  // Exactly at the limit: sixteen aliases are visited and the next word, issue, is reserved, so
  // the chain ends before the depth is tested.
  EXPECT_FALSE(Check("a0", chain(MaxNesting), kReserved));
  EXPECT_EQ(Check("a0", chain(MaxNesting + 1), kReserved).Message(), "alias nesting exceeds 16");
  // Expansion must get through the same sixteen links, carrying --web along in every round.
  auto deep = Expand({"a0", "--web"}, chain(MaxNesting), kReserved);
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep, (Words{"issue", "list", "--web"}));
}

TEST(ExpandTest, Placeholders) {
  // "via" needs two rounds, through "co", and "issue" is an alias hidden by the built-in command
  // of that name. In "gap", both $3 and $4 lack an argument when one is given; the error names $3
  // because words are filled from left to right.
  const Map aliases = {{"co", "pr checkout"},          {"iv", "issue view $1 --comments"},
                       {"two", "issue view $2"},       {"ver", "api v$1 x$1"},
                       {"lit", "issue list $0 $01 $"}, {"gap", "issue $1 $3 $4 --x"},
                       {"issue", "pr list"},           {"via", "co"}};
  struct Case {
    Words in;
    Words want;
    std::string err;
  } cases[] = {
      {{"co", "13"}, {"pr", "checkout", "13"}, ""},
      {{"iv", "7", "--web"}, {"issue", "view", "7", "--comments", "--web"}, ""},
      {{"via", "9"}, {"pr", "checkout", "9"}, ""},
      {{"ver", "2"}, {"api", "v2", "x2"}, ""},
      {{"lit"}, {"issue", "list", "$0", "$01", "$"}, ""},
      {{"two", "1"}, {}, "alias requires argument $2"},
      {{"gap", "a"}, {}, "alias requires argument $3"},
      {{"issue", "list"}, {"issue", "list"}, ""},  // built-ins win
      {{"unknown", "x"}, {"unknown", "x"}, ""},
      {{}, {}, ""},
  };
  for (const auto& c : cases) {
    auto got = Expand(c.in, aliases, kReserved);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
  // A placeholder's argument is put in as plain text, not searched again.
  auto got = Expand({"iv", "$1"}, aliases, kReserved);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Words{"issue", "view", "$1", "--comments"}));
  // A line starting with an alias that fails Check fails with its message.
  EXPECT_EQ(Expand({"bad", "x"}, {{"bad", "!rm"}}, kReserved).error().Message(), "shell aliases are not supported");
}

TEST(ExpandCompletionTest, KeepsTheCurrentWordLast) {
  // "first" puts its placeholder before a fixed word, which shows that the completed word is moved
  // to the end and not left in place.
  const Map aliases = {{"iv", "issue view $1"},
                       {"co", "pr checkout"},
                       {"hash", "issue view #$1"},
                       {"twice", "issue view $1 $1"},
                       {"first", "issue view $1 --x"}};
  // The row with "iv" alone has no argument to complete and comes back unexpanded. "hash" and
  // "twice" would expand normally with Expand; only completion refuses them.
  struct Case {
    Words in;
    Words want;
    std::string err;
  } cases[] = {
      {{"iv", "12"}, {"issue", "view", "12"}, ""},
      {{"co", "--fo"}, {"pr", "checkout", "--fo"}, ""},
      {{"first", "3"}, {"issue", "view", "--x", "3"}, ""},
      {{"iv"}, {"iv"}, ""},
      {{"hash", "1"}, {}, "completion of embedded or repeated placeholders is ambiguous"},
      {{"twice", "1"}, {}, "completion of embedded or repeated placeholders is ambiguous"},
  };
  for (const auto& c : cases) {
    auto got = ExpandCompletion(c.in, aliases, kReserved);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
}

}  // namespace
}  // namespace vn::aliases

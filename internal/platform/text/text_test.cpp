/*
 * Checks quoting, trimming, splitting, integer parsing and float formatting against exact expected
 * text, error messages included. Most tests walk a table of inputs and wanted results, and label a
 * failure with the input. The cases sit mainly at the edges where a rule changes, such as the
 * integer limits, malformed UTF-8 and the switch to exponent form.
 */
#include "internal/platform/text/text.h"

#include "internal/platform/text/quote.h"

#include <gtest/gtest.h>

namespace vn::text {
namespace {

TEST(Quote, GoForms) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {"\x1b[31m", R"("\x1b[31m")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff", R"("\xff")"},
      {"\xe2\x80\x8b", R"("\u200b")"},  // zero-width space is not printable
      {"\xc2\x85", R"("\u0085")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Quote, RunesAndBytes) {
  struct Case {
    char32_t in;
    std::string want;
  } runes[] = {{'x', "'x'"},         {'\'', R"('\'')"},       {'"', R"('"')"},           {'\n', R"('\n')"},
               {0xE9, "'\xc3\xa9'"}, {0x200B, R"('\u200b')"}, {0xD800, "'\xef\xbf\xbd'"}};
  // Single quotes swap the roles: the apostrophe is escaped and the double quote is not. The
  // surrogate 0xD800 is no valid code point and comes out as U+FFFD.
  for (const auto& c : runes) EXPECT_EQ(QuoteRune(c.in), c.want) << static_cast<unsigned>(c.in);
  EXPECT_EQ(QuoteBytes("1\"d\\\x7f"), "\"1\\\"d\\\\\x7f\"");
  // Works on bytes, so the two bytes of one accented letter are escaped apart, and the tab has no
  // short form.
  EXPECT_EQ(QuoteBytes("caf\xc3\xa9\t"), R"("caf\xc3\xa9\x09")");
}

TEST(QuoteMeta, EscapesEveryMetacharacterOnly) {
  EXPECT_EQ(QuoteMeta(R"(\.+*?()|[]{}^$)"), R"(\\\.\+\*\?\(\)\|\[\]\{\}\^\$)");
  // Hyphen, slash, underscore, space and non-ASCII bytes must pass through unescaped.
  EXPECT_EQ(QuoteMeta("vorna-cli-pr/a_b caf\xc3\xa9"), "vorna-cli-pr/a_b caf\xc3\xa9");
  EXPECT_EQ(QuoteMeta("v1.2*"), R"(v1\.2\*)");
  EXPECT_EQ(QuoteMeta(""), "");
}

TEST(TrimSpace, Unicode) {
  EXPECT_EQ(TrimSpace("  \t x y \n"), "x y");
  EXPECT_EQ(TrimSpace("\xe3\x80\x80wide\xc2\xa0"), "wide");
  // The space goes but the invalid byte before it stays.
  EXPECT_EQ(TrimSpace("\xff "), "\xff");
  EXPECT_EQ(TrimSpace(""), "");
  // The extra parentheses keep the macro from taking the commas in the braces as argument
  // separators. Fields merges runs of spaces, whereas Split below keeps the empty element between
  // two commas.
  EXPECT_EQ(Fields("  a b\t\tc "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
}

// An empty err marks a case that must succeed; want is ignored for the others. "1_000" appears
// twice because underscores are accepted with base 0 only.
TEST(ParseInt, GoSemantics) {
  struct Case {
    std::string in;
    int base;
    long long want;
    std::string err;
  } cases[] = {
      {"42", 10, 42, ""},
      {"-42", 10, -42, ""},
      {"+7", 10, 7, ""},
      {"0x1F", 0, 31, ""},
      {"0o17", 0, 15, ""},
      {"017", 0, 15, ""},
      {"0b101", 0, 5, ""},
      {"1_000", 0, 1000, ""},
      {"1_000", 10, 0, R"(strconv.ParseInt: parsing "1_000": invalid syntax)"},
      {"abc", 10, 0, R"(strconv.ParseInt: parsing "abc": invalid syntax)"},
      {"", 10, 0, R"(strconv.ParseInt: parsing "": invalid syntax)"},
      {" 1", 10, 0, R"(strconv.ParseInt: parsing " 1": invalid syntax)"},
      {"9223372036854775807", 10, 9223372036854775807LL, ""},
      {"9223372036854775808", 10, 0, R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775808", 10, -9223372036854775807LL - 1, ""},
  };
  for (const auto& c : cases) {
    auto r = ParseInt(c.in, c.base, 64);
    if (c.err.empty()) {
      // Stops the test on failure, so the value is not read from a result that holds an error.
      ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().Message();
      EXPECT_EQ(*r, c.want) << c.in;
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
  EXPECT_EQ(Atoi("x").error().Message(), R"(strconv.Atoi: parsing "x": invalid syntax)");
  // 200 fits easily in 64 bits but exceeds 127, the highest value for 8, so this exercises the
  // bitSize limit alone.
  EXPECT_EQ(ParseInt("200", 10, 8).error().Message(), R"(strconv.ParseInt: parsing "200": value out of range)");
}

// Pairs on both sides of each switch to exponent form: 100000 against 1e6, and 0.0001 against
// 0.00001.
TEST(FormatFloat, ShortestG) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {{0, "0"},           {1.5, "1.5"},       {100000, "100000"}, {1e6, "1e+06"}, {1234567, "1.234567e+06"},
               {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.25, "-2.25"},   {1e21, "1e+21"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vn::text

/*
 * Checks the exact bytes of the JSON writer, of the escaping, colouring and re-indenting passes,
 * and the values and errors ParseJSON gives. Many cases start from parsed text and so depend on
 * the parser as well; values that JSON text cannot express, such as NaN, are built in memory. An
 * Error tests true when it holds a failure, so expecting false from a writer means expecting
 * success.
 */
#include "internal/platform/data/encode.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/platform/data/value.h"

namespace vn::data {
namespace {

// EXPECT is used because the ASSERT macros return without a value and would not compile in a
// function that returns a string.
std::string compact(std::string_view json) {
  auto v = ParseJSON(json);
  EXPECT_TRUE(v.has_value()) << json << ": " << v.error().Message();
  std::string out;
  EXPECT_FALSE(AppendJSON(out, *v, false));
  return out;
}

TEST(Encode, CompactTextIsByteExact) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      // clang-format off
      {R"({"title":"b","number":1})", R"({"number":1,"title":"b"})"},
      {R"({"b":{"z":1,"a":[]},"a":null})", R"({"a":null,"b":{"a":[],"z":1}})"},
      // No HTML escaping; the line and paragraph separators are escaped.
      {R"("<a href=\"x\">&amp;</a>")", R"("<a href=\"x\">&amp;</a>")"},
      {"\"a\xE2\x80\xA8" "b\xE2\x80\xA9\"", R"("a\u2028b\u2029")"},
      {R"("tab\there\nline\u0001\u001f")", R"("tab\there\nline\u0001\u001f")"},
      // Escapes after long plain runs, in whole blocks and in the tail.
      {R"("a long plain run of text, then \" and \\ and \n near the end\t")",
       R"("a long plain run of text, then \" and \\ and \n near the end\t")"},
      {"\"twenty plain bytes, \xE2\x80\xA8then more plain text \xC3\xA9t\xC3\xA9\"",
       "\"twenty plain bytes, \\u2028then more plain text \xC3\xA9t\xC3\xA9\""},
      // Integers stay exact, fractions take the shortest double text.
      {"18446744073709551615", "18446744073709551615"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9007199254740993", "9007199254740993"},
      {"1.0", "1"},
      {"2.50", "2.5"},
      {"1e21", "1e+21"},
      {"1e20", "100000000000000000000"},
      // Whole doubles beyond 2^53 take the shortest digits too.
      {"1234567890123000064.0", "1234567890123000000"},
      {"-1.8446744073709552e19", "-18446744073709552000"},
      {"9007199254740992.0", "9007199254740992"},
      {"9.999999999999999e20", "999999999999999900000"},
      {"1e-7", "1e-7"},
      {"0.000001", "0.000001"},
      {"-0.0", "-0"},
      {"123e-2", "1.23"},
      // A repeated key keeps the later value.
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"f":6,"e":5,"d":4,"c":3,"b":2,"a":1,"ab":0,"":7,"a\u0000":8})",
       R"({"":7,"a":1,"a\u0000":8,"ab":0,"b":2,"c":3,"d":4,"e":5,"f":6})"},
      // clang-format on
  };
  // 1234567890123000064.0 exercises the zero padding: its shortest form has 13 digits and exponent
  // 18, so six zeros complete the 19 places.
  for (const auto& c : cases) EXPECT_EQ(compact(c.in), c.want) << c.in;

  // Members of an object, few or many, in key order; members of one key
  // keep their order.
  for (int n : {3, 32, 33, 70}) {
    // k000 is added twice, so an object has n + 1 members: 3 gives 4, sorted in the fixed array,
    // while 32 gives 33, the first size that needs the vector. push_back keeps both members of one
    // key, where parsed text would keep only the later.
    Object members;
    std::string want = "{";
    // Pushed in descending order so that sorting has work to do. The three-digit padding makes
    // byte order match numeric order; k10 would otherwise come before k2.
    for (int i = n - 1; i >= 0; --i) members.push_back(Member{fmt::format("k{:03}", i), Value(1LL)});
    members.push_back(Member{"k000", Value(2LL)});
    for (int i = 0; i < n; ++i) want += fmt::format("\"k{:03}\":1,", i) + (i == 0 ? "\"k000\":2," : "");
    // The last round leaves a comma, which becomes the brace. For n = 3 the keys read k000, k000,
    // k001, k002 with values 1, 2, 1, 1.
    want.back() = '}';
    std::string got;
    ASSERT_FALSE(AppendJSON(got, Value(std::move(members)), false));
    EXPECT_EQ(got, want) << n;
  }
}

TEST(Encode, AsReadKeepsNumberTexts) {
  auto v = ParseJSON(R"({"z":[1.0,2.50,1E5,-0,-0.0,123456789012345678901234567890],"a":{"y":7,"x":1e-7},"a":0.10})");
  ASSERT_TRUE(v.has_value()) << v.error().Message();
  std::string out;
  ASSERT_FALSE(AppendJSONAsRead(out, *v));
  // The second a replaces the first, nested object and all, and 0.10 keeps its final zero.
  EXPECT_EQ(out, R"({"a":0.10,"z":[1.0,2.50,1E5,-0,-0.0,123456789012345678901234567890]})");
  // Values made in memory are written as AppendJSON writes them.
  Value made = Value::MakeObject();
  made.Set("d", 0.5);
  made.Set("n", 12);
  out.clear();
  ASSERT_FALSE(AppendJSONAsRead(out, made));
  EXPECT_EQ(out, R"({"d":0.5,"n":12})");
}

TEST(Encode, InvalidUTF8BecomesReplacementPerByte) {
  // clang-format off
  Value v(std::string("a\xff\xfe" "b"));
  // clang-format on
  std::string out;
  // Neither 0xFF nor 0xFE can occur in UTF-8, so each becomes its own U+FFFD instead of one for
  // the pair.
  ASSERT_FALSE(AppendJSON(out, v, false));
  // clang-format off
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\"");
  // clang-format on
}

TEST(Encode, PrettyUsesTwoSpacesAndKeepsEmptyContainers) {
  auto v = ParseJSON(R"({"labels":[],"meta":{},"list":[1,{"b":true,"a":"x"}]})");
  ASSERT_TRUE(v);
  std::string out;
  ASSERT_FALSE(AppendJSON(out, *v, true));
  // Sorting applies at both levels: list moves before meta, and a before b inside the item.
  EXPECT_EQ(out,
            "{\n"
            "  \"labels\": [],\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": \"x\",\n"
            "      \"b\": true\n"
            "    }\n"
            "  ],\n"
            "  \"meta\": {}\n"
            "}");
}

TEST(Encode, NonFiniteNumbersFail) {
  std::string out;
  auto err = AppendJSON(out, Value(std::numeric_limits<double>::quiet_NaN()), false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "json: unsupported value: NaN");
}

TEST(Encode, EscapeJSONText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      // clang-format off
      {"plain\ttab\nline", "plain\ttab\nline"},
      {"del\x7f", "del\\u007f"},
      {"c1\xC2\x85", "c1\\u0085"},
      {"lrm\xE2\x80\x8E", "lrm\\u200e"},
      {"soft\xC2\xAD" "hyphen", "soft\\u00adhyphen"},
      {"tag\xF3\xA0\x80\x81", "tag\\udb40\\udc01"},
      {"bad\xff\x7f", "bad\xEF\xBF\xBD\\u007f"},
      // Invalid bytes with nothing else to escape, a raw 0x9b among them.
      {"\xc0\x9b[31m", "\xEF\xBF\xBD\xEF\xBF\xBD[31m"},
      {"{\"t\":\"a\xff\"}", "{\"t\":\"a\xEF\xBF\xBD\"}"},
      {"h\xC3\xA9llo", "h\xC3\xA9llo"},
      // clang-format on
  };
  // 0xC0 never starts a valid character and 0x9B alone is a continuation byte, so that pair yields
  // two U+FFFD. With 0xFF before 0x7F the rewrite starts at the bad byte, ahead of the control
  // that stopped the scan.
  for (const auto& c : cases) EXPECT_EQ(escapeJSONText(c.in), c.want) << c.in;
}

TEST(Encode, ColorJSON) {
  // The escaped quote must not end the key, and the number 1 gets no colour codes.
  EXPECT_EQ(colorJSON("{\"a\\\"b\": \"v\", \"n\":1, \"t\":[true,false,null]}"),
            "{\x1b[1;34m\"a\\\"b\"\x1b[0m: \x1b[32m\"v\"\x1b[0m, \x1b[1;34m\"n\"\x1b[0m:1, "
            "\x1b[1;34m\"t\"\x1b[0m:[\x1b[33mtrue\x1b[0m,\x1b[33mfalse\x1b[0m,\x1b[36mnull\x1b[0m]}");
  // A string that ends in an escaped backslash, a word inside a string, a
  // text cut inside a string.
  EXPECT_EQ(colorJSON("[\"a\\\\\", \"null\"] \"x\\"),
            "[\x1b[32m\"a\\\\\"\x1b[0m, \x1b[32m\"null\"\x1b[0m] \x1b[32m\"x\\\x1b[0m");
}

TEST(Encode, IndentJSONKeepsTextAsWritten) {
  auto out = IndentJSON("  {\"b\":1.50,\"a\":[],\"b\":{\"x\":\"\\u00e9\"}}\n", false);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out,
            "{\n"
            "  \"b\": 1.50,\n"
            "  \"a\": [],\n"
            "  \"b\": {\n"
            "    \"x\": \"\\u00e9\"\n"
            "  }\n"
            "}\n");

  auto empty = IndentJSON("{\"labels\":[]}", false);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "{\n  \"labels\": []\n}\n");

  auto colored = IndentJSON("[null]", true);
  ASSERT_TRUE(colored);
  EXPECT_EQ(*colored, "[\n  \x1b[36mnull\x1b[0m\n]\n");

  // Empty text fails only in Finish, where no value has begun; the x after a closed object already
  // fails in Feed.
  for (std::string_view bad : {"{\"a\":}", "[1,]", "{\"a\":1} x", "", "tru", "[01]"})
    EXPECT_FALSE(IndentJSON(bad, false)) << bad;
}

TEST(Parse, RejectsMalformedText) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"[1 2]", "invalid character '2' after array element"},
      {"nul", "unexpected end of JSON input"},
      {"\"a\x01\"", "invalid character '\\x01' in string literal"},
      {"1 2", "invalid character '2' after top-level value"},
  };
  // nul matches a literal as far as it goes, so the error is the end of input and not a bad
  // character.
  for (const auto& c : cases) {
    auto v = ParseJSON(c.in);
    ASSERT_FALSE(v) << c.in;
    EXPECT_EQ(v.error().Message(), c.want) << c.in;
  }
}

TEST(Parse, SurrogatesAndNumberKinds) {
  auto v = ParseJSON(R"(["\ud83d\ude00","\ud800x",-1,18446744073709551615,1.5])");
  ASSERT_TRUE(v);
  const auto& a = v->GetArray();
  EXPECT_EQ(a[0].GetString(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(a[1].GetString(), "\xEF\xBF\xBDx");
  EXPECT_EQ(a[2].kind(), Value::Kind::Int);
  // 2^64 - 1 does not fit a signed 64-bit integer, hence Uint. The fraction below keeps its source
  // text, which AppendJSONAsRead relies on.
  EXPECT_EQ(a[3].kind(), Value::Kind::Uint);
  EXPECT_EQ(a[4].kind(), Value::Kind::Number);
  EXPECT_EQ(a[4].GetNumberText(), "1.5");
}

}  // namespace
}  // namespace vn::data

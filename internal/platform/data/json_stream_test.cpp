#include "internal/platform/data/json_stream.h"

#include <gtest/gtest.h>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/value.h"
#include "internal/platform/jsontext/reader.h"
#include "internal/platform/jsontext/tokenizer.h"
#include "internal/platform/text/text.h"

namespace vn::data {
namespace {

// What the stream makes of `in` fed in pieces cut at `cuts`: the printed
// text ("ok:" and the output, or "err" when the printer would refuse it) or,
// without a sink, the check's outcome ("ok", "blank" or the reason).
std::string streamed(std::string_view in, bool print, bool color, const std::vector<std::size_t>& cuts) {
  std::string out;
  JSONStream s(print ? JSONStream::Sink([&](std::string_view p) {
                 out.append(p);
                 return Error();
               })
                     : nullptr,
               color);
  std::size_t at = 0;
  Error err;
  for (std::size_t c : cuts) {
    if (err) break;
    err = s.Feed(in.substr(at, c - at));
    at = c;
  }
  if (!err) err = s.Feed(in.substr(at));
  if (!err) err = s.Finish();
  if (print) return err ? "err" : "ok:" + out;
  if (s.Blank()) return "blank";
  return err ? err.Message() : "ok";
}

std::string whole(std::string_view in, bool print, bool color) {
  if (print) {
    auto r = IndentJSON(in, color);
    return r ? "ok:" + *r : "err";
  }
  if (text::TrimSpace(in).empty()) return "blank";
  auto v = ParseJSON(in);
  return v ? "ok" : v.error().Message();
}

// The stream agrees with the printer and the reader of the whole text, in
// every mode, however the text is cut: each cut in two, and byte by byte.
TEST(JSONStream, AgreesWithTheWholeTextHoweverItIsCut) {
  // clang-format off
  std::vector<std::string> cases = {
      "", " ", "\v", " \v ", "{}", "[]", "[1,2,[3,{\"a\":true,\"b\":null}],false]",
      " {\"k\" : \"v\\u00e9\\n\\\"x\" } ", "{\"a\":{\"b\":[]}}", "[[[]]]", "[\"\\/\"]", "{\"a\":\"b\"}\n\n",
      // Characters that need escaping or replacing, some cut by a piece's end.
      "\"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\x7f\xc2\x85\xe2\x80\x8b\xff\xe2\x82\"",
      "\"\xf0\x90\x80\x80\x80\xed\xa0\x80\"",
      // Numbers.
      "1", "-0", "-01", "1.", "1.5e", "1e+", "1E-3", "01", "12345678901234567890", "[1.5e3,-2]",
      // Malformed text, with the reader's wording.
      "[1,]", "{,}", "{\"a\":1,}", "{\"a\" 1}", "[1 2]", "nul", "nux", "tru", "\"a\x01\"", "1 2", "\"\\u12\"",
      "\"\\u12", "\"\\uZZZZ\"", "\"\\x\"", "\"\\", "[", "{", "{\"a\"", "{\"a\":", "[}", "{]", "'", "\"'\"", "\xff",
      // White space only the printer trims.
      "\v{}", "{}\v", "\xc2\xa0{}\xc2\xa0", "\xe3\x80\x80[]",
  };
  // clang-format on
  // The depth limit, checked only: indenting such text takes long.
  const std::string deep(10001, '[');
  const std::vector<std::string> deepCases = {deep + "]", deep + "1" + std::string(10001, ']'),
                                              std::string(10000, '[') + "1" + std::string(10000, ']')};
  for (const auto& in : deepCases) EXPECT_EQ(streamed(in, false, false, {in.size() / 2}), whole(in, false, false));

  for (const auto& in : cases) {
    std::vector<std::vector<std::size_t>> cuts = {{}};
    if (in.size() < 100) {
      for (std::size_t k = 0; k <= in.size(); ++k) cuts.push_back({k});
      std::vector<std::size_t> bytes;
      for (std::size_t k = 1; k < in.size(); ++k) bytes.push_back(k);
      cuts.push_back(bytes);
    }
    for (int mode = 0; mode < 3; ++mode) {
      const bool print = mode > 0, color = mode == 2;
      const std::string want = whole(in, print, color);
      for (const auto& c : cuts) {
        ASSERT_EQ(streamed(in, print, color, c), want) << "mode " << mode << ", cut at " << (c.empty() ? 0 : c[0])
                                                       << " of " << c.size() << ": " << in.substr(0, 60);
      }
    }
  }
}

TEST(JSONStream, PrintsInBoundedPiecesAndStopsAtTheSinksError) {
  std::string big = "[";
  for (int i = 0; i < 50000; ++i) big += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  big += "]";
  std::size_t largest = 0, calls = 0;
  std::string out;
  JSONStream s([&](std::string_view p) {
    largest = std::max(largest, p.size());
    ++calls;
    out.append(p);
    return Error();
  });
  for (std::size_t at = 0; at < big.size(); at += 4096) ASSERT_FALSE(s.Feed(std::string_view(big).substr(at, 4096)));
  ASSERT_FALSE(s.Finish());
  EXPECT_EQ(out, *IndentJSON(big, false));
  EXPECT_LT(largest, 80u * 1024);
  EXPECT_GT(calls, 1u);

  JSONStream failing([](std::string_view) { return errors::New("disk full"); });
  EXPECT_EQ(failing.Feed(big).Message(), "disk full");
  EXPECT_EQ(failing.Finish().Message(), "disk full");
}

// What a tokenizer hands on of a string value: the decoded text and the
// longest piece it gave at once.
struct StringRecorder : jsontext::Discard {
  std::string text;
  std::size_t longest = 0;
  void Piece(std::string_view p) {
    longest = std::max(longest, p.size());
    text.append(p);
  }
  void Byte(char c, std::string_view) { text += c; }
  void Rune(char32_t r, std::string_view) { text::AppendRune(text, r); }
  void Replaced() { text::AppendRune(text, text::RuneError); }
  void Last(std::string_view p) { Piece(p); }
};

// A long string is handed on as it arrives, never held whole, and reads as
// the whole-text scanner reads it, whatever an escape or character the
// pieces cut.
TEST(JSONStream, HandsOnALongStringInPiecesAsTheScannerReadsIt) {
  std::string in = "\"";
  while (in.size() < 1 << 20) in += "plain text \xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82 \\u00e9\\ud83d\\ude42\\n\\\"\xff";
  in += "\" ";
  std::string want;
  jsontext::Scanner whole(in);
  ASSERT_FALSE(whole.String(want));

  for (std::size_t piece : {4096, 4099, 7}) {
    StringRecorder rec;
    jsontext::Tokenizer<StringRecorder> tok(rec);
    std::size_t at = 0, used = 0;
    for (; at < in.size() && !tok.Done(); at += used)
      ASSERT_FALSE(tok.Feed(std::string_view(in).substr(at, piece), used));
    EXPECT_EQ(at, in.size() - 1) << piece;  // the space after the value is not the value's
    EXPECT_LT(rec.longest, piece + 32);
    EXPECT_TRUE(rec.text == want) << piece;
  }
}

}  // namespace
}  // namespace vn::data

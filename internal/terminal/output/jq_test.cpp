#include <gtest/gtest.h>

extern "C" {
#include <jv.h>
}

#include <string>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/data/encode.h"
#include "internal/platform/data/value.h"
#include "internal/platform/text/safe.h"
#include "internal/terminal/io.h"
#include "internal/terminal/output/jq.h"
#include "internal/terminal/output/jq_memory.h"
#include "internal/terminal/output/output.h"
#include "internal/testing/sanitizer.h"

namespace vn::terminal {
namespace {

using data::RawJSON;

// The link sends the library's allocations through the meter of the thread
// that makes them: a string's bytes are counted when it is made and when it
// grows, and given back when it is freed; an inner meter counts alone while
// it lives; a meter without a run notes an allocation past its limit and
// lets it happen.
TEST(JqMemory, TheLibraryAllocatesThroughTheMeter) {
  const std::string mb(1 << 20, 'x');
  jqengine::Meter outer(std::int64_t{1} << 40);
  jv s = jv_string_sized(mb.data(), static_cast<int>(mb.size()));
  const std::int64_t one = outer.used();
  EXPECT_GE(one, std::int64_t{1} << 20);
  s = jv_string_append_buf(s, mb.data(), static_cast<int>(mb.size()));
  EXPECT_GE(outer.used(), std::int64_t{2} << 20);
  {
    jqengine::Meter inner(std::int64_t{1} << 20);
    const std::int64_t before = outer.used();
    jv other = jv_string_sized(mb.data(), static_cast<int>(mb.size()));
    EXPECT_TRUE(inner.over());
    EXPECT_EQ(outer.used(), before);
    EXPECT_GE(inner.used(), std::int64_t{1} << 20);
    EXPECT_EQ(jv_string_length_bytes(jv_copy(other)), 1 << 20);
    jv_free(other);
    EXPECT_EQ(inner.used(), 0);
  }
  jv_free(s);
  EXPECT_EQ(outer.used(), 0);
  EXPECT_FALSE(outer.over());
}

// Each run is the engine thread's: a value nested a million deep, which
// frees by recursion as deep, is refused on it without harm to the caller
// (JqThatCannotFinish gives a thread up).
TEST(JqEngine, RunsOnAThreadOfItsOwn) {
  if (vn::testing::kAddressSanitizer) GTEST_SKIP() << "a million nested values outgrow a sanitized build's room";
  Buffer deep;
  auto err = JSONOutput{.Query = "1, (reduce range(1e6) as $i (null; [.]))"}.Write(deep, RawJSON{"null"});
  EXPECT_EQ(err.Message(), "evaluate --jq: a result nests too deeply");
  EXPECT_EQ(deep.String(), "1\n");
}

// `--jq .` prints what the output's own encoder prints, in every style:
// strings far longer than a piece of output, with characters of every
// length, controls and format characters falling on the pieces' edges,
// keys that need escaping, numbers, empty containers. A string result is
// its text, made safe in the safe styles.
TEST(JqResults, PrintAsTheEncoderPrints) {
  // Characters of two, three and four bytes across the first pieces'
  // edges, then a mix of every kind.
  std::string big;
  for (std::string_view unit : {"\xe2\x80\x8e", "\xf0\x9f\x99\x82", "\xc3\xa9", "\xe2\x82\xac"}) {
    big.append((big.size() / (64 << 10) + 1) * (64 << 10) - big.size() - 1, 'a');
    big += unit;
  }
  const char* units[] = {"\xe2\x82\xac", "ab",   "\xf0\x9f\x99\x82", "\x7f",         "\xe2\x80\x8e",
                         "\"\\",         "\n\t", "\xc3\xa9",         "\xe2\x80\xa8", "\x1b[2J"};
  for (int i = 0; big.size() < 400'000; ++i) {
    big += units[i % 10];
    if (i % 7 == 0) big += std::string(static_cast<std::size_t>(i % 13), 'z');
  }
  std::string bigJSON;
  ASSERT_FALSE(data::AppendJSON(bigJSON, data::Value(big), false));
  const std::vector<std::string> inputs = {
      R"({"b":[1,2.5,true,false,null,{},[]],"a":"x","\u00e9\u200e":{"k\u007f":[-0.0000001,1e21]}})",
      "[" + bigJSON + ",{\"k\":" + bigJSON + ",\"" + std::string(70'000, 'y') + "\":null}]",
      "null",
      "[]",
  };
  for (const auto& in : inputs) {
    for (int bits = 0; bits < 8; ++bits) {
      const bool pretty = bits & 1, safe = bits & 2, color = bits & 4;
      Buffer want, viaJq;
      ASSERT_FALSE((JSONOutput{.Pretty = pretty, .Safe = safe, .Color = color}.Write(want, RawJSON{in})));
      ASSERT_FALSE(
          (JSONOutput{.Query = ".", .Pretty = pretty, .Safe = safe, .Color = color}.Write(viaJq, RawJSON{in})));
      EXPECT_EQ(viaJq.String(), want.String()) << in.substr(0, 40) << " style " << bits;
    }
  }
  for (int bits = 0; bits < 4; ++bits) {
    const bool pretty = bits & 1, safe = bits & 2;
    Buffer text;
    ASSERT_FALSE(
        (JSONOutput{.Query = ".[0]", .Pretty = pretty, .Safe = safe}.Write(text, RawJSON{"[" + bigJSON + "]"})));
    EXPECT_EQ(text.String(), (pretty || safe ? text::SafeText(big) : big) + "\n") << "style " << bits;
  }
}

}  // namespace
}  // namespace vn::terminal

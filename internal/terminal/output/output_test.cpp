/*
 * Checks the output settings from end to end: JSON text goes in through `run` or a query, and the
 * written text and the error message are compared exactly. The tables cover field selection, JSON
 * styles, CSV and what the jq engine answers or refuses. Other tests drive parsed queries
 * directly, with readers that cut the input and writers that count, cancel or fail. Several tests
 * change state of the whole process, such as the engine's memory budget, the working directory or
 * HOME, and must put it back for the tests that follow.
 */
#include "internal/terminal/output/output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/terminal/io.h"
#include "internal/terminal/output/jq.h"
#include "internal/testing/sanitizer.h"
#include "internal/testing/tree.h"

namespace vn::terminal {

using data::AppendJSON;
using data::RawJSON;
using data::Value;
namespace {

// Text and error are kept side by side because a run may write results and still fail afterwards.
struct Out {
  std::string text;
  vn::Error err;
};

// The text goes in as RawJSON, so Write parses it, and a case may hold input that is no object or
// no list at all.
Out run(const JSONOutput& o, std::string_view json) {
  Buffer b;
  Out out;
  out.err = o.Write(b, RawJSON{std::string(json)});
  out.text = b.String();
  return out;
}

// The order counts: ValidateOutput lists the names in its message as they stand here.
const std::vector<std::string> issueFields = {"labels", "number", "state", "title"};

// The selection cases show two orders at work: "title, number" picks the members, while the
// encoding sorts them, so number is printed first. 9007199254740993 is 2^53 + 1, which a double
// cannot hold; it comes out unchanged because no jq engine is involved.
TEST(JSONOutputWrite, JSONAndSelection) {
  struct Case {
    std::string name;
    JSONOutput o;
    std::string in, want, err;
  } cases[] = {
      // clang-format off
      {"empty list", {}, "[]", "[]\n", ""},
      {"keys sorted whatever the typed order",
       {.Fields = "title, number", .Allowed = issueFields},
       R"([{"number":1,"title":"a","state":"open"},{"number":2,"title":"b"}])",
       R"([{"number":1,"title":"a"},{"number":2,"title":"b"}])"
       "\n",
       ""},
      {"declared but absent is null, repeats give one key",
       {.Fields = "labels,number,number", .Allowed = issueFields},
       R"({"number":1})", R"({"labels":null,"number":1})"
                          "\n",
       ""},
      {"star selects nothing", {.Fields = "*"}, R"({"b":1,"a":2})", R"({"a":2,"b":1})"
                                                                   "\n",
       ""},
      {"undeclared name", {.Fields = "number,bogus", .Allowed = issueFields}, R"([{"number":1}])", "",
       "unknown JSON field \"bogus\""},
      {"list of texts", {.Fields = "number"}, R"(["a"])", "", "field selection requires resource objects"},
      {"null result", {.Fields = "number"}, "null", "", "field selection requires resource objects"},
      {"big integers stay exact", {}, "[9007199254740993,1e21,2.50]",
       "[9007199254740993,1e+21,2.5]\n", ""},
      {"pretty", {.Pretty = true}, R"({"labels":[],"n":{"b":1}})",
       "{\n  \"labels\": [],\n  \"n\": {\n    \"b\": 1\n  }\n}\n", ""},
      {"pretty and colour", {.Pretty = true, .Color = true}, R"({"a":"x","b":[true,null,1]})",
       "{\n  \x1b[1;34m\"a\"\x1b[0m: \x1b[32m\"x\"\x1b[0m,\n  \x1b[1;34m\"b\"\x1b[0m: [\n    "
       "\x1b[33mtrue\x1b[0m,\n    \x1b[36mnull\x1b[0m,\n    1\n  ]\n}\n",
       ""},
      {"safe alone stays compact and uncoloured", {.Safe = true}, "{\"message\":\"a\x7f\"}",
       "{\"message\":\"a\\u007f\"}\n", ""},
      {"piped output keeps DEL", {}, "{\"m\":\"a\x7f\"}", "{\"m\":\"a\x7f\"}\n", ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto out = run(c.o, c.in);
    // Failing cases want an empty text, which also shows that selection fails before the first
    // byte is written.
    EXPECT_EQ(out.err.Message(), c.err) << c.name;
    EXPECT_EQ(out.text, c.want) << c.name;
  }
}

// Results printed before a failure stay printed, so "1, 2, error" wants both a text and an error,
// while a plain halt ends the run without one. The engine computes in doubles, which is why
// 9007199254740993 comes back as 9007199254740992 here but stays exact in the test above. In the
// infinities case log of 0 is minus infinity and 1e400 reads as infinity; both print as the
// largest finite double with their sign, and NaN prints as null.
TEST(JSONOutputWrite, Jq) {
  struct Case {
    std::string name;
    JSONOutput o;
    std::string in, want, err;
  } cases[] = {
      // clang-format off
      {"texts raw, others encoded", {.Query = ".[] | .title, .number"},
       R"([{"title":"a","number":1},{"title":"b","number":2}])", "a\n1\nb\n2\n", ""},
      {"selection happens before the filter", {.Fields = "number", .Query = ".[0]"},
       R"([{"title":"a","number":1}])", "{\"number\":1}\n", ""},
      {"pretty objects", {.Query = ".", .Pretty = true}, R"({"a":[1]})", "{\n  \"a\": [\n    1\n  ]\n}\n", ""},
      {"terminal text loses escapes", {.Query = ".t", .Pretty = true}, "{\"t\":\"a\\u001b[31mb\"}",
       "a[31mb\n", ""},
      {"piped text kept", {.Query = ".t"}, "{\"t\":\"a\\u001b[31mb\"}", "a\x1b[31mb\n", ""},
      {"nothing", {.Query = "empty"}, "[]", "", ""},
      {"halt after two", {.Query = "1, 2, halt, 3"}, "null", "1\n2\n", ""},
      // halt_error carries an exit code, whatever its message.
      {"null halt_error is an error", {.Query = "1, (null | halt_error)"}, "null", "1\n",
       "evaluate --jq: halt error: null (not a string)"},
      {"halt_error with exit code 0", {.Query = "\"bye\" | halt_error(0)"}, "null", "", "evaluate --jq: halt error: bye"},
      {"error after two", {.Query = "1, 2, error(\"boom\")"}, "null", "1\n2\n", "evaluate --jq: boom"},
      {"halt_error with a message", {.Query = "\"bye\\n\" | halt_error"}, "null", "",
       "evaluate --jq: halt error: bye"},
      {"engine numbers", {.Query = ".[]"}, "[9007199254740993,1e21]", "9007199254740992\n1e+21\n", ""},
      {"shortest whole numbers", {.Query = "1234567890123 * 1000000, -pow(2; 64)"}, "null",
       "1234567890123000000\n-18446744073709552000\n", ""},
      {"infinities and NaN as the engine prints them", {.Query = "[.[] | log], .[1], [infinite, -infinite, nan]"},
       "[0,1e400]", "[-1.7976931348623157e+308,1.7976931348623157e+308]\n1.7976931348623157e+308\n"
       "[1.7976931348623157e+308,-1.7976931348623157e+308,null]\n", ""},
      {"lines as written", {.Query = "$__loc__,\n$__loc__.line"}, "null",
       "{\"file\":\"<top-level>\",\"line\":1}\n2\n", ""},
      {"runtime type error", {.Query = ".a.b"}, R"({"a":5})", "",
       "evaluate --jq: Cannot index number with string \"b\""},
      {"no environment", {.Query = "[$ENV, env]"}, "null", "[{},{}]\n", ""},
      {"no inputs", {.Query = "input"}, "null", "", "evaluate --jq: input is not allowed"},
      {"no stderr", {.Query = "stderr"}, "null", "", "evaluate --jq: stderr is not allowed"},
      // What the engine of the 1.7 series does where earlier ones differed.
      {"limit of zero yields nothing", {.Query = "[limit(0; 1, 2)]"}, "null", "[]\n", ""},
      {"error(null) is an error, not a halt", {.Query = "1, error(null)"}, "null", "1\n",
       "evaluate --jq: null (not a string)"},
      {"error(null) can be caught", {.Query = "[try error(null) catch .]"}, "null", "[null]\n", ""},
      {"division by zero fails at run time", {.Query = "try (1 / 0) catch ."}, "null",
       "number (1) and number (0) cannot be divided because the divisor is zero\n", ""},
      {"number literals are doubles", {.Query = "9007199254740993 == 9007199254740992, (9007199254740993 | tostring)"},
       "null", "true\n9007199254740992\n", ""},
      {"an empty pattern matches between characters", {.Query = "gsub(\"\"; \"-\")"}, "\"abc\"", "-a-b-c-\n", ""},
      {"an update to empty removes every item", {.Query = ".[] |= empty"}, "[1,2]", "[]\n", ""},
      {"index after a dot, and fractional indices", {.Query = "[.a.[0], .a[1.5]]"}, R"({"a":[1,2]})", "[1,2]\n", ""},
      {"pick, and no base32 format", {.Query = "pick(.a.b), (.s | @base32d)"}, R"({"a":{"b":1,"c":2},"s":"MFRGG==="})",
       "{\"a\":{\"b\":1}}\n", "evaluate --jq: base32d is not a valid format"},
      // The maths functions reach the maths library and the C library.
      {"maths functions", {.Query = "[3.7 | frexp, modf, ldexp(.; 2)], [pow(2; 10), jn(1; 2), (0 | cos)]"}, "null",
       "[[0.925,2],[0.7000000000000002,3],14.8]\n[1024,0.5767248077568733,1]\n", ""},
      // The jq-coded builtins are bound only where a program calls one,
      // wherever the call sits, and builtins/0 still lists them.
      {"jq-coded builtins in arguments and definitions",
       {.Query = "def inc: map(. + 1); [.[] | select(. > 1)], inc, [path(..)] | length, not"}, "[1,2,3]",
       "2\nfalse\n3\nfalse\n4\nfalse\n", ""},
      {"builtins lists the jq-coded ones", {.Query = "[builtins[] | select(. == \"map/1\" or . == \"length/0\")] | sort"},
       "null", "[\"length/0\",\"map/1\"]\n", ""},
      // Beside the functions they name, these call what their operators
      // stand for (`|=` and `//=` update through another jq-coded builtin).
      {"jq-coded builtins that update", {.Query = "map_values(. + 1), ([{key: \"a\", value: 1}] | from_entries)"},
       "[1,2]", "[2,3]\n{\"a\":1}\n", ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto out = run(c.o, c.in);
    EXPECT_EQ(out.err.Message(), c.err) << c.name;
    EXPECT_EQ(out.text, c.want) << c.name;
  }
}

// Every maths function the engine's archive wraps (scripts/libjq-math.c)
// reaches the library that has it and answers as that library does here,
// where the test calls it directly; a wrapped name without a case fails.
TEST(JSONOutputWrite, JqMathsFunctionsReachTheirLibrary) {
  // `want` is a list because frexp, modf and lgamma_r answer with two numbers. `name` must be
  // spelt as in the C source, since it is matched against the names read from there.
  struct Case {
    std::string name, query;
    std::vector<double> want;
  };
  // Filled through pointers inside the table below. That works because a braced list is evaluated
  // from left to right: frexp(3.7) stores 2 in `e` before the next element reads it, which gives
  // {0.925, 2}.
  int e = 0, sign = 0;
  double whole = 0;
  // Through a volatile, so that the compiler does not work out the
  // answers itself: its rounding need not be the library's.
  auto at = [](double v) {
    volatile double held = v;
    return held;
  };
  // `x` must equal the 0.5 that the query pipes into each case further down. `y` serves the
  // two-argument functions, and acosh, which is not defined below 1.
  const double x = at(0.5), y = at(1.5);
  const std::vector<Case> cases = {
      {"acos", "acos", {std::acos(x)}},
      {"acosh", "1.5 | acosh", {std::acosh(y)}},
      {"asin", "asin", {std::asin(x)}},
      {"asinh", "asinh", {std::asinh(x)}},
      {"atan", "atan", {std::atan(x)}},
      {"atanh", "atanh", {std::atanh(x)}},
      {"cbrt", "cbrt", {std::cbrt(x)}},
      {"cos", "cos", {std::cos(x)}},
      {"cosh", "cosh", {std::cosh(x)}},
      {"erf", "erf", {std::erf(x)}},
      {"erfc", "erfc", {std::erfc(x)}},
      {"exp", "exp", {std::exp(x)}},
      {"exp10", "exp10", {::exp10(x)}},
      {"exp2", "exp2", {std::exp2(x)}},
      {"expm1", "expm1", {std::expm1(x)}},
      {"gamma", "gamma", {::gamma(x)}},
      {"j0", "j0", {::j0(x)}},
      {"j1", "j1", {::j1(x)}},
      {"lgamma", "lgamma", {std::lgamma(x)}},
      {"log", "log", {std::log(x)}},
      {"log10", "log10", {std::log10(x)}},
      {"log1p", "log1p", {std::log1p(x)}},
      {"log2", "log2", {std::log2(x)}},
      {"logb", "logb", {std::logb(x)}},
      {"nearbyint", "2.5 | nearbyint", {std::nearbyint(at(2.5))}},
      {"round", "2.5 | round", {std::round(at(2.5))}},
      {"significand", "12 | significand", {::significand(at(12))}},
      {"sin", "sin", {std::sin(x)}},
      {"sinh", "sinh", {std::sinh(x)}},
      {"sqrt", "sqrt", {std::sqrt(x)}},
      {"tan", "tan", {std::tan(x)}},
      {"tanh", "tanh", {std::tanh(x)}},
      {"tgamma", "tgamma", {std::tgamma(x)}},
      {"y0", "y0", {::y0(x)}},
      {"y1", "y1", {::y1(x)}},
      {"atan2", "atan2(0.5; 1.5)", {std::atan2(x, y)}},
      {"drem", "drem(7; 2)", {::drem(at(7), at(2))}},
      {"fdim", "fdim(1.5; 0.5)", {std::fdim(y, x)}},
      {"fmax", "fmax(0.5; 1.5)", {std::fmax(x, y)}},
      {"fmin", "fmin(0.5; 1.5)", {std::fmin(x, y)}},
      {"fmod", "fmod(7; 1.5)", {std::fmod(at(7), y)}},
      {"hypot", "hypot(0.5; 1.5)", {std::hypot(x, y)}},
      {"nextafter", "nextafter(0.5; 1.5)", {std::nextafter(x, y)}},
      {"pow", "pow(0.5; 1.5)", {std::pow(x, y)}},
      {"remainder", "remainder(7; 2)", {std::remainder(at(7), at(2))}},
      {"scalb", "scalb(0.5; 3)", {::scalb(x, 3)}},
      {"fma", "fma(0.5; 1.5; 2)", {std::fma(x, y, at(2))}},
      {"jn", "jn(2; 0.5)", {::jn(2, x)}},
      {"yn", "yn(2; 0.5)", {::yn(2, x)}},
      {"lgamma_r", "lgamma_r", {::lgamma_r(x, &sign), static_cast<double>(sign)}},
      {"nexttoward", "nexttoward(0.5; 1.5)", {std::nexttoward(x, static_cast<long double>(y))}},
      {"scalbln", "scalbln(0.5; 3)", {std::scalbln(x, 3)}},
      {"frexp", "3.7 | frexp", {std::frexp(at(3.7), &e), static_cast<double>(e)}},
      {"ldexp", "ldexp(0.5; 3)", {std::ldexp(x, 3)}},
      {"modf", "3.7 | modf", {std::modf(at(3.7), &whole), whole}},
  };

  // Read from the source tree when the test runs. A file that cannot be opened gives an empty
  // text, which the assertion below turns into a failure.
  std::ifstream in(vn::testing::sourceDir() / "scripts/libjq-math.c");
  std::stringstream source;
  source << in.rdbuf();
  const std::string text = source.str();
  ASSERT_FALSE(text.empty());
  std::set<std::string> wrapped, covered;
  // D1(NAME) D2(NAME) ..., FORWARD(TYPE, NAME, ...), CALL(FROM, TYPE, NAME, ...)
  const std::regex shorthand(R"((?:D1|D2)\((\w+)\))");
  // The name lands in group 1 for a FORWARD line and in group 2 for a CALL line, so the reader
  // below takes whichever group matched. The anchors keep the macros' own #define lines out.
  const std::regex definition(R"(^FORWARD\(\w+, (\w+),|^CALL\(\w+, \w+, (\w+),)");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("D1(") || line.starts_with("D2(")) {
      // One line may hold several shorthands, hence the walk over all matches instead of a single
      // search.
      for (std::sregex_iterator m(line.begin(), line.end(), shorthand), end; m != end; ++m) wrapped.insert((*m)[1]);
    } else if (std::smatch m; std::regex_search(line, m, definition)) {
      wrapped.insert(m[1].matched ? m[1].str() : m[2].str());
    }
  }
  // If the source's layout changed so that the patterns matched nothing, the last loop would have
  // no names to check and would pass; this lower bound prevents that.
  EXPECT_GE(wrapped.size(), 3u) << "no wrapped name read from scripts/libjq-math.c";

  for (const auto& c : cases) {
    covered.insert(c.name);
    std::string want = "[";
    // The library's answer is printed with enough digits to read back as the same double.
    for (std::size_t i = 0; i < c.want.size(); ++i) want += (i ? "," : "") + fmt::format("{}", c.want[i]);
    want += "]";
    // flatten brings both shapes to one list: a single number gives [n], and a pair such as
    // frexp's [[0.925,2]] becomes [0.925,2]. A query that starts with its own number, like "3.7 |
    // frexp", ignores the 0.5.
    auto got = run(JSONOutput{.Query = "[0.5 | " + c.query + "] | flatten"}, "null");
    // The expected list goes through the engine as well, so both sides are printed by the same
    // code and a difference in text means a difference in value.
    auto expected = run(JSONOutput{.Query = "."}, want);
    EXPECT_EQ(got.err.Message(), "") << c.name;
    EXPECT_EQ(got.text, expected.text) << c.name << ": " << c.query;
  }
  // Checked in one direction: a case for a function that is not wrapped does no harm.
  for (const auto& name : wrapped) EXPECT_TRUE(covered.count(name)) << name << " is wrapped but has no case";
}

// Programs the engine cannot finish end as errors of the run, never as an
// abort of the process; the end of the context stops any of them.
TEST(JSONOutputWrite, JqThatCannotFinish) {
  // The first program recurses without end and must hit the memory budget. The second prints 1 and
  // then builds a value nested 20000 deep, so its first result has to survive the error.
  struct Case {
    std::string query, want;
  } cases[] = {
      {"def f: 1+f; f", "evaluate --jq: the program needed more memory than its budget of 64 MiB"},
      {"1, (reduce range(20000) as $i (null; [.]))", "evaluate --jq: a result nests too deeply"},
  };
  // Both take much memory, beyond a sanitized build's room.
  detail::jqMemoryBudget = std::size_t{64} << 20;
  for (const auto& c : cases) {
    if (vn::testing::kAddressSanitizer) break;
    auto out = run(JSONOutput{.Query = c.query}, "null");
    EXPECT_EQ(out.err.Message(), c.want) << c.query;
    EXPECT_EQ(out.text, c.query.starts_with("1,") ? "1\n" : "") << c.query;
  }
  // The budget outlives the loop, so it is set back here; the runs below are about cancelling, not
  // memory.
  detail::jqMemoryBudget = 0;

  // The first result ends the context, however slowly the machine gets
  // there; the run's thread is given up, and the same program then runs
  // again, compiled anew.
  struct cancelingWriter : Writer {
    // Write keeps the piece, cancels the context and still reports success. An error from the run
    // therefore comes from the ended context and not from the writer.
    CancelFunc cancel;
    std::string text;
    vn::Error Write(std::string_view data) override {
      text += data;
      cancel();
      return {};
    }
  };
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancelingWriter w;
  w.cancel = cancel;
  // One program text with two ends: for true it counts to 1e15 after printing 1, for false it
  // prints 1 and 2 and finishes. That lets the loop below run the very same expression to its end
  // after the cancelled run.
  const std::string endless = "1, (if . then last(range(1e15)) else 2 end)";
  auto err = JSONOutput{.Query = endless, .Ctx = ctx}.Write(w, RawJSON{"true"});
  EXPECT_TRUE(errors::Is(err, context::Canceled)) << err.Message();
  EXPECT_EQ(w.text, "1\n");
  // The first pass follows the run that was given up, the second follows one that ended normally.
  for (int again = 0; again < 2; ++again) EXPECT_EQ(run(JSONOutput{.Query = endless}, "false").text, "1\n2\n");

  // A large result is written in pieces: none after the context ends.
  auto [bigCtx, bigCancel] = WithCancel(Context::Background());
  // A fresh context is needed, as the first one is already cancelled.
  cancelingWriter big;
  big.cancel = bigCancel;
  // Three million numbers make about 23 MB of text. The writer cancels at the first piece, so no
  // more than one piece of at most 64 KiB may arrive.
  err = JSONOutput{.Query = "[range(3e6)]", .Ctx = bigCtx}.Write(big, RawJSON{"null"});
  EXPECT_TRUE(errors::Is(err, context::Canceled)) << err.Message();
  // Something must have arrived, or the run would have ended before the case it is meant to show.
  EXPECT_GT(big.text.size(), 0u);
  EXPECT_LE(big.text.size(), std::size_t{64} << 10);
}

// The input and the program share the engine's budget: a large input is
// answered while both fit, a program that grows past the budget says so and
// what the budget was, and an input larger than the budget says so. The
// budget is small here so that small inputs show it.
TEST(QueryRunText, InputAndProgramShareTheBudget) {
  if (vn::testing::kAddressSanitizer)
    GTEST_SKIP() << "a sanitized build's allocator takes far more than the budgets count";
  detail::jqMemoryBudget = std::size_t{128} << 20;
  // A guard rather than a line at the end, so that the budget is put back however the test is
  // left.
  struct restore {
    ~restore() { detail::jqMemoryBudget = 0; }
  } restored;
  // A million ones, about 2 MB as text. At the 16 bytes a value that the figures below count with,
  // they take about 16 MB once read.
  std::string numbers = "[1";
  for (int i = 1; i < 1'000'000; ++i) numbers += ",1";
  numbers += "]";
  auto runText = [](std::string_view expression, std::string_view in) {
    auto q = parseQuery(expression);
    EXPECT_TRUE(q) << expression;
    // ASSERT cannot be used in a lambda that returns a value, so a failed parse is reported above
    // and then left with an empty answer.
    if (!q) return std::make_pair(std::string(), vn::Error());
    Buffer b;
    std::size_t at = 0;
    auto err = (*q)->RunText(
        Context::Background(),
        [&](char* buf, std::size_t n) -> vn::Result<std::size_t> {
          // Copies what fits or what is left. Once `at` reaches the end this is 0, which tells the
          // engine that the input is over.
          std::size_t k = std::min(n, in.size() - at);
          std::memcpy(buf, in.data() + at, k);
          at += k;
          return k;
        },
        JQOutput{}, b, nullptr);
    return std::make_pair(b.String(), err);
  };
  auto [counted, err] = runText("length + 0", numbers);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(counted, "1000000\n");
  // The input's 16 MB and more than 112 MB of the program's.
  std::tie(counted, err) = runText("[.[], range(6e6)] | length", numbers);
  EXPECT_EQ(err.Message(), "evaluate --jq: the program needed more memory than its budget of 128 MiB");
  // Two million values of 16 bytes come to about 32 MB beside the input's 16 MB, well inside 128
  // MiB. The run also shows that the failure just before does not spoil the next query.
  std::tie(counted, err) = runText("[range(2e6)] | length", numbers);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(counted, "2000000\n");

  // 8 MiB cannot hold the million values, so reading the input fails and the message names the
  // input instead of the program.
  detail::jqMemoryBudget = std::size_t{8} << 20;
  std::tie(counted, err) = runText("length + 2", numbers);
  EXPECT_EQ(err.Message(), "evaluate --jq: the input needed more memory than the engine's budget of 8 MiB");
}

// JSON text read in pieces gives what the parsed value gives: member
// order, numbers and characters cut between pieces included. Text the
// reader refuses is not run and says why as the reader does; blank text
// runs nothing.
TEST(QueryRunText, ReadsTextAsTheValueReads) {
  // The filter touches what a cut could damage: the order of the members, a key of two bytes, a
  // number of many digits, and a string with an escape.
  auto q = parseQuery("keys_unsorted, .[\"\xc3\xa9\"], .n, (.s | length)");
  ASSERT_TRUE(q);
  // The value of "n" is 2^53 + 1 and comes back as 9007199254740992, the nearest double. The
  // string "s" is one escaped character and an x, so its length is 2.
  const std::string text =
      "{\"z\":1,\"a\":2,\"\xc3\xa9\":\"\xe2\x82\xac\xf0\x9f\x99\x82\",\"n\":9007199254740993,\"s\":\"\\u00e9x\"}";
  auto viaValue = [&] {
    Buffer b;
    EXPECT_FALSE((*q)->Run(Context::Background(), *data::ParseJSON(text), JQOutput{}, b));
    return b.String();
  }();
  // Compared with a literal first; otherwise both ways could be wrong alike and still agree.
  EXPECT_EQ(viaValue, "[\"z\",\"a\",\"\xc3\xa9\",\"n\",\"s\"]\n\xe2\x82\xac\xf0\x9f\x99\x82\n9007199254740992\n2\n");
  // `piece` caps what one read hands over, and `invalid` receives the reader's refusal apart from
  // the run's own error.
  auto viaText = [&](std::string_view in, std::size_t piece, vn::Error* invalid) {
    Buffer b;
    std::size_t at = 0;
    auto err = (*q)->RunText(
        Context::Background(),
        [&](char* buf, std::size_t n) -> vn::Result<std::size_t> {
          std::size_t k = std::min({n, piece, in.size() - at});
          std::memcpy(buf, in.data() + at, k);
          at += k;
          return k;
        },
        JQOutput{}, b, invalid);
    return std::make_pair(b.String(), err);
  };
  // Pieces of one byte cut inside every character, escape and number; 2 and 7 cut at other places,
  // and 4096 is longer than the whole text.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
    vn::Error invalid;
    auto [out, err] = viaText(text, piece, &invalid);
    EXPECT_FALSE(err) << piece << ": " << err.Message();
    EXPECT_FALSE(invalid);
    EXPECT_EQ(out, viaValue) << piece;
  }
  // A comma before the closing brace, a second value after the first, a vertical tab, which JSON
  // does not count as white space, and an unknown escape.
  for (std::string_view bad : {"{\"a\":1,}", "[1] 2", "\v{}", "{\"a\":\"\\x\"}"}) {
    vn::Error invalid;
    auto [out, err] = viaText(bad, 3, &invalid);
    // The wanted message is taken from ParseJSON itself, so the two readers are held to the same
    // words without repeating them here.
    EXPECT_EQ(invalid.Message(), data::ParseJSON(bad).error().Message()) << bad;
    EXPECT_EQ(err.Message(), invalid.Message());
    EXPECT_EQ(out, "");
  }
  vn::Error invalid;
  // The vertical tab passes here although it is refused before "{}" above: text made up of blanks
  // alone counts as no input.
  auto [out, err] = viaText(" \n\v ", 2, &invalid);
  EXPECT_FALSE(err);
  EXPECT_FALSE(invalid);
  EXPECT_EQ(out, "");
  // The program's child survives refused input and runs on.
  EXPECT_EQ(viaText(text, 4096, nullptr).first, viaValue);
}

// Many small results leave in few large writes, each whole.
TEST(QueryRun, ResultsLeaveInFewWrites) {
  // Counts the calls as well as keeping the text, because output sent line by line would have the
  // same bytes.
  struct Counting : Writer {
    std::string text;
    int writes = 0;
    vn::Error Write(std::string_view s) override {
      ++writes;
      text.append(s);
      return {};
    }
  } w;
  auto q = parseQuery("range(100000)");
  ASSERT_TRUE(q);
  ASSERT_FALSE((*q)->Run(Context::Background(), Value(), JQOutput{}, w));
  std::string want;
  for (int i = 0; i < 100000; ++i) want += std::to_string(i) + "\n";
  EXPECT_EQ(w.text, want);
  // The results make 588,890 bytes, so 100 writes allow an average of about 6 KB each, against
  // 100,000 writes if each result left alone.
  EXPECT_LE(w.writes, 100);
}

// The messages are compared in full, with the place and the expression repeated after them.
// Undefined functions are named with their number of arguments: "map" without any is map/0, which
// does not exist although map/1 does.
TEST(ParseQuery, Errors) {
  auto q = parseQuery(".[");
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().Message(),
            "invalid --jq expression: syntax error, unexpected end of file (Unix shell quoting issues?) at "
            "<top-level>, line 1:\n.[");
  q = parseQuery("foo(1)");
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().Message(), "invalid --jq expression: foo/1 is not defined at <top-level>, line 1:\nfoo(1)");
  q = parseQuery("map");
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().Message(), "invalid --jq expression: map/0 is not defined at <top-level>, line 1:\nmap");
  // The mistake is in the second line, which shows that lines are counted within the expression.
  q = parseQuery(".a |\n  .[");
  ASSERT_FALSE(q);
  EXPECT_NE(q.error().Message().find("<top-level>, line 2:"), std::string::npos) << q.error().Message();
  // The second text puts blanks and a comment before the include, so looking at the first word
  // alone would not find it.
  for (std::string_view modules : {"import \"x\" as x; .", "  # c\ninclude \"x\"; .", "module {}; ."}) {
    q = parseQuery(modules);
    ASSERT_FALSE(q) << modules;
    EXPECT_TRUE(q.error().Message().starts_with("invalid --jq expression: ")) << q.error().Message();
  }
  // Here import is a field name and not a directive, so the expression has to compile.
  EXPECT_TRUE(parseQuery("def f: .+1; f | .import"));
}

// A compile binds only the jq-coded builtins a program calls and what they
// call in turn: each of them compiles alone, so none misses one it needs.
TEST(ParseQuery, EveryBuiltinCompilesAlone) {
  // The engine lists its own builtins, one "name/arity" a line, so a builtin added later is
  // covered without a change here.
  Buffer names;
  ASSERT_FALSE(JSONOutput{.Query = "builtins[]"}.Write(names, Value()));
  auto lines = text::Split(text::TrimSpace(names.String()), "\n");
  // A short or empty list would let the loop pass with little or nothing checked.
  ASSERT_GT(lines.size(), 100u);
  for (const auto& line : lines) {
    const auto slash = line.rfind('/');
    ASSERT_NE(slash, std::string::npos) << line;
    std::string call = line.substr(0, slash);
    const int arity = std::stoi(line.substr(slash + 1));
    // Builds a call with as many dots as the arity says: "map/1" becomes map(.), "pow/2" becomes
    // pow(.; .), and "length/0" stays length.
    for (int i = 0; i < arity; ++i) call += i == 0 ? "(." : "; .";
    if (arity > 0) call += ")";
    // The program is compiled and not run, so it does not matter what the builtin would do with
    // such arguments.
    auto q = parseQuery("empty | " + call);
    EXPECT_TRUE(q) << line << ": " << (q ? "" : q.error().Message());
  }
}

TEST(ParseQuery, ModulesBesideTheWorkingDirectoryAreNotRead) {
  // A module file where the engine's default search would find it.
  std::string dir = ::testing::TempDir() + "jqmod";
  std::system(("mkdir -p " + dir).c_str());
  std::ofstream(dir + "/m.jq") << "def m: 1;";
  std::string cwd = std::getenv("PWD") ? std::getenv("PWD") : ".";
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The expression compiles; the refusal comes when it runs, which is why the parse must succeed
  // and the write must fail.
  auto q = parseQuery("\"m\" | modulemeta");
  ASSERT_TRUE(q);
  Buffer b;
  JSONOutput o{.Query = "\"m\" | modulemeta"};
  auto err = o.Write(b, Value());
  // The working directory belongs to the whole process, so it is put back before the checks on
  // `err`, which may end the test.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "evaluate --jq: modulemeta is not allowed");
  EXPECT_EQ(b.String(), "");
}

// Whatever the home directory holds at .jq (definitions, a syntax error, an
// import, a FIFO no one writes), a filter gives what it gives with an empty
// home.
TEST(JSONOutputWrite, JqNeverReadsTheHomeDirectory) {
  // The process id keeps test processes running side by side out of each other's directories.
  const std::string root = ::testing::TempDir() + "jqhome-" + std::to_string(::getpid());
  std::system(("rm -rf " + root).c_str());
  // Makes a home directory and returns its path; without a `library` it holds no .jq.
  auto home = [&](const std::string& name, const char* library) {
    const std::string dir = root + "/" + name;
    std::system(("mkdir -p " + dir).c_str());
    if (library) std::ofstream(dir + "/.jq") << library;
    return dir;
  };
  const std::string empty = home("empty", nullptr);
  // The FIFO's home must stay last: mkfifo below and the writer thread both find it through
  // homes.back().
  const std::vector<std::string> homes = {
      home("defines", "def length: \"home length\"; def keys: \"home keys\";\n"),
      home("breaks", "def broken: ;\n"),
      home("imports", "import \"foo\" as f;\n"),
      home("fifo", nullptr),
  };
  ASSERT_EQ(::mkfifo((homes.back() + "/.jq").c_str(), 0600), 0);
  const char* saved = std::getenv("HOME");
  // A copy, because setenv may invalidate what getenv returned. After that `saved` serves only to
  // tell whether HOME was set.
  const std::string before = saved ? saved : "";
  // Gives text and error of three filters as one string each. The first two call functions that
  // the "defines" home redefines, so reading that file would change their answers.
  auto results = [](const std::string& dir) {
    ::setenv("HOME", dir.c_str(), 1);
    std::vector<std::string> out;
    for (const char* filter : {".login | length", "keys", ".login | ascii_downcase"}) {
      auto got = run(JSONOutput{.Query = filter}, R"({"login":"Ada"})");
      out.push_back(got.text + "|" + got.err.Message());
    }
    return out;
  };
  // An engine that opens the FIFO waits for a writer: this one comes after
  // a while, for every open, and says so.
  std::atomic<bool> finished{false}, waited{false};
  std::thread writer([&] {
    for (int i = 0; !finished; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // 500 rounds of 20 ms leave the runs at least 10 seconds to finish before the thread starts
      // to try the FIFO.
      if (i < 500) continue;
      // Opening a FIFO for writing with O_NONBLOCK fails while no one has it open for reading, so
      // success proves that a reader is there. Closing it again gives that reader the end of file,
      // and the test fails instead of hanging.
      if (int fd = ::open((homes.back() + "/.jq").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
        waited = true;
        ::close(fd);
      }
    }
  });
  const auto want = results(empty);
  // The answers with an empty home are checked on their own first, so that the comparison below
  // does not rest on a wrong model.
  EXPECT_EQ(want, (std::vector<std::string>{"3\n|", "[\"login\"]\n|", "ada\n|"}));
  for (const auto& dir : homes) EXPECT_EQ(results(dir), want) << dir;
  // The thread loops until this is set, so it must come before the join; after the join `waited`
  // can no longer change.
  finished = true;
  writer.join();
  EXPECT_FALSE(waited) << "the engine opened $HOME/.jq";
  if (saved) ::setenv("HOME", before.c_str(), 1);
  else ::unsetenv("HOME");
  std::system(("rm -rf " + root).c_str());
}

TEST(JSONOutputWrite, CSV) {
  struct Case {
    std::string name;
    JSONOutput o;
    std::string in, want, err;
  } cases[] = {
      // clang-format off
      {"empty list prints the header", {.Allowed = {"number", "title"}, .CSV = true}, "[]",
       "number,title\n", ""},
      {"typed order with repeats", {.Fields = "title,number,title", .Allowed = issueFields, .CSV = true},
       R"([{"number":1,"title":"a,b"}])", "title,number,title\n\"a,b\",1,\"a,b\"\n", ""},
      {"declared then found keys sorted", {.Allowed = {"title", "number"}, .CSV = true},
       R"([{"z":1,"number":2},{"a":true,"title":"t"}])", "title,number,a,z\n,2,,1\nt,,true,\n", ""},
      {"cells", {.Fields = "n,b,f,s,l,e,q,sp,dot,nl", .Allowed = {"n", "b", "f", "s", "l", "e", "q", "sp", "dot", "nl"}, .CSV = true},
       R"({"n":null,"b":true,"f":2.5,"s":"a,b","l":["x","y"],"e":"","q":"say \"hi\"","sp":" lead","dot":"\\.","nl":"a\nb"})",
       "n,b,f,s,l,e,q,sp,dot,nl\n,true,2.5,\"a,b\",\"[\"\"x\"\",\"\"y\"\"]\",,\"say \"\"hi\"\"\",\" lead\",\"\\.\",\"a\nb\"\n",
       ""},
      {"single object", {.Allowed = {"number"}, .CSV = true}, R"({"number":3})", "number\n3\n", ""},
      {"no header", {.Allowed = {"number"}, .CSV = true, .NoHeader = true}, R"([{"number":3}])", "3\n", ""},
      {"big integers stay exact", {.Allowed = {"id"}, .CSV = true}, R"([{"id":18446744073709551615}])",
       "id\n18446744073709551615\n", ""},
      {"not objects", {.CSV = true}, R"([1])", "", "CSV output requires resource objects"},
      {"safe cells", {.Allowed = {"t", "l"}, .Safe = true, .CSV = true}, "{\"t\":\"a\\u001b[0m\",\"l\":[\"\x7f\"]}",
       "t,l\na[0m,\"[\"\"\\u007f\"\"]\"\n", ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto out = run(c.o, c.in);
    EXPECT_EQ(out.err.Message(), c.err) << c.name;
    EXPECT_EQ(out.text, c.want) << c.name;
  }
}

TEST(JSONOutputWrite, CSVLargeOutputArrivesWhole) {
  Value list = Value::MakeArray();
  // Header and rows come to 8,892 bytes, so the 4096-byte buffer is sent twice on the way and the
  // remainder at the end.
  for (int i = 0; i < 2000; ++i) {
    Value item = Value::MakeObject();
    item.Append("n", Value(i));
    list.Push(std::move(item));
  }
  Buffer b;
  JSONOutput o{.Allowed = {"n"}, .CSV = true};
  ASSERT_FALSE(o.Write(b, list));
  auto text = b.String();
  EXPECT_TRUE(text.starts_with("n\n0\n1\n"));
  EXPECT_TRUE(text.ends_with("\n1998\n1999\n"));
}

TEST(JSONOutputWrite, TemplateGoesThroughTheWiredWriter) {
  JSONOutput o{.Fields = "number", .Allowed = {"number"}, .Template = "{{.}}"};
  Buffer b;
  auto err = o.Write(b, RawJSON{R"([{"number":9007199254740993,"x":1}])"});
  // Nothing may have been written by now: the same buffer is used again below and its whole text
  // is compared.
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "--template output is not available");

  o.WriteTemplate = [](const JSONOutput& settings, Writer& w, Value v) -> vn::Error {
    std::string text = settings.Template + " ";
    if (auto e = AppendJSON(text, v, false)) return e;
    return w.Write(text);
  };
  ASSERT_FALSE(o.Write(b, RawJSON{R"([{"number":9007199254740993,"x":1}])"}));
  EXPECT_EQ(b.String(), R"({{.}} [{"number":9007199254740993}])");
}

TEST(JSONOutputWrite, WriteErrorsComeBack) {
  struct Failing : Writer {
    vn::Error Write(std::string_view) override { return errors::New("disk full"); }
  } w;
  JSONOutput o;
  EXPECT_EQ(o.Write(w, Value(1)).Message(), "disk full");
  o.CSV = true;
  // An empty list still writes a header line, here an empty one as no field is declared, so the
  // writer is reached and its error returned.
  EXPECT_EQ(o.Write(w, RawJSON{"[]"}).Message(), "disk full");
  // The text fails to parse before anything is written, so the parser's error comes back and not
  // the writer's.
  EXPECT_EQ(JSONOutput{}.Write(w, RawJSON{"{"}).Message(), "unexpected end of JSON input");
}

// "bogus" passes because nothing is declared to check it against. "*" alone selects no names and
// passes too, while in "number,*" it is an ordinary name and unknown.
TEST(ValidateOutput, FieldListsAndQueries) {
  struct Case {
    std::string fields, query;
    std::vector<std::string> declared;
    std::string want;
  } cases[] = {
      // clang-format off
      {"number,title", "", issueFields, ""},
      {"number,", "", issueFields, "--json field names cannot be empty"},
      {"number, ,title", "", issueFields, "--json field names cannot be empty"},
      {"number,*", "", issueFields,
       "unknown JSON field \"*\"\navailable fields: labels, number, state, title"},
      {"bogus", "", {}, ""},
      {"", ".[", issueFields,
       "invalid --jq expression: syntax error, unexpected end of file (Unix shell quoting issues?) at "
       "<top-level>, line 1:\n.["},
      {"*", ".", issueFields, ""},
      // clang-format on
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValidateOutput(c.fields, c.query, c.declared).Message(), c.want) << c.fields << c.query;
}

TEST(FieldNames, SplitsAndTrims) {
  EXPECT_FALSE(fieldNames(""));
  EXPECT_FALSE(fieldNames("*"));
  // The empty part between the two commas has to survive, as ValidateOutput relies on it to refuse
  // a list like "number,".
  EXPECT_EQ(*fieldNames(" a ,b,,c "), (std::vector<std::string>{"a", "b", "", "c"}));
}

}  // namespace
}  // namespace vn::terminal

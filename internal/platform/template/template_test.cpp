/*
 * Runs template texts over JSON data and compares the complete output, or the complete error text,
 * with a literal. fromJSON and data turn the JSON into a Value, run folds a parse failure, an
 * execution failure or the output into one string, and check drives a table of Cases through run.
 * Messages are compared in full, with their Go-style type names and positions, so rewording one in
 * the engine fails its rows here. Tests that need a context, a named template or the error object
 * itself call Template directly.
 */
#include "internal/platform/template/template.h"

#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vn::platform::tmpl {
namespace {

// Recurses into lists and objects, so the Value has the same nesting as the JSON; objects take the
// default branch. Integers and floats stay apart, which matters because Values of different kinds
// compare as unequal.
Value fromJSON(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return Value();
    case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return Value(j.get<std::int64_t>());
    // nlohmann's parser stores integers without a minus sign as unsigned, so a plain 1 comes
    // through here and not through the signed case. A number above 2^63-1 would turn negative in
    // the cast, so table data has to stay within that.
    case nlohmann::json::value_t::number_unsigned: return Value(static_cast<std::int64_t>(j.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float: return Value(j.get<double>());
    case nlohmann::json::value_t::string: return Value(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      Array a;
      for (const auto& e : j) a.push_back(fromJSON(e));
      return Value(std::move(a));
    }
    default: {
      Object o;
      for (const auto& [k, v] : j.items()) o.emplace(k, fromJSON(v));
      return Value(std::move(o));
    }
  }
}

// parse throws on malformed JSON, so a typing slip in a table's data ends the test with an
// exception and not with a failed comparison.
Value data(std::string_view json) { return fromJSON(nlohmann::json::parse(json)); }

// Runs text as template "t" over the JSON data; returns the output or, for a
// failure, "ERR " and the message.
std::string run(std::string_view text, std::string_view json = "null", FuncMap funcs = {}) {
  // funcs is this call's own copy and can be moved from, so a caller may pass the same map to
  // several runs. The JSON is converted only after a successful parse; rows that expect a parse
  // error do not depend on their data.
  auto t = Template::Parse("t", text, std::move(funcs));
  if (!t) return "ERR " + t.error().Message();
  auto out = t->Execute(data(json));
  if (!out) return "ERR " + out.error().Message();
  return *out;
}

// The views don't own their characters. String literals live as long as the program; a temporary
// std::string used in a row would leave its view dangling.
struct Case {
  std::string_view text, json, want;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row. The
// template and data are printed because the reported source line is the same for the whole table.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(run(c.text, c.json), c.want) << "template: " << c.text << "\ndata: " << c.json;
}

// A missing key and a stored null part ways in the middle of a chain: .a.b.c over {} prints "<no
// value>", while .a.b over {"a":null} is an error. At the end of a chain both print "<no value>".
TEST(Template, FieldsAndMissingValues) {
  // 9007199254740993 is 2^53+1, which a double can't hold, so that row fails if integers ever pass
  // through floating point. Error columns count bytes from 0: in {{.a.b}} the braces take 0 and 1,
  // .a takes 2 and 3, so the failing .b is reported at 1:4.
  check({
      {"{{range .}}{{.number}}{{end}}", R"([{"number":1},{"number":2}])", "12"},
      {"{{.missing}}", "{}", "<no value>"},
      {"{{.a}}", R"({"a":null})", "<no value>"},
      {"{{.a.b}}", R"({"a":{"b":"x"}})", "x"},
      {"{{.a.b.c}}", "{}", "<no value>"},
      {"{{.}}", "null", "<no value>"},
      {"{{.n}}", R"({"n":123456789})", "123456789"},
      {"{{.n}}", R"({"n":9007199254740993})", "9007199254740993"},
      {"{{.f}} {{.g}} {{.h}}", R"({"f":1.5,"g":1e21,"h":0.00001})", "1.5 1e+21 1e-05"},
      {"{{.}}", R"([1,"a",null,{"k":true,"b":[]}])", "[1 a <nil> map[b:[] k:true]]"},
      {"{{$.a}}{{$}}", R"({"a":"x"})", "xmap[a:x]"},
      {"{{.a.b}}", R"({"a":null})",
       "ERR template: t:1:4: executing \"t\" at <.a.b>: nil pointer evaluating interface {}.b"},
      {"{{.a.b}}", R"({"a":"s"})",
       "ERR template: t:1:4: executing \"t\" at <.a.b>: can't evaluate field b in type interface {}"},
      {"{{.x}}", "[1]", "ERR template: t:1:2: executing \"t\" at <.x>: can't evaluate field x in type []interface {}"},
      {"{{.a 1}}", R"({"a":1})", "ERR template: t:1:2: executing \"t\" at <.a>: a is not a method but has arguments"},
  });
}

// A run that would go on for hours ends with the context.
TEST(Template, EndsWithTheContext) {
  // The data is a null Value, so the middle range has nothing to walk and the first loop, with its
  // 10^12 empty rounds, is the one that has to notice the cancelled context.
  auto t = Template::Parse("t",
                           "{{range 1000000000000}}{{end}}{{range $i, $x := .}}{{range 1000000000}}{{end}}{{end}}");
  ASSERT_TRUE(t) << t.error().Message();
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The thread holds its own copy of cancel. The 100 ms pause gives Execute time to get into the
  // loop, so that the test covers a stop in mid-run and not only a context that was cancelled
  // beforehand.
  std::thread stopper([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel();
  });
  auto out = t->Execute(Value(), ctx);
  // Joined before the assertions: ASSERT_FALSE returns from the test on failure, and destroying a
  // std::thread that is still joinable terminates the process.
  stopper.join();
  ASSERT_FALSE(out);
  EXPECT_TRUE(errors::Is(out.error(), context::Canceled)) << out.error().Message();
}

// Literals print by value and not by spelling: 'a' gives its code 97, 0x10 gives 16 and 1e3 gives
// 1000. 1e19 lies above the int64 limit of about 9.22e18 and -9.3e18 below the lower one, so these
// keep their float form.
TEST(Template, Literals) {
  check({
      {"{{1}} {{1.5}} {{true}} {{\"s\\t\"}} {{`r\\n`}} {{'a'}} {{0x10}} {{-2}} {{1e3}}", "null",
       "1 1.5 true s\t r\\n 97 16 -2 1000"},
      // Floats beyond the integers' range (their conversion was undefined).
      {"{{1e40}} {{-1e40}} {{1e19}} {{-9.3e18}}", "null", "1e+40 -1e+40 1e+19 -9.3e+18"},
      {"{{nil}}", "null", "ERR template: t:1:2: executing \"t\" at <nil>: nil is not a command"},
      {"{{1 2}}", "null", "ERR template: t:1:2: executing \"t\" at <1>: can't give argument to non-function 1"},
  });
}

// A trim marker is a minus set off by a space, which is how {{- 1}} differs from the negative
// number in {{-3}}. Trimming takes newlines and tabs as well as spaces, but only on the marked
// side: "a\n\t{{- 1}}\n" loses the white space before the action and keeps the newline after it.
TEST(Template, TrimMarkersAndComments) {
  check({
      {"a  {{- 1 -}}  b", "null", "a1b"},
      {"a\n\t{{- 1}}\n", "null", "a1\n"},
      {"{{/* note */}}x", "null", "x"},
      {"a {{- /* note */ -}} b", "null", "ab"},
      {"{{3 -}}\n{{- 4}}", "null", "34"},
      {"{{-3}}", "null", "-3"},
  });
}

// A single range variable receives the element, not the index. Variables end with their block, and
// use after it is found while parsing, hence the message without "executing".
TEST(Template, Variables) {
  // The plain = form writes to the outer variable, so its value outlives the loop: ranging over
  // [7,8] with $i, $e = . leaves index 1 and element 8, printed together as "18". With := the loop
  // would have variables of its own.
  check({
      {"{{$x := 1}}{{$x}}{{$x = 2}}{{$x}}", "null", "12"},
      {"{{range $i, $e := .}}{{$i}}={{$e}} {{end}}", R"(["a","b"])", "0=a 1=b "},
      {"{{range $e := .}}{{$e}}{{end}}", "[1,2]", "12"},
      {"{{range .l}}{{$.n}}{{end}}", R"({"n":"N","l":[1,2]})", "NN"},
      {"{{$x := 0}}{{range .}}{{$x = .}}{{end}}{{$x}}", "[1,2,3]", "3"},
      {"{{$i := 0}}{{$e := 0}}{{range $i, $e = .}}{{end}}{{$i}}{{$e}}", "[7,8]", "18"},
      {"{{with $v := .a}}{{$v}}{{end}}", R"({"a":7})", "7"},
      {"{{if true}}{{$x := 1}}{{end}}{{$x}}", "null", "ERR template: t:1: undefined variable \"$x\""},
  });
}

// Map keys come in byte order, so "B" (66) precedes "a" (97). Ranging over a number counts from 0
// up to but not including it: 3 gives "012". An empty list, an empty map and null each take the
// else branch.
TEST(Template, Range) {
  // In the continue and break row, 2 is skipped and 4 leaves the loop before its own print, so
  // [1,2,3,4,5] yields "13".
  check({
      {"{{range $k, $v := .}}{{$k}}:{{$v}};{{end}}", R"({"b":2,"a":1,"B":0})", "B:0;a:1;b:2;"},
      {"{{range .}}x{{else}}empty{{end}}", "[]", "empty"},
      {"{{range .}}x{{else}}empty{{end}}", "null", "empty"},
      {"{{range .}}x{{else}}empty{{end}}", "{}", "empty"},
      {"{{range .}}{{if eq . 2}}{{continue}}{{end}}{{if eq . 4}}{{break}}{{end}}{{.}}{{end}}", "[1,2,3,4,5]", "13"},
      {"{{range 3}}{{.}}{{end}}", "null", "012"},
      {"{{range .}}{{.}}{{end}}", "1.5", "ERR template: t:1:8: executing \"t\" at <.>: range can't iterate over 1.5"},
      {"{{range .}}{{.x}}{{end}}", "[null]",
       "ERR template: t:1:13: executing \"t\" at <.x>: nil pointer evaluating interface {}.x"},
      {"{{break}}", "null", "ERR template: t:1: {{break}} outside {{range}}"},
  });
}

// In an "else with" the dot becomes the value of the second pipeline, so {"b":5} prints "b5".
TEST(Template, IfWithAndTruth) {
  // The last row feeds twelve values through if: the first seven are empty or zero and give f, the
  // other five give t. [0] and {"a":0} are true because a container is judged by its size and not
  // by what it holds.
  check({
      {"{{if eq . 1}}one{{else if eq . 2}}two{{else}}other{{end}}", "2", "two"},
      {"{{if eq . 1}}one{{else if eq . 2}}two{{else}}other{{end}}", "3", "other"},
      {"{{with .a}}{{.}}{{else with .b}}b{{.}}{{else}}none{{end}}", R"({"b":5})", "b5"},
      {"{{with .a}}{{.}}{{else with .b}}b{{.}}{{else}}none{{end}}", "{}", "none"},
      {"{{range .}}{{if .}}t{{else}}f{{end}}{{end}}", R"([false,0,0.0,"",[],{},null,true,1,"x",[0],{"a":0}])",
       "fffffffttttt"},
  });
}

// Positions refer to the whole text, while the quoted name is the template being run: the define
// clause takes 14 bytes, so .b in its body is at 1:18 of "x". A template clause without a pipeline
// runs its target with no value as dot.
TEST(Template, DefineTemplateBlock) {
  // The self-calling "r" has to end in an error at depth 1000; without that limit the recursion
  // would use up the stack.
  check({
      {R"({{define "x"}}[{{.}}]{{end}}{{template "x" .a}}{{template "x"}})", R"({"a":1})", "[1][<no value>]"},
      {R"({{block "b" .}}<{{.}}>{{end}})", "3", "<3>"},
      {R"({{template "nope"}})", "null",
       "ERR template: t:1:11: executing \"t\" at <{{template \"nope\"}}>: template \"nope\" not defined"},
      {R"({{define "x"}}{{.a.b}}{{end}}{{template "x" .}})", R"({"a":null})",
       "ERR template: t:1:18: executing \"x\" at <.a.b>: nil pointer evaluating interface {}.b"},
      {R"({{define "x"}}a{{end}}{{define "x"}}b{{end}})", "null",
       "ERR template: t:1: template: multiple definition of template \"x\""},
      {R"({{define "r"}}{{template "r"}}{{end}}{{template "r"}})", "null",
       "ERR template: t:1:25: executing \"r\" at <{{template \"r\"}}>: exceeded maximum template depth (1000)"},
  });
}

// A piped value becomes the last argument of the next stage: "b" piped into printf "%s-%s" "a"
// prints "a-b". A field can follow a parenthesised pipeline, as in (index . 0).name.
TEST(Template, PipelinesAndParentheses) {
  check({
      {"{{(len .) | printf \"%d!\"}}", "[1,2]", "2!"},
      {"{{. | printf \"%s-%s\" \"a\"}}", R"("b")", "a-b"},
      {"{{(index . 0).name}}", R"([{"name":"n"}])", "n"},
      {"{{.a | len | printf \"%03d\"}}", R"({"a":"abcd"})", "004"},
      {"x\n{{.a | 1}}", "null", "ERR template: t:2: non executable command in pipeline stage 2"},
  });
}

// and/or return one of their operands, not a bool: "and 1 2" gives 2, and "or 0 \"\"" gives the
// empty text, hence the two spaces in the first result. They stop early, so the out-of-range index
// beside them is not evaluated. eq with several arguments is true if one of them matches the
// first. The odd "[%!s(int64=1)]" in the message for lists is how a list holding 1 prints under
// %s.
TEST(Template, LogicAndComparison) {
  // clang-format off
  check({
      {"{{and 1 0}} {{and 1 2}} {{or 0 \"\" \"x\"}} {{or 0 \"\"}} {{not 0}}", "null", "0 2 x  true"},
      {"{{or 1 (index . 5)}}", "[]", "1"},
      {"{{and 0 (index . 5)}}", "[]", "0"},
      {"{{eq . 1 2 3}} {{eq . 4}} {{ne . 3}}", "3", "true false false"},
      {"{{eq .a \"x\"}} {{eq .a nil}} {{eq .b .a}}", R"({"b":null})", "false true true"},
      {"{{lt 1 2}}{{le 2 2}}{{gt 1 2}}{{ge 2 3}}{{lt \"a\" \"b\"}}{{gt 2.5 1.5}}", "null",
       "truetruefalsefalsetruetrue"},
      {"{{eq 1 \"a\"}}", "null",
       "ERR template: t:1:2: executing \"t\" at <eq 1 \"a\">: error calling eq: incompatible types for comparison: "
       "int64 and string"},
      {"{{lt .a 1}}", "{}",
       "ERR template: t:1:2: executing \"t\" at <lt .a 1>: error calling lt: invalid type for comparison"},
      {"{{eq .}}", "1", "ERR template: t:1:2: executing \"t\" at <eq .>: error calling eq: missing argument for comparison"},
      {"{{eq . .}}", "[1]",
       "ERR template: t:1:2: executing \"t\" at <eq . .>: error calling eq: non-comparable type [%!s(int64=1)]: "
       "[]interface {}"},
      {"{{not 1 2}}", "null", "ERR template: t:1:2: executing \"t\" at <not>: wrong number of args for not: want 1 got 2"},
      {"{{and}}", "null", "ERR template: t:1:2: executing \"t\" at <and>: wrong number of args for and: want at least 1 got 0"},
  });
  // clang-format on
}

// Texts are measured and indexed in bytes: "héllo" has length 6 because é takes two, and index 1
// of "abc" is 98, the code of b. An absent map key gives no value, whereas a list index out of
// range is an error. The end of a slice is exclusive, so 1 to 3 picks two elements.
TEST(Template, IndexSliceLen) {
  check({
      {"{{index . 1}}", R"(["a","b"])", "b"},
      {"{{index . \"k\"}} {{index . \"z\"}}", R"({"k":"v"})", "v <no value>"},
      {"{{index . 0 \"a\" 1}}", R"([{"a":[5,6]}])", "6"},
      {"{{index . 1}}", R"("abc")", "98"},
      {"{{index . 5}}", "[]",
       "ERR template: t:1:2: executing \"t\" at <index . 5>: error calling index: index out of range: 5"},
      {"{{index . 1}}", R"({"a":1})",
       "ERR template: t:1:2: executing \"t\" at <index . 1>: error calling index: value has type int64; should be string"},
      {"{{slice . 1 3}} {{slice . 2}} {{slice .}}", "[1,2,3,4]", "[2 3] [3 4] [1 2 3 4]"},
      {"{{slice . 1 3}}", R"("abcd")", "bc"},
      {"{{slice . 3 1}}", "[1,2,3,4]",
       "ERR template: t:1:2: executing \"t\" at <slice . 3 1>: error calling slice: invalid slice index: 3 > 1"},
      {"{{len .s}} {{len .l}} {{len .m}}", R"({"s":"héllo","l":[1,2],"m":{"a":1}})", "6 2 1"},
      {"{{len .}}", "3", "ERR template: t:1:2: executing \"t\" at <len .>: error calling len: len of type int64"},
  });
}

// print puts a space between two operands only if neither is a string, giving "1 2ab3 <nil>". The
// printf rows pin down the Printer in value.cpp: sign before zero padding, shortest digits when no
// precision is given, and mistakes in the format reported inside the output and not as failures.
// Only an argument that is no string in the place of the format makes the template fail.
TEST(Template, PrintFunctions) {
  // clang-format off
  check({
      {"{{print 1 2 \"a\" \"b\" 3 .x}}", "{}", "1 2ab3 <nil>"},
      {"{{println 1 \"a\"}}", "null", "1 a\n"},
      {R"({{printf "%5.2f|%-4d|%04d|%x|%X|%q|%v|%s|%t|%%|%o|%c|%U" 3.14159 7 -7 255 255 "hi" .l "s" true 8 65 65}})",
       R"({"l":[1,2]})", " 3.14|7   |-007|ff|FF|\"hi\"|[1 2]|s|true|%|10|A|U+0041"},
      {R"({{printf "%e|%g|%8.3s|%-6s|%+d|%x|%#x|%08.3f|%.1f|%5t|%v|%T" 1234.56 0.000012345 "abcdef" "ab" 5 "hi" 255 -3.14159 0.25 true .m .m}})",
       R"({"m":{"a":1}})", "1.234560e+03|1.2345e-05|     abc|ab    |+5|6869|0xff|-003.142|0.2| true|map[a:1]|map[string]interface {}"},
      {R"({{printf "%d %s" "x"}})", "null", "%!d(string=x) %!s(MISSING)"},
      {R"({{printf "%d" 1 2}})", "null", "1%!(EXTRA int64=2)"},
      {R"({{printf "%q %q %q %q" 97 39 34 10}})", "null", R"('a' '\'' '"' '\n')"},
      {R"({{printf "%+q|%+q|%#+q|%q|%+q|%+10q" "é日\n" 233 "é" "é" "\U0001F600" "ü"}})", "null",
       R"("\u00e9\u65e5\n"|'\u00e9'|`é`|"é"|"\U0001f600"|  "\u00fc")"},
      {R"({{printf "%v %d" .a .a}})", "{}", "<nil> %!d(<nil>)"},
      {R"({{printf "%[2]s %[1]s" "a" "b"}})", "null", "b a"},
      {R"({{printf "%*d|%-*d|%05s|" 4 1 3 2 "ab"}})", "null", "   1|2  |   ab|"},
      {R"({{printf "%x %b %.2e %G %08.2f %+.1f %6.3g" 1.5 1.0 123456.0 1e-7 -1.5 2.25 3.14159}})", "null",
       "0x1.8p+00 4503599627370496p-52 1.23e+05 1E-07 -0001.50 +2.2   3.14"},
      // The # flag: floats keep a decimal point, %g and %x their zeros;
      // %U adds the character only when it prints.
      {R"({{printf "%#g|%#.0f|%#x|%#e|%#.0e|%#g|%#g|%#.3g|%#X|%#v" 1.5 2.0 1.0 1.0 1.0 1000000.0 0.0 1.0 1.0 1.0}})",
       "null", "1.50000|2.|0x1.0000p+00|1.000000e+00|1.e+00|1.00000e+06|0.00000|1.00|0X1.P+00|1"},
      {R"({{printf "%#U|%#U|%#U|%#U|%#U|%#U|%#U|%#U" 27 0 127 133 8232 173 32 9786}})", "null",
       "U+001B|U+0000|U+007F|U+0085|U+2028|U+00AD|U+0020 ' '|U+263A '\u263a'"},
      {R"({{printf "%#v" .}})", R"({"a":[1,"x",null]})", R"(map[string]interface {}{"a":[]interface {}{1, "x", interface {}(nil)}})"},
      // Go syntax cuts a text to the precision before quoting it, in lists too.
      {R"({{printf "%#.2v|%.2q|%#.1v|%#.1v" "abc" "abc" "xyz" .l}})", R"({"l":["title","x"]})",
       R"("ab"|"ab"|"x"|[]interface {}{"t", "x"})"},
      // A hexadecimal mantissa starts with 1 even when rounding carries, and
      // for the smallest numbers.
      {R"({{printf "%.0x|%.0x|%.1x|%#.0X|%x|%x|%.2x" 1.5 3.0 1.999 1.5 5e-324 0.0 1.0}})", "null",
       "0x1p+01|0x1p+02|0x1.0p+01|0X1.P+01|0x1p-1074|0x0p+00|0x1.00p+00"},
      {"{{printf 1}}", "null", "ERR template: t:1:9: executing \"t\" at <1>: expected string; found 1"},
      {"{{printf .a}}", R"({"a":1})", "ERR template: t:1:9: executing \"t\" at <.a>: wrong type for value; expected string; got int64"},
  });
  // clang-format on
}

// html turns a missing value into its printed form first and then escapes that. urlquery encodes
// the UTF-8 bytes one by one, so é becomes %C3%A9, and it joins 1 and 2 with a space that then
// turns into "+".
TEST(Template, Escapers) {
  check({
      {R"({{html "<a href='x'>&\"</a>"}})", "null", "&lt;a href=&#39;x&#39;&gt;&amp;&#34;&lt;/a&gt;"},
      {"{{html .missing}}", "{}", "&lt;no value&gt;"},
      {R"({{js "a'b\"c<>&=\n\\é"}})", "null", R"(a\'b\"c\u003C\u003E\u0026\u003D\u000A\\é)"},
      {R"({{urlquery "a b&c=d/é~"}})", "null", "a+b%26c%3Dd%2F%C3%A9~"},
      {"{{urlquery 1 2}}", "null", "1+2"},
      {"{{call .f}}", R"({"f":"x"})",
       "ERR template: t:1:2: executing \"t\" at <call .f>: error calling call: non-function .f of type string"},
  });
}

TEST(Template, ParseErrors) {
  check({
      {"{{.a", "null", "ERR template: t:1: unclosed action"},
      {"{{.a\n\n", "null", "ERR template: t:3: unclosed action started at t:1"},
      {"{{if .a}}x", "null", "ERR template: t:1: unexpected EOF"},
      {"{{end}}", "null", "ERR template: t:1: unexpected {{end}}"},
      {"{{foo}}", "null", "ERR template: t:1: function \"foo\" not defined"},
      {"{{$x}}", "null", "ERR template: t:1: undefined variable \"$x\""},
      {"{{if}}{{end}}", "null", "ERR template: t:1: missing value for if"},
      {"{{}}", "null", "ERR template: t:1: missing value for command"},
      {"{{\"abc}}", "null", "ERR template: t:1: unterminated quoted string"},
      {"{{3x}}", "null", "ERR template: t:1: bad number syntax: \"3x\""},
      {"{{/* x }}", "null", "ERR template: t:1: unclosed comment"},
      {"{{(1}}", "null", "ERR template: t:1: unclosed left paren"},
      {"{{1)}}", "null", "ERR template: t:1: unexpected right paren"},
      {"{{.a#}}", "null", "ERR template: t:1: bad character U+0023 '#'"},
      {"{{range $a, $b, $c := .}}{{end}}", "null", "ERR template: t:1: too many declarations in range"},
      {"{{else}}", "null", "ERR template: t:1: unexpected {{else}}"},
      {"{{if 1}}{{else}}{{else}}{{end}}", "null", "ERR template: t:1: expected end; found {{else}}"},
      {"{{template .x}}", "null", "ERR template: t:1: unexpected \".x\" in template clause"},
  });
}

TEST(Template, NestingIsBounded) {
  // Wraps mid in n openers and n closers: nested(2, "(", "1", ")") is "((1))".
  auto nested = [](int n, std::string_view open, std::string_view mid, std::string_view close) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += mid;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  // 200 levels are the most allowed, for parentheses and for blocks alike. The 100000 blocks,
  // about 1.5 MB of text, must give the same error and not overflow the stack.
  EXPECT_EQ(run("{{" + nested(200, "(", "1", ")") + "}}"), "1");
  EXPECT_EQ(run("{{" + nested(201, "(", "1", ")") + "}}"), "ERR template: t:1: max expression depth exceeded");
  EXPECT_EQ(run(nested(200, "{{if 1}}", "x", "{{end}}")), "x");
  EXPECT_EQ(run(nested(100000, "{{if 1}}", "x", "{{end}}")), "ERR template: t:1: max expression depth exceeded");
}

TEST(Template, CallerFunctions) {
  FuncMap funcs;
  // The callback reads a[0] unchecked and relies on the declared String argument: "shout 1" is
  // answered with "expected string; found 1" by the engine, before the callback could see an
  // integer.
  funcs["shout"] = Func{[](const std::vector<Value>& a) -> Result<Value> { return Value(a[0].AsString() + "!"); },
                        {ArgType::String}};
  funcs["fail"] = Func{[](const std::vector<Value>&) -> Result<Value> { return Fail(errors::New("boom")); }, {}};
  // The final true makes the last type repeat: the Int is required, and Any takes zero or more
  // further arguments. So "count 1 2 3" returns 3, and a call without arguments fails with "want
  // at least 1".
  funcs["count"] = Func{[](const std::vector<Value>& a) -> Result<Value> {
                          Result<Value> r{std::in_place, static_cast<std::int64_t>(a.size())};
                          return r;
                        },
                        {ArgType::Int, ArgType::Any},
                        true};
  EXPECT_EQ(run("{{shout \"hi\"}} {{\"yo\" | shout}} {{count 1 2 3}}", "null", funcs), "hi! yo! 3");
  // The "x" written before the failure does not reach the result; run reports the error alone.
  EXPECT_EQ(run("x{{fail}}", "null", funcs),
            "ERR template: t:1:3: executing \"t\" at <fail>: error calling fail: boom");
  EXPECT_EQ(run("{{shout 1}}", "null", funcs), "ERR template: t:1:8: executing \"t\" at <1>: expected string; found 1");
  EXPECT_EQ(run("{{shout .a}}", "{}", funcs),
            "ERR template: t:1:8: executing \"t\" at <.a>: invalid value; expected string");
  EXPECT_EQ(run("{{count}}", "null", funcs),
            "ERR template: t:1:2: executing \"t\" at <count>: wrong number of args for count: want at least 1 got 0");
}

TEST(Template, ExecuteTemplateByName) {
  // The define leaves no output of its own where it stands, so the main template yields just "top"
  // while "row" is reached by name. The empty name given to Parse reappears in the message for an
  // unknown template.
  auto t = Template::Parse("", R"({{define "row"}}<{{.}}>{{end}}top)");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t->Execute(Value()), "top");
  EXPECT_EQ(*t->ExecuteTemplate("row", Value(5)), "<5>");
  EXPECT_EQ(t->ExecuteTemplate("nope", Value()).error().Message(),
            "template: no template \"nope\" associated with template \"\"");
}

}  // namespace
}  // namespace vn::platform::tmpl

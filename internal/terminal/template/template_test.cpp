/*
 * Checks template output from end to end: a JSON text is parsed, sent through JSONOutput with
 * writeTemplate as its hook, and caught by a writer that also counts its calls. Most tests compare
 * one string that holds either the output or the error, while tests of failure look at the write
 * count too. Clock, colour and link settings are passed in per case, so results do not depend on
 * the terminal or the current time.
 */
#include "internal/terminal/template/template.h"

#include <gtest/gtest.h>

#include "internal/platform/data/time.h"
#include "internal/terminal/time_text.h"

namespace vn::terminal {

using data::ParseJSON;
using data::Time;
namespace {

// Counts writes so a test can tell "one write" from "nothing written".
class Recorder : public Writer {
 public:
  vn::Error Write(std::string_view data) override {
    ++writes;
    text += data;
    return {};
  }
  int writes = 0;
  std::string text;
};

// An empty err means success, which is what out() relies on.
struct Outcome {
  std::string out;
  std::string err;
  int writes = 0;
};

// Sets the template and the hook on its own copy of the options, so a test can use one JSONOutput
// for several cases.
Outcome render(std::string_view tmplText, std::string_view json, JSONOutput o = {}) {
  o.Template = std::string(tmplText);
  o.WriteTemplate = writeTemplate;
  auto v = ParseJSON(json);
  EXPECT_TRUE(v) << json;
  Recorder r;
  vn::Error err = o.WriteValue(r, std::move(*v));
  return Outcome{r.text, err.Message(), r.writes};
}

// Folds an error into the returned string behind "ERR ", so one comparison covers both outcomes
// and an unexpected error shows up in full. The default "null" serves templates that use no data.
std::string out(std::string_view t, std::string_view json = "null", JSONOutput o = {}) {
  Outcome res = render(t, json, std::move(o));
  return res.err.empty() ? res.out : "ERR " + res.err;
}

TEST(TemplateOutput, RunsOverTheResult) {
  EXPECT_EQ(out("{{range .}}{{.number}}{{end}}", R"([{"number":1},{"number":2}])"), "12");
  // The second number is 2^53 + 1, which a double cannot hold, so it shows that integers stay
  // exact. The third is 2^64, too large for a 64-bit integer, and is printed as a double.
  EXPECT_EQ(out("{{.a}} {{.b}} {{.c}}", R"({"a":123456789,"b":9007199254740993,"c":18446744073709551616})"),
            "123456789 9007199254740993 1.8446744073709552e+19");
  // A missing key and a null both print the engine's "<no value>" when used directly; only the
  // template functions treat null as empty.
  EXPECT_EQ(out("{{.title}}|{{.gone}}|{{.n}}", R"({"title":"x","n":null})"), "x|<no value>|<no value>");
  EXPECT_EQ(out("{{.f}}", R"({"f":2.50})"), "2.5");
}

TEST(TemplateOutput, SafeTextOnTerminalsOnly) {
  // The JSON escapes decode to real ESC characters, one in the key and one in the value, so both
  // paths through safeValues are covered.
  std::string_view json = "{\"t\\u001b[31m\":\"a\\u001b[2Jb\"}";
  JSONOutput pretty;
  pretty.Pretty = true;
  EXPECT_EQ(out("{{range $k, $v := .}}{{$k}}={{$v}}{{end}}", json, pretty), "t[31m=a[2Jb");
  JSONOutput safe;
  safe.Safe = true;
  EXPECT_EQ(out("{{range $k, $v := .}}{{$v}}{{end}}", json, safe), "a[2Jb");
  // With neither Pretty nor Safe set, the ESC reaches the output unchanged.
  EXPECT_EQ(out("{{range $k, $v := .}}{{$v}}{{end}}", json), "a\x1b[2Jb");
}

TEST(TemplateOutput, Color) {
  // Covers a plain colour, a number as the body, two modifiers in the order written, and the
  // bright form, where 31 + 60 gives 91.
  EXPECT_EQ(out(R"({{color "red" "a"}}|{{color "green+b" 1}}|{{color "red+bu" "x"}}|{{color "red+h" "x"}})"),
            "\x1b[31ma\x1b[0m|\x1b[1;32m1\x1b[0m|\x1b[1;4;31mx\x1b[0m|\x1b[91mx\x1b[0m");
  // "default" has no bright form and stays 39, a second 'h' adds nothing to 94, and a null body
  // still gets its colour and reset codes.
  EXPECT_EQ(out(R"({{color "default+h" "x"}}|{{color "blue+hh" "x"}}|{{color "default" .n}})", R"({"n":null})"),
            "\x1b[39mx\x1b[0m|\x1b[94mx\x1b[0m|\x1b[39m\x1b[0m");
  // autocolor paints only with colour on, and then checks the style.
  EXPECT_EQ(out(R"({{autocolor "nope" "a"}})"), "a");
  JSONOutput colored;
  colored.Color = true;
  EXPECT_EQ(out(R"({{autocolor "cyan" "a"}})", "null", colored), "\x1b[36ma\x1b[0m");

  Outcome bad = render(R"({{color "red+x" "a"}})", "null");
  EXPECT_NE(bad.err.find("color: unknown modifier 'x' in \"red+x\""), std::string::npos) << bad.err;
  // rfind with position 0 matches only at the very start, so this checks the prefix of the
  // message.
  EXPECT_EQ(bad.err.rfind("evaluate --template: ", 0), 0u) << bad.err;
  EXPECT_EQ(bad.writes, 0);
  // The style is split at the first '+', which leaves the second one to be read as a modifier.
  EXPECT_EQ(out(R"({{color "red++" "a"}})").find("color: unknown modifier '+' in \"red++\"") != std::string::npos,
            true);
  // Colour names are case-sensitive. The full text also pins down the position and the call that
  // the engine puts before the function's own message.
  EXPECT_EQ(out(R"({{autocolor "Red" "a"}})", "null", colored),
            "ERR evaluate --template: template: :1:2: executing \"\" at <autocolor \"Red\" \"a\">: error calling "
            "autocolor: color: unknown color \"Red\"; use one of black, red, green, yellow, blue, magenta, cyan, "
            "white or default, optionally followed by +b for bold, +d for dim, +u for underline or +h for bright");
}

TEST(TemplateOutput, TableRows) {
  // Rows never rendered follow the template's own text.
  EXPECT_EQ(out(R"(head{{"\n"}}{{range .}}{{tablerow .n .t}}{{end}})", R"([{"n":1,"t":"a"},{"n":100,"t":"b\nc"}])"),
            "head\n1    a\n100  b\n");
  // Each tablerender shows only the rows added since the previous one.
  EXPECT_EQ(
      out(R"({{tablerow "a" "b"}}{{tablerender}}-{{tablerow "ccc" "d"}}{{tablerow}}{{tablerender}}{{tablerender}})"),
      "a  b\n-ccc  d\n\n");
  // A coloured or linked cell lines up with a plain one of the same visible width.
  JSONOutput linked;
  linked.Links = true;
  // "é" is one column wide but two bytes long, so its row gets one space of padding plus the
  // separator. Measuring bytes or escape sequences would break the alignment.
  EXPECT_EQ(
      out(R"({{tablerow (color "red" "ab") "x"}}{{tablerow "cd" "y"}}{{tablerow (hyperlink "https://e.x" "é") "z"}})",
          "null", linked),
      "\x1b[31mab\x1b[0m  x\ncd  y\n\x1b]8;;https://e.x\x1b\\é\x1b]8;;\x1b\\   z\n");
  // No rows give no text, not even a newline, so appending them to a template's output changes
  // nothing.
  EXPECT_EQ(renderRows({}), "");
}

TEST(TemplateOutput, Truncate) {
  // Width is counted in columns: each of the Japanese characters takes two, so a limit of 3 leaves
  // room for one and the ellipsis. The text "abc" at 3 fits exactly and is not cut.
  EXPECT_EQ(
      out(R"({{truncate 5 "abcdefghij"}}|{{truncate 0 "abc"}}|{{truncate 3 "abc"}}|{{truncate 3 "日本語"}}|{{truncate 4 .n}})",
          R"({"n":123456})"),
      "abcd…||abc|日…|123…");
  // The engine refuses the quoted "5" by its declared type before truncate runs, so the message
  // lacks "error calling truncate".
  EXPECT_EQ(out(R"({{truncate "5" "abc"}})"),
            "ERR evaluate --template: template: :1:11: executing \"\" at <\"5\">: expected integer; found \"5\"");
}

TEST(TemplateOutput, Times) {
  JSONOutput o;
  using namespace std::chrono;
  // A fixed clock keeps the relative times below stable.
  o.Now = [] { return Time::From(sys_days{year{2024} / 3 / 8} + hours{12}); };
  Time then = Time::From(sys_days{year{2024} / 3 / 5} + hours{12});
  EXPECT_EQ(out(R"({{timeago .t}})", R"({"t":"2024-03-05T12:00:00Z"})", o), RelativeTime(o.Now(), then));
  // Times are shown in the offset the timestamp carries, so 14:07 at +02:00 is not converted to
  // UTC or local time.
  EXPECT_EQ(out(R"({{timefmt "15:04 -07:00" .t}}|{{timefmt "2006-01-02 MST" .u}})",
                R"({"t":"2024-03-05T14:07:09+02:00","u":"2024-03-05T14:07:09.5Z"})"),
            "14:07 +02:00|2024-03-05 UTC");
  // The name appears twice because the engine adds "error calling timeago" and the function wraps
  // its own error as well.
  EXPECT_EQ(out(R"({{timeago .t}})", R"({"t":null})"),
            "ERR evaluate --template: template: :1:2: executing \"\" at <timeago .t>: error calling timeago: "
            "timeago: a timestamp is a string, not <nil>");
  std::string bad = out(R"({{timefmt "2006" ""}})");
  EXPECT_NE(bad.find("error calling timefmt: timefmt: \"\" is not an RFC 3339 timestamp"), std::string::npos) << bad;
  // This timestamp is well formed, but it is the zero time and so counts as no time.
  bad = out(R"({{timefmt "2006" "0001-01-01T00:00:00Z"}})");
  EXPECT_NE(bad.find("is not an RFC 3339 timestamp"), std::string::npos) << bad;

  // Only a timestamp in Z is in UTC; any year a timestamp can write is shown.
  struct Case {
    // The timestamp is written bare here; the loop adds the quotes that make it a JSON string,
    // which the template reads as the dot. Years are counted as 365 days, so leap days add up:
    // about 7975 calendar years come out as 7981.
    std::string_view tmpl, t, want;
  } cases[] = {
      {R"({{timefmt "15:04 MST" .}})", "2024-03-05T14:07:09Z", "14:07 UTC"},
      {R"({{timefmt "15:04 MST" .}})", "2024-03-05T14:07:09+00:00", "14:07 +0000"},
      {R"({{timefmt "15:04 MST Z07:00" .}})", "2024-03-05T14:07:09-00:00", "14:07 +0000 Z"},
      {R"({{timefmt "MST" .}})", "2024-03-05T14:07:09-05:30", "-0530"},
      {R"({{timefmt "2006-01-02T15:04:05.000 Mon" .}})", "0001-01-01T00:00:01Z", "0001-01-01T00:00:01.000 Mon"},
      {R"({{timefmt "Jan 2 2006 Mon" .}})", "1600-01-01T00:00:00Z", "Jan 1 1600 Sat"},
      {R"({{timefmt "2006-01-02T15:04:05.999999999Z07:00 Fri" .}})", "9999-12-31T23:59:59.5+01:00",
       "9999-12-31T23:59:59.5+01:00 Fri"},
      {R"({{timeago .}})", "9999-12-31T23:59:59Z", "in about 7981 years"},
      {R"({{timeago .}})", "0001-01-01T00:00:01Z", "about 2024 years ago"},
      {R"({{timeago .}})", "1600-01-01T00:00:00Z", "about 424 years ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(out(c.tmpl, "\"" + std::string(c.t) + "\"", o), c.want) << c.tmpl << " " << c.t;
}

TEST(TemplateOutput, Hyperlink) {
  JSONOutput on;
  on.Links = true;
  EXPECT_EQ(out(R"({{hyperlink "https://x.y/1" "one"}})", "null", on), "\x1b]8;;https://x.y/1\x1b\\one\x1b]8;;\x1b\\");
  EXPECT_EQ(out(R"({{hyperlink "https://x.y/1" "one"}})"), "one");
  // Four ways to get the plain body back with links on: another scheme, an upper-case scheme, an
  // empty body, and a control character (BEL) in the URL.
  EXPECT_EQ(
      out(R"({{hyperlink "ftp://x.y" "one"}}|{{hyperlink "HTTP://x.y" "one"}}|{{hyperlink "https://x" ""}}|{{hyperlink "https://x\u0007" "b"}})",
          "null", on),
      "one|one||b");
}

TEST(TemplateOutput, ListsAndTexts) {
  // The null in the first list leaves an empty place. In the second, pluck drops {"m":2} and 3 but
  // keeps the null, so "1", "" and "x" are joined to "1--x".
  EXPECT_EQ(out(R"({{join "," .l}}|{{join "-" (pluck "n" .o)}})",
                R"({"l":["a",null,"b",1],"o":[{"n":1},{"m":2},3,{"n":null},{"n":"x"}]})"),
            "a,,b,1|1--x");
  EXPECT_EQ(out(R"({{join "," .s}})", R"({"s":"ab"})"),
            "ERR evaluate --template: template: :1:2: executing \"\" at <join \",\" .s>: error calling join: join: "
            "want a list, got string");
  EXPECT_NE(out(R"({{pluck "a" .}})", "{}").find("pluck: want a list, got map[string]interface {}"), std::string::npos);
  // The text looked for comes first and the text searched second; an empty one is found in any
  // text.
  EXPECT_EQ(
      out(R"({{contains "" "x"}} {{contains "b" "abc"}} {{hasPrefix "ab" "abc"}} {{hasSuffix "bc" "abc"}} {{hasSuffix "x" "abc"}})"),
      "true true true true false");
  EXPECT_EQ(out(R"({{regexMatch "b+c" "abbcd"}} {{regexMatch "^b" "abc"}} {{if regexMatch "(?i)BUG" .t}}bug{{end}})",
                R"({"t":"a bug"})"),
            "true false bug");
  // Only the prefix is compared, as the rest is RE2's own wording.
  EXPECT_NE(out(R"({{regexMatch "(" "x"}})").find("error calling regexMatch: regexMatch: "), std::string::npos);
}

TEST(TemplateOutput, FailuresWriteNothing) {
  // The error comes on the second line, after the first has already produced text, which shows
  // that partial output is held back.
  Outcome halfway = render("first line\n{{index . 9}}", "[]");
  EXPECT_EQ(halfway.writes, 0);
  EXPECT_EQ(halfway.err,
            "evaluate --template: template: :2:2: executing \"\" at <index . 9>: error calling index: index out of "
            "range: 9");
  Outcome parse = render("{{nope}}", "[]");
  EXPECT_EQ(parse.writes, 0);
  EXPECT_EQ(parse.err, "invalid --template: template: :1: function \"nope\" not defined");
  EXPECT_EQ(ValidateTemplate("{{.a").Message(), "invalid --template: template: :1: unclosed action");
  // There is no data here, so this passes only because validation parses and does not execute.
  EXPECT_TRUE(ValidateTemplate("{{range .}}{{tablerow .a}}{{end}}").empty());
  Outcome ok = render("{{range .}}{{.}}{{tablerow .}}{{end}}", "[1,2]");
  EXPECT_EQ(ok.writes, 1);
  // The template's own text "12" comes first and the two uncollected rows follow it, all in the
  // one write.
  EXPECT_EQ(ok.out, "121\n2\n");
}

}  // namespace
}  // namespace vn::terminal

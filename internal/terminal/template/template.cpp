/*
 * Lays a command's JSON result out through a user's template. A run parses the template against a
 * map of functions, passes the data through SafeText where the settings ask for it, converts it to
 * the engine's value type, executes, and appends the table rows still waiting before a single
 * write. The functions that collect and draw rows share one row list with the runner through a
 * shared pointer, so a row the template never draws itself still reaches the end of the output.
 * Bad input to a function comes back as an error, which ends the run before anything is written.
 */
#include "internal/terminal/template/template.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cstdlib>
#include <limits>

#include "internal/platform/data/time.h"
#include "internal/platform/text/quote.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/time_text.h"
#include "internal/terminal/width.h"

namespace vn::terminal {

using data::FormatTime;
using data::Member;
using data::Object;
using data::ParseTime;
using data::Time;
using data::Value;

namespace tmpl = platform::tmpl;

namespace {

using Args = const std::vector<tmpl::Value>&;
using tmpl::ArgType;

vn::Error fail(std::string text) { return errors::New(std::move(text)); }

// The engine checks arguments against params before the call, so a body may read a String or Int
// argument directly. With variadic set, the last type covers any number of arguments, including
// none.
tmpl::Func fn(std::vector<ArgType> params, std::function<vn::Result<tmpl::Value>(Args)> call, bool variadic = false) {
  return tmpl::Func{std::move(call), std::move(params), variadic};
}

struct Style {
  std::string_view name;
  int code;
};
constexpr Style templateColors[] = {
    {"black", 30},   {"red", 31},  {"green", 32}, {"yellow", 33},  {"blue", 34},
    {"magenta", 35}, {"cyan", 36}, {"white", 37}, {"default", 39},
};

// Splits the style at its first '+': "red+bu" gives name "red" and modifiers "bu", which become
// "1;4;" in front of code 31, so the text starts with ESC[1;4;31m. The whole style is checked
// before any output is built.
vn::Result<std::string> paint(std::string_view style, std::string_view body) {
  std::string_view name = style, mods;
  if (auto plus = style.find('+'); plus != std::string_view::npos) {
    name = style.substr(0, plus);
    mods = style.substr(plus + 1);
  }
  int code = -1;
  for (const auto& c : templateColors)
    if (c.name == name) code = c.code;
  if (code < 0)
    return vn::Fail(fail(fmt::format(
        "color: unknown color {}; use one of black, red, green, yellow, blue, magenta, cyan, white or default, "
        "optionally followed by +b for bold, +d for dim, +u for underline or +h for bright",
        text::Quote(name))));
  std::string params;
  for (std::size_t i = 0; i < mods.size();) {
    auto [r, size] = text::DecodeRune(mods.substr(i));
    i += static_cast<std::size_t>(size);
    switch (r) {
      case 'b': params += "1;"; break;
      case 'd': params += "2;"; break;
      case 'u': params += "4;"; break;
      case 'h':
        // Bright colours are the normal codes plus 60, so 34 becomes 94. The test against 90 makes
        // a repeated 'h' harmless, and 39 (default) stays as it is because it has no bright form.
        if (code < 90 && code != 39) code += 60;
        break;
      default:
        return vn::Fail(fail(fmt::format("color: unknown modifier {} in {}", text::QuoteRune(r), text::Quote(style))));
    }
  }
  return fmt::format("\x1b[{}{}m{}\x1b[0m", params, code, body);
}

bool isControl(char32_t r) { return r <= 0x1F || (r >= 0x7F && r <= 0x9F); }

std::string hyperlink(bool links, std::string_view url, std::string body) {
  // Every refusal returns the plain body, not an error, so a template still shows its text when
  // links are off or the URL does not qualify. The scheme is matched in lower case only.
  if (!links || body.empty()) return body;
  if (!text::HasPrefix(url, "https://") && !text::HasPrefix(url, "http://")) return body;
  for (std::size_t i = 0; i < url.size();) {
    auto [r, size] = text::DecodeRune(url.substr(i));
    // A control character such as ESC or BEL could end the OSC 8 sequence early and leave the rest
    // of the URL on screen.
    if (isControl(r)) return body;
    i += static_cast<std::size_t>(size);
  }
  // The first sequence opens the link, and the second, with an empty URL, closes it. Both end in
  // ESC backslash, the form visible() looks for.
  return fmt::format("\x1b]8;;{}\x1b\\{}\x1b]8;;\x1b\\", url, body);
}

vn::Result<Time> timestampOf(const tmpl::Value& v) {
  if (!v.IsString()) return vn::Fail(fail(fmt::format("a timestamp is a string, not {}", tmpl::TypeName(v))));
  // The zero time (January 1 of year 1, UTC) stands for "no time".
  Time t = ParseTime(v.AsString());
  // A text that does not parse and the zero time itself are both refused here, with the same
  // message. Callers add their function's name to the error.
  if (t.IsZero()) return vn::Fail(fail(fmt::format("{} is not an RFC 3339 timestamp", text::Quote(v.AsString()))));
  return t;
}

// A cell of tablerow: one line of the value's text.
std::string cellText(const tmpl::Value& v) {
  std::string s = valueText(v);
  // A line break inside a cell would split its row and ruin the alignment. Cutting at '\n' can
  // leave the '\r' of a CRLF pair, which is dropped next.
  if (auto nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// A cell's text without SGR and OSC 8 hyperlink sequences, for measuring.
std::string visible(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
      // Only digits and semicolons closed by 'm' count as a colour sequence. Anything else, or a
      // sequence cut short, falls through and is copied as ordinary text.
      if (j < s.size() && s[j] == 'm') {
        i = j + 1;
        continue;
      }
    }
    if (s.substr(i, 5) == "\x1b]8;;") {
      // Opening and closing link sequences both match here, so the link's text between them is
      // kept. The next ESC must begin the terminator, otherwise the bytes are kept as text.
      auto end = s.find('\x1b', i + 5);
      if (end != std::string_view::npos && end + 1 < s.size() && s[end + 1] == '\\') {
        i = end + 2;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace

std::string valueText(const tmpl::Value& v) {
  switch (v.kind()) {
    // Null is handled apart because FormatValue is not what the functions want for it: a null item
    // in join leaves an empty place, as in "a,,b".
    case tmpl::Value::Kind::Null: return "";
    case tmpl::Value::Kind::String: return v.AsString();
    default: return tmpl::FormatValue(v);
  }
}

// Two passes are needed because a later row can widen a column. For rows {1, a} and {100, b} the
// first column is 3 wide, so "1" gets two spaces of padding and then the two-space separator.
std::string renderRows(const TemplateRows& rows) {
  std::vector<int> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], StringWidth(visible(row[i])));
  }
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += "  ";
      out += row[i];
      // The last cell is judged per row, so a short row ends without padding even where other rows
      // have more columns. An empty row becomes a blank line.
      if (i + 1 < row.size()) {
        int pad = widths[i] - StringWidth(visible(row[i]));
        if (pad > 0) out.append(static_cast<std::size_t>(pad), ' ');
      }
    }
    out += '\n';
  }
  return out;
}

Value safeValues(Value v) {
  switch (v.kind()) {
    case Value::Kind::String: return Value(SafeText(v.GetString()));
    case Value::Kind::Array:
      for (auto& item : v.GetArray()) item = safeValues(std::move(item));
      return v;
    case Value::Kind::Object: {
      Object o;
      o.reserve(v.GetObject().size());
      // Keys are text from the data as well, and a template can print them with range, so they go
      // through SafeText like the values.
      for (auto& m : v.GetObject()) o.push_back(Member{SafeText(m.key), safeValues(std::move(m.value))});
      return Value(std::move(o));
    }
    default: return v;
  }
}

tmpl::Value plainNumbers(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return tmpl::Value();
    case Value::Kind::Bool: return tmpl::Value(v.GetBool());
    case Value::Kind::Int: return tmpl::Value(v.GetInt());
    case Value::Kind::Uint:
      // The engine's integers are signed. A value up to 9223372036854775807 stays exact, and a
      // larger one becomes a double and may lose its low digits.
      if (v.GetUint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return tmpl::Value(static_cast<std::int64_t>(v.GetUint()));
      return tmpl::Value(static_cast<double>(v.GetUint()));
    case Value::Kind::Double: return tmpl::Value(v.GetDouble());
    case Value::Kind::Number: {
      const std::string& t = v.GetNumberText();
      // The integer reading comes first because a double cannot hold every 64-bit integer:
      // 9007199254740993 would change its last digit. Texts such as "2.50" or integers beyond 64
      // bits go to strtod.
      if (auto i = text::ParseInt(t, 10, 64)) return tmpl::Value(*i);
      return tmpl::Value(std::strtod(t.c_str(), nullptr));
    }
    case Value::Kind::String: return tmpl::Value(v.GetString());
    case Value::Kind::Array: {
      tmpl::Array a;
      a.reserve(v.GetArray().size());
      for (const auto& item : v.GetArray()) a.push_back(plainNumbers(item));
      return tmpl::Value(std::move(a));
    }
    case Value::Kind::Object: {
      tmpl::Object o;
      // When a key occurs twice, the later member replaces the earlier one.
      for (const auto& m : v.GetObject()) o.insert_or_assign(m.key, plainNumbers(m.value));
      return tmpl::Value(std::move(o));
    }
  }
  return tmpl::Value();
}

tmpl::FuncMap templateFuncs(const JSONOutput& o, std::shared_ptr<TemplateRows> rows) {
  // The settings are copied and the lambdas capture the copies, so the returned map does not refer
  // back to `o`. Only the row list stays shared with the caller.
  const bool color = o.Color, links = o.Links;
  std::function<Time()> clock = o.Now;
  tmpl::FuncMap m;
  m["join"] = fn({ArgType::String, ArgType::Any}, [](Args a) -> vn::Result<tmpl::Value> {
    if (!a[1].IsArray()) return vn::Fail(fail(fmt::format("join: want a list, got {}", tmpl::TypeName(a[1]))));
    std::string out;
    // A flag, not out.empty(), decides on the separator, because a first item may itself be empty:
    // null and "x" joined by "-" must give "-x".
    bool first = true;
    for (const auto& item : a[1].AsArray()) {
      if (!first) out += a[0].AsString();
      first = false;
      out += valueText(item);
    }
    return tmpl::Value(std::move(out));
  });
  m["pluck"] = fn({ArgType::String, ArgType::Any}, [](Args a) -> vn::Result<tmpl::Value> {
    if (!a[1].IsArray()) return vn::Fail(fail(fmt::format("pluck: want a list, got {}", tmpl::TypeName(a[1]))));
    tmpl::Array out;
    // Items without the key, and items that are not objects, are skipped. An item whose key holds
    // null is kept, so the result can be shorter than the list yet still contain nulls.
    for (const auto& item : a[1].AsArray())
      if (const tmpl::Value* v = item.Find(a[0].AsString())) out.push_back(*v);
    return tmpl::Value(std::move(out));
  });
  m["tablerow"] = fn(
      {ArgType::Any},
      [rows](Args a) -> vn::Result<tmpl::Value> {
        std::vector<std::string> row;
        row.reserve(a.size());
        for (const auto& v : a) row.push_back(cellText(v));
        rows->push_back(std::move(row));
        // The call prints nothing where it stands; the row waits in the shared list because widths
        // are known only once the other rows are in.
        return tmpl::Value("");
      },
      true);
  m["tablerender"] = fn({}, [rows](Args) -> vn::Result<tmpl::Value> {
    std::string out = renderRows(*rows);
    // Without this the same rows would appear again at the next tablerender or at the end of the
    // output.
    rows->clear();
    return tmpl::Value(std::move(out));
  });
  m["timeago"] = fn({ArgType::Any}, [clock](Args a) -> vn::Result<tmpl::Value> {
    auto t = timestampOf(a[0]);
    if (!t) return vn::Fail(errors::Wrap(t.error(), "timeago"));
    Time now = clock ? clock() : Time::Now();
    return tmpl::Value(RelativeTime(now, *t));
  });
  m["timefmt"] = fn({ArgType::String, ArgType::Any}, [](Args a) -> vn::Result<tmpl::Value> {
    auto t = timestampOf(a[1]);
    if (!t) return vn::Fail(errors::Wrap(t.error(), "timefmt"));
    return tmpl::Value(FormatTime(*t, a[0].AsString()));
  });
  m["truncate"] = fn({ArgType::Int, ArgType::Any}, [](Args a) -> vn::Result<tmpl::Value> {
    std::string s = valueText(a[1]);
    std::int64_t n = a[0].AsInt();
    // Text that fits is returned whole, so the ellipsis appears only when something was cut. The
    // ellipsis counts towards the limit: "abcdefghij" at 5 gives "abcd…". A limit below 1 leaves
    // no room even for that.
    if (StringWidth(s) <= n) return tmpl::Value(std::move(s));
    if (n < 1) return tmpl::Value("");
    int width = n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(n);
    return tmpl::Value(Truncate(s, width, "…"));
  });
  m["color"] = fn({ArgType::String, ArgType::Any}, [](Args a) -> vn::Result<tmpl::Value> {
    auto s = paint(a[0].AsString(), valueText(a[1]));
    if (!s) return vn::Fail(s.error());
    return tmpl::Value(std::move(*s));
  });
  m["autocolor"] = fn({ArgType::String, ArgType::Any}, [color](Args a) -> vn::Result<tmpl::Value> {
    // With colour off the style is not looked at, so a misspelt colour is reported only when
    // colour is on.
    if (!color) return tmpl::Value(valueText(a[1]));
    auto s = paint(a[0].AsString(), valueText(a[1]));
    if (!s) return vn::Fail(s.error());
    return tmpl::Value(std::move(*s));
  });
  m["hyperlink"] = fn({ArgType::String, ArgType::Any}, [links](Args a) -> vn::Result<tmpl::Value> {
    return tmpl::Value(hyperlink(links, a[0].AsString(), valueText(a[1])));
  });
  m["contains"] = fn({ArgType::String, ArgType::String}, [](Args a) -> vn::Result<tmpl::Value> {
    return tmpl::Value(a[1].AsString().find(a[0].AsString()) != std::string::npos);
  });
  m["hasPrefix"] = fn({ArgType::String, ArgType::String}, [](Args a) -> vn::Result<tmpl::Value> {
    return tmpl::Value(text::HasPrefix(a[1].AsString(), a[0].AsString()));
  });
  m["hasSuffix"] = fn({ArgType::String, ArgType::String}, [](Args a) -> vn::Result<tmpl::Value> {
    return tmpl::Value(text::HasSuffix(a[1].AsString(), a[0].AsString()));
  });
  m["regexMatch"] = fn({ArgType::String, ArgType::String}, [](Args a) -> vn::Result<tmpl::Value> {
    RE2::Options opts;
    // A bad pattern is returned as the template's error below, so RE2 should not log it as well.
    opts.set_log_errors(false);
    RE2 re(a[0].AsString(), opts);
    if (!re.ok()) return vn::Fail(fail("regexMatch: " + re.error()));
    // PartialMatch finds the pattern anywhere in the text; a template must write ^ or $ to anchor
    // it.
    return tmpl::Value(RE2::PartialMatch(a[1].AsString(), re));
  });
  return m;
}

// Functions have to be known at parse time, so an unknown name fails here and not during
// execution. The empty template name is why messages read "template: :1:".
vn::Result<tmpl::Template> parseTemplate(const JSONOutput& o, std::shared_ptr<TemplateRows> rows) {
  return tmpl::Template::Parse("", o.Template, templateFuncs(o, std::move(rows)));
}

// Parses with default settings and a throwaway row list but never executes, so errors that depend
// on arguments or data, such as an unknown colour, still appear only in a run.
vn::Error ValidateTemplate(std::string_view text) {
  JSONOutput o;
  o.Template = std::string(text);
  auto t = parseTemplate(o, std::make_shared<TemplateRows>());
  if (!t) return errors::Wrap(t.error(), "invalid --template");
  return {};
}

vn::Error writeTemplate(const JSONOutput& o, Writer& w, Value v) {
  auto rows = std::make_shared<TemplateRows>();
  auto t = parseTemplate(o, rows);
  if (!t) return errors::Wrap(t.error(), "invalid --template");
  // This has to happen to the data before execution. Applied to the finished text, it would also
  // hit the escape sequences that color and hyperlink add.
  if (o.Pretty || o.Safe) v = safeValues(std::move(v));
  tmpl::Value data = plainNumbers(v);
  auto out = t->Execute(data, o.Ctx);
  if (!out) {
    // A cancelled or expired context is returned as it is, so the caller sees that cause and not a
    // template evaluation error.
    if (auto err = o.Ctx.Err()) return err;
    return errors::Wrap(out.error(), "evaluate --template");
  }
  *out += renderRows(*rows);
  return w.Write(*out);
}

}  // namespace vn::terminal

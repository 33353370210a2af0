/*
 * Writes Value trees as JSON text and prepares existing JSON text for display. A single recursive
 * writer serves the compact, pretty and as-read forms; it appends to the caller's string and stops
 * at the first error, leaving what it has written so far in that string. The escaping and
 * colouring functions scan finished text from left to right without building values. Re-indenting
 * goes through JSONStream, whose printer calls back into appendEscapedJSONText, so both give the
 * same escapes.
 */
#include "internal/platform/data/encode.h"
#include "internal/platform/data/json_colors.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "internal/platform/data/json_stream.h"
#include "internal/platform/jsontext/tokenizer.h"
#include "internal/platform/jsontext/writer.h"
#include "internal/platform/text/text.h"

namespace vn::data {

// The magnitude picks the form: exponent text below 1e-6 and from 1e21 up, padded shortest digits
// from 2^53 up, fixed notation for the rest. Zero skips the first test, so -0.0 comes out as -0.
vn::Result<std::string> FormatJSONFloat(double f) {
  if (!std::isfinite(f)) return vn::Fail(errors::New("json: unsupported value: " + text::FormatFloat(f)));
  char buf[64];
  double a = std::fabs(f);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // e-07 reads e-7, as the shortest exponent form is written elsewhere.
    auto n = s.size();
    // to_chars writes at least two exponent digits, so only e-07 to e-09 have a zero to drop: in
    // 1e-07 the 7 overwrites the zero and the last character goes. Positive exponents here start
    // at 21.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
      s[n - 2] = s[n - 1];
      s.pop_back();
    }
    return s;
  }
  if (a >= 0x1p53) {
    // Fixed notation would write every digit of the binary value; the
    // shortest digits that read back, filled up with zeros, name the same
    // double (1234567890123000000, not 1234567890123000064).
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const auto e = sci.find('e');
    int exp = 0;
    // from_chars takes a minus sign but no plus, so a plus is stepped over first.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    std::string out;
    for (char c : sci.substr(0, e))
      if (c != '.') out += c;
    // -1.8446744073709552e19 leaves a minus and 17 digits in out, and the sign must not count.
    // Exponent 19 means 20 places, so 20 - 17 = 3 zeros follow: -18446744073709552000.
    const auto digits = static_cast<int>(out.size()) - (f < 0 ? 1 : 0);
    if (exp + 1 >= digits) return out.append(static_cast<std::size_t>(exp + 1 - digits), '0');
  }
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

namespace {

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// asRead: number texts are written as they are, not in their shortest form.
vn::Error appendValue(std::string& out, const Value& v, bool pretty, int depth, bool asRead) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; return {};
    case Value::Kind::Bool: out += v.GetBool() ? "true" : "false"; return {};
    case Value::Kind::Int: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.GetInt());
      out.append(buf, r.ptr);
      return {};
    }
    case Value::Kind::Uint: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.GetUint());
      out.append(buf, r.ptr);
      return {};
    }
    case Value::Kind::Double:
    case Value::Kind::Number: {
      // Only a Number holds source text. A Double has none and is formatted even when asRead is
      // set; that step is also where NaN is refused.
      if (asRead && v.kind() == Value::Kind::Number) {
        out += v.GetNumberText();
        return {};
      }
      auto s = v.NumberString();
      if (!s) return s.error();
      out += *s;
      return {};
    }
    case Value::Kind::String: AppendJSONString(out, v.GetString()); return {};
    case Value::Kind::Array: {
      const auto& a = v.GetArray();
      out += '[';
      bool first = true;
      for (const auto& item : a) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline(out, depth + 1);
        if (auto err = appendValue(out, item, pretty, depth + 1, asRead)) return err;
      }
      if (pretty && !a.empty()) newline(out, depth);
      out += ']';
      return {};
    }
    case Value::Kind::Object: {
      const auto& o = v.GetObject();
      // Sort references, not members: the value stays untouched.
      const Member* small[32];
      std::vector<const Member*> large;
      const Member** sorted = small;
      // large gets its full size before its address is taken and does not grow afterwards, so
      // sorted stays valid. Up to 32 members need no allocation.
      if (o.size() > std::size(small)) {
        large.resize(o.size());
        sorted = large.data();
      }
      auto before = [](const Member* a, const Member* b) { return a->key < b->key; };
      for (std::size_t i = 0; i < o.size(); ++i) sorted[i] = &o[i];
      if (o.size() <= std::size(small)) {
        // A few members, often in order already: sorted in place, stably.
        for (std::size_t i = 1; i < o.size(); ++i) {
          const Member* m = sorted[i];
          std::size_t j = i;
          // The strict comparison stops at an equal key, so members that share a key keep their
          // order. For b, a, c: a moves b one place right and lands at 0, then c is compared with
          // b once and stays.
          for (; j > 0 && before(m, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
          sorted[j] = m;
        }
      } else {
        // Must be stable too, or the order of repeated keys would depend on the number of members.
        std::stable_sort(sorted, sorted + o.size(), before);
      }
      out += '{';
      for (std::size_t i = 0; i < o.size(); ++i) {
        if (i) out += ',';
        if (pretty) newline(out, depth + 1);
        AppendJSONString(out, sorted[i]->key);
        out += pretty ? ": " : ":";
        if (auto err = appendValue(out, sorted[i]->value, pretty, depth + 1, asRead)) return err;
      }
      if (pretty && !o.empty()) newline(out, depth);
      out += '}';
      return {};
    }
  }
  return {};
}

}  // namespace

vn::Error AppendJSON(std::string& out, const Value& v, bool pretty) { return appendValue(out, v, pretty, 0, false); }

vn::Error AppendJSONAsRead(std::string& out, const Value& v) { return appendValue(out, v, false, 0, true); }

void AppendJSONString(std::string& out, std::string_view s) {
  jsontext::AppendString(out, s, jsontext::Invalid::Replace);
}

// Tab and line feed pass because they serve as layout between tokens. The test against 0xA0 spares
// printable ASCII the category lookup; U+00AD is the first code point for which the lookup says
// yes.
bool needsJSONEscape(char32_t r) {
  if (r == '\t' || r == '\n') return false;
  if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return true;
  if (r < 0xA0) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_CF;
}

std::string escapeJSONText(std::string s) {
  std::size_t i = 0;
  // Remembers the first bad byte while the scan goes on. npos is the largest size_t, so the later
  // min picks i when no bad byte was seen; for "bad", 0xFF, 0x7F it picks 3 over 4, and only the
  // text from there is rewritten.
  std::size_t firstInvalid = std::string::npos;
  bool needed = false;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (needsJSONEscape(c)) {
        needed = true;
        break;
      }
      ++i;
      continue;
    }
    auto r = text::DecodeRune(std::string_view(s).substr(i));
    // Size 1 tells a decoding failure from a genuine U+FFFD in the text, which takes three bytes
    // and stays.
    if (r.r == text::RuneError && r.size == 1) {
      if (firstInvalid == std::string::npos) firstInvalid = i;
    } else if (needsJSONEscape(r.r)) {
      needed = true;
      break;
    }
    i += static_cast<std::size_t>(r.size);
  }
  // Invalid bytes are replaced too: a lone 0x9b is a control on terminals
  // that take 8-bit controls.
  if (!needed && firstInvalid == std::string::npos) return s;
  // Rewrite from the first byte that changes.
  i = std::min(i, firstInvalid);
  std::string out;
  out.reserve(s.size() + 16);
  out.append(s, 0, i);
  appendEscapedJSONText(out, std::string_view(s).substr(i));
  return out;
}

void appendEscapedJSONText(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto r = text::DecodeRune(s.substr(i));
    if (r.r == text::RuneError && r.size == 1) {
      out += "\xEF\xBF\xBD";
    } else if (needsJSONEscape(r.r)) {
      if (r.r >= 0x10000) {
        char32_t v = r.r - 0x10000;
        jsontext::AppendU4(out, 0xD800 + static_cast<unsigned>(v >> 10));
        jsontext::AppendU4(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
      } else {
        jsontext::AppendU4(out, static_cast<unsigned>(r.r));
      }
    } else {
      out.append(s.data() + i, static_cast<std::size_t>(r.size));
    }
    i += static_cast<std::size_t>(r.size);
  }
}

std::string colorJSON(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  auto paint = [&](std::string_view color, std::string_view token) {
    out += color;
    out += token;
    out += kJSONColorReset;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    // Strings are consumed whole, so a true or null inside one is not taken for a literal.
    if (c == '"') {
      // The string's end as the reader finds it; the text's end if it has none.
      std::size_t end = i + 1;
      jsontext::Discard none;
      bool more = false;
      if (jsontext::ScanString<false>(s, end, none, true, more)) end = s.size();
      std::size_t k = end;
      while (k < s.size() && s[k] == ' ') ++k;
      bool key = k < s.size() && s[k] == ':';
      paint(key ? kJSONKeyColor : kJSONStringColor, s.substr(i, end - i));
      i = end;
    } else if (s.substr(i, 4) == "true") {
      paint(kJSONBoolColor, "true");
      i += 4;
    } else if (s.substr(i, 5) == "false") {
      paint(kJSONBoolColor, "false");
      i += 5;
    } else if (s.substr(i, 4) == "null") {
      paint(kJSONNullColor, "null");
      i += 4;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Re-indenting ---------------------------------------------------------------

// The whole text through the reader that reads in pieces, so that one
// grammar indents JSON whether it is in memory or still arriving.
vn::Result<std::string> IndentJSON(std::string_view raw, bool color) {
  std::string out;
  out.reserve(raw.size() * 2);
  JSONStream stream(
      [&out](std::string_view piece) {
        out.append(piece);
        return vn::Error();
      },
      color);
  if (auto err = stream.Feed(raw)) return vn::Fail(err);
  // Feed holds back output below the stream's piece size; Finish hands it over, adds the final
  // line feed and reports text that ended too early.
  if (auto err = stream.Finish()) return vn::Fail(err);
  return out;
}

}  // namespace vn::data

#include "internal/platform/data/encode.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "internal/platform/jsontext/writer.h"
#include "internal/platform/text/text.h"

namespace vn::data {

vn::Result<std::string> FormatJSONFloat(double f) {
  if (!std::isfinite(f)) return vn::Fail(errors::New("json: unsupported value: " + text::FormatFloat(f)));
  char buf[64];
  double a = std::fabs(f);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // e-07 reads e-7, as the shortest exponent form is written elsewhere.
    auto n = s.size();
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
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    std::string out;
    for (char c : sci.substr(0, e))
      if (c != '.') out += c;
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

vn::Error appendValue(std::string& out, const Value& v, bool pretty, int depth) {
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
        if (auto err = appendValue(out, item, pretty, depth + 1)) return err;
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
      if (o.size() > std::size(small)) {
        large.resize(o.size());
        sorted = large.data();
      }
      for (std::size_t i = 0; i < o.size(); ++i) sorted[i] = &o[i];
      std::stable_sort(sorted, sorted + o.size(), [](const Member* a, const Member* b) { return a->key < b->key; });
      out += '{';
      for (std::size_t i = 0; i < o.size(); ++i) {
        if (i) out += ',';
        if (pretty) newline(out, depth + 1);
        AppendJSONString(out, sorted[i]->key);
        out += pretty ? ": " : ":";
        if (auto err = appendValue(out, sorted[i]->value, pretty, depth + 1)) return err;
      }
      if (pretty && !o.empty()) newline(out, depth);
      out += '}';
      return {};
    }
  }
  return {};
}

}  // namespace

vn::Error AppendJSON(std::string& out, const Value& v, bool pretty) { return appendValue(out, v, pretty, 0); }

void AppendJSONString(std::string& out, std::string_view s) {
  jsontext::AppendString(out, s, jsontext::Invalid::Replace);
}

bool needsJSONEscape(char32_t r) {
  if (r == '\t' || r == '\n') return false;
  if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return true;
  if (r < 0xA0) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_CF;
}

std::string escapeJSONText(std::string s) {
  std::size_t i = 0;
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
  std::string_view rest(s);
  while (i < s.size()) {
    auto r = text::DecodeRune(rest.substr(i));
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
      out.append(rest.data() + i, static_cast<std::size_t>(r.size));
    }
    i += static_cast<std::size_t>(r.size);
  }
  return out;
}

std::string colorJSON(std::string_view s) {
  constexpr std::string_view reset = "\x1b[0m";
  std::string out;
  out.reserve(s.size() * 2);
  auto paint = [&](std::string_view color, std::string_view token) {
    out += color;
    out += token;
    out += reset;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      std::size_t end = std::min(j + 1, s.size());
      std::size_t k = end;
      while (k < s.size() && s[k] == ' ') ++k;
      bool key = k < s.size() && s[k] == ':';
      paint(key ? "\x1b[1;34m" : "\x1b[32m", s.substr(i, end - i));
      i = end;
    } else if (s.substr(i, 4) == "true") {
      paint("\x1b[33m", "true");
      i += 4;
    } else if (s.substr(i, 5) == "false") {
      paint("\x1b[33m", "false");
      i += 5;
    } else if (s.substr(i, 4) == "null") {
      paint("\x1b[36m", "null");
      i += 4;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Re-indenting ---------------------------------------------------------------

namespace {

class Indenter {
 public:
  explicit Indenter(std::string_view s) : s_(s) {}

  vn::Result<std::string> Run() {
    out_.reserve(s_.size() * 2);
    if (auto err = value(0)) return vn::Fail(err);
    skip();
    if (pos_ < s_.size()) return vn::Fail(bad("after top-level value"));
    return std::move(out_);
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  std::string out_;

  void skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  vn::Error bad(std::string_view context) const {
    if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
    auto u = static_cast<unsigned char>(s_[pos_]);
    std::string ch = (u < 0x20 || u >= 0x7f) ? fmt::format("'\\x{:02x}'", u)
                                             : fmt::format("'{}'", static_cast<char>(u));
    return errors::Format("invalid character {} {}", ch, context);
  }

  vn::Error value(int depth) {
    skip();
    if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
    if (depth > 10000) return errors::New("exceeded max depth");
    char c = s_[pos_];
    if (c == '{' || c == '[') return container(depth, c == '{');
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    for (std::string_view word : {"true", "false", "null"}) {
      if (c == word[0]) {
        if (s_.substr(pos_, word.size()) != word) {
          std::size_t k = 0;
          while (pos_ < s_.size() && k < word.size() && s_[pos_] == word[k]) ++pos_, ++k;
          return bad(fmt::format("in literal {} (expecting '{}')", word, word[k]));
        }
        out_ += word;
        pos_ += word.size();
        return {};
      }
    }
    return bad("looking for beginning of value");
  }

  vn::Error container(int depth, bool object) {
    char close = object ? '}' : ']';
    out_ += s_[pos_++];
    skip();
    if (pos_ < s_.size() && s_[pos_] == close) {
      out_ += close;
      ++pos_;
      return {};
    }
    while (true) {
      newline(out_, depth + 1);
      skip();
      if (object) {
        if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
        if (s_[pos_] != '"') return bad("looking for beginning of object key string");
        if (auto err = string()) return err;
        skip();
        if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
        if (s_[pos_] != ':') return bad("after object key");
        ++pos_;
        out_ += ": ";
      }
      if (auto err = value(depth + 1)) return err;
      skip();
      if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
      if (s_[pos_] == ',') {
        out_ += ',';
        ++pos_;
        continue;
      }
      if (s_[pos_] == close) {
        ++pos_;
        newline(out_, depth);
        out_ += close;
        return {};
      }
      return bad(object ? "after object key:value pair" : "after array element");
    }
  }

  vn::Error string() {
    std::size_t start = pos_++;
    while (true) {
      if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') break;
      if (c < 0x20) return bad("in string literal");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
        char e = s_[pos_];
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            if (pos_ + static_cast<std::size_t>(k) >= s_.size()) return errors::New("unexpected end of JSON input");
            if (!std::isxdigit(static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(k)]))) {
              pos_ += static_cast<std::size_t>(k);
              return bad("in \\u hexadecimal character escape");
            }
          }
          pos_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return bad("in string escape code");
        }
      }
      ++pos_;
    }
    ++pos_;
    out_.append(s_.data() + start, pos_ - start);
    return {};
  }

  vn::Error number() {
    std::size_t start = pos_;
    auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
    if (s_[pos_] == '-') ++pos_;
    if (!digit()) return bad("in numeric literal");
    if (s_[pos_] == '0') ++pos_;
    else
      while (digit()) ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digit()) return bad("after decimal point in numeric literal");
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digit()) return bad("in exponent of numeric literal");
      while (digit()) ++pos_;
    }
    out_.append(s_.data() + start, pos_ - start);
    return {};
  }
};

}  // namespace

vn::Result<std::string> IndentJSON(std::string_view raw, bool color) {
  auto trimmed = text::TrimSpace(raw);
  auto indented = Indenter(trimmed).Run();
  if (!indented) return indented;
  std::string out = escapeJSONText(std::move(*indented));
  out += '\n';
  if (color) return colorJSON(out);
  return out;
}

}  // namespace vn::data

#include "internal/transport/json_text.h"

#include "internal/platform/text/text.h"

namespace vn::transport {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<JSONValue> parseDocument() {
    auto v = value(0);
    if (!v) return v;
    ws();
    if (i_ != s_.size()) return fail("invalid character after top-level value");
    return v;
  }

 private:
  std::unexpected<Error> fail(const char* what) { return Fail(errors::New(what)); }

  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  Result<JSONValue> value(int depth) {
    if (depth > 10000) return fail("exceeded max depth");
    ws();
    if (i_ >= s_.size()) return fail("unexpected end of JSON input");
    JSONValue v;
    char c = s_[i_];
    if (c == '{') {
      v.kind = JSONValue::Kind::kObject;
      ++i_;
      ws();
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return v;
      }
      for (;;) {
        ws();
        if (i_ >= s_.size() || s_[i_] != '"') return fail("invalid object key");
        auto key = string();
        if (!key) return Fail(key.error());
        ws();
        if (i_ >= s_.size() || s_[i_] != ':') return fail("missing colon");
        ++i_;
        auto member = value(depth + 1);
        if (!member) return member;
        v.members[*key] = std::move(*member);
        ws();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') {
          ++i_;
          return v;
        }
        return fail("invalid object");
      }
    }
    if (c == '[') {
      v.kind = JSONValue::Kind::kArray;
      ++i_;
      ws();
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return v;
      }
      for (;;) {
        auto item = value(depth + 1);
        if (!item) return item;
        v.items.push_back(std::move(*item));
        ws();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          return v;
        }
        return fail("invalid array");
      }
    }
    if (c == '"') {
      auto str = string();
      if (!str) return Fail(str.error());
      v.kind = JSONValue::Kind::kString;
      v.text = std::move(*str);
      return v;
    }
    if (literal("null")) return v;
    if (literal("true")) {
      v.kind = JSONValue::Kind::kBool;
      v.boolean = true;
      return v;
    }
    if (literal("false")) {
      v.kind = JSONValue::Kind::kBool;
      return v;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    return fail("invalid character looking for beginning of value");
  }

  Result<JSONValue> number() {
    std::size_t start = i_;
    auto digit = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
    if (s_[i_] == '-') ++i_;
    if (!digit()) return fail("invalid number");
    if (s_[i_] == '0') ++i_;
    else
      while (digit()) ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digit()) return fail("invalid number");
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit()) return fail("invalid number");
      while (digit()) ++i_;
    }
    JSONValue v;
    v.kind = JSONValue::Kind::kNumber;
    v.text = std::string(s_.substr(start, i_ - start));
    return v;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  Result<char32_t> hex4() {
    if (i_ + 4 > s_.size()) return fail("invalid escape");
    char32_t r = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex(s_[i_ + static_cast<std::size_t>(k)]);
      if (h < 0) return fail("invalid escape");
      r = r * 16 + static_cast<char32_t>(h);
    }
    i_ += 4;
    return r;
  }

  Result<std::string> string() {
    ++i_;  // opening quote
    std::string out;
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) return fail("invalid character in string literal");
      if (c == '\\') {
        if (++i_ >= s_.size()) break;
        char e = s_[i_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            auto r = hex4();
            if (!r) return Fail(r.error());
            char32_t cp = *r;
            if (cp >= 0xD800 && cp < 0xDC00) {
              // A surrogate pair, or the replacement character for a lone half.
              if (s_.substr(i_, 2) == "\\u") {
                std::size_t save = i_;
                i_ += 2;
                auto lo = hex4();
                if (lo && *lo >= 0xDC00 && *lo < 0xE000) {
                  cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
                } else {
                  i_ = save;
                  cp = text::RuneError;
                }
              } else {
                cp = text::RuneError;
              }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
              cp = text::RuneError;
            }
            text::AppendRune(out, cp);
            break;
          }
          default:
            return fail("invalid escape");
        }
        continue;
      }
      auto r = text::DecodeRune(s_.substr(i_));
      if (r.r == text::RuneError && r.size == 1) text::AppendRune(out, text::RuneError);
      else out.append(s_.substr(i_, static_cast<std::size_t>(r.size)));
      i_ += static_cast<std::size_t>(r.size);
    }
    return fail("unexpected end of JSON input");
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

void encodeString(std::string& out, std::string_view s) {
  static const char* hexd = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hexd[c >> 4];
            out += hexd[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    auto r = text::DecodeRune(s.substr(i));
    if (r.r == text::RuneError && r.size == 1) {
      out += "\\ufffd";
    } else if (r.r == 0x2028 || r.r == 0x2029) {
      out += r.r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, static_cast<std::size_t>(r.size)));
    }
    i += static_cast<std::size_t>(r.size);
  }
  out += '"';
}

void encode(std::string& out, const JSONValue& v) {
  switch (v.kind) {
    case JSONValue::Kind::kNull: out += "null"; break;
    case JSONValue::Kind::kBool: out += v.boolean ? "true" : "false"; break;
    case JSONValue::Kind::kNumber: out += v.text; break;
    case JSONValue::Kind::kString: encodeString(out, v.text); break;
    case JSONValue::Kind::kArray: {
      out += '[';
      bool first = true;
      for (const auto& item : v.items) {
        if (!first) out += ',';
        first = false;
        encode(out, item);
      }
      out += ']';
      break;
    }
    case JSONValue::Kind::kObject: {
      out += '{';
      bool first = true;
      for (const auto& [k, m] : v.members) {
        if (!first) out += ',';
        first = false;
        encodeString(out, k);
        out += ':';
        encode(out, m);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

Result<JSONValue> ParseJSON(std::string_view in) { return Parser(in).parseDocument(); }

std::string EncodeJSON(const JSONValue& v) {
  std::string out;
  encode(out, v);
  return out;
}

}  // namespace vn::transport

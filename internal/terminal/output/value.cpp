/*
 * Holds a JSON value and reads one from text. A default Value is null, and the constructors turn
 * native types into the stored kinds, with integers widened to 64 bits. ParseJSON runs a recursive
 * descent Parser over the text: value() looks at one character and hands over to the method for
 * that kind, and array() and object() call value() again for what they contain. The methods share
 * the position pos_, which each one leaves just past what it consumed, or on the offending
 * character when it reports one. Numbers that do not fit an integer keep their source text, which
 * AsDouble and NumberString convert on demand.
 */
#include "internal/terminal/output/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/terminal/output/encode.h"

namespace vn::terminal {

Value::Value() = default;
Value::Value(std::nullptr_t) {}
Value::Value(bool b) : v_(b) {}
// There is one overload per built-in integer type, so that an argument of any of them matches
// exactly; with fewer, a call with long, say, would be ambiguous between the integer, bool and
// double constructors.
Value::Value(int i) : v_(static_cast<std::int64_t>(i)) {}
Value::Value(long i) : v_(static_cast<std::int64_t>(i)) {}
Value::Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
Value::Value(unsigned u) : v_(static_cast<std::uint64_t>(u)) {}
Value::Value(unsigned long u) : v_(static_cast<std::uint64_t>(u)) {}
Value::Value(unsigned long long u) : v_(static_cast<std::uint64_t>(u)) {}
Value::Value(double d) : v_(d) {}
Value::Value(NumberText n) : v_(std::move(n)) {}
Value::Value(std::string s) : v_(std::move(s)) {}
Value::Value(std::string_view s) : v_(std::string(s)) {}
// Without this overload a string literal would convert to bool, a built-in conversion that wins
// over building a string_view. The pointer must not be null, as std::string reads it up to the
// terminating zero.
Value::Value(const char* s) : v_(std::string(s)) {}
Value::Value(vn::terminal::Array a) : v_(std::move(a)) {}
Value::Value(vn::terminal::Object o) : v_(std::move(o)) {}
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

// Gives an empty array, which is not the same as the null of a default Value.
Value Value::MakeArray() { return Value(vn::terminal::Array{}); }
Value Value::MakeObject() { return Value(vn::terminal::Object{}); }

bool Value::IsNumber() const {
  switch (kind()) {
    case Kind::Int:
    case Kind::Uint:
    case Kind::Double:
    case Kind::Number:
      return true;
    default:
      return false;
  }
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. What is not a
// number gives 0, so a caller that must tell it from a real zero asks IsNumber first.
double Value::AsDouble() const {
  switch (kind()) {
    case Kind::Int:
      return static_cast<double>(GetInt());
    case Kind::Uint:
      return static_cast<double>(GetUint());
    case Kind::Double:
      return GetDouble();
    case Kind::Number:
      return std::strtod(GetNumberText().c_str(), nullptr);
    default:
      return 0;
  }
}

namespace {
// A JSON number text that is an integer (no fraction, no exponent).
bool integerText(std::string_view s) {
  return s.find_first_of(".eE") == std::string_view::npos;
}
}  // namespace

// Gives the text to print for a number, and an error for the other kinds. Doubles, and number
// texts with a fraction or an exponent, go through FormatJSONFloat, so that both are written in
// one form.
vn::Result<std::string> Value::NumberString() const {
  switch (kind()) {
    case Kind::Int:
      return std::to_string(GetInt());
    case Kind::Uint:
      return std::to_string(GetUint());
    case Kind::Double:
      return FormatJSONFloat(GetDouble());
    case Kind::Number: {
      const auto& t = GetNumberText();
      // Integer text is returned digit for digit. 18446744073709551616 is one too large for 64
      // bits and would lose precision in general if it went through a double; "-0" keeps its sign
      // here as well.
      if (integerText(t)) return t;
      return FormatJSONFloat(std::strtod(t.c_str(), nullptr));
    }
    default:
      return vn::Fail(errors::New("not a number"));
  }
}

// Searches from the back, because Append does not look for an existing key: among duplicates the
// one added last wins. The result is null for a missing key and for a Value that is not an object.
// It points into this object, so do not hold it across an Append.
const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  const auto& o = GetObject();
  for (auto it = o.rbegin(); it != o.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

Value* Value::Find(std::string_view key) {
  // The const_cast is sound because this overload is called on a non-const Value, whose members
  // are then not const either.
  return const_cast<Value*>(static_cast<const Value*>(this)->Find(key));
}

// Replaces the value in place, so an existing key keeps its position; with duplicates, the last
// one is changed, which is the one Find returns.
void Value::Set(std::string key, Value v) {
  if (Value* existing = Find(key)) {
    *existing = std::move(v);
    return;
  }
  Append(std::move(key), std::move(v));
}

// Adds the member without a search, which keeps it cheap but leaves it to the caller to avoid a
// repeated key. The Value must already be an object.
void Value::Append(std::string key, Value v) {
  GetObject().push_back(Member{std::move(key), std::move(v)});
}

void Value::Push(Value v) { GetArray().push_back(std::move(v)); }

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

// Reader ---------------------------------------------------------------------

namespace {

// Bounds the recursion of value(), array() and object(), so that deeply nested input ends in an
// error and not in an exhausted stack.
constexpr int maxDepth = 10000;

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  vn::Result<Value> Document() {
    skipSpace();
    Value v;
    if (auto err = value(v, 0)) return vn::Fail(err);
    skipSpace();
    // One text holds one value: "1 2" fails here at the '2', while trailing white space is
    // accepted.
    if (pos_ < s_.size()) return vn::Fail(unexpected("after top-level value"));
    return v;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;

  void skipSpace() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Describes the character at pos_, so callers must leave pos_ on the offending one. At the end
  // of the input there is none, and the message says so whatever the context.
  vn::Error unexpected(std::string_view context) const {
    if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
    return errors::New(fmt::format("invalid character {} {}", quoteChar(s_[pos_]), context));
  }

  static std::string quoteChar(char c) {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    auto u = static_cast<unsigned char>(c);
    // Control characters and bytes from 0x7f up are shown in hex, a newline as '\x0a', since a
    // lone byte of a multibyte character would make the message invalid UTF-8.
    if (u < 0x20 || u >= 0x7f) return fmt::format("'\\x{:02x}'", u);
    return fmt::format("'{}'", c);
  }

  // A non-empty Error means failure, and `out` is assigned only on success. `depth` counts the
  // arrays and objects around this value: 0 at the top level, and 10000 is still accepted.
  vn::Error value(Value& out, int depth) {
    if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
    if (depth > maxDepth) return errors::New("exceeded max depth");
    char c = s_[pos_];
    switch (c) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string str;
        if (auto err = string(str)) return err;
        out = Value(std::move(str));
        return {};
      }
      case 't':
        return literal("true", Value(true), out);
      case 'f':
        return literal("false", Value(false), out);
      case 'n':
        return literal("null", Value(), out);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return unexpected("looking for beginning of value");
    }
  }

  // Compares byte by byte so that the error names the exact spot: "trux" reports 'x' with 'e'
  // expected, and "tru" reports the end of the input.
  vn::Error literal(std::string_view word, Value v, Value& out) {
    for (char w : word) {
      if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
      if (s_[pos_] != w) return unexpected(fmt::format("in literal {} (expecting '{}')", word, w));
      ++pos_;
    }
    out = std::move(v);
    return {};
  }

  vn::Error number(Value& out) {
    std::size_t start = pos_;
    auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
    if (s_[pos_] == '-') ++pos_;
    if (!digit()) return unexpected("in numeric literal");
    // A leading zero stands alone. For "01" the number ends after the 0, and the caller then
    // rejects the '1' as an unexpected character.
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit()) ++pos_;
    }
    bool integer = true;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      integer = false;
      ++pos_;
      if (!digit()) return unexpected("after decimal point in numeric literal");
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      integer = false;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digit()) return unexpected("in exponent of numeric literal");
      while (digit()) ++pos_;
    }
    std::string_view t = s_.substr(start, pos_ - start);
    if (integer) {
      std::int64_t i;
      auto r = std::from_chars(t.data(), t.data() + t.size(), i);
      // "-0" would parse as the integer 0 and lose its sign, so it falls through and is kept as
      // text.
      if (r.ec == std::errc() && r.ptr == t.data() + t.size() && t != "-0") {
        out = Value(i);
        return {};
      }
      // Reached when int64 was too small: 9223372036854775808 is stored unsigned. Negative numbers
      // cannot fit there and keep their text.
      if (t[0] != '-') {
        std::uint64_t u;
        auto ru = std::from_chars(t.data(), t.data() + t.size(), u);
        if (ru.ec == std::errc() && ru.ptr == t.data() + t.size()) {
          out = Value(u);
          return {};
        }
      }
    }
    out = Value(NumberText{std::string(t)});
    return {};
  }

  // Reads four hex digits at `at` without moving pos_, so that a caller can look ahead. "00e9"
  // gives 233; too few characters or a non-hex digit gives -1, which no valid result equals.
  int hex4(std::size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      char c = s_[i];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        return -1;
    }
    return v;
  }

  vn::Error string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      // Plain ASCII is gathered into a run and appended at once; the loop stops at whatever needs
      // a decision: a quote, a backslash, a control character or a non-ASCII byte.
      std::size_t run = pos_;
      while (pos_ < s_.size()) {
        auto c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out.append(s_.data() + run, pos_ - run);
      if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c < 0x20) return unexpected("in string literal");
      if (c >= 0x80) {
        auto r = text::DecodeRune(s_.substr(pos_));
        // The size tells a bad byte from a real U+FFFD in the text, which takes three bytes and is
        // copied as it is. A bad byte is replaced, so it does not reach the result.
        if (r.r == text::RuneError && r.size == 1)
          text::AppendRune(out, text::RuneError);
        else
          out.append(s_.data() + pos_, static_cast<std::size_t>(r.size));
        pos_ += static_cast<std::size_t>(r.size);
        continue;
      }
      // Backslash escape.
      ++pos_;
      if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
      char e = s_[pos_++];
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
          int cp = hex4(pos_);
          if (cp < 0) return unexpected("in \\u hexadecimal character escape");
          pos_ += 4;
          char32_t r = static_cast<char32_t>(cp);
          if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate needs its low half right after it.
            int lo = -1;
            if (pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') lo = hex4(pos_ + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
              pos_ += 6;
              r = 0x10000 + ((static_cast<char32_t>(cp) - 0xD800) << 10) +
                  (static_cast<char32_t>(lo) - 0xDC00);
            } else {
              r = text::RuneError;
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            r = text::RuneError;
          }
          text::AppendRune(out, r);
          break;
        }
        default:
          // The escape character was already consumed; stepping back lets unexpected() name it.
          --pos_;
          return unexpected("in string escape code");
      }
    }
  }

  vn::Error array(Value& out, int depth) {
    ++pos_;
    Array items;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      out = Value(std::move(items));
      return {};
    }
    while (true) {
      skipSpace();
      items.emplace_back();
      // The element is parsed in place in the new slot. Nested arrays fill their own `items`, so
      // the reference stays valid during the call. After a comma a value is required, so "[1,]"
      // fails at the ']'.
      if (auto err = value(items.back(), depth)) return err;
      skipSpace();
      if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        out = Value(std::move(items));
        return {};
      }
      return unexpected("after array element");
    }
  }

  vn::Error object(Value& out, int depth) {
    ++pos_;
    Object members;
    std::unordered_map<std::string, std::size_t> index;  // only for large objects
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      out = Value(std::move(members));
      return {};
    }
    while (true) {
      skipSpace();
      if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
      if (s_[pos_] != '"') return unexpected("looking for beginning of object key string");
      std::string key;
      if (auto err = string(key)) return err;
      skipSpace();
      if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
      if (s_[pos_] != ':') return unexpected("after object key");
      ++pos_;
      skipSpace();
      Value v;
      // `v` is parsed apart and stored afterwards, as the key may turn out to be a repeat.
      if (auto err = value(v, depth)) return err;
      // A repeated key keeps the later value, as a map would.
      std::size_t found = members.size();
      // A scan is enough for few members. Once 16 are present, the next key builds the index from
      // them, so that large objects do not cost quadratic time; from then on each new key is added
      // to it.
      if (members.size() < 16) {
        for (std::size_t i = 0; i < members.size(); ++i)
          if (members[i].key == key) found = i;
      } else {
        if (index.empty())
          for (std::size_t i = 0; i < members.size(); ++i) index[members[i].key] = i;
        if (auto it = index.find(key); it != index.end()) found = it->second;
        else index.emplace(key, members.size());
      }
      // found equal to members.size() means a new key. A repeat keeps its first position:
      // {"a":1,"b":2,"a":3} becomes a 3, b 2.
      if (found < members.size()) {
        members[found].value = std::move(v);
      } else {
        members.push_back(Member{std::move(key), std::move(v)});
      }
      skipSpace();
      if (pos_ >= s_.size()) return errors::New("unexpected end of JSON input");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        out = Value(std::move(members));
        return {};
      }
      return unexpected("after object key:value pair");
    }
  }
};

}  // namespace

// Strings are copied out of `text` while parsing, so it need not outlive the call.
vn::Result<Value> ParseJSON(std::string_view text) { return Parser(text).Document(); }

}  // namespace vn::terminal

/*
 * Builds, searches and edits JSON values held in one variant, and reads them from JSON text.
 * ParseJSON and TextDecoder::ReadValue both drive the jsontext reader with a ValueBuilder, which
 * picks the kind of each number and merges repeated keys. NumberString goes the other way and
 * gives a number back as text. Objects are plain vectors of members, so a lookup is a linear scan.
 */
#include "internal/platform/data/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include <fmt/format.h>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/text_decode.h"
#include "internal/platform/jsontext/reader.h"

namespace vn::data {

// v_ starts at its first alternative, monostate, which reads as Kind::Null. kind() is the
// variant's index, so the alternatives and the Kind enumerators must stay in the same order.
Value::Value() = default;
Value::Value(std::nullptr_t) {}
Value::Value(bool b) : v_(b) {}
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
// Without this overload a string literal would pick the bool constructor, because a pointer
// converts to bool ahead of any class type. s must not be null.
Value::Value(const char* s) : v_(std::string(s)) {}
Value::Value(vn::data::Array a) : v_(std::move(a)) {}
Value::Value(vn::data::Object o) : v_(std::move(o)) {}
// The copy, move and destroy operations are defined here because Member is still incomplete inside
// the class definition, and v_ holds a vector of it.
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

Value Value::MakeArray() { return Value(vn::data::Array{}); }
Value Value::MakeObject() { return Value(vn::data::Object{}); }

bool Value::IsNumber() const {
  switch (kind()) {
    case Kind::Int:
    case Kind::Uint:
    case Kind::Double:
    case Kind::Number: return true;
    default: return false;
  }
}

// Integers beyond 2^53 may be rounded, and a text too large for a double, such as 1e999, gives
// infinity. The 0 for other kinds looks like a real zero, so ask IsNumber first where that
// matters.
double Value::AsDouble() const {
  switch (kind()) {
    case Kind::Int: return static_cast<double>(GetInt());
    case Kind::Uint: return static_cast<double>(GetUint());
    case Kind::Double: return GetDouble();
    case Kind::Number: return std::strtod(GetNumberText().c_str(), nullptr);
    default: return 0;
  }
}

namespace {
// A JSON number text that is an integer (no fraction, no exponent).
bool integerText(std::string_view s) { return s.find_first_of(".eE") == std::string_view::npos; }
}  // namespace

vn::Result<std::string> Value::NumberString() const {
  switch (kind()) {
    case Kind::Int: return std::to_string(GetInt());
    case Kind::Uint: return std::to_string(GetUint());
    case Kind::Double: return FormatJSONFloat(GetDouble());
    case Kind::Number: {
      const auto& t = GetNumberText();
      // Integer texts skip the double, which would lose digits of a long ID. "-0" comes back
      // unchanged this way too.
      if (integerText(t)) return t;
      return FormatJSONFloat(std::strtod(t.c_str(), nullptr));
    }
    default: return vn::Fail(errors::New("not a number"));
  }
}

const Value* Value::Find(std::string_view key) const {
  if (!IsObject()) return nullptr;
  const auto& o = GetObject();
  // Runs from the back because Append can leave two members with one key and the last one counts.
  // The returned pointer leads into the vector, so adding a member may invalidate it.
  for (auto it = o.rbegin(); it != o.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

Value* Value::Find(std::string_view key) { return const_cast<Value*>(static_cast<const Value*>(this)->Find(key)); }

// An existing member keeps its place and only its value changes. On a value that is not an object
// Find gives nullptr and Append's GetObject then throws, so a null does not turn into an object.
void Value::Set(std::string key, Value v) {
  if (Value* existing = Find(key)) {
    *existing = std::move(v);
    return;
  }
  Append(std::move(key), std::move(v));
}

void Value::Append(std::string key, Value v) { GetObject().push_back(Member{std::move(key), std::move(v)}); }

void Value::Push(Value v) { GetArray().push_back(std::move(v)); }

// The kind is compared before the content, so Value(1), Value(1u) and Value(1.0) all differ.
// Objects compare as vectors: the same members in another order are unequal.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

// Reader ---------------------------------------------------------------------

namespace {

struct ValueBuilder {
  using Value = data::Value;

  Value Null() { return Value(); }
  Value Bool(bool b) { return Value(b); }
  // Tries the signed type, then the unsigned one, then keeps the text: 9223372036854775808 becomes
  // Uint, 18446744073709551616 stays text. "-0" is kept as text because an integer 0 would lose
  // the sign. t must not be empty.
  Value Number(std::string_view t, bool integer) {
    if (integer) {
      std::int64_t i;
      auto r = std::from_chars(t.data(), t.data() + t.size(), i);
      if (r.ec == std::errc() && r.ptr == t.data() + t.size() && t != "-0") return Value(i);
      if (t[0] != '-') {
        std::uint64_t u;
        auto ru = std::from_chars(t.data(), t.data() + t.size(), u);
        if (ru.ec == std::errc() && ru.ptr == t.data() + t.size()) return Value(u);
      }
    }
    return Value(NumberText{std::string(t)});
  }
  Value String(std::string s) { return Value(std::move(s)); }
  Value Array(std::vector<Value> items) { return Value(std::move(items)); }
  // A repeated key keeps the later value in the earlier place, as a map would.
  Value Object(std::vector<std::pair<std::string, Value>> read) {
    // Qualified, since plain Object names this method here.
    data::Object members;
    members.reserve(read.size());
    std::unordered_map<std::string, std::size_t> index;  // only for large objects
    for (auto& [key, v] : read) {
      // found equal to members.size() means the key is new. For a:1, b:2, a:3 the third pair finds
      // place 0, and the result is a:3, b:2.
      std::size_t found = members.size();
      if (members.size() < 16) {
        for (std::size_t i = 0; i < members.size(); ++i)
          if (members[i].key == key) found = i;
      } else {
        // Filled once, when the 17th pair or a later one first meets 16 distinct keys. members
        // never shrinks, so the scan above is not used again and the index must learn each new key
        // from then on.
        if (index.empty())
          for (std::size_t i = 0; i < members.size(); ++i) index[members[i].key] = i;
        if (auto it = index.find(key); it != index.end()) found = it->second;
        else index.emplace(key, members.size());
      }
      if (found < members.size()) {
        members[found].value = std::move(v);
      } else {
        members.push_back(Member{std::move(key), std::move(v)});
      }
    }
    return Value(std::move(members));
  }
};

}  // namespace

vn::Result<Value> ParseJSON(std::string_view text) {
  ValueBuilder b;
  return jsontext::Read(text, b);
}

// With ParseJSON's builder, so that a value read in one pass is the one the
// tree holds.
bool TextDecoder::ReadValue(Value& out) {
  // A new builder for each value is enough, since it carries nothing over from one value to the
  // next.
  ValueBuilder b;
  jsontext::Reader<ValueBuilder> r(s_, b);
  return ok(r.ValueAt(out, depth_));
}

}  // namespace vn::data

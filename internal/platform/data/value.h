// The decoded JSON value that machine output works on.
//
// Integers stay exact: they are held as 64-bit integers, or as the number's
// text when they do not fit, so a large ID prints as it arrived. Objects keep
// their members in insertion order; the encoder sorts keys when it writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::data {

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

// A JSON number kept as the text it was written with (an integer too large
// for 64 bits, or a fraction or exponent form as read from JSON text).
struct NumberText {
  std::string text;
  friend bool operator==(const NumberText&, const NumberText&) = default;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Double, Number, String, Array, Object };

  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(int i);
  Value(long i);
  Value(long long i);
  Value(unsigned u);
  Value(unsigned long u);
  Value(unsigned long long u);
  Value(double d);
  Value(NumberText n);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  Value(vn::data::Array a);
  Value(vn::data::Object o);
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value MakeArray();
  static Value MakeObject();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsBool() const { return kind() == Kind::Bool; }
  bool IsString() const { return kind() == Kind::String; }
  bool IsArray() const { return kind() == Kind::Array; }
  bool IsObject() const { return kind() == Kind::Object; }
  // Any of the four number kinds.
  bool IsNumber() const;

  // Accessors; calling one for another kind is a programming error.
  bool GetBool() const { return std::get<bool>(v_); }
  std::int64_t GetInt() const { return std::get<std::int64_t>(v_); }
  std::uint64_t GetUint() const { return std::get<std::uint64_t>(v_); }
  double GetDouble() const { return std::get<double>(v_); }
  const std::string& GetNumberText() const { return std::get<NumberText>(v_).text; }
  const std::string& GetString() const { return std::get<std::string>(v_); }
  std::string& GetString() { return std::get<std::string>(v_); }
  const vn::data::Array& GetArray() const { return std::get<vn::data::Array>(v_); }
  vn::data::Array& GetArray() { return std::get<vn::data::Array>(v_); }
  const vn::data::Object& GetObject() const { return std::get<vn::data::Object>(v_); }
  vn::data::Object& GetObject() { return std::get<vn::data::Object>(v_); }

  // Any number as a double (the nearest one for exact texts).
  double AsDouble() const;
  // The number as JSON text: exact for integers, the shortest round-trip
  // form for doubles and fraction texts. Fails for NaN and infinities.
  vn::Result<std::string> NumberString() const;

  // Object member lookup: the last member with the key (the value a JSON
  // reader would keep), or nullptr. Null for non-objects.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Replaces the value of the last member with the key, or appends one.
  void Set(std::string key, Value v);
  // Appends a member without looking for an existing one.
  void Append(std::string key, Value v);
  // Appends an item to an array.
  void Push(Value v);

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, NumberText, std::string, vn::data::Array,
               vn::data::Object>
      v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// Reads one JSON text (surrounding white space allowed) into a value.
// Integers that fit 64 bits become Int/Uint, every other number keeps its
// text. Invalid UTF-8 and lone surrogates become U+FFFD; an object that names
// a key twice keeps the later value in the earlier place.
vn::Result<Value> ParseJSON(std::string_view text);

}  // namespace vn::data

// The data a template runs over: a JSON-like value, and the Go-style
// formatting (print, println, printf) the engine uses to turn values into text.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vn::platform::tmpl {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

// An immutable value: null, boolean, 64-bit integer, double, text, list or
// object. Lists and objects are shared, so copies are cheap.
class Value {
 public:
  enum class Kind { Null, Bool, Int, Double, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
  Value(Object o) : v_(std::make_shared<const Object>(std::move(o))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsBool() const { return kind() == Kind::Bool; }
  bool IsInt() const { return kind() == Kind::Int; }
  bool IsDouble() const { return kind() == Kind::Double; }
  bool IsString() const { return kind() == Kind::String; }
  bool IsArray() const { return kind() == Kind::Array; }
  bool IsObject() const { return kind() == Kind::Object; }

  // Accessors; calling one for another kind is a programming error.
  bool AsBool() const { return std::get<bool>(v_); }
  std::int64_t AsInt() const { return std::get<std::int64_t>(v_); }
  double AsDouble() const { return std::get<double>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const Array& AsArray() const { return *std::get<std::shared_ptr<const Array>>(v_); }
  const Object& AsObject() const { return *std::get<std::shared_ptr<const Object>>(v_); }

  // The member under key, or nullptr when this is not an object or lacks it.
  const Value* Find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<const Array>,
               std::shared_ptr<const Object>>
      v_;
};

// The name of a value's type as the engine reports it in messages and %T:
// <nil>, bool, int64, float64, string, []interface {}, map[string]interface {}.
std::string TypeName(const Value& v);

// Go truthiness: false, 0, null and empty texts, lists and objects are false.
bool IsTrue(const Value& v);

// The default text form (%v): null is <nil>, lists print as [a b], objects as
// map[k:v] with keys in order, doubles in the shortest %g form.
std::string FormatValue(const Value& v);

// print, println and printf with Go's fmt rules: print puts a space between
// two operands when neither is a text; println always separates with spaces
// and ends with a line feed; printf understands the usual verbs and flags and
// reports misuse inline (%!d(string=x), %!v(MISSING), %!(EXTRA ...)).
std::string Sprint(std::span<const Value> args);
std::string Sprintln(std::span<const Value> args);
std::string Sprintf(std::string_view format, std::span<const Value> args);

}  // namespace vn::platform::tmpl

// The engine's built-in functions.
#include <fmt/format.h>
#include <utf8proc.h>

#include "internal/platform/template/tree.h"
#include "internal/platform/text/text.h"

namespace vn::platform::tmpl::detail {

namespace {

// Builds one table from function names to callables, where a callable takes a vector of values and
// gives back a value or an error. The escapers first reduce their arguments to a single string
// with evalArgs and then walk that string once. The ordering functions come down to lt and eq, so
// the rules about which types may be compared live in those two, while index and slice share the
// bounds check in indexArg. Errors travel as failed results and have to be passed on before a
// result is read or negated. The finished map is built on first use, and the parser also looks
// names up in it.
Error fail(std::string text) { return errors::New(std::move(text)); }

bool isPrintRune(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  auto c = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return c != UTF8PROC_CATEGORY_CN && c != UTF8PROC_CATEGORY_CC && c != UTF8PROC_CATEGORY_CF &&
         c != UTF8PROC_CATEGORY_CS && c != UTF8PROC_CATEGORY_CO && c != UTF8PROC_CATEGORY_ZL &&
         c != UTF8PROC_CATEGORY_ZP && c != UTF8PROC_CATEGORY_ZS;
}

// html, js and urlquery see one text argument as itself and otherwise the
// print form of all of them, with a missing value as "<no value>".
std::string evalArgs(const std::vector<Value>& args) {
  // A lone string skips Sprint and is returned unchanged. A lone null is not a string, so it falls
  // through to the loop below; html then turns it into "&lt;no value&gt;".
  if (args.size() == 1 && args[0].IsString()) return args[0].AsString();
  std::vector<Value> a;
  a.reserve(args.size());
  for (const auto& v : args) a.push_back(v.IsNull() ? Value("<no value>") : v);
  return Sprint(a);
}

// Works byte by byte. The bytes of a multi-byte UTF-8 character are all 0x80 or above, so they
// match no case and are copied through intact.
std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      // A NUL byte is replaced by the UTF-8 form of U+FFFD, the replacement character, rather than
      // dropped.
      case '\0': out += "\xEF\xBF\xBD"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string jsEscape(std::string_view b) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      switch (c) {
        // The continue statements belong to the for loop, not the switch, so an escaped character
        // skips the plain append further down.
        case '\\': out += "\\\\"; continue;
        case '\'': out += "\\'"; continue;
        case '"': out += "\\\""; continue;
        case '<': out += "\\u003C"; continue;
        case '>': out += "\\u003E"; continue;
        case '&': out += "\\u0026"; continue;
        case '=': out += "\\u003D"; continue;
        default: break;
      }
      if (c < ' ') {
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
        continue;
      }
      out += static_cast<char>(c);
      continue;
    }
    auto [r, size] = text::DecodeRune(b.substr(i));
    if (isPrintRune(r)) out.append(b.substr(i, static_cast<std::size_t>(size)));
    else out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(r));
    // The loop's own ++i adds the last step, hence the minus one. A three-byte character at index
    // 4 moves i to 6, and the loop goes on at 7.
    i += static_cast<std::size_t>(size) - 1;
  }
  return out;
}

std::string queryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // The unsigned copy matters for the hex digits: where char is signed, a byte of 0x80 or above
    // would be negative, and c >> 4 would index outside the table.
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // A space becomes "+", and a real "+" goes through the branch below as %2B, so the two stay
      // distinct. Multi-byte characters are escaped per byte: "é" gives %C3%A9.
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Comparison -----------------------------------------------------------------

enum class BasicKind { Invalid, Bool, Int, Float, String };

// Null, arrays and objects all map to Invalid. A caller that treats null differently from a
// container has to ask IsNull itself, as eq does.
BasicKind basicKind(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool: return BasicKind::Bool;
    case Value::Kind::Int: return BasicKind::Int;
    case Value::Kind::Double: return BasicKind::Float;
    case Value::Kind::String: return BasicKind::String;
    default: return BasicKind::Invalid;
  }
}

const char* errBadComparisonType = "invalid type for comparison";

std::string sprintfOne(std::string_view f, const Value& a, const Value& b) {
  Value args[] = {a, b};
  return Sprintf(f, args);
}

// Compares the first argument with the others from left to right and stops at the first match, so
// later arguments are then not looked at. With 1, 1, "a" the answer is true, while 1, "a", 1 fails
// at the string before it reaches the last argument.
Result<bool> eq(const std::vector<Value>& args) {
  if (args.size() < 2) return Fail(fail("missing argument for comparison"));
  const Value& a1 = args[0];
  BasicKind k1 = basicKind(a1);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const Value& a = args[i];
    BasicKind k2 = basicKind(a);
    bool truth = false;
    if (k1 != k2) {
      // A null against a scalar is simply unequal and the loop moves on. Two non-null values of
      // different basic kinds are an error, and that includes an integer against a float: eq 1 1.0
      // fails.
      if (!a1.IsNull() && !a.IsNull())
        return Fail(fail(fmt::format("incompatible types for comparison: {} and {}", TypeName(a1), TypeName(a))));
    } else {
      switch (k1) {
        case BasicKind::Bool: truth = a1.AsBool() == a.AsBool(); break;
        case BasicKind::Int: truth = a1.AsInt() == a.AsInt(); break;
        case BasicKind::Float: truth = a1.AsDouble() == a.AsDouble(); break;
        case BasicKind::String: truth = a1.AsString() == a.AsString(); break;
        case BasicKind::Invalid:
          if (!a1.IsNull() && !a.IsNull() && a1.kind() != a.kind()) {
            Value four[] = {a1, Value(TypeName(a1)), Value(TypeName(a)), a};
            return Fail(fail(Sprintf("non-comparable types %s: %v, %s: %v", four)));
          }
          // Both sides are Invalid here, so they may be null, an array or an object. Two nulls are
          // equal and a null against a container is not; two containers of the same kind end in
          // the error below.
          if (a1.IsNull() || a.IsNull()) {
            truth = a1.IsNull() == a.IsNull();
          } else {
            return Fail(fail(sprintfOne("non-comparable type %s: %v", a, Value(TypeName(a)))));
          }
          break;
      }
    }
    if (truth) return true;
  }
  return false;
}

// Orders two integers, two floats or two strings. Null, arrays, objects and booleans are refused,
// and there is no conversion between integer and float. The kind of the first operand is checked
// before the second, which decides the error that is reported.
Result<bool> lt(const Value& a1, const Value& a2) {
  BasicKind k1 = basicKind(a1);
  if (k1 == BasicKind::Invalid) return Fail(fail(errBadComparisonType));
  BasicKind k2 = basicKind(a2);
  if (k2 == BasicKind::Invalid) return Fail(fail(errBadComparisonType));
  if (k1 != k2)
    return Fail(fail(fmt::format("incompatible types for comparison: {} and {}", TypeName(a1), TypeName(a2))));
  switch (k1) {
    case BasicKind::Bool: return Fail(fail(errBadComparisonType));
    case BasicKind::Float: return a1.AsDouble() < a2.AsDouble();
    case BasicKind::Int: return a1.AsInt() < a2.AsInt();
    case BasicKind::String: return a1.AsString() < a2.AsString();
    default: return Fail(fail(errBadComparisonType));
  }
}

Result<bool> le(const Value& a, const Value& b) {
  auto l = lt(a, b);
  // An error or a true result from lt is already the answer. eq is reached only when lt succeeded
  // with false, so both operands are then known to be scalars of one kind; two booleans fail in
  // lt.
  if (!l || *l) return l;
  return eq({a, b});
}

// Indexing -----------------------------------------------------------------

Result<std::int64_t> indexArg(const Value& index, std::size_t cap) {
  if (index.IsNull()) return Fail(fail("cannot index slice/array with nil"));
  if (!index.IsInt()) return Fail(fail(fmt::format("cannot index slice/array with type {}", TypeName(index))));
  std::int64_t x = index.AsInt();
  // The sign test comes first because the cast would turn -1 into a huge unsigned number. An index
  // equal to cap passes, since the end of a slice may sit just past the last element; index adds
  // its own stricter check.
  if (x < 0 || static_cast<std::uint64_t>(x) > cap) return Fail(fail(fmt::format("index out of range: {}", x)));
  return x;
}

// Applies the indexes one after another, each to the result of the one before: with args x, 1, "k"
// it takes element 1 of x and then looks up key "k" in it. args must hold at least the item; with
// no index the item itself is returned.
Result<Value> index(const std::vector<Value>& args) {
  Value item = args[0];
  if (item.IsNull()) return Fail(fail("index of untyped nil"));
  for (std::size_t i = 1; i < args.size(); ++i) {
    const Value& idx = args[i];
    if (item.IsNull()) return Fail(fail("index of nil pointer"));
    switch (item.kind()) {
      case Value::Kind::Array:
      case Value::Kind::String: {
        std::size_t len = item.IsArray() ? item.AsArray().size() : item.AsString().size();
        auto x = indexArg(idx, len);
        if (!x) return Fail(x.error());
        // Closes the gap that indexArg leaves open: for a length of 3, index 3 gets past indexArg
        // but names no element.
        if (static_cast<std::size_t>(*x) >= len) return Fail(fail(fmt::format("index out of range: {}", *x)));
        if (item.IsArray()) item = item.AsArray()[static_cast<std::size_t>(*x)];
        else
          item = Value(
              static_cast<std::int64_t>(static_cast<unsigned char>(item.AsString()[static_cast<std::size_t>(*x)])));
        break;
      }
      case Value::Kind::Object: {
        if (idx.IsNull()) return Fail(fail("value is nil; should be of type string"));
        if (!idx.IsString()) return Fail(fail(fmt::format("value has type {}; should be string", TypeName(idx))));
        const Value* v = item.Find(idx.AsString());
        // A missing key is not an error and gives null. As the last step that null is the result;
        // if another index follows, the check at the top of the loop fails.
        item = v ? *v : Value();
        break;
      }
      default: return Fail(fail(fmt::format("can't index item of type {}", TypeName(item))));
    }
  }
  return item;
}

Result<Value> slice(const std::vector<Value>& args) {
  const Value& item = args[0];
  if (item.IsNull()) return Fail(fail("slice of untyped nil"));
  std::size_t n = args.size() - 1;
  if (n > 3) return Fail(fail(fmt::format("too many slice indexes: {}", n)));
  std::size_t cap;
  if (item.IsString()) {
    if (n == 3) return Fail(fail("cannot 3-index slice a string"));
    cap = item.AsString().size();
  } else if (item.IsArray()) {
    cap = item.AsArray().size();
  } else {
    return Fail(fail(fmt::format("can't slice item of type {}", TypeName(item))));
  }
  // Without indexes the whole item is taken. The third entry is read only when three indexes were
  // given, so its zero has no effect otherwise.
  std::int64_t idx[3] = {0, static_cast<std::int64_t>(cap), 0};
  for (std::size_t i = 0; i < n; ++i) {
    auto x = indexArg(args[i + 1], cap);
    if (!x) return Fail(x.error());
    idx[i] = *x;
  }
  if (idx[0] > idx[1]) return Fail(fail(fmt::format("invalid slice index: {} > {}", idx[0], idx[1])));
  // The third index is checked for order but does not change the result. Equal bounds are fine and
  // give an empty slice.
  if (n == 3 && idx[1] > idx[2]) return Fail(fail(fmt::format("invalid slice index: {} > {}", idx[1], idx[2])));
  auto from = static_cast<std::size_t>(idx[0]), to = static_cast<std::size_t>(idx[1]);
  // The range includes from and excludes to, and counts bytes for strings: slicing "abcdef" with 1
  // and 4 gives "bcd". It may cut a multi-byte character in two.
  if (item.IsString()) return Value(item.AsString().substr(from, to - from));
  const auto& a = item.AsArray();
  return Value(Array(a.begin() + static_cast<std::ptrdiff_t>(from), a.begin() + static_cast<std::ptrdiff_t>(to)));
}

Result<Value> length(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return Fail(fail("len of nil pointer"));
    // Counts bytes, not characters, in line with index and slice: "é" in UTF-8 has length 2.
    case Value::Kind::String: return Value(static_cast<std::int64_t>(v.AsString().size()));
    case Value::Kind::Array: return Value(static_cast<std::int64_t>(v.AsArray().size()));
    case Value::Kind::Object: return Value(static_cast<std::int64_t>(v.AsObject().size()));
    default: return Fail(fail(fmt::format("len of type {}", TypeName(v))));
  }
}

template <class F>
Func fixed(std::vector<ArgType> params, F f) {
  return Func{std::move(f), std::move(params), false};
}
template <class F>
Func variadic(std::vector<ArgType> params, F f) {
  return Func{std::move(f), std::move(params), true};
}

Result<Value> boolResult(Result<bool> r) {
  if (!r) return Fail(r.error());
  return Value(*r);
}

FuncMap makeBuiltins() {
  using A = ArgType;
  using Args = const std::vector<Value>&;
  FuncMap m;
  auto special = [](Args) -> Result<Value> { return Value(); };  // evaluated by the engine itself
  m["and"] = variadic({A::Any, A::Any}, special);
  m["or"] = variadic({A::Any, A::Any}, special);
  m["call"] = variadic({A::Any, A::Any}, special);
  m["html"] = variadic({A::Any}, [](Args a) -> Result<Value> { return Value(htmlEscape(evalArgs(a))); });
  m["js"] = variadic({A::Any}, [](Args a) -> Result<Value> { return Value(jsEscape(evalArgs(a))); });
  m["urlquery"] = variadic({A::Any}, [](Args a) -> Result<Value> { return Value(queryEscape(evalArgs(a))); });
  m["index"] = variadic({A::Any, A::Any}, [](Args a) { return index(a); });
  m["slice"] = variadic({A::Any, A::Any}, [](Args a) { return slice(a); });
  m["len"] = fixed({A::Any}, [](Args a) { return length(a[0]); });
  m["not"] = fixed({A::Any}, [](Args a) -> Result<Value> { return Value(!IsTrue(a[0])); });
  m["print"] = variadic({A::Any}, [](Args a) -> Result<Value> { return Value(Sprint(a)); });
  m["println"] = variadic({A::Any}, [](Args a) -> Result<Value> { return Value(Sprintln(a)); });
  m["printf"] = variadic({A::String, A::Any}, [](Args a) -> Result<Value> {
    // The first argument is the format, so subspan(1) hands Sprintf just the values after it.
    return Value(Sprintf(a[0].AsString(), std::span(a).subspan(1)));
  });
  m["eq"] = variadic({A::Any, A::Any}, [](Args a) { return boolResult(eq(a)); });
  m["ne"] = fixed({A::Any, A::Any}, [](Args a) -> Result<Value> {
    auto r = eq(a);
    if (!r) return Fail(r.error());
    return Value(!*r);
  });
  m["lt"] = fixed({A::Any, A::Any}, [](Args a) { return boolResult(lt(a[0], a[1])); });
  m["le"] = fixed({A::Any, A::Any}, [](Args a) { return boolResult(le(a[0], a[1])); });
  // Defined as the negation of le, as ge is of lt. The error has to be returned before negating,
  // because a failed result holds no bool to read.
  m["gt"] = fixed({A::Any, A::Any}, [](Args a) -> Result<Value> {
    auto r = le(a[0], a[1]);
    if (!r) return Fail(r.error());
    return Value(!*r);
  });
  m["ge"] = fixed({A::Any, A::Any}, [](Args a) -> Result<Value> {
    auto r = lt(a[0], a[1]);
    if (!r) return Fail(r.error());
    return Value(!*r);
  });
  return m;
}

}  // namespace

const FuncMap& Builtins() {
  // A function-local static is initialised once, even when several threads make the first call
  // together. Callers share this one map by const reference.
  static const FuncMap m = makeBuiltins();
  return m;
}

}  // namespace vn::platform::tmpl::detail

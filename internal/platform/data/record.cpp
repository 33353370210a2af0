#include "internal/platform/data/record.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "internal/platform/data/encode.h"

namespace vn::data {

std::string_view JSONTypeName(JSONType t) {
  switch (t) {
    case JSONType::String: return "string";
    case JSONType::Boolean: return "boolean";
    case JSONType::Integer: return "integer";
    case JSONType::Number: return "number";
    case JSONType::Array: return "array";
    case JSONType::Object: return "object";
    case JSONType::None: break;
  }
  return "";
}

namespace detail {

std::string_view kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "boolean";
    case Value::Kind::Int:
    case Value::Kind::Uint:
    case Value::Kind::Double:
    case Value::Kind::Number: return "number";
    case Value::Kind::String: return "string";
    case Value::Kind::Array: return "array";
    case Value::Kind::Object: return "object";
  }
  return "value";
}

vn::Error mismatch(const Value& in, std::string_view want) {
  return errors::Format("cannot read {} as {}", kindName(in), want);
}

namespace {
vn::Error numberText(const Value& in, std::string& text) {
  if (in.kind() == Value::Kind::Number) {
    text = in.GetNumberText();
    return {};
  }
  return mismatch(in, "integer");
}
}  // namespace

vn::Error decodeSigned(const Value& in, std::int64_t min, std::int64_t max, std::int64_t& out) {
  std::int64_t v;
  switch (in.kind()) {
    case Value::Kind::Int: v = in.GetInt(); break;
    case Value::Kind::Uint: return errors::Format("number {} overflows the integer field", in.GetUint());
    case Value::Kind::Number: {
      std::string t;
      (void)numberText(in, t);
      return errors::Format("cannot read number {} as integer", t);
    }
    case Value::Kind::Double: return errors::New("cannot read a fraction as integer");
    default: return mismatch(in, "integer");
  }
  if (v < min || v > max) return errors::Format("number {} overflows the integer field", v);
  out = v;
  return {};
}

vn::Error decodeUnsigned(const Value& in, std::uint64_t max, std::uint64_t& out) {
  std::uint64_t v;
  switch (in.kind()) {
    case Value::Kind::Int:
      if (in.GetInt() < 0) return errors::Format("number {} overflows the unsigned field", in.GetInt());
      v = static_cast<std::uint64_t>(in.GetInt());
      break;
    case Value::Kind::Uint: v = in.GetUint(); break;
    case Value::Kind::Number: return errors::Format("cannot read number {} as integer", in.GetNumberText());
    case Value::Kind::Double: return errors::New("cannot read a fraction as integer");
    default: return mismatch(in, "integer");
  }
  if (v > max) return errors::Format("number {} overflows the unsigned field", v);
  out = v;
  return {};
}

vn::Error decodeDouble(const Value& in, double& out) {
  if (!in.IsNumber()) return mismatch(in, "number");
  out = in.AsDouble();
  return {};
}

// As ParseJSON builds a number: an integer text that fits 64 bits (other
// than "-0") is an Int or a Uint, every other number keeps its text.
namespace {
bool integerOf(std::string_view t, std::int64_t& i) {
  auto r = std::from_chars(t.data(), t.data() + t.size(), i);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && t != "-0";
}
bool unsignedOf(std::string_view t, std::uint64_t& u) {
  if (t[0] == '-') return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), u);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}
// The number at the decoder for a numeric field; false where the value is
// no number (null has been read: `null` set).
bool numberAt(TextDecoder& in, std::string_view& t, bool& integer, bool& null) {
  null = false;
  const char c = in.Start();
  if (c == 'n') {
    null = true;
    return in.ReadNull();
  }
  if (c != '-' && (c < '0' || c > '9')) return c && in.FallBack();
  return in.ReadNumber(t, integer);
}
}  // namespace

bool decodeSignedText(TextDecoder& in, std::int64_t min, std::int64_t max, std::int64_t& out) {
  std::string_view t;
  bool integer = false, null = false;
  if (!numberAt(in, t, integer, null)) return false;
  if (null) return true;
  std::int64_t v;
  if (!integer || !integerOf(t, v) || v < min || v > max) return in.FallBack();
  out = v;
  return true;
}

bool decodeUnsignedText(TextDecoder& in, std::uint64_t max, std::uint64_t& out) {
  std::string_view t;
  bool integer = false, null = false;
  if (!numberAt(in, t, integer, null)) return false;
  if (null) return true;
  std::uint64_t v;
  if (!integer || !unsignedOf(t, v) || v > max) return in.FallBack();
  out = v;
  return true;
}

bool decodeDoubleText(TextDecoder& in, double& out) {
  std::string_view t;
  bool integer = false, null = false;
  if (!numberAt(in, t, integer, null)) return false;
  if (null) return true;
  std::int64_t i;
  std::uint64_t u;
  if (integer && integerOf(t, i)) out = static_cast<double>(i);
  else if (integer && unsignedOf(t, u)) out = static_cast<double>(u);
  else out = std::strtod(std::string(t).c_str(), nullptr);
  return true;
}

void splitTag(std::string_view tag, FieldDesc& f) {
  auto comma = tag.find(',');
  f.name = std::string(tag.substr(0, comma));
  if (comma == std::string_view::npos) return;
  f.options = std::string(tag.substr(comma + 1));
  std::string_view opts = f.options;
  while (!opts.empty()) {
    auto c = opts.find(',');
    if (opts.substr(0, c) == "omitempty") f.omitEmpty = true;
    if (opts.substr(0, c) == "date-time") f.dateTime = true;
    if (c == std::string_view::npos) break;
    opts.remove_prefix(c + 1);
  }
}

}  // namespace detail

vn::Error Codec<RawJSON>::Encode(const RawJSON& v, Value& out) {
  auto parsed = ParseJSON(v.text);
  if (!parsed) return parsed.error();
  out = std::move(*parsed);
  return {};
}

vn::Error Codec<RawJSON>::Decode(const Value& in, RawJSON& out) {
  std::string text;
  if (auto err = AppendJSON(text, in, false)) return err;
  out.text = std::move(text);
  return {};
}

vn::Error Codec<Time>::Encode(const Time& v, Value& out) {
  out = Value(FormatTime(v, RFC3339Nano));
  return {};
}

vn::Error Codec<Time>::Decode(const Value& in, Time& out) {
  if (in.IsNull()) return {};
  if (!in.IsString()) return detail::mismatch(in, "time");
  auto t = ParseTimeLayout(RFC3339, in.GetString());
  if (!t) return t.error();
  out = *t;
  return {};
}

RecordType::RecordType(std::string key, std::vector<FieldDesc> fields)
    : key_(std::move(key)), fields_(std::move(fields)) {}

vn::Error RecordType::EncodeInto(const void* rec, Object& out, const std::vector<std::string>* only) const {
  if (!only && out.capacity() < out.size() + fields_.size()) out.reserve(out.size() + fields_.size());
  for (const auto& f : fields_) {
    if (f.embedded) {
      if (auto err = f.embeddedType().EncodeInto(f.sub(rec), out, only)) return err;
      continue;
    }
    if (!f.Written()) continue;
    if (only && std::find(only->begin(), only->end(), f.name) == only->end()) continue;
    if (f.omitEmpty && f.empty(rec)) continue;
    out.push_back(Member{f.name, Value()});
    if (auto err = f.encode(rec, out.back().value)) return errors::Wrap(err, fmt::format("{} field {}", key_, f.name));
  }
  return {};
}

const std::map<std::string, RecordType::Flat, std::less<>>& RecordType::flat() const {
  std::call_once(flatOnce_, [this] {
    std::function<void(const RecordType&, std::vector<const FieldDesc*>)> walk =
        [&](const RecordType& t, std::vector<const FieldDesc*> path) {
          for (const auto& f : t.fields_) {
            auto p = path;
            p.push_back(&f);
            if (f.embedded) {
              walk(f.embeddedType(), p);
            } else if (f.Written()) {
              // The outermost declaration of a key wins.
              flat_.emplace(f.name, Flat{std::move(p), flat_.size()});
            }
          }
        };
    walk(*this, {});
  });
  return flat_;
}

vn::Error RecordType::DecodeFrom(const Value& in, void* rec) const {
  if (!in.IsObject()) return detail::mismatch(in, "object");
  const auto& fields = flat();
  for (const auto& m : in.GetObject()) {
    auto it = fields.find(m.key);
    if (it == fields.end()) continue;
    void* target = rec;
    const auto& path = it->second.path;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) target = path[i]->subMut(target);
    if (auto err = path.back()->decode(m.value, target))
      return errors::Wrap(err, fmt::format("{} field {}", key_, m.key));
  }
  return {};
}

bool RecordType::DecodeText(TextDecoder& in, void* rec) const {
  const char c = in.Start();
  if (c == 'n') return in.ReadNull();
  if (c != '{') return c && in.FallBack();
  bool empty;
  if (!in.BeginObject(empty)) return false;
  const auto& fields = flat();
  // The tree decodes a key given twice once, with its later value. Most
  // records have fewer keys than the bits on the stack.
  std::bitset<256> few;
  std::vector<bool> many(fields.size() > few.size() ? fields.size() : 0);
  auto seen = [&](std::size_t i) {
    const bool was = many.empty() ? few[i] : many[i];
    if (many.empty()) few[i] = true;
    else many[i] = true;
    return was;
  };
  for (bool more = !empty; more;) {
    std::string_view key;
    if (!in.Key(key)) return false;
    auto it = fields.find(key);
    if (it == fields.end()) {
      if (!in.Skip()) return false;
    } else {
      if (seen(it->second.index)) return in.FallBack();
      void* target = rec;
      const auto& path = it->second.path;
      for (std::size_t i = 0; i + 1 < path.size(); ++i) target = path[i]->subMut(target);
      if (!path.back()->decodeText(in, target)) return false;
    }
    if (!in.NextMember(more)) return false;
  }
  return true;
}

void StructJSONFields(const RecordType& type, const std::function<void(const FieldDesc&)>& visit) {
  for (const auto& f : type.Fields()) {
    if (f.embedded) StructJSONFields(f.embeddedType(), visit);
    else if (f.Written()) visit(f);
  }
}

std::vector<std::string> JSONFields(const RecordType& type) {
  std::vector<std::string> keys;
  StructJSONFields(type, [&](const FieldDesc& f) { keys.push_back(f.name); });
  std::sort(keys.begin(), keys.end());
  return keys;
}

void OutputTypeRegistry::Store(const RecordType& type) {
  std::unique_lock lock(mu_);
  types_[type.Key()] = &type;
}

const RecordType* OutputTypeRegistry::Lookup(std::string_view key) const {
  std::shared_lock lock(mu_);
  auto it = types_.find(key);
  return it == types_.end() ? nullptr : it->second;
}

std::vector<std::string> OutputTypeRegistry::Keys() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> keys;
  keys.reserve(types_.size());
  for (const auto& [k, _] : types_) keys.push_back(k);
  return keys;
}

OutputTypeRegistry& outputTypes() {
  static OutputTypeRegistry registry;
  return registry;
}

}  // namespace vn::data

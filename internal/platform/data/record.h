// Output records: each record type declares its JSON fields once, and that
// one table drives encoding to a Value, decoding from one, the key list of
// `--json` and the field types of the schema.
//
//   struct Issue {
//     std::int64_t Number = 0;
//     std::string Title;
//     std::optional<std::string> ClosedAt;
//     std::vector<Label> Labels;
//   };
//   VN_RECORD(Issue,
//     VN_FIELD(Number, "number"),
//     VN_FIELD(Title, "title"),
//     VN_FIELD(ClosedAt, "closed_at"),
//     VN_FIELD(Labels, "labels"));
//
// VN_RECORD stands at namespace scope in the record's own namespace (it is
// found by argument-dependent lookup). VN_EMBED(member) and VN_BASE(Base)
// flatten an embedded record's keys into the record; a field tagged "-" is
// declared but never written. Declared fields keep their declaration order.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/platform/data/text_decode.h"
#include "internal/platform/data/time.h"
#include "internal/platform/data/value.h"
#include "internal/platform/errors/errors.h"

namespace vn::data {

// JSON types of the schema; None for a field of any type.
enum class JSONType : std::uint8_t { None, String, Boolean, Integer, Number, Array, Object };
// "string", "boolean", "integer", "number", "array", "object"; empty for None.
std::string_view JSONTypeName(JSONType t);

// What a declared C++ type is in JSON.
struct TypeInfo {
  JSONType type = JSONType::None;
  JSONType items = JSONType::None;  // element type of an array
  bool nullable = false;            // may be null (optional, pointer)
  std::string_view format = {};     // "date-time" for timestamps

  constexpr TypeInfo() = default;
  constexpr TypeInfo(JSONType t, JSONType i = JSONType::None, bool n = false, std::string_view f = {})
      : type(t), items(i), nullable(n), format(f) {}
};

// A value that already is JSON text (a server's answer shown as it came); it
// converts to itself.
struct RawJSON {
  std::string text;
};

class RecordType;

struct FieldDesc {
  std::string name;     // JSON name; empty for an embedded record
  std::string options;  // tag options after the first comma ("omitempty")
  std::string member;   // the C++ member (or base) name, for messages
  bool embedded = false;
  bool omitEmpty = false;
  bool dateTime = false;  // "date-time": a string field that holds a time
  TypeInfo info;

  // Embedded records: their type and the way from the record to them.
  const RecordType& (*embeddedType)() = nullptr;
  const void* (*sub)(const void* rec) = nullptr;
  void* (*subMut)(void* rec) = nullptr;
  // A written field that holds records (one, an optional one or a list of
  // them): their type; null for any other value.
  const RecordType* (*valueType)() = nullptr;

  // Written fields' functions take the field's own value, at `offset` in
  // the record (0 for tables made by hand, whose functions take the record):
  // one set of them serves every field of a C++ type.
  std::size_t offset = 0;
  const void* at(const void* rec) const { return static_cast<const char*>(rec) + offset; }
  void* at(void* rec) const { return static_cast<char*>(rec) + offset; }

  // Written fields: encoding, decoding and the emptiness test of omitempty.
  vn::Error (*encode)(const void* rec, Value& out) = nullptr;
  vn::Error (*decode)(const Value& in, void* rec) = nullptr;
  bool (*decodeText)(TextDecoder& in, void* rec) = nullptr;
  bool (*empty)(const void* rec) = nullptr;
  // The field's JSON text appended as AppendJSON writes what `encode` gives;
  // set for every written field.
  vn::Error (*append)(const void* rec, std::string& out) = nullptr;
  // Fields that hold records, an optional one or a list of them: a copy of
  // the value kept apart, and that copy given to the same field of another
  // record (one read again from the same text is copied instead).
  std::shared_ptr<void> (*keep)(const void* rec) = nullptr;
  void (*restore)(const std::shared_ptr<void>& kept, void* rec) = nullptr;
  // Whether the field holds the same value in two records, so that it
  // writes the same text; null where the type has no such test.
  bool (*same)(const void* a, const void* b) = nullptr;

  // A key of the record's JSON: not embedded, named, and not "-".
  bool Written() const { return !embedded && !name.empty() && name != "-"; }
};

namespace detail {
// What a field does with a value of one C++ type; one per type, shared by
// every field of it. An embedded record's has the way to it instead.
struct FieldOps {
  TypeInfo (*info)() = nullptr;
  vn::Error (*encode)(const void* value, Value& out) = nullptr;
  vn::Error (*decode)(const Value& in, void* value) = nullptr;
  bool (*decodeText)(TextDecoder& in, void* value) = nullptr;
  bool (*empty)(const void* value) = nullptr;
  vn::Error (*append)(const void* value, std::string& out) = nullptr;
  const RecordType* (*valueType)() = nullptr;
  std::shared_ptr<void> (*keep)(const void* value) = nullptr;
  void (*restore)(const std::shared_ptr<void>& kept, void* value) = nullptr;
  bool (*same)(const void* a, const void* b) = nullptr;
  const RecordType& (*embeddedType)() = nullptr;
  const void* (*sub)(const void* rec) = nullptr;
  void* (*subMut)(void* rec) = nullptr;
};
}  // namespace detail

// A field as VN_FIELD, VN_EMBED and VN_BASE declare it: constant data, so a
// record's table is a row per field that one loop turns into FieldDescs.
struct FieldRow {
  const char* member = "";
  const char* tag = "";
  const detail::FieldOps* ops = nullptr;
  std::size_t offset = 0;
};

// The field a row declares.
FieldDesc FieldOf(const FieldRow& row);

class RecordType {
 public:
  RecordType(std::string key, std::vector<FieldDesc> fields);
  RecordType(std::string_view key, const FieldRow* rows, std::size_t count);
  RecordType(const RecordType&) = delete;
  RecordType& operator=(const RecordType&) = delete;

  // The registry key: the record type's qualified name, unique in the program.
  const std::string& Key() const { return key_; }
  // Declared fields in declaration order, embedded ones unexpanded.
  const std::vector<FieldDesc>& Fields() const { return fields_; }

  // Appends the record's members (embedded ones flattened) in declaration
  // order; with `only`, just the keys it names.
  vn::Error EncodeInto(const void* rec, Object& out, const std::vector<std::string>* only = nullptr) const;
  // Sets the record's fields from an object's members; unknown keys are
  // ignored, null leaves a plain field unchanged and clears an optional one.
  // A member names a field by its exact key, else by the key ignoring letter
  // case; an exact key wins over every other spelling of it.
  vn::Error DecodeFrom(const Value& in, void* rec) const;
  // DecodeFrom straight from the text, for a record or null.
  bool DecodeText(TextDecoder& in, void* rec) const;
  // The record's compact JSON text, as AppendJSON writes the object
  // EncodeInto gives, without building the object.
  vn::Error AppendJSON(const void* rec, std::string& out) const;
  // Every written field of the two records holds the same value, so both
  // write the same text. False wherever a field cannot tell.
  bool Same(const void* a, const void* b) const;
  // Every written field, embedded ones included, can tell.
  bool Comparable() const { return comparable_; }

  // Where EncodeInto takes a key's member from: the last written field of
  // that name in declaration order, and the embedded records on the way.
  struct Path {
    const FieldDesc* field = nullptr;   // null when no field has the key
    const RecordType* owner = nullptr;  // the record type that declares it
    std::vector<const FieldDesc*> via;
    // The record that holds the field, from the outer one.
    const void* holder(const void* rec) const {
      for (const FieldDesc* e : via) rec = e->sub(rec);
      return rec;
    }
  };
  Path PathOf(std::string_view key) const;
  // What TextDecoder::Only reads of these records for `keys`: a key names a
  // field ("user"), or through the records a field holds, one of theirs
  // ("user.login"). A record type that dotted keys alone reach decodes just
  // the fields they name, wherever it stands; one a key takes whole, and all
  // that it holds, decode every field. A key no field has marks nothing.
  TextDecoder::Selection Select(const std::vector<std::string>& keys) const;

 private:
  struct Flat {
    const FieldDesc* field = nullptr;
    std::vector<const FieldDesc*> via;  // the embedded records on the way to it
    bool plainKey = false;              // printable ASCII but quote and backslash
  };
  // Flattens the keys once, for every caller at once. Every record read
  // asks, so the answer after the first is one load.
  void flatten() const {
    if (!flattened_.load(std::memory_order_acquire)) flattenOnce();
  }
  void flattenOnce() const;
  // The written fields as EncodeInto gives them, sorted stably by key.
  struct Written {
    const FieldDesc* field = nullptr;
    std::vector<const FieldDesc*> via;
    std::string key;  // the key as JSON text, with its colon
  };
  const std::vector<Written>& written() const;
  void flattenKeys() const;
  // The flattened field of a key (once flattened), or null: most keys take
  // one probe of a hash table.
  const Flat* find(std::string_view key) const;
  // The first flattened field whose key equals `key` ignoring letter case,
  // or null; asked only where find misses.
  const Flat* findFolded(std::string_view key) const;
  // A flattened field's place in the order the keys were flattened.
  std::size_t indexOf(const Flat* f) const { return static_cast<std::size_t>(f - flats_.data()); }

  std::string key_;
  std::vector<FieldDesc> fields_;
  bool comparable_ = true;
  mutable std::once_flag flattenOnce_;
  mutable std::atomic<bool> flattened_{false};
  mutable std::once_flag writtenOnce_;
  mutable std::vector<Written> written_;
  mutable std::vector<Flat> flats_;
  // Open addressing over flats_ (by place, plus one; 0 is a free slot): a
  // power of two of slots, at most half of them used.
  struct Slot {
    std::string_view key;
    std::uint32_t flat = 0;
  };
  mutable std::vector<Slot> slots_;
  // The same over the keys case-folded; foldedKeys_ holds their text.
  mutable std::vector<std::string> foldedKeys_;
  mutable std::vector<Slot> foldedSlots_;
  // Some key differs from its folded form: a key without capitals or
  // non-ASCII bytes may still match one that has them.
  mutable bool foldsDiffer_ = false;
};

// Calls `visit` for every key of the record's JSON in declaration order,
// entering embedded records where they stand; fields tagged "-" and embedded
// records themselves are not visited.
void StructJSONFields(const RecordType& type, const std::function<void(const FieldDesc&)>& visit);
// The record's keys, sorted by their bytes.
std::vector<std::string> JSONFields(const RecordType& type);

// The process-wide registry of output record types (registry key → type),
// safe for concurrent use. Entries are never removed.
class OutputTypeRegistry {
 public:
  void Store(const RecordType& type);
  const RecordType* Lookup(std::string_view key) const;
  std::vector<std::string> Keys() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, const RecordType*, std::less<>> types_;
};
OutputTypeRegistry& outputTypes();

// Codecs ---------------------------------------------------------------------

// Codec<T> says how one C++ type becomes a JSON value and back. Specialise it
// for a new leaf type; records get theirs from VN_RECORD.
template <class T, class Enable = void>
struct Codec;

template <class T>
concept Record = requires(const T* p) {
  { vn_record_type(p) } -> std::same_as<const RecordType&>;
};

template <class T>
concept Encodable = requires(const T& v, Value& out) {
  { Codec<T>::Encode(v, out) } -> std::same_as<vn::Error>;
};

// The field table of a record type.
template <Record T>
const RecordType& RecordTypeOf() {
  return vn_record_type(static_cast<const T*>(nullptr));
}

// Stores T in outputTypes and returns its table.
template <Record T>
const RecordType& RegisterOutputType() {
  const RecordType& t = RecordTypeOf<T>();
  outputTypes().Store(t);
  return t;
}

// Any encodable value as a JSON value.
template <Encodable T>
vn::Result<Value> ToValue(const T& v) {
  Value out;
  if (auto err = Codec<T>::Encode(v, out)) return vn::Fail(err);
  return out;
}
inline vn::Result<Value> ToValue(Value v) { return v; }

// Decodes a JSON value (or JSON text) into a C++ value.
template <class T>
vn::Error FromValue(const Value& in, T& out) {
  return Codec<T>::Decode(in, out);
}
namespace detail {
// Codec<T>::DecodeText where the codec has one, else the value read as the
// tree holds it and decoded from there.
template <class T>
bool decodeText(TextDecoder& in, T& out);
// Opens a list ('[') or map ('{') into `out`, which it clears; null is an
// empty one, any other kind the tree's to settle.
template <class C>
bool beginContainerText(TextDecoder& in, char open, C& out, bool& empty) {
  const char c = in.Start();
  if (c == 'n') {
    if (!in.ReadNull()) return false;
    out.clear();
    empty = true;
    return true;
  }
  if (c != open) return c && in.FallBack();
  out.clear();
  return open == '[' ? in.BeginArray(empty) : in.BeginObject(empty);
}
}  // namespace detail

// In one pass where it can; whatever the pass leaves to the tree is decoded
// again from the original state, so the result is the tree's in every case.
template <class T>
vn::Error FromJSON(std::string_view text, T& out) {
  if constexpr (std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>) {
    T before = out;
    TextDecoder in(text);
    if (detail::decodeText(in, out) && in.Finish()) return {};
    out = std::move(before);
    // Stopped without a message: the tree gives the verdict and its words.
    if (!in.FellBack() && in.Err()) return in.Err();
  }
  auto v = ParseJSON(text);
  if (!v) return v.error();
  return Codec<T>::Decode(*v, out);
}

// Where a list read skipped null entries: their positions in the list.
using NullEntries = std::vector<std::int64_t>;

// A list answer, with where it held null entries (which are no entries).
// With `keys`, the records of the list get only the fields those keys name
// (the rest stay as they were made); the text is checked whole all the same.
template <class T>
vn::Error FromJSON(std::string_view text, std::vector<T>& out, NullEntries& nulls,
                   const std::vector<std::string>& keys = {}) {
  if constexpr (std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>) {
    std::vector<T> before = out;
    TextDecoder in(text);
    TextDecoder::Selection wanted;
    if constexpr (Record<T>) {
      if (!keys.empty()) {
        wanted = RecordTypeOf<T>().Select(keys);
        in.Only(&wanted);
      }
    }
    if (Codec<std::vector<T>>::DecodeText(in, out, &nulls) && in.Finish()) return {};
    out = std::move(before);
    if (!in.FellBack() && in.Err()) return in.Err();
  }
  auto v = ParseJSON(text);
  if (!v) return v.error();
  return Codec<std::vector<T>>::Decode(*v, out, &nulls);
}

namespace detail {
// What appendJSON falls back to: the value as AppendJSON writes it compact.
vn::Error appendValueJSON(std::string& out, const Value& v);
void appendStringJSON(std::string& out, std::string_view s);
// Appends `v` as AppendJSON writes what Codec<T>::Encode gives: straight
// from the value where the codec can, else through the encoded value.
template <class T>
vn::Error appendJSON(std::string& out, const T& v) {
  if constexpr (requires { Codec<T>::AppendJSON(out, v); }) {
    return Codec<T>::AppendJSON(out, v);
  } else {
    Value x;
    if (auto err = Codec<T>::Encode(v, x)) return err;
    return appendValueJSON(out, x);
  }
}
vn::Error mismatch(const Value& in, std::string_view want);
std::string_view kindName(const Value& v);
// A value as the compact text a Lazy keeps.
vn::Error lazyText(const Value& v, std::string& out);
// The text of a Lazy that holds none.
const std::string& noText();

// A list read into `out` item by item, from the text or from the tree: null
// is an empty list; with `skipNulls` a null entry goes to `null` with its
// place, and every other item to `item`, which reads it into `out`.
template <class C, class Item, class Null>
bool readItemsText(TextDecoder& in, C& out, bool skipNulls, Item item, Null null) {
  bool empty;
  if (!beginContainerText(in, '[', out, empty)) return false;
  // Every item is made here, with every field as made.
  const TextDecoder::Fresh fresh(in);
  std::int64_t at = 0;
  for (bool more = !empty; more; ++at) {
    if (skipNulls && in.Start() == 'n') {
      if (!in.ReadNull()) return false;
      null(at);
    } else if (!item()) {
      return false;
    }
    if (!in.NextItem(more)) return false;
  }
  return true;
}
template <class C, class Item, class Null>
vn::Error readItems(const Value& in, C& out, bool skipNulls, Item item, Null null) {
  if (in.IsNull()) {
    out.clear();
    return {};
  }
  if (!in.IsArray()) return mismatch(in, "array");
  out.clear();
  out.reserve(in.GetArray().size());
  std::int64_t at = 0;
  for (const auto& v : in.GetArray()) {
    if (skipNulls && v.IsNull()) {
      null(at);
    } else if (auto err = item(v)) {
      return err;
    }
    ++at;
  }
  return {};
}
}  // namespace detail

template <>
struct Codec<bool> {
  static TypeInfo Info() { return {JSONType::Boolean}; }
  static vn::Error Encode(bool v, Value& out) {
    out = Value(v);
    return {};
  }
  static vn::Error AppendJSON(std::string& out, bool v) {
    out += v ? "true" : "false";
    return {};
  }
  static bool Empty(bool v) { return !v; }
  static vn::Error Decode(const Value& in, bool& out) {
    if (in.IsNull()) return {};
    if (!in.IsBool()) return detail::mismatch(in, "boolean");
    out = in.GetBool();
    return {};
  }
  static bool DecodeText(TextDecoder& in, bool& out) {
    const char c = in.Start();
    if (c == 'n') return in.ReadNull();
    if (c == 't' || c == 'f') return in.ReadBool(out);
    return c && in.FallBack();
  }
};

namespace detail {
vn::Error decodeSigned(const Value& in, std::int64_t min, std::int64_t max, std::int64_t& out);
vn::Error decodeUnsigned(const Value& in, std::uint64_t max, std::uint64_t& out);
vn::Error decodeDouble(const Value& in, double& out);
// The text paths of the three: false (having fallen back) where the tree
// would refuse the number.
bool decodeSignedText(TextDecoder& in, std::int64_t min, std::int64_t max, std::int64_t& out);
bool decodeUnsignedText(TextDecoder& in, std::uint64_t max, std::uint64_t& out);
bool decodeDoubleText(TextDecoder& in, double& out);
// A time as Codec<Time>::Decode reads it; `text` is the string it came
// from, empty for null (which leaves `out` as it is). `strict`, when given,
// says whether ParseTime took the text.
bool decodeTimeText(TextDecoder& in, Time& out, std::string_view& text, bool* strict = nullptr);
}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static TypeInfo Info() { return {JSONType::Integer}; }
  static vn::Error Encode(T v, Value& out) {
    if constexpr (std::is_signed_v<T>) out = Value(static_cast<long long>(v));
    else out = Value(static_cast<unsigned long long>(v));
    return {};
  }
  static vn::Error AppendJSON(std::string& out, T v) {
    char buf[24];
    std::to_chars_result r;
    if constexpr (std::is_signed_v<T>) r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    else r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned long long>(v));
    out.append(buf, r.ptr);
    return {};
  }
  static bool Empty(T v) { return v == 0; }
  static vn::Error Decode(const Value& in, T& out) {
    if (in.IsNull()) return {};
    if constexpr (std::is_signed_v<T>) {
      std::int64_t v;
      if (auto err = detail::decodeSigned(in, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v))
        return err;
      out = static_cast<T>(v);
    } else {
      std::uint64_t v;
      if (auto err = detail::decodeUnsigned(in, std::numeric_limits<T>::max(), v)) return err;
      out = static_cast<T>(v);
    }
    return {};
  }
  static bool DecodeText(TextDecoder& in, T& out) {
    // Null leaves the field as it is.
    if constexpr (std::is_signed_v<T>) {
      std::int64_t v = out;
      if (!detail::decodeSignedText(in, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v)) return false;
      out = static_cast<T>(v);
    } else {
      std::uint64_t v = out;
      if (!detail::decodeUnsignedText(in, std::numeric_limits<T>::max(), v)) return false;
      out = static_cast<T>(v);
    }
    return true;
  }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static TypeInfo Info() { return {JSONType::Number}; }
  static vn::Error Encode(T v, Value& out) {
    out = Value(static_cast<double>(v));
    return {};
  }
  static bool Empty(T v) { return v == 0; }
  static vn::Error Decode(const Value& in, T& out) {
    if (in.IsNull()) return {};
    double d;
    if (auto err = detail::decodeDouble(in, d)) return err;
    out = static_cast<T>(d);
    return {};
  }
  static bool DecodeText(TextDecoder& in, T& out) {
    double d = out;
    if (!detail::decodeDoubleText(in, d)) return false;
    out = static_cast<T>(d);
    return true;
  }
};

template <>
struct Codec<std::string> {
  static TypeInfo Info() { return {JSONType::String}; }
  static vn::Error Encode(const std::string& v, Value& out) {
    out = Value(v);
    return {};
  }
  static vn::Error AppendJSON(std::string& out, const std::string& v) {
    detail::appendStringJSON(out, v);
    return {};
  }
  static bool Empty(const std::string& v) { return v.empty(); }
  static vn::Error Decode(const Value& in, std::string& out) {
    if (in.IsNull()) return {};
    if (!in.IsString()) return detail::mismatch(in, "string");
    out = in.GetString();
    return {};
  }
  static bool DecodeText(TextDecoder& in, std::string& out) {
    const char c = in.Start();
    if (c == 'n') return in.ReadNull();
    if (c == '"') return in.ReadString(out);
    return c && in.FallBack();
  }
};

template <>
struct Codec<Value> {
  static TypeInfo Info() { return {JSONType::None, JSONType::None, true}; }
  static vn::Error Encode(const Value& v, Value& out) {
    out = v;
    return {};
  }
  static bool Empty(const Value& v) { return v.IsNull(); }
  static vn::Error Decode(const Value& in, Value& out) {
    out = in;
    return {};
  }
  static bool DecodeText(TextDecoder& in, Value& out) { return in.ReadValue(out); }
};

template <>
struct Codec<RawJSON> {
  static TypeInfo Info() { return {JSONType::None, JSONType::None, true}; }
  static vn::Error Encode(const RawJSON& v, Value& out);
  static bool Empty(const RawJSON& v) { return v.text.empty(); }
  static vn::Error Decode(const Value& in, RawJSON& out);
};

// A timestamp: RFC 3339 with the fraction it has, in its own zone.
template <>
struct Codec<Time> {
  static TypeInfo Info() { return {JSONType::String, JSONType::None, false, "date-time"}; }
  static vn::Error Encode(const Time& v, Value& out);
  static bool Empty(const Time&) { return false; }  // a struct is never empty
  static vn::Error Decode(const Value& in, Time& out);
  static bool DecodeText(TextDecoder& in, Time& out) {
    std::string_view text;
    return detail::decodeTimeText(in, out, text);
  }
};

namespace detail {
// A null, which empties `out`, or the value, read into what `make` gives
// `out` when it holds nothing yet.
template <class P, class Make>
bool decodeNullableText(TextDecoder& in, P& out, Make make) {
  const char c = in.Start();
  if (c == 'n') {
    if (!in.ReadNull()) return false;
    out.reset();
    return true;
  }
  if (!c) return false;
  if (!out) make();
  return decodeText(in, *out);
}
}  // namespace detail

template <class T>
struct Codec<std::optional<T>> {
  static TypeInfo Info() {
    TypeInfo i = Codec<T>::Info();
    i.nullable = true;
    return i;
  }
  static vn::Error Encode(const std::optional<T>& v, Value& out) {
    if (!v) {
      out = Value();
      return {};
    }
    return Codec<T>::Encode(*v, out);
  }
  static vn::Error AppendJSON(std::string& out, const std::optional<T>& v) {
    if (!v) {
      out += "null";
      return {};
    }
    return detail::appendJSON(out, *v);
  }
  static bool Empty(const std::optional<T>& v) { return !v.has_value(); }
  static vn::Error Decode(const Value& in, std::optional<T>& out) {
    if (in.IsNull()) {
      out.reset();
      return {};
    }
    if (!out) out.emplace();
    return Codec<T>::Decode(in, *out);
  }
  static bool DecodeText(TextDecoder& in, std::optional<T>& out) {
    return detail::decodeNullableText(in, out, [&out] { out.emplace(); });
  }
};

// A record kept as its JSON text and decoded only when asked for: a large
// record that most readers of its parent never look at then costs one pass
// over its text, not a record built and dropped. Null is empty.
// The text is shared, never changed: records of one answer that hold the
// same text (the repository of every pull request's base) hold it once.
template <class T>
class Lazy {
 public:
  bool HasValue() const { return text_ && !text_->empty(); }
  explicit operator bool() const { return HasValue(); }
  // The object's text as the answer gave it; empty for none.
  const std::string& Text() const { return text_ ? *text_ : detail::noText(); }
  void SetText(std::string text) { text_ = std::make_shared<const std::string>(std::move(text)); }
  void ShareText(std::shared_ptr<const std::string> text) { text_ = std::move(text); }
  // The text as it is held: the records of one answer that gave the same
  // text hold the same one.
  const std::shared_ptr<const std::string>& SharedText() const { return text_; }
  // The whole record.
  vn::Result<T> Get() const {
    T out;
    if (auto err = FromJSON(Text(), out)) return vn::Fail(err);
    return out;
  }
  // Only the keys another record declares, read from the same text.
  template <class U>
  vn::Error DecodeInto(U& out) const {
    return FromJSON(Text(), out);
  }
  vn::Error Set(const T& v) {
    auto value = ToValue(v);
    if (!value) return value.error();
    std::string text;
    if (auto err = detail::lazyText(*value, text)) return err;
    SetText(std::move(text));
    return {};
  }
  void Reset() { text_.reset(); }

 private:
  std::shared_ptr<const std::string> text_;
};

template <Record T>
struct Codec<Lazy<T>> {
  static TypeInfo Info() { return {JSONType::Object, JSONType::None, true}; }
  static vn::Error Encode(const Lazy<T>& v, Value& out) {
    if (!v) {
      out = Value();
      return {};
    }
    auto parsed = ParseJSON(v.Text());
    if (!parsed) return parsed.error();
    out = std::move(*parsed);
    return {};
  }
  static bool Empty(const Lazy<T>& v) { return !v; }
  static vn::Error Decode(const Value& in, Lazy<T>& out) {
    if (in.IsNull()) {
      out.Reset();
      return {};
    }
    if (!in.IsObject()) return detail::mismatch(in, "object");
    std::string text;
    if (auto err = detail::lazyText(in, text)) return err;
    out.SetText(std::move(text));
    return {};
  }
  static bool DecodeText(TextDecoder& in, Lazy<T>& out) {
    const char c = in.Start();
    if (c == 'n') {
      if (!in.ReadNull()) return false;
      out.Reset();
      return true;
    }
    if (c != '{') return c && in.FallBack();
    std::shared_ptr<const std::string> text;
    if (!in.SkipShared(text)) return false;
    out.ShareText(std::move(text));
    return true;
  }
};

template <class T>
struct Codec<std::shared_ptr<T>> {
  static TypeInfo Info() {
    TypeInfo i = Codec<T>::Info();
    i.nullable = true;
    return i;
  }
  static vn::Error Encode(const std::shared_ptr<T>& v, Value& out) {
    if (!v) {
      out = Value();
      return {};
    }
    return Codec<T>::Encode(*v, out);
  }
  static vn::Error AppendJSON(std::string& out, const std::shared_ptr<T>& v) {
    if (!v) {
      out += "null";
      return {};
    }
    return detail::appendJSON(out, *v);
  }
  static bool Empty(const std::shared_ptr<T>& v) { return !v; }
  static vn::Error Decode(const Value& in, std::shared_ptr<T>& out) {
    if (in.IsNull()) {
      out.reset();
      return {};
    }
    if (!out) out = std::make_shared<T>();
    return Codec<T>::Decode(in, *out);
  }
  static bool DecodeText(TextDecoder& in, std::shared_ptr<T>& out) {
    return detail::decodeNullableText(in, out, [&out] { out = std::make_shared<T>(); });
  }
};

namespace detail {
// Element types for which null is a value of its own.
template <class T>
inline constexpr bool keepsNullItems = false;
template <class T>
inline constexpr bool keepsNullItems<std::optional<T>> = true;
template <class T>
inline constexpr bool keepsNullItems<std::shared_ptr<T>> = true;
template <>
inline constexpr bool keepsNullItems<Value> = true;
template <>
inline constexpr bool keepsNullItems<RawJSON> = true;
}  // namespace detail

// Lists are written as [] when empty, never as null. A null entry is read
// as no entry, since a default record in its place would pass for a real
// one; `nulls`, when given, learns where they stood. Elements that may be
// null themselves keep them.
template <class T>
struct Codec<std::vector<T>> {
  static TypeInfo Info() { return {JSONType::Array, Codec<T>::Info().type}; }
  static vn::Error Encode(const std::vector<T>& v, Value& out) {
    Array items;
    items.reserve(v.size());
    for (const auto& item : v) {
      items.emplace_back();
      if (auto err = Codec<T>::Encode(item, items.back())) return err;
    }
    out = Value(std::move(items));
    return {};
  }
  static vn::Error AppendJSON(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      if (auto err = detail::appendJSON(out, v[i])) return err;
    }
    out += ']';
    return {};
  }
  static bool Empty(const std::vector<T>& v) { return v.empty(); }
  static vn::Error Decode(const Value& in, std::vector<T>& out, NullEntries* nulls = nullptr) {
    if (nulls) nulls->clear();
    return detail::readItems(
        in, out, !detail::keepsNullItems<T>,
        [&](const Value& item) { return Codec<T>::Decode(item, out.emplace_back()); },
        [&](std::int64_t at) {
          if (nulls) nulls->push_back(at);
        });
  }
  static bool DecodeText(TextDecoder& in, std::vector<T>& out, NullEntries* nulls = nullptr) {
    if (nulls) nulls->clear();
    return detail::readItemsText(
        in, out, !detail::keepsNullItems<T>, [&] { return detail::decodeText(in, out.emplace_back()); },
        [&](std::int64_t at) {
          if (nulls) nulls->push_back(at);
        });
  }
};

// A list member of a record that keeps where the answer held null entries,
// for the paging that counts what the server sent.
template <class T>
struct Listed : std::vector<T> {
  NullEntries Nulls;
};

template <class T>
struct Codec<Listed<T>> {
  using List = Codec<std::vector<T>>;
  static TypeInfo Info() { return List::Info(); }
  static vn::Error Encode(const Listed<T>& v, Value& out) { return List::Encode(v, out); }
  static vn::Error AppendJSON(std::string& out, const Listed<T>& v) { return List::AppendJSON(out, v); }
  static bool Empty(const Listed<T>& v) { return v.empty(); }
  static vn::Error Decode(const Value& in, Listed<T>& out) { return List::Decode(in, out, &out.Nulls); }
  static bool DecodeText(TextDecoder& in, Listed<T>& out) { return List::DecodeText(in, out, &out.Nulls); }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static TypeInfo Info() { return {JSONType::Object}; }
  static vn::Error Encode(const std::map<std::string, T>& v, Value& out) {
    Object members;
    members.reserve(v.size());
    for (const auto& [k, item] : v) {
      members.push_back(Member{k, Value()});
      if (auto err = Codec<T>::Encode(item, members.back().value)) return err;
    }
    out = Value(std::move(members));
    return {};
  }
  static bool Empty(const std::map<std::string, T>& v) { return v.empty(); }
  static vn::Error Decode(const Value& in, std::map<std::string, T>& out) {
    if (in.IsNull()) {
      out.clear();
      return {};
    }
    if (!in.IsObject()) return detail::mismatch(in, "object");
    out.clear();
    for (const auto& m : in.GetObject())
      if (auto err = Codec<T>::Decode(m.value, out[m.key])) return err;
    return {};
  }
  // A key given twice is the tree's to settle (it keeps the later value).
  static bool DecodeText(TextDecoder& in, std::map<std::string, T>& out) {
    bool empty;
    if (!detail::beginContainerText(in, '{', out, empty)) return false;
    for (bool more = !empty; more;) {
      std::string_view key;
      if (!in.Key(key)) return false;
      auto [it, added] = out.try_emplace(std::string(key));
      if (!added) return in.FallBack();
      if (!detail::decodeText(in, it->second) || !in.NextMember(more)) return false;
    }
    return true;
  }
};

namespace detail {
// The record's text as RecordType::AppendJSON writes it, from the texts
// last written on this thread where the record is the same as theirs.
template <class T>
vn::Error appendAgain(std::string& out, const T& v);
}  // namespace detail

template <Record T>
struct Codec<T> {
  static TypeInfo Info() { return {JSONType::Object}; }
  static vn::Error Encode(const T& v, Value& out) {
    Object members;
    if (auto err = RecordTypeOf<T>().EncodeInto(&v, members)) return err;
    out = Value(std::move(members));
    return {};
  }
  static vn::Error AppendJSON(std::string& out, const T& v) { return detail::appendAgain(out, v); }
  static bool Empty(const T&) { return false; }
  static vn::Error Decode(const Value& in, T& out) {
    if (in.IsNull()) return {};
    return RecordTypeOf<T>().DecodeFrom(in, &out);
  }
  static bool DecodeText(TextDecoder& in, T& out) { return RecordTypeOf<T>().DecodeText(in, &out); }
};

namespace detail {
template <class T>
bool decodeText(TextDecoder& in, T& out) {
  if constexpr (requires { Codec<T>::DecodeText(in, out); }) {
    return Codec<T>::DecodeText(in, out);
  } else {
    Value v;
    if (!in.ReadValue(v)) return false;
    return !Codec<T>::Decode(v, out) || in.FallBack();
  }
}
}  // namespace detail

// Declaration helpers --------------------------------------------------------

namespace detail {

template <class>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Class = C;
  using Type = M;
};

// The qualified name of T as the compiler spells it ("vn::services::Issue").
template <class T>
constexpr std::string_view TypeName() {
  std::string_view p = __PRETTY_FUNCTION__;
  auto start = p.find("T = ") + 4;
  auto end = p.find_first_of(";]", start);
  return p.substr(start, end - start);
}

void splitTag(std::string_view tag, FieldDesc& f);

// The record type a field's value holds, through an optional, a pointer or a
// list; none for other values.
template <class T>
struct HeldRecord {
  static const RecordType* Type() { return nullptr; }
};
template <Record T>
struct HeldRecord<T> {
  static const RecordType* Type() { return &RecordTypeOf<T>(); }
};
template <class T>
struct HeldRecord<std::optional<T>> : HeldRecord<T> {};
template <class T>
struct HeldRecord<std::shared_ptr<T>> : HeldRecord<T> {};
template <class T>
struct HeldRecord<std::vector<T>> : HeldRecord<T> {};
template <class T>
struct HeldRecord<Listed<T>> : HeldRecord<T> {};

// Values a record may take as a copy of one read from the same text: records,
// optional ones and lists of them, which own what they hold.
template <class T>
inline constexpr bool copiedAgain = Record<T>&& std::is_copy_assignable_v<T>;
template <class T>
inline constexpr bool copiedAgain<std::optional<T>> = copiedAgain<T>;
template <class T>
inline constexpr bool copiedAgain<std::vector<T>> = copiedAgain<T>;

// Values whose text is a function of what sameValue compares.
template <class T>
inline constexpr bool compared = std::is_arithmetic_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, Time> ||
                                 Record<T>;
template <class T>
inline constexpr bool compared<std::optional<T>> = compared<T>;
template <class T>
inline constexpr bool compared<std::vector<T>> = compared<T>;
template <class T>
inline constexpr bool compared<Listed<T>> = compared<T>;

template <class T>
bool sameValue(const T& a, const T& b);
template <class T>
bool sameItems(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameValue(a[i], b[i])) return false;
  }
  return true;
}
template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    // By their bits: 0 and -0 are written apart.
    return std::memcmp(&a, &b, sizeof a) == 0;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return a == b;
  } else if constexpr (std::is_same_v<T, Time>) {
    return a.Unix == b.Unix && a.Nanos == b.Nanos && a.Offset == b.Offset && a.NumericZone == b.NumericZone;
  } else if constexpr (Record<T>) {
    return RecordTypeOf<T>().Same(&a, &b);
  } else if constexpr (requires { a.has_value(); }) {
    return a.has_value() == b.has_value() && (!a || sameValue(*a, *b));
  } else {
    return sameItems(a, b);
  }
}

// The records last written on this thread, a few of each type, and their
// texts. A type whose records keep differing stops being compared.
template <class T>
struct writtenAgain {
  static constexpr int kSlots = 4;
  static constexpr int kTries = 8;
  // Longer texts are written each time rather than kept.
  static constexpr std::size_t kLongest = 1024;
  std::optional<T> value[kSlots];
  std::string text[kSlots];
  int next = 0;
  int misses = 0;
};

template <class T>
vn::Error appendAgain(std::string& out, const T& v) {
  const RecordType& type = RecordTypeOf<T>();
  if constexpr (copiedAgain<T>) {
    if (type.Comparable()) {
      // Made on the first write: every thread has a place for every type.
      thread_local std::unique_ptr<writtenAgain<T>> kept;
      if (!kept) kept = std::make_unique<writtenAgain<T>>();
      writtenAgain<T>& memo = *kept;
      if (memo.misses <= writtenAgain<T>::kTries) {
        for (int k = 0; k < writtenAgain<T>::kSlots; ++k) {
          if (memo.value[k] && type.Same(&*memo.value[k], &v)) {
            memo.misses = 0;
            out += memo.text[k];
            return {};
          }
        }
        const std::size_t mark = out.size();
        if (auto err = type.AppendJSON(&v, out)) return err;
        ++memo.misses;
        if (out.size() - mark <= writtenAgain<T>::kLongest) {
          const int k = memo.next;
          memo.next = (k + 1) % writtenAgain<T>::kSlots;
          memo.value[k] = v;
          memo.text[k].assign(out, mark, std::string::npos);
        }
        return {};
      }
    }
  }
  return type.AppendJSON(&v, out);
}

// The functions of a field of type T, given the field's value.
template <class T>
struct FieldFns {
  static TypeInfo info() { return Codec<T>::Info(); }
  static vn::Error encode(const void* p, Value& out) { return Codec<T>::Encode(*static_cast<const T*>(p), out); }
  static vn::Error decode(const Value& in, void* p) { return Codec<T>::Decode(in, *static_cast<T*>(p)); }
  static bool decodeText(TextDecoder& in, void* p) { return detail::decodeText(in, *static_cast<T*>(p)); }
  static bool empty(const void* p) { return Codec<T>::Empty(*static_cast<const T*>(p)); }
  static vn::Error append(const void* p, std::string& out) { return appendJSON(out, *static_cast<const T*>(p)); }
  static std::shared_ptr<void> keep(const void* p) { return std::make_shared<T>(*static_cast<const T*>(p)); }
  static void restore(const std::shared_ptr<void>& kept, void* p) {
    *static_cast<T*>(p) = *static_cast<const T*>(kept.get());
  }
  static bool same(const void* a, const void* b) {
    return sameValue(*static_cast<const T*>(a), *static_cast<const T*>(b));
  }
};

template <class T>
constexpr FieldOps makeFieldOps() {
  FieldOps ops;
  ops.info = &FieldFns<T>::info;
  ops.encode = &FieldFns<T>::encode;
  ops.decode = &FieldFns<T>::decode;
  ops.decodeText = &FieldFns<T>::decodeText;
  ops.empty = &FieldFns<T>::empty;
  ops.append = &FieldFns<T>::append;
  ops.valueType = &HeldRecord<T>::Type;
  if constexpr (copiedAgain<T>) {
    ops.keep = &FieldFns<T>::keep;
    ops.restore = &FieldFns<T>::restore;
  }
  if constexpr (compared<T>) ops.same = &FieldFns<T>::same;
  return ops;
}
template <class T>
inline constexpr FieldOps fieldOps = makeFieldOps<T>();

template <class T>
constexpr FieldRow FieldRowOf(const char* member, const char* tag, std::size_t offset) {
  return {member, tag, &fieldOps<T>, offset};
}

// A data member's offset in its class, for tables made at run time: gcc and
// clang hold a pointer to a data member as that offset.
template <auto M>
std::size_t memberOffset() {
  static_assert(sizeof(M) == sizeof(std::ptrdiff_t));
  return static_cast<std::size_t>(std::bit_cast<std::ptrdiff_t>(M));
}

// A field of a table made by hand from C's member M.
template <auto M>
FieldDesc MakeField(const char* member, const char* tag) {
  using T = typename MemberOf<decltype(M)>::Type;
  return FieldOf(FieldRowOf<T>(member, tag, memberOffset<M>()));
}

template <Record T>
const RecordType& embeddedTypeOf() {
  return RecordTypeOf<T>();
}

template <auto M>
constexpr FieldOps makeEmbedOps() {
  using C = typename MemberOf<decltype(M)>::Class;
  using T = typename MemberOf<decltype(M)>::Type;
  static_assert(Record<T>, "an embedded member must be a declared record");
  FieldOps ops;
  ops.embeddedType = &embeddedTypeOf<T>;
  ops.sub = [](const void* rec) -> const void* { return &(static_cast<const C*>(rec)->*M); };
  ops.subMut = [](void* rec) -> void* { return &(static_cast<C*>(rec)->*M); };
  return ops;
}
template <auto M>
inline constexpr FieldOps embedOps = makeEmbedOps<M>();

template <class C, class B>
constexpr FieldOps makeBaseOps() {
  static_assert(std::is_base_of_v<B, C> && Record<B>, "VN_BASE names a declared base record");
  FieldOps ops;
  ops.embeddedType = &embeddedTypeOf<B>;
  ops.sub = [](const void* rec) -> const void* { return static_cast<const B*>(static_cast<const C*>(rec)); };
  ops.subMut = [](void* rec) -> void* { return static_cast<B*>(static_cast<C*>(rec)); };
  return ops;
}
template <class C, class B>
inline constexpr FieldOps baseOps = makeBaseOps<C, B>();

template <auto M>
constexpr FieldRow EmbedRow(const char* member) {
  return {member, "", &embedOps<M>};
}
template <class C, class B>
constexpr FieldRow BaseRow(const char* member) {
  return {member, "", &baseOps<C, B>};
}

// TypeName<T>() as a constant of its own, without the text around it.
template <class T>
struct TypeNameText {
  static constexpr std::string_view full = TypeName<T>();
  static constexpr auto text = [] {
    std::array<char, full.size()> a{};
    for (std::size_t i = 0; i < full.size(); ++i) a[i] = full[i];
    return a;
  }();
  static constexpr std::string_view value{text.data(), text.size()};
};

}  // namespace detail

}  // namespace vn::data

// A record's table is built once, in one copy of its function per type: gcc
// would otherwise make a private specialised copy in every file that reads
// the table, and the link can neither merge nor fold those.
#if defined(__GNUC__) && !defined(__clang__)
#define VN_RECORD_ONE_COPY gnu::noipa
#else
#define VN_RECORD_ONE_COPY gnu::noinline
#endif

// offsetof is exact for the records' non-virtual layouts; gcc and clang
// warn of it for any type that is not standard-layout.
#define VN_RECORD(Type, ...)                                                                                        \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                           \
      [[maybe_unused, VN_RECORD_ONE_COPY]] inline const ::vn::data::RecordType&                                     \
      vn_record_type(const Type*) {                                                                                 \
    using vn_self [[maybe_unused]] = Type;                                                                          \
    static constexpr ::vn::data::FieldRow rows[] = {__VA_ARGS__};                                                   \
    static const ::vn::data::RecordType type(::vn::data::detail::TypeNameText<Type>::value, rows, std::size(rows)); \
    return type;                                                                                                    \
  }                                                                                                                 \
  _Pragma("GCC diagnostic pop") static_assert(true)

#define VN_FIELD(member, tag) \
  ::vn::data::detail::FieldRowOf<decltype(vn_self::member)>(#member, tag, offsetof(vn_self, member))
#define VN_EMBED(member) ::vn::data::detail::EmbedRow<&vn_self::member>(#member)
#define VN_BASE(Base) ::vn::data::detail::BaseRow<vn_self, Base>(#Base)

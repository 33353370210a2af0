#include "internal/platform/data/record.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <utf8proc.h>

#include "internal/platform/data/encode.h"
#include "internal/platform/text/text.h"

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

vn::Error appendValueJSON(std::string& out, const Value& v) { return vn::data::AppendJSON(out, v, false); }
void appendStringJSON(std::string& out, std::string_view s) { AppendJSONString(out, s); }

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
      if (t == "-0") {
        v = 0;
        break;
      }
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
    case Value::Kind::Number:
      if (in.GetNumberText() == "-0") {
        v = 0;
        break;
      }
      return errors::Format("cannot read number {} as integer", in.GetNumberText());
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
  std::int64_t v = 0;
  if (in.TakeInteger(v)) {
    if (v < min || v > max) return in.FallBack();
    out = v;
    return true;
  }
  std::string_view t;
  bool integer = false, null = false;
  if (!numberAt(in, t, integer, null)) return false;
  if (null) return true;
  // An integer field reads -0 as 0, which the tree keeps as a number text.
  if (!integer || !(integerOf(t, v) || t == "-0") || v < min || v > max) return in.FallBack();
  out = v;
  return true;
}

bool decodeUnsignedText(TextDecoder& in, std::uint64_t max, std::uint64_t& out) {
  if (std::int64_t v = 0; in.TakeInteger(v)) {
    if (static_cast<std::uint64_t>(v) > max) return in.FallBack();
    out = static_cast<std::uint64_t>(v);
    return true;
  }
  std::string_view t;
  bool integer = false, null = false;
  if (!numberAt(in, t, integer, null)) return false;
  if (null) return true;
  std::uint64_t v = 0;
  if (!integer || !(unsignedOf(t, v) || t == "-0") || v > max) return in.FallBack();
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

bool decodeTimeText(TextDecoder& in, Time& out, std::string_view& text, bool* strict) {
  text = {};
  const char c = in.Start();
  if (c == 'n') return in.ReadNull();
  if (c != '"') return c && in.FallBack();
  if (!in.ReadStringView(text)) return false;
  // The strict reading agrees with the layout's wherever it succeeds; it
  // gives the zero time for a text it does not take.
  Time t = ParseTime(text);
  if (strict) *strict = !t.IsZero();
  if (t.IsZero()) {
    auto parsed = ParseTimeLayout(RFC3339, text);
    if (!parsed) return in.FallBack();
    t = *parsed;
  }
  out = t;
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

const std::string& detail::noText() {
  static const std::string none;
  return none;
}

vn::Error detail::lazyText(const Value& v, std::string& out) {
  std::string text;
  if (auto err = AppendJSON(text, v, false)) return err;
  out = std::move(text);
  return {};
}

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

namespace {
// A key's first and last bytes and its length, mixed: keys are short and
// few, and a collision costs a probe, never a wrong field.
std::size_t keyHash(std::string_view k) {
  const std::size_t n = k.size();
  std::uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, k.data(), 8);
    std::memcpy(&b, k.data() + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x, y;
    std::memcpy(&x, k.data(), 4);
    std::memcpy(&y, k.data() + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = static_cast<unsigned char>(k[0]) | static_cast<unsigned char>(k[n / 2]) << 8 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(k[n - 1])) << 16;
  }
  std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ n;
  h ^= h >> 29;
  h *= 0x165667B19E3779F9ull;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

// A key as the case-insensitive match compares it: letters in lower case,
// the long s and the Kelvin sign as the ASCII letters they fold to. Bytes
// that are not UTF-8 stay as they are.
std::string foldedKey(std::string_view k) {
  std::string out;
  out.reserve(k.size());
  for (std::size_t i = 0; i < k.size();) {
    const auto c = static_cast<unsigned char>(k[i]);
    if (c < 0x80) {
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ++i;
      continue;
    }
    const auto r = text::DecodeRune(k.substr(i));
    const auto n = static_cast<std::size_t>(r.size);
    if (r.r == text::RuneError && n == 1) {
      out += k[i];
    } else if (r.r == 0x17F) {
      out += 's';
    } else if (r.r == 0x212A) {
      out += 'k';
    } else {
      text::AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.r))));
    }
    i += n;
  }
  return out;
}

// Folding leaves the key as it is: no capitals, nothing beyond ASCII.
bool foldsToItself(std::string_view k) {
  for (char ch : k) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

// The written keys of `t` and its embedded records in declaration order,
// embedded ones where they stand.
void collectKeys(const RecordType& t, std::vector<const FieldDesc*>& via,
                 std::vector<std::pair<const FieldDesc*, std::vector<const FieldDesc*>>>& out) {
  for (const auto& f : t.Fields()) {
    if (f.embedded) {
      via.push_back(&f);
      collectKeys(f.embeddedType(), via, out);
      via.pop_back();
    } else if (f.Written()) {
      out.emplace_back(&f, via);
    }
  }
}
}  // namespace

RecordType::RecordType(std::string key, std::vector<FieldDesc> fields)
    : key_(std::move(key)), fields_(std::move(fields)) {
  for (const auto& f : fields_) {
    if (f.embedded ? !f.embeddedType().Comparable() : f.Written() && !f.same) comparable_ = false;
  }
}

FieldDesc FieldOf(const FieldRow& row) {
  FieldDesc f;
  f.member = row.member;
  const detail::FieldOps& ops = *row.ops;
  if (ops.embeddedType) {
    f.embedded = true;
    f.info = {JSONType::Object};
    f.embeddedType = ops.embeddedType;
    f.sub = ops.sub;
    f.subMut = ops.subMut;
    return f;
  }
  detail::splitTag(row.tag, f);
  f.offset = row.offset;
  f.info = ops.info();
  // Times the forge sends as text stay strings; the tag says what they hold.
  if (f.dateTime && f.info.type == JSONType::String) f.info.format = "date-time";
  if (f.Written()) {
    f.encode = ops.encode;
    f.decode = ops.decode;
    f.decodeText = ops.decodeText;
    f.empty = ops.empty;
    f.append = ops.append;
    f.valueType = ops.valueType;
    f.keep = ops.keep;
    f.restore = ops.restore;
    f.same = ops.same;
  }
  return f;
}

namespace {
std::vector<FieldDesc> fieldsOf(const FieldRow* rows, std::size_t count) {
  std::vector<FieldDesc> fields;
  fields.reserve(count);
  for (std::size_t i = 0; i < count; ++i) fields.push_back(FieldOf(rows[i]));
  return fields;
}
}  // namespace

RecordType::RecordType(std::string_view key, const FieldRow* rows, std::size_t count)
    : RecordType(std::string(key), fieldsOf(rows, count)) {}

bool RecordType::Same(const void* a, const void* b) const {
  for (const auto& f : fields_) {
    if (f.embedded) {
      if (!f.embeddedType().Same(f.sub(a), f.sub(b))) return false;
    } else if (f.Written() && (!f.same || !f.same(f.at(a), f.at(b)))) {
      return false;
    }
  }
  return true;
}

vn::Error RecordType::EncodeInto(const void* rec, Object& out, const std::vector<std::string>* only) const {
  if (!only && out.capacity() < out.size() + fields_.size()) out.reserve(out.size() + fields_.size());
  for (const auto& f : fields_) {
    if (f.embedded) {
      if (auto err = f.embeddedType().EncodeInto(f.sub(rec), out, only)) return err;
      continue;
    }
    if (!f.Written()) continue;
    if (only && std::find(only->begin(), only->end(), f.name) == only->end()) continue;
    if (f.omitEmpty && f.empty(f.at(rec))) continue;
    out.push_back(Member{f.name, Value()});
    if (auto err = f.encode(f.at(rec), out.back().value))
      return errors::Wrap(err, fmt::format("{} field {}", key_, f.name));
  }
  return {};
}

namespace {

// Every written field in declaration order, embedded records entered where
// they stand: the field, the record type that declares it and the embedded
// records on the way to it.
template <class Visit>
void walkWritten(const RecordType& t, Visit&& visit) {
  std::vector<const FieldDesc*> via;
  auto walk = [&](auto& self, const RecordType& type) -> void {
    for (const auto& f : type.Fields()) {
      if (f.embedded) {
        via.push_back(&f);
        self(self, f.embeddedType());
        via.pop_back();
      } else if (f.Written()) {
        visit(f, type, via);
      }
    }
  };
  walk(walk, t);
}

}  // namespace

const std::vector<RecordType::Written>& RecordType::written() const {
  std::call_once(writtenOnce_, [this] {
    walkWritten(*this, [&](const FieldDesc& f, const RecordType&, const std::vector<const FieldDesc*>& via) {
      written_.push_back(Written{&f, via, {}});
      detail::appendStringJSON(written_.back().key, f.name);
      written_.back().key += ':';
    });
    std::stable_sort(written_.begin(), written_.end(),
                     [](const Written& a, const Written& b) { return a.field->name < b.field->name; });
  });
  return written_;
}

vn::Error RecordType::AppendJSON(const void* rec, std::string& out) const {
  const std::size_t mark = out.size();
  out += '{';
  bool first = true;
  vn::Error err;
  for (const auto& w : written()) {
    const void* holder = rec;
    for (const FieldDesc* e : w.via) holder = e->sub(holder);
    if (w.field->omitEmpty && w.field->empty(w.field->at(holder))) continue;
    if (!first) out += ',';
    first = false;
    out += w.key;
    if ((err = w.field->append(w.field->at(holder), out))) break;
  }
  if (!err) {
    out += '}';
    return {};
  }
  // A failure says what encoding the object says, in its words.
  out.resize(mark);
  Object members;
  if (auto e = EncodeInto(rec, members)) return e;
  return detail::appendValueJSON(out, Value(std::move(members)));
}

RecordType::Path RecordType::PathOf(std::string_view key) const {
  Path out;
  walkWritten(*this, [&](const FieldDesc& f, const RecordType& owner, const std::vector<const FieldDesc*>& via) {
    if (f.name != key) return;
    out.field = &f;
    out.owner = &owner;
    out.via = via;
  });
  return out;
}

void RecordType::flattenOnce() const {
  std::call_once(flattenOnce_, [this] {
    flattenKeys();
    flattened_.store(true, std::memory_order_release);
  });
}

void RecordType::flattenKeys() const {
  std::vector<const FieldDesc*> via;
  std::vector<std::pair<const FieldDesc*, std::vector<const FieldDesc*>>> keys;
  collectKeys(*this, via, keys);
  std::size_t n = 8;
  while (n < 2 * keys.size()) n *= 2;
  slots_.assign(n, Slot{});
  flats_.reserve(keys.size());
  for (auto& [f, path] : keys) {
    std::size_t i = keyHash(f->name) & (n - 1);
    while (slots_[i].flat && slots_[i].key != f->name) i = (i + 1) & (n - 1);
    // The first declaration of a key, in the order walked, wins.
    if (slots_[i].flat) continue;
    const bool plain = std::all_of(f->name.begin(), f->name.end(),
                                   [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    flats_.push_back(Flat{f, std::move(path), plain});
    slots_[i] = Slot{f->name, static_cast<std::uint32_t>(flats_.size())};
  }
  foldedKeys_.reserve(flats_.size());
  foldedSlots_.assign(n, Slot{});
  for (std::size_t at = 0; at < flats_.size(); ++at) {
    const std::string& name = flats_[at].field->name;
    if (!foldsToItself(name)) foldsDiffer_ = true;
    std::string_view folded = foldedKeys_.emplace_back(foldedKey(name));
    std::size_t i = keyHash(folded) & (n - 1);
    while (foldedSlots_[i].flat && foldedSlots_[i].key != folded) i = (i + 1) & (n - 1);
    // As with exact keys, the first declared spelling wins.
    if (!foldedSlots_[i].flat) foldedSlots_[i] = Slot{folded, static_cast<std::uint32_t>(at + 1)};
  }
}

const RecordType::Flat* RecordType::find(std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = keyHash(key) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.flat) return nullptr;
    if (s.key == key) return &flats_[s.flat - 1];
  }
}

const RecordType::Flat* RecordType::findFolded(std::string_view key) const {
  // A key that folds to itself can only match a key that does not, when
  // find has missed.
  if (!foldsDiffer_ && foldsToItself(key)) return nullptr;
  const std::string folded = foldedKey(key);
  const std::size_t mask = foldedSlots_.size() - 1;
  for (std::size_t i = keyHash(folded) & mask;; i = (i + 1) & mask) {
    const Slot& s = foldedSlots_[i];
    if (!s.flat) return nullptr;
    if (s.key == folded) return &flats_[s.flat - 1];
  }
}

vn::Error RecordType::DecodeFrom(const Value& in, void* rec) const {
  if (!in.IsObject()) return detail::mismatch(in, "object");
  flatten();
  auto decodeMember = [&](const Flat& f, const Member& m) -> vn::Error {
    void* target = rec;
    for (const FieldDesc* e : f.via) target = e->subMut(target);
    if (auto err = f.field->decode(m.value, f.field->at(target)))
      return errors::Wrap(err, fmt::format("{} field {}", key_, m.key));
    return {};
  };
  // Members that name a field only when letter case is ignored; they are
  // decoded after the exact ones, and only for fields no exact key named.
  std::vector<std::pair<const Member*, const Flat*>> folded;
  for (const auto& m : in.GetObject()) {
    if (const Flat* f = find(m.key)) {
      if (auto err = decodeMember(*f, m)) return err;
    } else if (const Flat* g = findFolded(m.key)) {
      folded.emplace_back(&m, g);
    }
  }
  if (folded.empty()) return {};
  std::vector<bool> exact(flats_.size());
  for (const auto& m : in.GetObject())
    if (const Flat* f = find(m.key)) exact[indexOf(f)] = true;
  for (const auto& [m, f] : folded)
    if (!exact[indexOf(f)])
      if (auto err = decodeMember(*f, *m)) return err;
  return {};
}

namespace {
// Values of a skipped member that differ from the last, running, before its
// whole text is no longer compared.
constexpr int kWholeTries = 4;
// The same for a member read whose value holds records.
constexpr int kReadTries = 8;
}  // namespace

bool RecordType::DecodeText(TextDecoder& in, void* rec) const {
  const char c = in.Start();
  if (c == 'n') return in.ReadNull();
  if (c != '{') return c && in.FallBack();
  flatten();
  const std::size_t count = flats_.size();
  // The tree decodes a key given twice once, with its later value. Most
  // records have fewer keys than the bits on the stack.
  std::bitset<256> few;
  std::vector<bool> many(count > few.size() ? count : 0);
  auto seen = [&](std::size_t i) {
    const bool was = many.empty() ? few[i] : many[i];
    if (many.empty()) few[i] = true;
    else many[i] = true;
    return was;
  };
  // The key expected next, from the last object of this type: one compare
  // instead of a lookup.
  TextDecoder::TypeMemo* memo = in.Memo(this, count + 1);
  // What the selection reads, once per type where the memo keeps it.
  const std::vector<bool>* only = memo && !memo->places.empty() ? nullptr : in.OnlyFor(this);
  if (memo && memo->places.empty()) {
    memo->places.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (flats_[i].plainKey) memo->places[i].key = flats_[i].field->name;
      memo->places[i].read = !only || (*only)[i];
    }
  }
  std::uint32_t* order = memo ? memo->next.data() : nullptr;
  TextDecoder::TypeMemo::Place* places = memo ? memo->places.data() : nullptr;
  std::uint32_t last = 0;
  const Flat* const flats = flats_.data();
  // The place whose lead was just passed over, else count; and where the
  // text that leads a member read step by step began (its comma, or the
  // object's brace for the first).
  std::size_t led = count;
  std::size_t from = in.Offset();
  bool empty = false;
  if (memo && in.OpenLedBy(memo->firstLead)) led = memo->firstAt;
  else if (!in.BeginObject(empty)) return false;
  bool first = true;
  for (bool more = !empty; more; first = false) {
    std::size_t at = led;
    if (at == count) {
      if (order && order[last]) {
        const std::uint32_t guess = order[last] - 1;
        const std::string_view key = places[guess].key;
        if (!key.empty() && in.KeyIs(key)) at = guess;
      }
      if (at == count) {
        std::string_view key;
        if (!in.Key(key)) return false;
        const Flat* f = find(key);
        // A second member for a field, of any spelling, is the tree's to
        // settle: an exact key wins over the others wherever it stands.
        if (!f) f = findFolded(key);
        if (f) at = indexOf(f);
      }
      // The next object of this type leads this member the same way.
      if (at != count && memo && in.Start()) {
        const std::string_view lead = in.TextFrom(from);
        if (!first) {
          places[at].lead = lead;
        } else {
          memo->firstLead = lead;
          memo->firstAt = at;
        }
      }
    }
    if (at != count && order) {
      const auto place = static_cast<std::uint32_t>(at + 1);
      order[last] = place;
      last = place;
    }
    const bool read = at != count && (places ? places[at].read : !only || (*only)[at]);
    if (!read) {
      // Only an object or a list may repeat one this field skipped before.
      const char c = at != count && memo ? in.Start() : '\0';
      if (!(c == '{' || c == '[' ? in.SkipAgain(memo->skipped[at]) : in.Skip())) return false;
      if (c && !first && places[at].misses <= kWholeTries) {
        places[at].whole = in.TextFrom(from);
        places[at].wholeDepth = in.Depth();
      }
    } else {
      if (seen(at)) return in.FallBack();
      const Flat& f = flats[at];
      void* target = rec;
      for (const FieldDesc* e : f.via) target = e->subMut(target);
      // Records read into new ones may take a copy of what the same text
      // gave the record before (the author of every issue of a page).
      TextDecoder::TypeMemo::Place* p = places && f.field->keep && in.InFresh() && places[at].readMisses <= kReadTries
                                            ? &places[at]
                                            : nullptr;
      constexpr std::size_t reads = TextDecoder::TypeMemo::Place::kReads;
      std::size_t again = reads;
      if (p) {
        for (std::size_t k = 0; k < reads && again == reads; ++k)
          if (p->kept[k] && in.ReadAgain(p->readText[k], p->readDepth[k])) again = k;
      }
      if (again != reads) {
        f.field->restore(p->kept[again], f.field->at(target));
        p->readMisses = 0;
      } else {
        const std::size_t begin = p && in.Start() ? in.Offset() : 0;
        if (!f.field->decodeText(in, f.field->at(target))) return false;
        const std::string_view text = p ? in.TextFrom(begin) : std::string_view();
        if (!text.empty() && (text.front() == '{' || text.front() == '[')) {
          std::size_t k = 0;
          while (k < reads && text != p->readText[k]) ++k;
          if (k < reads) {
            if (!p->kept[k]) p->kept[k] = f.field->keep(f.field->at(target));
            p->readDepth[k] = std::max(p->readDepth[k], in.Depth());
            p->readMisses = 0;
          } else {
            k = p->nextRead;
            p->nextRead = (k + 1) % reads;
            p->readText[k] = text;
            p->readDepth[k] = in.Depth();
            p->kept[k].reset();
            ++p->readMisses;
          }
        }
      }
    }
    // The members expected next: one skipped before whose whole text comes
    // again is passed over at once; one read, or one whose value differs,
    // is reached by its lead.
    led = count;
    while (order && order[last]) {
      const std::uint32_t next = order[last] - 1;
      TextDecoder::TypeMemo::Place& p = places[next];
      const std::size_t here = in.Offset();
      if (!p.read && p.misses <= kWholeTries && !p.whole.empty()) {
        if (in.SkippedAgain(p.whole, p.wholeDepth)) {
          p.misses = 0;
          last = next + 1;
          continue;
        }
        ++p.misses;
      }
      if (in.LedBy(p.lead)) {
        led = next;
        from = here;
      }
      break;
    }
    if (led != count) continue;
    from = in.Offset();
    if (!in.NextMember(more)) return false;
  }
  return true;
}

TextDecoder::Selection RecordType::Select(const std::vector<std::string>& keys) const {
  TextDecoder::Selection out;
  auto placesOf = [&](const RecordType* t) -> std::vector<bool>& {
    for (auto& [type, places] : out)
      if (type == t) return places;
    t->flatten();
    return out.emplace_back(t, std::vector<bool>(t->flats_.size())).second;
  };
  placesOf(this);
  std::vector<const RecordType*> whole;
  for (const auto& k : keys) {
    const RecordType* t = this;
    std::string_view rest = k;
    for (;;) {
      const auto dot = rest.find('.');
      t->flatten();
      const Flat* f = t->find(rest.substr(0, dot));
      if (!f) break;
      placesOf(t)[t->indexOf(f)] = true;
      const RecordType* held = f->field->valueType ? f->field->valueType() : nullptr;
      if (!held) break;
      if (dot == std::string_view::npos) {
        whole.push_back(held);
        break;
      }
      t = held;
      rest.remove_prefix(dot + 1);
    }
  }
  // A record taken whole reads whole every record inside it too.
  for (std::size_t i = 0; i < whole.size(); ++i) {
    whole[i]->flatten();
    for (const Flat& f : whole[i]->flats_) {
      const RecordType* held = f.field->valueType ? f.field->valueType() : nullptr;
      if (held && std::find(whole.begin(), whole.end(), held) == whole.end()) whole.push_back(held);
    }
  }
  std::erase_if(out, [&](const auto& e) {
    return std::find(whole.begin(), whole.end(), static_cast<const RecordType*>(e.first)) != whole.end();
  });
  return out;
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

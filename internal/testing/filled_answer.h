// A list answer of one record in which every key of an API record holds a
// value of its own, none empty, zero or null, made from the record's
// declaration: a key the record gains is filled too. The tests of the
// listings read it to find a key that a listing leaves unread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/record.h"

namespace vn::testing {

namespace filled_detail {

// The record types of the fields kept as text (data::Lazy), which name none,
// by their keys.
using Kept = std::map<std::string, const data::RecordType*, std::less<>>;

inline data::Value record(const data::RecordType& type, const Kept& kept, int& n, int depth);
// Held records filled the same way to `depth`, lists of one; each value is
// told apart by `n`.
inline data::Value value(const data::FieldDesc& f, const Kept& kept, int& n, int depth) {
  ++n;
  const data::RecordType* held = f.valueType ? f.valueType() : nullptr;
  if (auto it = kept.find(f.name); !held && it != kept.end()) held = it->second;
  data::Value one;
  if (held && depth > 0) {
    one = record(*held, kept, n, depth - 1);
  } else {
    const data::JSONType t = f.info.type == data::JSONType::Array ? f.info.items : f.info.type;
    switch (t) {
      case data::JSONType::Boolean: one = data::Value(true); break;
      case data::JSONType::Integer: one = data::Value(n); break;
      case data::JSONType::Number: one = data::Value(n + 0.5); break;
      case data::JSONType::Object:
        one = data::Value(data::Object{{"k" + std::to_string(n), data::Value("s" + std::to_string(n))}});
        break;
      default:
        // A time with a zone and a fraction, which our stamps write otherwise.
        one = data::Value(f.info.format == "date-time" || f.dateTime
                              ? "2026-01-" + std::to_string(10 + n % 18) + "T05:04:05.5+02:00"
                              : "o" + std::to_string(n) + "/s" + std::to_string(n));
    }
  }
  if (f.info.type == data::JSONType::Array) return data::Value(data::Array{std::move(one)});
  return one;
}
inline data::Value record(const data::RecordType& type, const Kept& kept, int& n, int depth) {
  data::Object members;
  data::StructJSONFields(type, [&](const data::FieldDesc& f) {
    members.push_back({f.name, value(f, kept, n, depth)});
  });
  return data::Value(std::move(members));
}

}  // namespace filled_detail

// `kept` names the record type of each field of API's kept as text.
template <class API>
std::string FilledAnswer(const filled_detail::Kept& kept = {}) {
  int n = 0;
  std::string out = "[";
  (void)data::AppendJSON(out, filled_detail::record(data::RecordTypeOf<API>(), kept, n, 3), false);
  return out + "]";
}

// The places of `v` that hold nothing (null, "", 0, false, an empty list),
// by their paths from `path`.
inline void EmptyPlaces(const data::Value& v, const std::string& path, std::vector<std::string>& out) {
  if (v.IsObject()) {
    for (const auto& m : v.GetObject()) EmptyPlaces(m.value, path + "." + m.key, out);
    return;
  }
  if (v.IsArray()) {
    if (v.GetArray().empty()) out.push_back(path);
    for (const auto& item : v.GetArray()) EmptyPlaces(item, path + "[]", out);
    return;
  }
  std::string text;
  (void)data::AppendJSON(text, v, false);
  if (text == "null" || text == "\"\"" || text == "0" || text == "false") out.push_back(path);
}

}  // namespace vn::testing

// Lists read into records through another table than their own: a table of
// the answer's keys over the caller's record puts a page straight into the
// records a command keeps, with no record of the answer's shape between.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/data/record.h"

namespace vn::data {

// A key of an answer that a table passes over: declared all the same, so
// that the reader knows it where it comes again.
inline FieldDesc PassedOver(std::string_view key) {
  FieldDesc f;
  f.name = std::string(key);
  f.member = f.name;
  f.decodeText = [](TextDecoder& in, void*) { return in.Skip(); };
  f.decode = [](const Value&, void*) { return vn::Error(); };
  return f;
}

// `fields`, then every other key of `answer`'s records passed over.
inline std::vector<FieldDesc> WithKeysOf(const RecordType& answer, std::vector<FieldDesc> fields) {
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.name);
  StructJSONFields(answer, [&](const FieldDesc& f) {
    if (std::find(names.begin(), names.end(), f.name) != names.end()) return;
    names.push_back(f.name);
    fields.push_back(PassedOver(f.name));
  });
  return fields;
}

// FromJSON of a list answer, each item read by `as`, a table over T's
// members. With `keys` (keys of `as`), only the fields they name are read.
template <class T>
vn::Error FromJSONAs(std::string_view text, std::vector<T>& out, NullEntries& nulls, const RecordType& as,
                     const std::vector<std::string>& keys = {}) {
  std::vector<T> before = out;
  {
    TextDecoder in(text);
    TextDecoder::Selection wanted;
    if (!keys.empty()) {
      wanted = as.Select(keys);
      in.Only(&wanted);
    }
    nulls.clear();
    if (detail::readItemsText(
            in, out, true, [&] { return as.DecodeText(in, &out.emplace_back()); },
            [&](std::int64_t at) { nulls.push_back(at); }) &&
        in.Finish())
      return {};
    out = std::move(before);
    if (!in.FellBack() && in.Err()) return in.Err();
  }
  auto v = ParseJSON(text);
  if (!v) return v.error();
  nulls.clear();
  return detail::readItems(
      *v, out, true, [&](const Value& item) { return as.DecodeFrom(item, &out.emplace_back()); },
      [&](std::int64_t at) { nulls.push_back(at); });
}

}  // namespace vn::data

// Tables of an API answer's keys over our own records: a list answer read
// through one fills our records straight from its text, with no API record
// between. Every other key of the API's record is declared and passed over,
// so that the reader knows it where it comes again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/data/read_as.h"
#include "internal/services/records/issue.h"
#include "sdk/core.h"

namespace vn::services::answer {

// The table `key` of `fields`, then every other key of the API record
// Answer, passed over.
template <class Answer>
data::RecordType keysOver(std::string key, std::vector<data::FieldDesc> fields) {
  return data::RecordType(std::move(key), data::WithKeysOf(data::RecordTypeOf<Answer>(), std::move(fields)));
}

// R's member M filled from the answer's key by `read` (from the text) and
// `readValue` (from the tree), which take the member. With `copied`, what
// the same text gave a record before is copied instead of read again.
template <class R, auto M, auto read, auto readValue, bool copied = true>
data::FieldDesc field(std::string_view key, data::TypeInfo info, const data::RecordType* (*held)() = nullptr) {
  using T = typename data::detail::MemberOf<decltype(M)>::Type;
  data::FieldDesc f;
  f.name = std::string(key);
  f.member = f.name;
  f.info = info;
  f.decodeText = [](data::TextDecoder& in, void* rec) { return read(in, static_cast<R*>(rec)->*M); };
  f.decode = [](const data::Value& in, void* rec) -> Error { return readValue(in, static_cast<R*>(rec)->*M); };
  f.valueType = held;
  if constexpr (copied) {
    f.keep = [](const void* rec) -> std::shared_ptr<void> {
      return std::make_shared<T>(static_cast<const R*>(rec)->*M);
    };
    f.restore = [](const std::shared_ptr<void>& kept, void* rec) {
      static_cast<R*>(rec)->*M = *static_cast<const T*>(kept.get());
    };
  }
  return f;
}

// The key read as W and given with the record to `put`.
template <class R, class W, auto put>
data::FieldDesc readInto(std::string_view key) {
  data::FieldDesc f;
  f.name = std::string(key);
  f.member = f.name;
  f.info = data::Codec<W>::Info();
  f.decodeText = [](data::TextDecoder& in, void* rec) {
    W w{};
    if (!data::detail::decodeText(in, w)) return false;
    put(std::move(w), *static_cast<R*>(rec));
    return true;
  };
  f.decode = [](const data::Value& in, void* rec) -> Error {
    W w{};
    if (Error err = data::Codec<W>::Decode(in, w)) return err;
    put(std::move(w), *static_cast<R*>(rec));
    return {};
  };
  f.valueType = &data::detail::HeldRecord<W>::Type;
  return f;
}

// A user's login; null leaves `login` as it is.
bool readLogin(data::TextDecoder& in, std::string& login);
Error readLoginValue(const data::Value& in, std::string& login);
// The logins of a list of users, the labels of a list; null entries are
// left out, null is an empty list.
bool readLogins(data::TextDecoder& in, std::vector<std::string>& out);
Error readLoginsValue(const data::Value& in, std::vector<std::string>& out);
bool readLabels(data::TextDecoder& in, std::vector<Label>& out);
Error readLabelsValue(const data::Value& in, std::vector<Label>& out);
// A milestone's ID and title; null is none.
bool readMilestone(data::TextDecoder& in, std::optional<IssueMilestone>& out);
Error readMilestoneValue(const data::Value& in, std::optional<IssueMilestone>& out);
// A time as timestamp writes it; null leaves `out` as it is.
bool readStamp(data::TextDecoder& in, std::optional<std::string>& out);
Error readStampValue(const data::Value& in, std::optional<std::string>& out);

// Our label and milestone of the API's, for the conversions of every
// listing; from an rvalue, strings are moved. The tables below read the
// same fields from the answer's text, by the keys our records declare
// (answer_keys_test.cpp holds every listing to both).
template <class L>
Label labelFrom(L&& l) {
  Label out;
  out.ID = l.ID;
  out.Name = std::forward<L>(l).Name;
  out.Color = std::forward<L>(l).Color;
  out.Description = std::forward<L>(l).Description;
  out.Exclusive = l.Exclusive;
  out.Archived = l.IsArchived;
  return out;
}
template <class M>
IssueMilestone milestoneFrom(M&& m) {
  return {m.ID, std::forward<M>(m).Title};
}

// The tables the reads above go through, for the keys a listing selects.
const data::RecordType& userKeys();
const data::RecordType& labelKeys();
const data::RecordType& milestoneKeys();

// The fields of those, by the API's key.
template <class R, auto M>
data::FieldDesc loginField(std::string_view key) {
  return field<R, M, &readLogin, &readLoginValue>(key, {data::JSONType::Object}, [] { return &userKeys(); });
}
template <class R, auto M>
data::FieldDesc loginsField(std::string_view key) {
  return field<R, M, &readLogins, &readLoginsValue>(key, {data::JSONType::Array, data::JSONType::Object},
                                                    [] { return &userKeys(); });
}
template <class R, auto M>
data::FieldDesc labelsField(std::string_view key) {
  return field<R, M, &readLabels, &readLabelsValue>(key, {data::JSONType::Array, data::JSONType::Object},
                                                    [] { return &labelKeys(); });
}
template <class R, auto M>
data::FieldDesc milestoneField(std::string_view key) {
  return field<R, M, &readMilestone, &readMilestoneValue>(key, {data::JSONType::Object},
                                                          [] { return &milestoneKeys(); });
}
template <class R, auto M>
data::FieldDesc stampField(std::string_view key) {
  return field<R, M, &readStamp, &readStampValue, false>(key, {data::JSONType::String});
}

}  // namespace vn::services::answer

/*
 * Fills logins, labels, milestones and time stamps from an API answer. Each kind has two readers,
 * one over the answer's text that reports by bool and one over a decoded value that reports by
 * Error. A field table installs both for one key, so a change to one, above all to how it treats
 * null, belongs in the other too. Records are read through three shared tables, each built on
 * first use.
 */
#include "internal/services/answer_keys.h"

#include "internal/services/sdk.h"
#include "sdk/issues.h"
#include "sdk/users.h"

namespace vn::services::answer {
namespace {

// A record around the bare string, because a table writes to a struct's member and the callers
// have only a std::string.
struct answerLogin {
  std::string Login;
};

// A list of the answer's records read through `table` into the items `put`
// makes of them; null entries are left out.
template <class E, class Out>
bool readList(data::TextDecoder& in, Out& out, const data::RecordType& table, void (*put)(E&&, Out&)) {
  return data::detail::readItemsText(
      in, out, true,
      [&] {
        // A fresh record for each entry, so a key missing from one doesn't show the value of the
        // entry before. An entry that fails to decode is never put, but those before it stay in
        // `out`.
        E e{};
        if (!table.DecodeText(in, &e)) return false;
        put(std::move(e), out);
        return true;
      },
      [](std::int64_t) {});
}
template <class E, class Out>
Error readListValue(const data::Value& in, Out& out, const data::RecordType& table, void (*put)(E&&, Out&)) {
  return data::detail::readItems(
      in, out, true,
      [&](const data::Value& item) -> Error {
        E e{};
        if (Error err = table.DecodeFrom(item, &e)) return err;
        put(std::move(e), out);
        return {};
      },
      [](std::int64_t) {});
}

void putLogin(answerLogin&& u, std::vector<std::string>& out) { out.push_back(std::move(u.Login)); }
void putLabel(Label&& l, std::vector<Label>& out) { out.push_back(std::move(l)); }

}  // namespace

const data::RecordType& userKeys() {
  // DecodeText and DecodeFrom take the record by untyped pointer, so this table must only be given
  // an answerLogin.
  static const data::RecordType type = keysOver<sdk::User>(
      "vn::services::answer::userKeys", {data::detail::MakeField<&answerLogin::Login>("Login", "login")});
  return type;
}

// Our records' own fields, by the keys they declare, which are the API's.
const data::RecordType& labelKeys() {
  // The fields come from Label's own declaration, so a field added there is read here as well,
  // under the key it declares.
  static const data::RecordType type = keysOver<sdk::Label>("vn::services::answer::labelKeys",
                                                            data::RecordTypeOf<Label>().Fields());
  return type;
}

const data::RecordType& milestoneKeys() {
  static const data::RecordType type = keysOver<sdk::Milestone>("vn::services::answer::milestoneKeys",
                                                                data::RecordTypeOf<IssueMilestone>().Fields());
  return type;
}

bool readLogin(data::TextDecoder& in, std::string& login) {
  // The old login is moved in and back out again, so it survives an answer that doesn't set the
  // key.
  answerLogin u{std::move(login)};
  const bool ok = userKeys().DecodeText(in, &u);
  login = std::move(u.Login);
  return ok;
}
Error readLoginValue(const data::Value& in, std::string& login) {
  if (in.IsNull()) return {};
  answerLogin u{std::move(login)};
  Error err = userKeys().DecodeFrom(in, &u);
  login = std::move(u.Login);
  return err;
}

bool readLogins(data::TextDecoder& in, std::vector<std::string>& out) {
  return readList(in, out, userKeys(), &putLogin);
}
Error readLoginsValue(const data::Value& in, std::vector<std::string>& out) {
  return readListValue(in, out, userKeys(), &putLogin);
}
bool readLabels(data::TextDecoder& in, std::vector<Label>& out) { return readList(in, out, labelKeys(), &putLabel); }
Error readLabelsValue(const data::Value& in, std::vector<Label>& out) {
  return readListValue(in, out, labelKeys(), &putLabel);
}

bool readMilestone(data::TextDecoder& in, std::optional<IssueMilestone>& out) {
  // In JSON only null starts with an n, so one character decides.
  if (in.Start() == 'n') {
    out.reset();
    return in.ReadNull();
  }
  // A milestone already held is decoded into, not replaced by a new one.
  if (!out) out.emplace();
  return milestoneKeys().DecodeText(in, &*out);
}
Error readMilestoneValue(const data::Value& in, std::optional<IssueMilestone>& out) {
  if (in.IsNull()) {
    out.reset();
    return {};
  }
  if (!out) out.emplace();
  return milestoneKeys().DecodeFrom(in, &*out);
}

// Text already in our form is copied as it stands, which saves formatting it again; other times, a
// zero time among them, go through timestamp.
bool readStamp(data::TextDecoder& in, std::optional<std::string>& out) {
  data::Time parsed;
  std::string_view text;
  bool strict = false;
  if (!data::detail::decodeTimeText(in, parsed, text, &strict)) return false;
  if (text.empty()) return true;  // null
  const sdk::Time t = sdk::Time::Read(text, parsed);
  // Most answers write their times as stamps already.
  if (!t.IsZero() && strict && data::IsTimestamp(text, parsed)) out.emplace(text);
  else out = timestamp(t);
  return true;
}
Error readStampValue(const data::Value& in, std::optional<std::string>& out) {
  std::optional<sdk::Time> t;
  if (Error err = data::Codec<std::optional<sdk::Time>>::Decode(in, t)) return err;
  // `t` stays empty on null, and `out` then keeps its value.
  if (t) out = timestamp(*t);
  return {};
}

}  // namespace vn::services::answer

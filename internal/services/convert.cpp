#include "internal/services/convert.h"

#include <algorithm>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/platform/data/read_as.h"
#include "internal/platform/text/text.h"
#include "internal/services/sdk.h"
#include "internal/transport/url.h"

namespace vn::services {

namespace {

// The service record of an API issue, its strings and lists moved out of
// `r` when it is an rvalue.
template <class R>
void fillIssue(R&& r, Issue& out) {
  constexpr bool take = !std::is_lvalue_reference_v<R>;
  auto pass = [](auto& v) -> decltype(auto) {
    if constexpr (take) {
      return std::move(v);
    } else {
      return (v);
    }
  };
  if (r.Poster) out.Author = pass(r.Poster->UserName);
  out.Labels.reserve(r.Labels.size());
  for (auto& l : r.Labels) {
    out.Labels.push_back({l.ID, pass(l.Name), pass(l.Color), pass(l.Description), l.Exclusive, l.IsArchived});
  }
  out.Ref = pass(r.Ref);
  out.ID = r.ID;
  out.Number = r.Index;
  out.Title = pass(r.Title);
  out.Body = pass(r.Body);
  out.URL = pass(r.HTMLURL);
  out.State = pass(r.State);
  out.CreatedAt = timestamp(r.Created);
  out.UpdatedAt = timestamp(r.Updated);
  if (r.Deadline) out.Deadline = timestamp(*r.Deadline);
  out.Assignees.reserve(r.Assignees.size());
  for (auto& a : r.Assignees) {
    out.Assignees.push_back(pass(a.UserName));
  }
  if (r.Milestone) out.Milestone = IssueMilestone{r.Milestone->ID, pass(r.Milestone->Title)};
  out.Comments = r.Comments;
  out.Locked = r.IsLocked;
}

template <class R>
Issue convertedIssue(R&& r) {
  Issue out;
  fillIssue(std::forward<R>(r), out);
  return out;
}

template <class R>
void fillDiscussion(R&& r, Issue& out) {
  const bool pull = r.PullRequest.has_value();
  const bool merged = pull && r.PullRequest->HasMerged;
  fillIssue(std::forward<R>(r), out);
  out.Kind = pull ? "pull" : "issue";
  if (merged) out.State = "merged";
}

template <class R>
Issue convertedDiscussion(R&& r) {
  Issue out;
  fillDiscussion(std::forward<R>(r), out);
  return out;
}

// What Kind holds, while an answer is read, for a pull request that was
// merged: its state may come after it.
constexpr std::string_view kMergedPull = "\x01merged";

// A table over our record of the keys of an API record, the others passed over.
template <class Answer>
data::RecordType keysOver(std::string key, std::vector<data::FieldDesc> fields) {
  return data::RecordType(std::move(key), data::WithKeysOf(data::RecordTypeOf<Answer>(), std::move(fields)));
}

// A field of the issue that the answer's key fills, made by `read` (from
// the text) and `readValue` (from the tree). What the same text gave the
// issue before is copied instead of read again.
template <auto M, bool (*read)(data::TextDecoder&, Issue&), Error (*readValue)(const data::Value&, Issue&)>
data::FieldDesc answerField(std::string_view key, data::TypeInfo info, const data::RecordType* (*held)()) {
  using T = typename data::detail::MemberOf<decltype(M)>::Type;
  data::FieldDesc f;
  f.name = std::string(key);
  f.member = f.name;
  f.info = info;
  f.decodeText = [](data::TextDecoder& in, void* rec) { return read(in, *static_cast<Issue*>(rec)); };
  f.decode = [](const data::Value& in, void* rec) { return readValue(in, *static_cast<Issue*>(rec)); };
  f.valueType = held;
  f.keep = [](const void* rec) -> std::shared_ptr<void> {
    return std::make_shared<T>(static_cast<const Issue*>(rec)->*M);
  };
  f.restore = [](const std::shared_ptr<void>& kept, void* rec) {
    static_cast<Issue*>(rec)->*M = *static_cast<const T*>(kept.get());
  };
  return f;
}

// A key of the answer read as W and put into the issue.
template <class W, auto put>
data::FieldDesc readInto(std::string_view key) {
  data::FieldDesc f;
  f.name = std::string(key);
  f.member = f.name;
  f.info = data::Codec<W>::Info();
  f.decodeText = [](data::TextDecoder& in, void* rec) {
    W w{};
    if (!data::detail::decodeText(in, w)) return false;
    put(std::move(w), *static_cast<Issue*>(rec));
    return true;
  };
  f.decode = [](const data::Value& in, void* rec) -> Error {
    W w{};
    if (Error err = data::Codec<W>::Decode(in, w)) return err;
    put(std::move(w), *static_cast<Issue*>(rec));
    return {};
  };
  f.valueType = &data::detail::HeldRecord<W>::Type;
  return f;
}

const data::RecordType& authorKeys() {
  static const data::RecordType type = keysOver<sdk::User>(
      "vn::services::authorKeys", {data::detail::MakeField<&Issue::Author>("Author", "login")});
  return type;
}

// The user's login, null leaving the author as it is.
bool readAuthor(data::TextDecoder& in, Issue& i) { return authorKeys().DecodeText(in, &i); }
Error readAuthorValue(const data::Value& in, Issue& i) {
  return in.IsNull() ? Error() : authorKeys().DecodeFrom(in, &i);
}

struct assigneeLogin {
  std::string Login;
};
const data::RecordType& assigneeKeys() {
  static const data::RecordType type = keysOver<sdk::User>(
      "vn::services::assigneeKeys", {data::detail::MakeField<&assigneeLogin::Login>("Login", "login")});
  return type;
}

const data::RecordType& labelKeys() {
  using data::detail::MakeField;
  static const data::RecordType type = keysOver<sdk::Label>(
      "vn::services::labelKeys",
      {MakeField<&Label::ID>("ID", "id"), MakeField<&Label::Name>("Name", "name"),
       MakeField<&Label::Color>("Color", "color"), MakeField<&Label::Description>("Description", "description"),
       MakeField<&Label::Exclusive>("Exclusive", "exclusive"), MakeField<&Label::Archived>("Archived", "is_archived")});
  return type;
}

// A list of the answer's records read through `table` into the items `put`
// makes of them; null entries are left out, null is an empty list.
template <class E, class Out>
bool readList(data::TextDecoder& in, Out& out, const data::RecordType& table, void (*put)(E&&, Out&)) {
  bool empty;
  if (!data::detail::beginContainerText(in, '[', out, empty)) return false;
  for (bool more = !empty; more;) {
    if (in.Start() == 'n') {
      if (!in.ReadNull()) return false;
    } else {
      E e{};
      if (!table.DecodeText(in, &e)) return false;
      put(std::move(e), out);
    }
    if (!in.NextItem(more)) return false;
  }
  return true;
}
template <class E, class Out>
Error readListValue(const data::Value& in, Out& out, const data::RecordType& table, void (*put)(E&&, Out&)) {
  out.clear();
  if (in.IsNull()) return {};
  if (!in.IsArray()) return data::detail::mismatch(in, "array");
  for (const auto& item : in.GetArray()) {
    if (item.IsNull()) continue;
    E e{};
    if (Error err = table.DecodeFrom(item, &e)) return err;
    put(std::move(e), out);
  }
  return {};
}

void putLogin(assigneeLogin&& a, std::vector<std::string>& out) { out.push_back(std::move(a.Login)); }
void putLabel(Label&& l, std::vector<Label>& out) { out.push_back(std::move(l)); }

bool readAssignees(data::TextDecoder& in, Issue& i) { return readList(in, i.Assignees, assigneeKeys(), &putLogin); }
Error readAssigneesValue(const data::Value& in, Issue& i) {
  return readListValue(in, i.Assignees, assigneeKeys(), &putLogin);
}
bool readLabels(data::TextDecoder& in, Issue& i) { return readList(in, i.Labels, labelKeys(), &putLabel); }
Error readLabelsValue(const data::Value& in, Issue& i) { return readListValue(in, i.Labels, labelKeys(), &putLabel); }

}  // namespace

const data::RecordType& discussionKeys() {
  using data::detail::MakeField;
  static const data::RecordType type = keysOver<sdk::Issue>(
      "vn::services::discussionKeys",
      {
          MakeField<&Issue::ID>("ID", "id"),
          MakeField<&Issue::Number>("Number", "number"),
          MakeField<&Issue::Title>("Title", "title"),
          MakeField<&Issue::Body>("Body", "body"),
          MakeField<&Issue::Ref>("Ref", "ref"),
          MakeField<&Issue::URL>("URL", "html_url"),
          MakeField<&Issue::State>("State", "state"),
          MakeField<&Issue::Comments>("Comments", "comments"),
          MakeField<&Issue::Locked>("Locked", "is_locked"),
          MakeField<&Issue::Milestone>("Milestone", "milestone"),
          answerField<&Issue::Author, &readAuthor, &readAuthorValue>("user", {data::JSONType::Object},
                                                                     [] { return &authorKeys(); }),
          answerField<&Issue::Assignees, &readAssignees, &readAssigneesValue>(
              "assignees", {data::JSONType::Array, data::JSONType::Object}, [] { return &assigneeKeys(); }),
          answerField<&Issue::Labels, &readLabels, &readLabelsValue>(
              "labels", {data::JSONType::Array, data::JSONType::Object}, [] { return &labelKeys(); }),
          readInto<sdk::Time, [](sdk::Time&& t, Issue& i) { i.CreatedAt = timestamp(t); }>("created_at"),
          readInto<sdk::Time, [](sdk::Time&& t, Issue& i) { i.UpdatedAt = timestamp(t); }>("updated_at"),
          readInto<std::optional<sdk::Time>,
                   [](std::optional<sdk::Time>&& t, Issue& i) {
                     if (t) i.Deadline = timestamp(*t);
                   }>("due_date"),
          readInto<std::optional<sdk::PullRequestMeta>,
                   [](std::optional<sdk::PullRequestMeta>&& p, Issue& i) {
                     if (p) i.Kind = p->HasMerged ? kMergedPull : "pull";
                   }>("pull_request"),
      });
  return type;
}

void discussionRead(Issue& i) {
  if (i.Kind == kMergedPull) {
    i.Kind = "pull";
    i.State = "merged";
  } else if (i.Kind.empty()) {
    i.Kind = "issue";
  }
}

Issue issueFrom(const sdk::Issue& r) { return convertedIssue(r); }
Issue issueFrom(sdk::Issue&& r) { return convertedIssue(std::move(r)); }
Issue discussionFrom(const sdk::Issue& r) { return convertedDiscussion(r); }
Issue discussionFrom(sdk::Issue&& r) { return convertedDiscussion(std::move(r)); }

std::vector<std::string> keySources(const KeySources& sources, const std::vector<std::string>& keys,
                                    std::vector<std::string> out) {
  for (const auto& k : keys) {
    auto it = sources.find(k);
    if (it == sources.end()) return {};
    for (auto from : it->second) {
      if (std::find(out.begin(), out.end(), from) == out.end()) out.emplace_back(from);
    }
  }
  return out;
}

std::vector<std::string> discussionSources(const std::vector<std::string>& keys) {
  static const KeySources sources = {
      {"author", {"user.login"}},
      {"labels", {"labels"}},
      // The names alone, as a table shows them.
      {"labels.name", {"labels.name"}},
      {"ref", {"ref"}},
      {"id", {"id"}},
      {"number", {"number"}},
      {"kind", {"pull_request"}},
      {"title", {"title"}},
      {"body", {"body"}},
      {"url", {"html_url"}},
      {"state", {"state", "pull_request"}},
      {"created_at", {"created_at"}},
      {"updated_at", {"updated_at"}},
      {"due_date", {"due_date"}},
      {"assignees", {"assignees.login"}},
      {"milestone", {"milestone"}},
      {"comments", {"comments"}},
      {"locked", {"is_locked"}},
  };
  return keySources(sources, keys, {});
}

std::int64_t lastPathNumber(std::string_view url) {
  auto u = transport::ParseURL(url);
  if (!u) return 0;
  std::string_view path = u->path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return 0;
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto n = text::ParseInt(last, 10, 64);
  return n ? *n : 0;
}

}  // namespace vn::services

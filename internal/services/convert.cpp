/*
 * Turns API issues and pull requests into the service's issue record by two routes that must
 * agree. One converts a parsed sdk::Issue, copying or moving its strings. The other is a table of
 * API keys that a reader fills records through directly, after which discussionRead has to settle
 * the kind and state of each record. The file also maps output keys back to the API keys they
 * need, so that a caller can read just those, and takes the number off the end of a URL.
 */
#include "internal/services/convert.h"

#include <algorithm>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/platform/text/text.h"
#include "internal/services/answer_keys.h"
#include "internal/services/sdk.h"
#include "internal/transport/url.h"

namespace vn::services {

namespace {

// The service record of an API issue, its strings and lists moved out of
// `r` when it is an rvalue.
template <class R>
void fillIssue(R&& r, Issue& out) {
  // R is deduced as an lvalue reference for an lvalue argument and as the plain type for an
  // rvalue, so this is true just when `r` may be emptied.
  constexpr bool take = !std::is_lvalue_reference_v<R>;
  // decltype(auto) keeps the result a reference, where plain auto would copy. The branch has to be
  // `if constexpr`, since the two returns have different types and one of them must be discarded.
  auto pass = [](auto& v) -> decltype(auto) {
    if constexpr (take) {
      return std::move(v);
    } else {
      return (v);
    }
  };
  // Without a poster the author keeps its default value.
  if (r.Poster) out.Author = pass(r.Poster->UserName);
  out.Labels.reserve(r.Labels.size());
  for (auto& l : r.Labels) out.Labels.push_back(answer::labelFrom(pass(l)));
  out.Ref = pass(r.Ref);
  out.ID = r.ID;
  // Two different numbers: Number is the one in the issue's URL, such as 7 in o/r/issues/7, while
  // ID may be 2000 for the same issue.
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
  if (r.Milestone) out.Milestone = answer::milestoneFrom(pass(*r.Milestone));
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
  // Both marks are read before `r` is handed on as an rvalue, so they do not depend on what
  // fillIssue moves out of it.
  const bool pull = r.PullRequest.has_value();
  const bool merged = pull && r.PullRequest->HasMerged;
  fillIssue(std::forward<R>(r), out);
  out.Kind = pull ? "pull" : "issue";
  // This has to follow fillIssue, which writes the API's state: a merged pull request that arrives
  // as "closed" ends as "merged".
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

}  // namespace

// The fields here must match what fillIssue and fillDiscussion set; a field added to one route
// only makes the two differ. The table is built on the first call and shared from then on, so the
// reference stays valid.
const data::RecordType& discussionKeys() {
  using data::detail::MakeField;
  using namespace answer;
  static const data::RecordType type = keysOver<sdk::Issue>(
      "vn::services::discussionKeys", {
                                          MakeField<&Issue::ID>("ID", "id"),
                                          MakeField<&Issue::Number>("Number", "number"),
                                          MakeField<&Issue::Title>("Title", "title"),
                                          MakeField<&Issue::Body>("Body", "body"),
                                          MakeField<&Issue::Ref>("Ref", "ref"),
                                          MakeField<&Issue::URL>("URL", "html_url"),
                                          MakeField<&Issue::State>("State", "state"),
                                          MakeField<&Issue::Comments>("Comments", "comments"),
                                          MakeField<&Issue::Locked>("Locked", "is_locked"),
                                          labelsField<Issue, &Issue::Labels>("labels"),
                                          milestoneField<Issue, &Issue::Milestone>("milestone"),
                                          loginField<Issue, &Issue::Author>("user"),
                                          loginsField<Issue, &Issue::Assignees>("assignees"),
                                          stampField<Issue, &Issue::CreatedAt>("created_at"),
                                          stampField<Issue, &Issue::UpdatedAt>("updated_at"),
                                          stampField<Issue, &Issue::Deadline>("due_date"),
                                          readInto<Issue, std::optional<sdk::PullRequestMeta>,
                                                   [](std::optional<sdk::PullRequestMeta>&& p, Issue& i) {
                                                     // A null pull_request leaves Kind empty, which
                                                     // discussionRead takes for an issue. A merge is
                                                     // noted in Kind and not in State, because a
                                                     // "state":"closed" later in the same object would
                                                     // overwrite it.
                                                     if (p) i.Kind = p->HasMerged ? kMergedPull : "pull";
                                                   }>("pull_request"),
                                      });
  return type;
}

// Needed once per record after reading through discussionKeys. A second call changes nothing, as
// Kind is then "pull" or "issue". When pull_request was not among the keys read, Kind is empty for
// a pull request too and becomes "issue".
void discussionRead(Issue& i) {
  if (i.Kind == kMergedPull) {
    i.Kind = "pull";
    i.State = "merged";
  } else if (i.Kind.empty()) {
    i.Kind = "issue";
  }
}

Issue issueFrom(const sdk::Issue& r) { return convertedIssue(r); }
// The named parameter is itself an lvalue, so without std::move this would copy like the overload
// above.
Issue issueFrom(sdk::Issue&& r) { return convertedIssue(std::move(r)); }
Issue discussionFrom(const sdk::Issue& r) { return convertedDiscussion(r); }
Issue discussionFrom(sdk::Issue&& r) { return convertedDiscussion(std::move(r)); }

// Keeps the order of first use, and `out` may start with keys the caller needs anyway. With the
// table of discussionSources, {"state", "kind"} gives state and pull_request, the latter once.
std::vector<std::string> keySources(const KeySources& sources, const std::vector<std::string>& keys,
                                    std::vector<std::string> out) {
  for (const auto& k : keys) {
    auto it = sources.find(k);
    // One unknown key drops the whole selection, even what `out` held at the start, because an
    // empty list asks for every key and so cannot miss a needed one.
    if (it == sources.end()) return {};
    for (auto from : it->second) {
      if (std::find(out.begin(), out.end(), from) == out.end()) out.emplace_back(from);
    }
  }
  return out;
}

// Some keys need more than their namesake: "state" also asks for pull_request, without which a
// merged pull request would read as closed. "author" asks for user.login alone. An empty `keys`
// gives an empty list, which again means every key.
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

// For a path /o/r/pulls/12/ the trailing slash is dropped, the part after the last slash is "12"
// and the result is 12. A URL that does not parse, an empty path and a last part that is no number
// give 0, so a caller cannot tell these from a real 0.
std::int64_t lastPathNumber(std::string_view url) {
  auto u = transport::ParseURL(url);
  if (!u) return 0;
  // A view into `u`, which has to outlive its use below.
  std::string_view path = u->path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return 0;
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto n = text::ParseInt(last, 10, 64);
  return n ? *n : 0;
}

}  // namespace vn::services

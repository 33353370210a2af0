/*
 * Turns failed API answers into errors that name what went wrong in the user's terms. Classify is
 * the centre: it reads the server's message and status, picks a not-found or conflict error, and
 * keeps the original as its cause. The message methods later build the text from the stored kind,
 * key, scope and reason. Because causes are kept, the status checks still work on a classified
 * error by walking down its chain. The reason strings tie the refusal table to the conflict texts
 * and must be the same in both.
 */
#include "internal/services/errors.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <string_view>

#include "internal/platform/text/text.h"
#include "internal/services/patterns.h"

namespace vn::services {

namespace {

// An absent cause gives an empty list, not a list with an empty error in it, so a walk over the
// causes meets real errors only.
std::vector<Error> causeOf(const Error& e) {
  if (e) return {e};
  return {};
}

// A row applies when the status is listed, or when no status is listed, and one needle occurs in
// the message. Needles must be in lower case, since refusal lowers the message before it searches.
struct RefusalRow {
  std::string_view reason;
  std::initializer_list<int> statuses;
  std::initializer_list<std::string_view> needles;
};

// Ordered: the first row whose needle occurs decides.
const std::array<RefusalRow, 13>& refusalTable() {
  // Broad needles are held back by a status: "draft" counts only with 405, so a 422 that mentions
  // a draft goes on to the later rows. With "already merged" and "already exist" in one 409
  // message, "merged" wins by its place. Keep the array size equal to the number of rows; a
  // missing row would be an empty one that never matches.
  static const std::array<RefusalRow, 13> rows{{
      {"archived", {}, {"repo is archived", "repository is archived", "> is archived"}},
      {"merged", {}, {"already merged"}},
      {"closed", {403}, {"project is closed"}},
      {"draft", {405}, {"work in progress", "draft"}},
      {"own review", {}, {"approve your own pull", "reject your own pull"}},
      {"no changes", {}, {"no changes between the head and the base"}},
      {"disabled", {}, {"workflow is disabled"}},
      {"completed", {}, {"already completed"}},
      {"not done", {400}, {"not done"}},
      {"key in use", {}, {"key content has been used"}},
      {"owns repositories", {}, {"ownership of repositories"}},
      {"owns other", {}, {"membership of organizations", "ownership of packages"}},
      {"exists", {400, 409, 422}, {"already exist", "release is has no tag", "key title has been used"}},
  }};
  return rows;
}

// Trimming removes the space left by an empty part: "workflow" with no key gives "workflow". The
// fallback is used only when both are empty.
std::string subject(const std::string& kind, const std::string& key, std::string_view fallback) {
  std::string s(text::TrimSpace(kind + " " + key));
  if (s.empty()) return std::string(fallback);
  return s;
}

}  // namespace

// Compiled on the first call and shared afterwards, so the expressions are not built again for
// each error.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// With kind commit, key "nope" in quotes and scope o/r this reads: commit "nope" not found in o/r.
// Quotes are part of the key, added by whoever made the error.
std::string NotFoundError::Message() const {
  std::string s = std::string(text::TrimSpace(Kind + " " + Key)) + " not found";
  if (!Scope.empty()) s += " in " + Scope;
  return s;
}
std::vector<Error> NotFoundError::Causes() const { return causeOf(Err); }

// With kind label, key bug, scope o/r and IDs 3 and 8: label bug is ambiguous in o/r (IDs 3, 8);
// pass an ID. A hint replaces the closing advice.
std::string AmbiguousError::Message() const {
  std::string s = Kind + " " + Key + " is ambiguous";
  if (!Scope.empty()) s += " in " + Scope;
  s += " (IDs " + fmt::format("{}", fmt::join(IDs, ", ")) + "); ";
  s += Hint.empty() ? "pass an ID" : Hint;
  return s;
}

// A reason known here has a fixed text, whatever the server said. An unknown or empty reason falls
// back to the cause's message, and then to a general sentence. A hint is added after any of them.
std::string ConflictError::Message() const {
  std::string s;
  auto sub = [&](std::string_view fallback) { return subject(Kind, Key, fallback); };
  auto in = [&] { return Scope.empty() ? std::string() : " in " + Scope; };
  if (Reason == "draft") {
    s = sub("the pull request") + " is a draft";
  } else if (Reason == "closed") {
    s = sub("the pull request") + in() + " is closed";
  } else if (Reason == "exists") {
    s = sub("the resource") + " already exists" + in();
  } else if (Reason == "merged") {
    s = sub("the pull request") + " is already merged";
  } else if (Reason == "archived") {
    // The repository is taken from Scope and not from Key, which is why Classify moves it there.
    s = (Scope.empty() ? std::string("the repository") : Scope) + " is archived (read-only)";
  } else if (Reason == "disabled") {
    s = sub("the workflow") + " is disabled";
  } else if (Reason == "not done") {
    s = sub("the run") + " has not finished";
  } else if (Reason == "completed") {
    s = sub("the run") + " is already completed";
  } else if (Reason == "key in use") {
    s = "this SSH key is already registered";
  } else if (Reason == "no changes") {
    s = "no commits between the base and head branches";
  } else if (Reason == "own review") {
    s = "you can't approve or request changes on your own pull request";
  } else if (Reason == "owns other") {
    s = sub("the user") + " is still a member of organizations or owns packages";
  } else if (Reason == "owns repositories") {
    s = sub("the user") + " still owns repositories";
  } else if (Err) {
    s = Err.Message();
  } else {
    // Built without a cause: say at least what collided.
    s = sub("the resource") + " conflicts with the server's state" + in();
  }
  if (!Hint.empty()) s += "; " + Hint;
  return s;
}
std::vector<Error> ConflictError::Causes() const { return causeOf(Err); }

std::vector<Error> RefusedError::Causes() const { return causeOf(Err); }

std::string NotPullError::Message() const {
  return fmt::format("#{} in {} is an issue, not a pull request", Number, Repository);
}
std::vector<Error> NotPullError::Causes() const { return causeOf(Err); }

std::string UnitError::Message() const {
  // An external tracker is reported first, as the flags below would not be the answer to it.
  if (!Tracker.empty()) return Repository + " uses an external issue tracker: " + Tracker;
  std::string flags;
  if (Unit == "issues") {
    flags = "--enable-issues";
  } else if (Unit == "pull requests") {
    flags = "--enable-pull-requests";
  } else {
    // Any other unit name gets both flags.
    flags = "--enable-issues --enable-pull-requests";
  }
  std::string ref = Repository;
  // The instance is put before the repository only when asked for and known. One trailing slash is
  // cut, so "h/" and "o/r" make h/o/r and not h//o/r.
  if (NamesInstance && !Instance.empty()) {
    std::string inst = Instance;
    if (!inst.empty() && inst.back() == '/') inst.pop_back();
    ref = inst + "/" + Repository;
  }
  return fmt::format("{} are disabled in {}; turn them on with: vn repo edit {} -R {}", Unit, Repository, flags, ref);
}

const transport::APIError* apiError(const Error& err) { return errors::As<transport::APIError>(err); }

// Copies the fields, so the result does not depend on `err` living on. Empty when no API answer is
// in the chain.
std::optional<FailedAnswer> AnswerOf(const Error& err) {
  const auto* a = apiError(err);
  if (a == nullptr) return std::nullopt;
  return FailedAnswer{a->Status, a->ServerMessage, a->Instance, a->RawMessage};
}

bool IsUnanswered(const Error& err) { return errors::As<transport::RequestFailure>(err) != nullptr; }

// Looks at the API errors along the chain, not just the first as apiError does. Returning true has
// to end the walk: `found` is set anew at each node, so a later node would otherwise undo a match.
bool hasStatus(const Error& err, int status) {
  bool found = false;
  errors::Walk(err, [&](const Error& e) {
    auto* a = dynamic_cast<const transport::APIError*>(e.node());
    found = a != nullptr && a->Status == status;
    return found;
  });
  return found;
}

bool IsNotFound(const Error& err) { return hasStatus(err, 404); }

// A 403 alone is not enough, as it is also used for other refusals; the raw message must contain
// this phrase in exactly this case.
bool IsMissingScope(const Error& err) {
  bool found = false;
  errors::Walk(err, [&](const Error& e) {
    auto* a = dynamic_cast<const transport::APIError*>(e.node());
    found = a != nullptr && a->Status == 403 && a->RawMessage.find("required scope") != std::string::npos;
    return found;
  });
  return found;
}

// Status 423 decides without a look at the message. An empty result means that no row matched,
// which Classify takes as no conflict.
std::string refusal(const transport::APIError& e) {
  if (e.Status == 423) return "archived";
  std::string msg = text::ToLower(e.RawMessage);
  for (const auto& row : refusalTable()) {
    if (row.statuses.size() != 0 &&
        std::find(row.statuses.begin(), row.statuses.end(), e.Status) == row.statuses.end()) {
      continue;
    }
    for (auto needle : row.needles) {
      if (msg.find(needle) != std::string::npos) return std::string(row.reason);
    }
  }
  return {};
}

Error notFound(std::string kind, std::string key, std::string scope, Error err) {
  return Error::Make<NotFoundError>(std::move(kind), std::move(key), std::move(scope), std::move(err));
}

// The node is filled while it is still mutable, then shared as const, so it must be complete
// before the return.
Error conflict(std::string reason, std::string kind, std::string key, std::string scope, std::string hint, Error err) {
  auto c = std::make_shared<ConflictError>();
  c->Reason = std::move(reason);
  c->Kind = std::move(kind);
  c->Key = std::move(key);
  c->Scope = std::move(scope);
  c->Hint = std::move(hint);
  c->Err = std::move(err);
  return Error(std::shared_ptr<const ErrorNode>(std::move(c)));
}

// The order of the tests matters: a missing user or team, then a refusal, then a plain 404. An
// error without an API answer comes back unchanged.
Error Classify(const Error& err, const std::string& kind, const std::string& key, const std::string& scope) {
  const transport::APIError* a = apiError(err);
  if (a == nullptr) return err;
  const std::string& msg = a->ServerMessage;
  std::string name;
  // Comes before the status is looked at, so a 404 about a user named in the request is not blamed
  // on `kind`.
  if (RE2::PartialMatch(msg, patterns().missingUser, &name)) return notFound("user", text::Quote(name), {}, err);
  if (RE2::PartialMatch(msg, patterns().missingTeam, &name)) return notFound("team", text::Quote(name), {}, err);
  if (std::string reason = refusal(*a); !reason.empty()) {
    auto c = std::make_shared<ConflictError>();
    c->Reason = reason;
    c->Kind = kind;
    c->Key = key;
    c->Scope = scope;
    c->Err = err;
    std::string head, base, title;
    // Here the key is the repository itself. Moved to the scope, "o/r" gives "o/r is archived
    // (read-only)".
    if (reason == "archived" && kind == "repository") {
      c->Kind.clear();
      c->Key.clear();
      c->Scope = key;
    } else if (reason == "exists" && RE2::PartialMatch(msg, patterns().pullPair, &head, &base)) {
      c->Kind = "pull request";
      c->Key = "for " + head + " into " + base;
    } else if (reason == "exists" && key.empty() && RE2::PartialMatch(msg, patterns().wikiTitle, &title)) {
      c->Kind = "wiki page";
      c->Key = text::Quote(title);
    }
    return Error(std::shared_ptr<const ErrorNode>(std::move(c)));
  }
  // Other statuses pass through untouched, so callers can still test them, for instance for a
  // missing scope.
  if (a->Status != 404) return err;
  std::string ref, base;
  // The whole message must match. The first name is used when the pattern captured one, otherwise
  // the second.
  if (RE2::FullMatch(msg, patterns().branch, &ref, &base)) {
    return notFound("branch", text::Quote(ref.empty() ? base : ref), scope, err);
  }
  // Without a kind there is nothing to call missing, so the server's own error stands.
  if (kind.empty()) return err;
  return notFound(kind, key, scope, err);
}

// An empty error means that this is some other failure, and the caller has to report `err` itself.
// `action` ends the sentence: "first" gives "o/r is empty; push a commit first".
Error emptyRepository(const Error& err, const std::string& repository, const std::string& action) {
  const transport::APIError* a = apiError(err);
  if (a == nullptr) return {};
  std::string msg = text::ToLower(a->RawMessage);
  if (msg.find("repository is empty") == std::string::npos && msg.find("repo is empty") == std::string::npos) return {};
  return Error::Make<RefusedError>(repository + " is empty; push a commit " + action, err);
}

}  // namespace vn::services

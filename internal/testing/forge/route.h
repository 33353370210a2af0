// The routes of the model: one row each, with its method, its path, who may
// send it and the function that answers it. A route's area (issues, pull
// requests, releases, ...) keeps its rows and their functions in a file of
// its own; rows() is every area's in the order requests are matched.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/testing/forge/state.h"

namespace vn::testing::forge {

using State = ForgeModel::State;
using Repo = State::Repo;
using Run = State::Run;

// One request being answered: what its route's holes stood for, the
// repository a route below "/repos/{}/{}" names, the decoded body.
struct Call {
  State& s;
  const RecordedRequest& r;
  Json body;
  // Each "{}" and a final "**" of the route in order (the rest of the path
  // joined by "/"), percent-escapes decoded; below "/repos/{}/{}" without
  // the repository's owner and name.
  std::vector<std::string> holes;
  Repo* repo = nullptr;

  bool is(const char* method) const { return r.method == method; }
  // Hole `i`, or "" past the last.
  const std::string& operator[](std::size_t i) const {
    static const std::string none;
    return i < holes.size() ? holes[i] : none;
  }
};

// Who may send a request: whoever may read, any account, the poster of the
// issue or comment it changes (the route's first hole below the
// repository), or only someone who may write to the repository.
enum class Access { kRead, kAccount, kIssuePoster, kCommentPoster, kWriter };

// The answer to a call; nullopt for what the model does not serve after all
// (a route that needs git on a model without it), which the forge answers
// with 501.
using Answer = std::optional<Reply>;
using RowHandler = Answer (*)(Call&);

struct Row {
  const char* method;
  // Below "/api/v1": "{}" stands for a segment, or for the part of one
  // around a fixed prefix or suffix; a final "**" for one or more segments.
  const char* path;
  Access access;
  // The forge's answer of 403 to someone without that access; "" for the
  // routes it refuses without a word.
  const char* refusal;
  RowHandler handler;
};

constexpr Row reader(const char* method, const char* path, RowHandler h) {
  return {method, path, Access::kRead, "", h};
}
constexpr Row anyAccount(const char* method, const char* path, RowHandler h) {
  return {method, path, Access::kAccount, "", h};
}
constexpr Row writer(const char* method, const char* path, const char* refusal, RowHandler h) {
  return {method, path, Access::kWriter, refusal, h};
}

// The rows of each area.
std::span<const Row> accountRows();
std::span<const Row> repositoryRows();
std::span<const Row> issueRows();
std::span<const Row> timeRows();
std::span<const Row> labelRows();
std::span<const Row> pullRows();
std::span<const Row> refRows();
std::span<const Row> releaseRows();
std::span<const Row> actionRows();

// Every row, in the order a request is matched: the first whose method and
// path fit answers it.
const std::vector<const Row*>& rows();
// The row that `method` and the segments of a path below "/api/v1" fit,
// filling `holes` with what the row's holes stood for; null for none.
const Row* rowFor(std::string_view method, const std::vector<std::string>& seg, std::vector<std::string>* holes);

// ---- shared by the routes of several areas

// The issue (or pull request) a route below .../issues/N numbers by its
// first hole, which exists (the model answered 404 before the route
// otherwise); nullopt for what is not a number.
std::optional<std::int64_t> issueNumber(const Call& c);

// How many records a page holds unless a listing asks for another number,
// and at most.
constexpr int kPageSize = 30, kMaxPageSize = 50;
// A page of `list` as the listing's page and limit ask, with the total
// and the next page's link.
Reply page(const State& s, const Call& c, const Json& list);

// A listing's "since" and "before" in the query, either absent.
struct TimeWindow {
  explicit TimeWindow(const Call& c);
  // Whether the time `at` lies within them; one that cannot be read does.
  bool holds(const std::string& at) const;
  // Whether a record's last change, its "updated_at" or else its
  // "created_at", does.
  bool holdsChange(const Json& record) const;

  std::optional<std::time_t> since, before;
};

// A path of git's smart HTTP: owner, name, and what is asked of it
// ("info/refs", "git-upload-pack" or "git-receive-pack"); nullopt for
// another path.
struct GitPath {
  std::string owner, name, what;
};
std::optional<GitPath> gitPathOf(const std::string& path);
constexpr const char* kBadToken = "user does not exist or the token is not valid";
// The token a request carries, nullopt without any.
std::optional<std::string> credentialOf(const RecordedRequest& r);
// The forge's refusal of a push, or nullopt (git's smart HTTP as the forge
// guards it); it makes the account of git's token the one answered.
std::optional<Reply> gitRefusal(State& s, const RecordedRequest& r);

// What git's smart HTTP needs of the model: the settings and hook with
// which a push leaves its options and ref updates for receivePushed, which
// opens or moves the pull requests that pushes to refs/for/BASE/TOPIC make.
EnvMap pushSettings(const std::string& git_root);
void receivePushed(State& s, const RecordedRequest& r, const GitPath& path);

// Issues, and pull requests in their issue form.
Json filterIssues(State& s, const Call& c, const std::vector<const Repo*>& repos, bool search);
Json labelsByID(const Repo& repo, const Json& ids, std::string* bad);
Json assigneesByLogin(const State& s, const Json& logins, std::string* bad);
// The users of a request's "reviewers", or the forge's refusal of a name it
// does not know.
std::optional<Reply> reviewersOf(const State& s, const Json& body, Json* users);
// Applies the fields of an edit to `issue`; `bad` says what was refused.
Json editIssue(const State& s, Repo& repo, Json& issue, const Json& body, std::string* bad);
// Takes out of `edit` what the forge sets only for people who may write to
// `repo`: for others it leaves those fields as they were and says nothing.
void dropRestricted(const State& s, const Repo& repo, Json& edit);
// The pinned issues of `repo`, or its pinned pull requests, in pin order.
Json pinned(const State& s, const Repo& repo, bool pulls);
// The tracked time of `repo` (of one issue, of one login) within the
// query's "since" and "before", as the API lists it.
Json timesOf(const State& s, const Call& c, const Repo& repo, std::optional<std::int64_t> issue,
             const std::string& login);

// Git: commits as the API lists them, the files two commits differ in.
Json commits(const State& s, const Repo& repo, const std::string& range, int max);
Json changedFiles(const State& s, const Repo& repo, const std::string& from, const std::string& to);
// Keeps refs/pull/N/head on the head branch of each open pull request, as
// a push to the branch moves it.
void syncPullRefs(State& s, Repo& repo);

// A detached work tree of a bare repository at one commit, for the steps
// of a merge or a branch update; it goes when this does.
class ScratchTree {
 public:
  ScratchTree(const State& s, std::string dir, std::int64_t id, const std::string& start);
  ~ScratchTree();
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  RunResult run(std::vector<std::string> args, const EnvMap& env) const;
  // Runs one step unless an earlier one failed; a failure keeps git's words.
  void step(std::vector<std::string> args, const EnvMap& env);
  std::string head() const;

  std::string problem;

 private:
  std::string dir_, tree_;
};

}  // namespace vn::testing::forge

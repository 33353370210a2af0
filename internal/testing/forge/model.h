// A forge that keeps what its clients do: accounts, organisations and
// repositories with their issues, comments, labels, milestones, tracked
// time, pull requests, reviews and releases, held in memory and answered
// through the forge's API routes. Pull requests, merges, branches and tags work on real
// bare repositories served over git's smart HTTP, so pushes land and a merge
// moves the branch. It stands behind the demo instance and behind command
// tests that read a result back rather than the request that asked for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/testing/fake_forge.h"

namespace vn::testing {

class ForgeModel {
 public:
  using Json = nlohmann::json;

  // `base` is the forge's URL ("http://127.0.0.1:PORT"), used in the links
  // of the records; `git_root` holds the bare repositories as
  // ROOT/OWNER/NAME.git ("" for a model without git).
  explicit ForgeModel(std::string base, std::string git_root = "");
  ~ForgeModel();
  ForgeModel(const ForgeModel&) = delete;
  ForgeModel& operator=(const ForgeModel&) = delete;

  // Adds the records of `seed`:
  //   {"user": LOGIN,                      the account the token is
  //    "tokens": [TOKEN],                  the account's tokens; with any, a
  //                                        request with another is refused
  //    "visitor_tokens": {TOKEN: LOGIN},   other accounts' tokens: a request
  //                                        with one is that account's, which
  //                                        writes only where it owns the
  //                                        repository or is a member of its
  //                                        organisation
  //    "users": [<user>], "orgs": [<org>, with "members": [LOGIN]],
  //    "repos": [{"repo": <repository>, "labels": [<label>],
  //               "milestones": [<milestone>], "issues": [<issue>, with
  //               "comments": [<comment>]], "pulls": [<pull request>, with
  //               "comments" and "reviews": [<review>]],
  //               "releases": [<release>, its assets with "content": TEXT],
  //               "statuses": {SHA: [<status>]},
  //               "runs": [<workflow run>, with "jobs": [<job>, with
  //                        "log": TEXT], "artifacts": [<artifact>, with
  //                        "files": {NAME: TEXT}] and, for one still
  //                        running, "completes": {"after_seconds": N,
  //                        "conclusion": C, "log": TEXT}],
  //               "workflows": [<workflow>]}]}
  // A running run completes N seconds after it is first looked at, whatever
  // looks (a read of the run, of the runs, of its jobs or their logs, or of
  // its commit's statuses), at the first look from then on; its jobs, their
  // steps and the statuses whose target names it complete with it, and each
  // unfinished job's log gains the text of "completes".
  // Changes to issues and pull requests (labels, milestones, assignees,
  // titles, state, merges, references from pull requests, reviews and their
  // line comments, locks, pins, tracked time and stopwatches) are recorded
  // as the events of their timelines. Each account has at most one running
  // stopwatch, kept while the model lives.
  // Records are as the API answers them; ids, numbers and links left out are
  // filled in. Throws std::invalid_argument on a seed it cannot read.
  void Load(const Json& seed);
  // Load from a JSON text.
  void Load(const std::string& seed);

  // The answer to `r` when it is a route the model serves or a record it
  // knows is missing; nullopt for a route it does not serve.
  std::optional<Reply> Serve(const RecordedRequest& r);
  // Makes the model answer the requests none of `forge`'s routes match:
  // then git's smart HTTP (with a git root), then 501 naming what the model
  // does not serve. Anyone clones and fetches; a push needs the token of an
  // account that may write to the repository, sent as HTTP Basic's password
  // or as an API request sends it: without one the forge asks for it (401),
  // to a reader it answers 403. `observe` sees each such request first. The model must
  // outlive the forge's serving.
  void Attach(FakeForge& forge, std::function<void(const RecordedRequest&)> observe = {});

  // The clock by which running runs complete: the steady clock, unless a
  // test gives one of its own.
  void SetClock(std::function<std::chrono::steady_clock::time_point()> clock);

  // What the model holds now, as the API would answer; null when absent.
  Json Issue(const std::string& repo, std::int64_t number) const;  // pull requests in their issue form too
  Json Pull(const std::string& repo, std::int64_t number) const;
  Json Comments(const std::string& repo, std::int64_t number) const;
  Json Reviews(const std::string& repo, std::int64_t number) const;
  Json Release(const std::string& repo, const std::string& tag) const;
  Json Labels(const std::string& repo) const;
  Json Milestones(const std::string& repo) const;
  Json Repository(const std::string& repo) const;

  // The text of a route the model does not serve.
  static std::string NotServed(const std::string& method, const std::string& path);

  // A route the model serves: its method, its path below "/api/v1" ("{}"
  // for a segment or the part of one that names a record, a final "**" for
  // the rest), who may send it ("read", "account", "poster" of the record it
  // changes, or "write" access to the repository) and the forge's 403
  // message to someone who may not. The model decides access from these
  // alone, before any route runs; a request none of them names is a read
  // when it is a GET and needs write access otherwise.
  struct Route {
    std::string method, path, access, refusal;
  };
  static std::vector<Route> Routes();

  struct State;  // what the model holds (forge/state.h)

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vn::testing

// What the fake forge's model holds and the records it answers with, and
// the small helpers its routes share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/testing/forge/model.h"
#include "internal/testing/process.h"

namespace vn::testing {
namespace forge {

using Json = ForgeModel::Json;

std::string lower(std::string s);
bool containsFold(const std::string& hay, const std::string& needle);
// A path's segments, each with its percent-escapes decoded.
std::vector<std::string> splitPath(std::string_view path);
std::string unescapePath(std::string_view s);
std::vector<std::string> splitComma(const std::string& s);
// The parts of `text` between the `sep`s: one, empty, for an empty text.
std::vector<std::string> splitAt(std::string_view text, char sep);
// The lines of `text`: none for an empty text, and none after a final
// newline.
std::vector<std::string> linesOf(std::string_view text);
// A whole decimal number of at most 18 digits, or nullopt.
std::optional<std::int64_t> number(const std::string& s);
bool blankText(const std::string& s);
std::string trimmed(std::string s);
// A string field of `j`, or "" when it is absent or not a string.
std::string str(const Json& j, const char* key);
// Whether `j` holds `key` with a value other than null.
bool has(const Json& j, const char* key);

// A time as the forge writes it ("2026-01-02T15:04:05Z"), or as a client
// sends it with a fraction or an offset ("2026-01-02T16:04:05.5+01:00");
// nullopt for anything else.
std::optional<std::time_t> utcTime(const std::string& text);
std::string utcText(std::time_t at);
// Whole seconds as a run's elapsed time reads: "19s", "2m 5s", "1h 3m".
std::string elapsedText(std::time_t seconds);
// Logged time as the timeline's events read it, taken off ("-5m 0s") too.
std::string spentText(std::int64_t seconds);

Reply message(int status, const std::string& text);
Reply notFound(const std::string& what);
// A record the model keeps no such thing of, worded as the forge words it:
// the kind, "does not exist" and what was asked for in brackets.
Reply missing(const std::string& kind, const std::string& detail);
Reply json(int status, const Json& body);
Reply noContent();

// A git command on a bare repository, with no user or system settings.
RunResult gitIn(const std::string& dir, std::vector<std::string> args, const EnvMap& extra = {},
                const std::optional<std::string>& cwd = std::nullopt);

// How many issues, and how many pull requests, a repository can pin.
constexpr std::size_t kMaxPinned = 3;

}  // namespace forge

struct ForgeModel::State {
  // A workflow run with its jobs. One still running completes the seconds
  // its "completes" names after it was first looked at, whatever looked (a
  // read of the run, the runs, its jobs or their logs, or its commit's
  // statuses); every answer about it, its jobs and its commit's statuses
  // then tells the same state.
  struct Run {
    Json record;
    std::vector<Json> jobs;
    std::map<std::int64_t, std::string> logs;  // by job id
    Json completes;  // {"after_seconds": N, "conclusion": C, "log": TEXT added to each job's log}, or null
    std::optional<std::chrono::steady_clock::time_point> first_look;
    // What the run keeps: the records as listed, and the files of each by
    // its id, which its ZIP archive holds.
    std::vector<Json> artifacts;
    std::map<std::int64_t, Json> artifact_files;
  };
  struct Repo {
    Json meta;
    std::vector<Json> labels, milestones;
    std::map<std::int64_t, Json> issues;  // pull requests too, in their issue form
    std::map<std::int64_t, Json> pulls;   // what a pull request adds to its issue
    std::map<std::int64_t, std::vector<Json>> comments, reviews;
    // The line comments of the reviews of each pull request, oldest first.
    std::map<std::int64_t, std::vector<Json>> line_comments;
    // The time logged on each issue, oldest first.
    std::map<std::int64_t, std::vector<Json>> times;
    // What a timeline shows beside the comments, by issue number.
    std::map<std::int64_t, std::vector<Json>> events;
    std::vector<Json> releases;  // newest first
    std::map<std::string, std::vector<Json>> statuses;
    std::map<std::int64_t, Run> runs;
    std::vector<Json> workflows;
    std::int64_t next_number = 1;
  };

  std::string base, git_root;
  mutable std::mutex mu;
  // The clock runs complete by.
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  std::string account;                                // the seed's
  std::string me;                                     // whose request is being answered
  std::set<std::string> tokens;                       // the account's; empty takes any
  std::map<std::string, std::string> visitor_tokens;  // the login of other accounts, by token
  // The running stopwatch of each account, by lower-case login:
  // {"repo": OWNER/NAME, "number": N, "started": seconds since the epoch}.
  std::map<std::string, Json> stopwatches;
  std::map<std::string, Json> users, orgs;  // by lower-case name
  std::map<std::string, std::vector<std::string>> members;
  std::map<std::string, Repo> repos;         // by lower-case "owner/name"
  std::map<std::string, std::string> files;  // uploaded content by attachment uuid
  // "OWNER/NAME#N" of an issue and of one it depends on
  std::vector<std::pair<std::string, std::string>> dependencies;
  std::map<std::string, std::vector<Json>> org_labels;  // by lower-case organisation
  std::int64_t next_id = 1000;

  std::int64_t newID() { return ++next_id; }
  void seen(const Json& j);

  Json user(const std::string& login) const;
  Json meUser() const { return user(me); }
  // The account whose token `token` is: the seed's for one of its tokens,
  // or for any when the seed names none; another account for its visitor
  // token; nullopt for a token the forge does not know.
  std::optional<std::string> accountOf(const std::string& token) const;
  // Whether the account of the request may write to `r`: the seed's account
  // may wherever the seed put it; another account where it owns the
  // repository or is a member of the organisation that does.
  bool canWrite(const Repo& r) const;

  // What the account of the request may do to `r`, as its record tells it:
  // the seed's account what the seed says, another account administers
  // what it owns and pushes where it may write.
  Json permissions(const Repo& r) const;

  Repo* repo(const std::string& full);
  const Repo* repo(const std::string& full) const;
  std::string fullName(const Repo& r) const { return forge::str(r.meta, "full_name"); }
  std::string gitDir(const Repo& r) const { return git_root.empty() ? "" : git_root + "/" + fullName(r) + ".git"; }

  std::string git(const Repo& r, std::vector<std::string> args, bool* ok = nullptr) const;
  std::string tip(const Repo& r, const std::string& ref) const;
  std::string branchTip(const Repo& r, const std::string& branch) const { return tip(r, "refs/heads/" + branch); }

  // ---- records as the API answers them

  Json repoMeta(const Repo& r) const;
  Json repoRecord(const Repo& r) const;
  Json branchRepo(const Repo& r) const;

  Json milestoneRecord(const Repo& r, const Json& m) const;

  // A label of `r` or of the organisation that owns it by its ID, or null.
  const Json* labelByID(const Repo& r, std::int64_t id) const;
  // The labels of `issue` as they are now: an issue holds them by ID, so a
  // renamed label shows its new name wherever it is carried.
  Json labelsOf(const Repo& r, const Json& issue) const;
  // The milestone of `issue` as it is now, or null.
  Json milestoneOf(const Repo& r, const Json& issue) const;

  Json issueRecord(const Repo& r, const Json& issue) const;
  // A new open issue `n` of `r` by the account, as it is kept: no labels,
  // milestone or assignees yet.
  Json newIssue(const Repo& r, std::int64_t n, const std::string& title, const std::string& body);

  // The users asked to review pull request `n` who have not reviewed it
  // since: those whose latest entry (by id, leaving out pending reviews) is a
  // review request, as the forge keeps requests among the reviews.
  Json requestedReviewers(const Repo& r, std::int64_t n) const;
  // Asks `who` to review pull request `n` unless a request of theirs is open.
  void requestReview(Repo& r, std::int64_t n, const Json& who);

  const Repo* pullHeadRepo(const Repo& r, const Json& pull) const;

  Json pullRecord(const Repo& r, std::int64_t n) const;

  Json commentRecord(const Repo& r, std::int64_t n, const Json& c) const;

  Json lineCommentRecord(const Repo& r, std::int64_t n, const Json& c) const;
  // The line comment `id` of the reviews of `r`, with its pull request's
  // number, or null.
  Json* lineComment(Repo& r, std::optional<std::int64_t> id, std::int64_t* n = nullptr);

  // A tracked time as the API answers it, with its issue.
  Json timeRecord(const Repo& r, std::int64_t n, const Json& t) const;
  // Logs `seconds` on issue `n` for `who` (a user record), with the
  // timeline's event of `type`; `created` empty is now.
  Json logTime(Repo& r, std::int64_t n, std::int64_t seconds, const Json& who, std::string created,
               const std::string& type);
  Json stopwatchRecord(const Json& sw) const;
  // Ends the stopwatch of the account of the request, logging the time it
  // ran when `log` says so, as the forge does when one stops or another
  // starts.
  void endStopwatch(bool log);

  // One look at `run`: the first starts its clock, and a look its
  // "completes" seconds later or more completes it, and with it its jobs,
  // their steps and the statuses that link to it.
  void lookAt(Repo& r, Run& run);
  // A look at each running run of commit `sha`, as a read of its statuses.
  void lookAtRunsOf(Repo& r, const std::string& sha);
  // The run a commit status links to, or null.
  static const Run* runOf(const Repo& r, const Json& status);
  // The statuses of commit `sha` after a look at its runs. A status of a run
  // tells its time from the run's own start, so the checks and the run
  // listing keep one clock.
  Json statusesOf(Repo& r, const std::string& sha);

  // Adds an event to the timeline of issue `n`, done by the account now,
  // with every key the forge writes; `fields` fills those of its kind.
  void addEvent(Repo& r, std::int64_t n, const std::string& type, const Json& fields = Json::object());
  // The events the forge records when issue `n` goes from `before` to
  // `after`: each label and assignee added or removed, the milestone, the
  // title and the state. A new issue's `before` is an empty object.
  void noteChanges(Repo& r, std::int64_t n, const Json& before, const Json& after);
  // Marks each issue of `r` that the text of pull request `pr` refers to
  // (#N or OWNER/NAME#N of this repository) with a reference from it, once.
  void notePullRefs(Repo& r, std::int64_t pr, const std::string& text);

  // Who the forge commits as: the account.
  EnvMap committer() const;

  Json releaseRecord(const Repo& r, const Json& rel) const;
  // An asset of a release, with the link it downloads from.
  Json assetRecord(const Json& a) const;
};

}  // namespace vn::testing

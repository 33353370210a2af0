#include "internal/testing/forge_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>

#include "internal/testing/git_http.h"
#include "internal/testing/process.h"
#include "internal/testing/wire.h"
#include "internal/testing/zip_writer.h"

namespace vn::testing {

using Json = ForgeModel::Json;

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool containsFold(const std::string& hay, const std::string& needle) {
  return lower(hay).find(lower(needle)) != std::string::npos;
}

std::string unescapePath(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    if (!part.empty()) out.push_back(unescapePath(part));
    if (slash == std::string_view::npos) break;
    path = path.substr(slash + 1);
  }
  return out;
}

std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= s.size()) {
    auto comma = s.find(',', at);
    std::string part = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

std::optional<std::int64_t> number(const std::string& s) {
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  return std::stoll(s);
}

// A path of git's smart HTTP: owner, name, and what is asked of it.
const std::regex& gitPath() {
  static const std::regex path(R"(^/([^/]+)/([^/]+)\.git/(info/refs|git-upload-pack|git-receive-pack)$)");
  return path;
}

constexpr const char* kBadToken = "user does not exist or the token is not valid";

// Base64 as HTTP Basic carries it; decoding stops at the padding.
std::string decodeBase64(std::string_view text) {
  constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (char ch : text) {
    const auto value = digits.find(ch);
    if (value == std::string_view::npos) break;
    bits = ((bits << 6) | static_cast<unsigned>(value)) & 0xffffu;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xff);
    }
  }
  return out;
}

// The token a request carries: "token T" or "Bearer T" as vn sends it, or
// HTTP Basic as git sends what its credential helper gave it, the token as
// the password (or, without one, as the user). Nullopt without any.
std::optional<std::string> credentialOf(const RecordedRequest& r) {
  if (!r.HasHeader("Authorization")) return std::nullopt;
  std::string given = r.Header("Authorization");
  for (const char* scheme : {"token ", "Bearer "})
    if (given.starts_with(scheme)) return given.substr(std::string_view(scheme).size());
  if (!given.starts_with("Basic ")) return given;
  const std::string pair = decodeBase64(std::string_view(given).substr(6));
  const auto colon = pair.find(':');
  if (colon == std::string::npos || colon + 1 == pair.size()) return pair.substr(0, colon);
  return pair.substr(colon + 1);
}

// How many issues, and how many pull requests, a repository can pin.
constexpr std::size_t kMaxPinned = 3;

bool blankText(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

Reply message(int status, const std::string& text) { return Reply::Json(status, Json{{"message", text}}.dump()); }
Reply notFound(const std::string& what) { return message(404, what + " does not exist"); }
// A record the model keeps no such thing of, worded as the forge words it:
// the kind, "does not exist" and what was asked for in brackets.
Reply missing(const std::string& kind, const std::string& detail) {
  return message(404, kind + " does not exist [" + detail + "]");
}
Reply json(int status, const Json& body) { return Reply::Json(status, body.dump()); }
Reply noContent() {
  Reply r;
  r.status = 204;
  return r;
}

std::string str(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && !it->is_null();
}

// A git command on a bare repository, with no user or system settings.
RunResult gitIn(const std::string& dir, std::vector<std::string> args, const EnvMap& extra = {},
                const std::optional<std::string>& cwd = std::nullopt) {
  RunOptions o;
  if (!dir.empty()) args.insert(args.begin(), "--git-dir=" + dir);
  o.args = std::move(args);
  o.env = IsolatedEnv(dir.empty() ? cwd.value_or("/") : dir);
  (*o.env)["GIT_CONFIG_NOSYSTEM"] = "1";
  (*o.env)["GIT_CONFIG_GLOBAL"] = "/dev/null";
  for (const auto& [k, v] : extra) (*o.env)[k] = v;
  o.cwd = cwd;
  auto r = RunCommand("git", o);
  return r;
}

// A time as the forge writes it ("2026-01-02T15:04:05Z"), or as a client
// sends it with a fraction or an offset ("2026-01-02T16:04:05.5+01:00");
// nullopt for anything else.
std::optional<std::time_t> utcTime(const std::string& text) {
  std::tm t{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
  if (!end) return std::nullopt;
  if (*end == '.')
    while (std::isdigit(static_cast<unsigned char>(*++end))) {
    }
  std::time_t at = ::timegm(&t);
  if (*end == 'Z' && !end[1]) return at;
  int h = 0, m = 0;
  char sign = *end;
  if ((sign != '+' && sign != '-') || std::sscanf(end + 1, "%2d:%2d", &h, &m) != 2 || std::strlen(end) != 6)
    return std::nullopt;
  return at - (sign == '+' ? 1 : -1) * (h * 3600 + m * 60);
}

std::string utcText(std::time_t at) {
  std::tm t{};
  ::gmtime_r(&at, &t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &t);
  return buf;
}

// Whole seconds as a run's elapsed time reads: "19s", "2m 5s", "1h 3m".
std::string elapsedText(std::time_t seconds) {
  if (seconds < 0) seconds = 0;
  const auto h = seconds / 3600, m = seconds % 3600 / 60, sec = seconds % 60;
  if (h) return std::to_string(h) + "h " + std::to_string(m) + "m";
  if (m) return std::to_string(m) + "m " + std::to_string(sec) + "s";
  return std::to_string(sec) + "s";
}

// Logged time as the timeline's events read it, taken off ("-5m 0s") too.
std::string spentText(std::int64_t seconds) {
  return seconds < 0 ? "-" + elapsedText(static_cast<std::time_t>(-seconds)) : elapsedText(seconds);
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// One part of a multipart form as the forge records it: its file name and
// content, for the part named `field`.
std::optional<std::pair<std::string, std::string>> formFile(const RecordedRequest& r, const std::string& field) {
  std::string type = r.Header("Content-Type");
  auto at = type.find("boundary=");
  if (at == std::string::npos) return std::nullopt;
  std::string boundary = "--" + type.substr(at + 9);
  const std::string& body = r.body;
  for (auto start = body.find(boundary); start != std::string::npos;) {
    auto head_end = body.find("\r\n\r\n", start);
    if (head_end == std::string::npos) return std::nullopt;
    std::string head = body.substr(start, head_end - start);
    auto next = body.find("\r\n" + boundary, head_end + 4);
    if (next == std::string::npos) return std::nullopt;
    if (head.find("name=\"" + field + "\"") != std::string::npos) {
      std::string filename;
      auto f = head.find("filename=\"");
      if (f != std::string::npos) filename = head.substr(f + 10, head.find('"', f + 10) - f - 10);
      return std::make_pair(filename, body.substr(head_end + 4, next - head_end - 4));
    }
    start = next + 2;
  }
  return std::nullopt;
}

}  // namespace

struct ForgeModel::State {
  // A workflow run with its jobs. One still running moves on each time it is
  // looked at (read by itself, or through its commit's statuses) and
  // completes at the look its "completes" names; every answer about it, its
  // jobs and its commit's statuses then tells the same state.
  struct Run {
    Json record;
    std::vector<Json> jobs;
    std::map<std::int64_t, std::string> logs;  // by job id
    Json completes;  // {"at_read": N, "conclusion": C, "log": TEXT added to each job's log}, or null
    int reads = 0;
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
  void seen(const Json& j) {
    if (j.is_object() && j.contains("id") && j["id"].is_number_integer())
      next_id = std::max(next_id, j["id"].get<std::int64_t>());
  }

  Json user(const std::string& login) const {
    auto it = users.find(lower(login));
    if (it != users.end()) return it->second;
    auto o = orgs.find(lower(login));
    if (o != orgs.end()) return Json{{"id", o->second.value("id", 0)}, {"login", o->second.value("username", login)}};
    return nullptr;
  }
  Json meUser() const { return user(me); }
  // The account whose token `token` is: the seed's for one of its tokens,
  // or for any when the seed names none; another account for its visitor
  // token; nullopt for a token the forge does not know.
  std::optional<std::string> accountOf(const std::string& token) const {
    if (auto v = visitor_tokens.find(token); v != visitor_tokens.end()) return v->second;
    if (tokens.count(token) || (tokens.empty() && visitor_tokens.empty())) return account;
    return std::nullopt;
  }
  // Whether the account of the request may write to `r`: the seed's account
  // may wherever the seed put it; another account where it owns the
  // repository or is a member of the organisation that does.
  bool canWrite(const Repo& r) const {
    if (lower(me) == lower(account)) return true;
    const std::string owner = lower(str(r.meta.value("owner", Json::object()), "login"));
    if (owner == lower(me)) return true;
    auto m = members.find(owner);
    return m != members.end() &&
           std::any_of(m->second.begin(), m->second.end(), [&](const std::string& x) { return lower(x) == lower(me); });
  }

  // What the account of the request may do to `r`, as its record tells it:
  // the seed's account what the seed says, another account administers
  // what it owns and pushes where it may write.
  Json permissions(const Repo& r) const {
    if (lower(me) == lower(account))
      return r.meta.value("permissions", Json{{"admin", true}, {"push", true}, {"pull", true}});
    const bool owns = lower(str(r.meta.value("owner", Json::object()), "login")) == lower(me);
    return Json{{"admin", owns}, {"push", canWrite(r)}, {"pull", true}};
  }

  Repo* repo(const std::string& full) {
    auto it = repos.find(lower(full));
    return it == repos.end() ? nullptr : &it->second;
  }
  const Repo* repo(const std::string& full) const {
    auto it = repos.find(lower(full));
    return it == repos.end() ? nullptr : &it->second;
  }
  std::string fullName(const Repo& r) const { return str(r.meta, "full_name"); }
  std::string gitDir(const Repo& r) const { return git_root.empty() ? "" : git_root + "/" + fullName(r) + ".git"; }

  std::string git(const Repo& r, std::vector<std::string> args, bool* ok = nullptr) const {
    if (git_root.empty()) {
      if (ok) *ok = false;
      return "";
    }
    auto run = gitIn(gitDir(r), std::move(args));
    if (ok) *ok = run.exit_code == 0;
    return run.exit_code == 0 ? trimmed(run.out) : "";
  }
  std::string tip(const Repo& r, const std::string& ref) const {
    if (ref.starts_with("-")) return "";  // an option to git, not a name
    bool ok = false;
    auto sha = git(r, {"rev-parse", "-q", "--verify", ref + "^{commit}"}, &ok);
    return ok ? sha : "";
  }
  std::string branchTip(const Repo& r, const std::string& branch) const { return tip(r, "refs/heads/" + branch); }

  // ---- records as the API answers them

  Json repoMeta(const Repo& r) const {
    Json j{{"id", r.meta.value("id", 0)},
           {"name", r.meta.value("name", "")},
           {"owner", r.meta.contains("owner") ? r.meta["owner"].value("login", "") : ""},
           {"full_name", fullName(r)}};
    return j;
  }
  Json repoRecord(const Repo& r) const {
    Json j = r.meta;
    int open_issues = 0, open_pulls = 0;
    for (const auto& [n, issue] : r.issues) {
      if (issue.value("state", "") != "open") continue;
      (r.pulls.count(n) ? open_pulls : open_issues)++;
    }
    j["open_issues_count"] = open_issues;
    j["open_pr_counter"] = open_pulls;
    j["release_counter"] = static_cast<int>(r.releases.size());
    j["permissions"] = permissions(r);
    return j;
  }
  Json branchRepo(const Repo& r) const {
    return Json{{"id", r.meta.value("id", 0)},
                {"name", r.meta.value("name", "")},
                {"full_name", fullName(r)},
                {"owner", r.meta.value("owner", Json::object())},
                {"clone_url", r.meta.value("clone_url", "")},
                {"html_url", r.meta.value("html_url", "")},
                {"permissions", permissions(r)}};
  }

  Json milestoneRecord(const Repo& r, const Json& m) const {
    Json j = m;
    int open = 0, closed = 0;
    for (const auto& [n, issue] : r.issues) {
      if (!issue.contains("milestone") || !issue["milestone"].is_object()) continue;
      if (issue["milestone"].value("id", 0) != m.value("id", 0)) continue;
      (issue.value("state", "") == "open" ? open : closed)++;
    }
    j["open_issues"] = open;
    j["closed_issues"] = closed;
    return j;
  }

  // A label of `r` or of the organisation that owns it by its ID, or null.
  const Json* labelByID(const Repo& r, std::int64_t id) const {
    for (const auto& l : r.labels)
      if (l.value("id", std::int64_t{0}) == id) return &l;
    auto o = org_labels.find(lower(str(r.meta.value("owner", Json::object()), "login")));
    if (o != org_labels.end())
      for (const auto& l : o->second)
        if (l.value("id", std::int64_t{0}) == id) return &l;
    return nullptr;
  }
  // The labels of `issue` as they are now: an issue holds them by ID, so a
  // renamed label shows its new name wherever it is carried.
  Json labelsOf(const Repo& r, const Json& issue) const {
    Json out = Json::array();
    for (const auto& held : issue.value("labels", Json::array())) {
      const Json* now = labelByID(r, held.value("id", std::int64_t{0}));
      out.push_back(now ? *now : held);
    }
    return out;
  }
  // The milestone of `issue` as it is now, or null.
  Json milestoneOf(const Repo& r, const Json& issue) const {
    const Json m = issue.value("milestone", Json());
    if (!m.is_object()) return nullptr;
    for (const auto& x : r.milestones)
      if (x.value("id", std::int64_t{0}) == m.value("id", std::int64_t{0})) return milestoneRecord(r, x);
    return m;
  }

  Json issueRecord(const Repo& r, const Json& issue) const {
    Json j = issue;
    std::int64_t n = issue.value("number", 0);
    j["labels"] = labelsOf(r, issue);
    j["comments"] = r.comments.count(n) ? static_cast<int>(r.comments.at(n).size()) : 0;
    j["repository"] = repoMeta(r);
    j["pin_order"] = issue.value("pin_order", 0);
    j["milestone"] = milestoneOf(r, issue);
    if (auto p = r.pulls.find(n); p != r.pulls.end()) {
      j["pull_request"] = Json{{"merged", p->second.value("merged", false)},
                               {"merged_at", p->second.value("merged_at", Json())}};
      j["html_url"] = base + "/" + fullName(r) + "/pulls/" + std::to_string(n);
    }
    return j;
  }

  // The users asked to review pull request `n` who have not reviewed it
  // since: those whose latest entry (by id, leaving out pending reviews) is a
  // review request, as the forge keeps requests among the reviews.
  Json requestedReviewers(const Repo& r, std::int64_t n) const {
    std::map<std::string, const Json*> latest;
    std::vector<std::string> order;
    if (auto it = r.reviews.find(n); it != r.reviews.end())
      for (const auto& v : it->second) {
        std::string login = str(v.value("user", Json::object()), "login");
        if (login.empty() || str(v, "state") == "PENDING") continue;
        auto& held = latest[login];
        if (!held) order.push_back(login);
        if (!held || held->value("id", 0) < v.value("id", 0)) held = &v;
      }
    Json out = Json::array();
    for (const auto& login : order)
      if (str(*latest[login], "state") == "REQUEST_REVIEW") out.push_back(latest[login]->at("user"));
    return out;
  }
  // Asks `who` to review pull request `n` unless a request of theirs is open.
  void requestReview(Repo& r, std::int64_t n, const Json& who) {
    for (const auto& u : requestedReviewers(r, n))
      if (lower(str(u, "login")) == lower(str(who, "login"))) return;
    r.reviews[n].push_back(Json{{"id", newID()},
                                {"user", who},
                                {"state", "REQUEST_REVIEW"},
                                {"body", ""},
                                {"commit_id", ""},
                                {"official", false},
                                {"stale", false},
                                {"dismissed", false},
                                {"comments_count", 0},
                                {"submitted_at", UTCNowText()}});
  }

  const Repo* pullHeadRepo(const Repo& r, const Json& pull) const {
    const Repo* head = repo(pull.value("head_repo", fullName(r)));
    return head ? head : &r;
  }

  Json pullRecord(const Repo& r, std::int64_t n) const {
    const Json& issue = r.issues.at(n);
    const Json& pull = r.pulls.at(n);
    Json j = issueRecord(r, issue);
    j.erase("pull_request");
    j.erase("repository");
    std::string path = base + "/" + fullName(r) + "/pulls/" + std::to_string(n);
    j["html_url"] = path;
    j["diff_url"] = path + ".diff";
    j["patch_url"] = path + ".patch";
    j["url"] = base + "/api/v1/repos/" + fullName(r) + "/pulls/" + std::to_string(n);
    j["merged"] = pull.value("merged", false);
    j["merged_at"] = pull.value("merged_at", Json());
    j["merged_by"] = pull.value("merged_by", Json());
    j["merge_commit_sha"] = pull.value("merge_commit_sha", Json());
    // A draft is a pull request whose title starts with a work-in-progress mark.
    std::string title = issue.value("title", "");
    j["draft"] = title.rfind("WIP:", 0) == 0 || title.rfind("[WIP]", 0) == 0 || pull.value("draft", false);
    j["requested_reviewers"] = requestedReviewers(r, n);
    const Repo& head_repo = *pullHeadRepo(r, pull);
    std::string base_ref = pull.value("base", "main"), head_ref = pull.value("head", "");
    std::string base_sha = branchTip(r, base_ref);
    std::string head_sha = pull.value("merged", false) ? pull.value("head_sha", "") : branchTip(head_repo, head_ref);
    if (head_sha.empty()) head_sha = tip(r, "refs/pull/" + std::to_string(n) + "/head");
    if (head_sha.empty()) head_sha = pull.value("head_sha", "");
    std::string head_label = &head_repo == &r ? head_ref : str(head_repo.meta["owner"], "login") + ":" + head_ref;
    // A head branch that is gone is named by the pull request's own ref.
    if (!git_root.empty() && branchTip(head_repo, head_ref).empty())
      head_ref = "refs/pull/" + std::to_string(n) + "/head";
    j["base"] = Json{{"label", base_ref},
                     {"ref", base_ref},
                     {"sha", base_sha},
                     {"repo_id", r.meta.value("id", 0)},
                     {"repo", branchRepo(r)}};
    j["head"] = Json{{"label", head_label},
                     {"ref", head_ref},
                     {"sha", head_sha},
                     {"repo_id", head_repo.meta.value("id", 0)},
                     {"repo", branchRepo(head_repo)}};
    if (git_root.empty()) {
      for (const char* k : {"additions", "deletions", "changed_files", "mergeable"})
        if (pull.contains(k)) j[k] = pull[k];
      if (!pull.contains("mergeable")) j["mergeable"] = true;
      if (has(pull, "head_sha")) j["head"]["sha"] = pull["head_sha"];
      if (has(pull, "base_sha")) j["base"]["sha"] = pull["base_sha"];
      return j;
    }
    std::string merge_base = pull.value("merged", false) ? pull.value("merge_base", "")
                                                         : git(r, {"merge-base", base_sha, head_sha});
    j["merge_base"] = merge_base;
    int additions = 0, deletions = 0, files = 0;
    if (!merge_base.empty() && !head_sha.empty()) {
      std::string stat = git(r, {"diff", "--numstat", merge_base, head_sha});
      std::size_t at = 0;
      while (at < stat.size()) {
        auto nl = stat.find('\n', at);
        std::string line = stat.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? stat.size() : nl + 1;
        if (line.empty()) continue;
        ++files;
        auto tab = line.find('\t');
        if (auto a = number(line.substr(0, tab))) additions += static_cast<int>(*a);
        auto tab2 = line.find('\t', tab + 1);
        if (auto d = number(line.substr(tab + 1, tab2 - tab - 1))) deletions += static_cast<int>(*d);
      }
    }
    j["additions"] = additions;
    j["deletions"] = deletions;
    j["changed_files"] = files;
    bool mergeable = true;
    if (!pull.value("merged", false) && !base_sha.empty() && !head_sha.empty()) {
      auto run = gitIn(gitDir(r), {"merge-tree", "--write-tree", base_sha, head_sha});
      mergeable = run.exit_code == 0;
    }
    j["mergeable"] = mergeable;
    return j;
  }

  Json commentRecord(const Repo& r, std::int64_t n, const Json& c) const {
    Json j = c;
    std::string kind = r.pulls.count(n) ? "/pulls/" : "/issues/";
    j["html_url"] = base + "/" + fullName(r) + kind + std::to_string(n) + "#issuecomment-" +
                    std::to_string(c.value("id", 0));
    j["issue_url"] = base + "/" + fullName(r) + "/issues/" + std::to_string(n);
    if (r.pulls.count(n)) j["pull_request_url"] = base + "/" + fullName(r) + "/pulls/" + std::to_string(n);
    return j;
  }

  Json lineCommentRecord(const Repo& r, std::int64_t n, const Json& c) const {
    Json j = c;
    const std::string pull = base + "/" + fullName(r) + "/pulls/" + std::to_string(n);
    j["html_url"] = pull + "/files#issuecomment-" + std::to_string(c.value("id", 0));
    j["pull_request_url"] = pull;
    return j;
  }
  // The line comment `id` of the reviews of `r`, with its pull request's
  // number, or null.
  Json* lineComment(Repo& r, std::optional<std::int64_t> id, std::int64_t* n = nullptr) {
    for (auto& [number, list] : r.line_comments)
      for (auto& c : list)
        if (id && c.value("id", 0) == *id) {
          if (n) *n = number;
          return &c;
        }
    return nullptr;
  }

  // A tracked time as the API answers it, with its issue.
  Json timeRecord(const Repo& r, std::int64_t n, const Json& t) const {
    Json j = t;
    j["issue"] = issueRecord(r, r.issues.at(n));
    return j;
  }
  // Logs `seconds` on issue `n` for `who` (a user record), with the
  // timeline's event of `type`; `created` empty is now.
  Json logTime(Repo& r, std::int64_t n, std::int64_t seconds, const Json& who, std::string created,
               const std::string& type) {
    if (created.empty()) created = UTCNowText();
    Json t{{"id", newID()},
           {"created", created},
           {"time", seconds},
           {"user_id", who.value("id", 0)},
           {"user_name", str(who, "login")},
           {"issue_id", r.issues.at(n).value("id", 0)}};
    r.times[n].push_back(t);
    addEvent(r, n, type, {{"body", spentText(seconds)}});
    return t;
  }
  Json stopwatchRecord(const Json& sw) const {
    const Repo* r = repo(str(sw, "repo"));
    const std::int64_t n = sw.value("number", 0);
    const std::time_t started = sw.value("started", std::time_t{0});
    const std::time_t seconds = std::max<std::time_t>(0, std::time(nullptr) - started);
    return Json{{"created", utcText(started)},
                {"seconds", seconds},
                {"duration", elapsedText(seconds)},
                {"issue_index", n},
                {"issue_title", r && r->issues.count(n) ? str(r->issues.at(n), "title") : ""},
                {"repo_owner_name", r ? str(r->meta.value("owner", Json::object()), "login") : ""},
                {"repo_name", r ? str(r->meta, "name") : ""}};
  }
  // Ends the stopwatch of the account of the request, logging the time it
  // ran when `log` says so, as the forge does when one stops or another
  // starts.
  void endStopwatch(bool log) {
    auto it = stopwatches.find(lower(me));
    if (it == stopwatches.end()) return;
    Repo* r = repo(str(it->second, "repo"));
    const std::int64_t n = it->second.value("number", 0);
    const std::int64_t seconds = stopwatchRecord(it->second).value("seconds", 0);
    stopwatches.erase(it);
    if (!r || !r->issues.count(n)) return;
    if (log) logTime(*r, n, seconds, meUser(), "", "stop_tracking");
    else addEvent(*r, n, "cancel_tracking");
  }

  // One look at `run`; the look that its "completes" names completes it, and
  // with it its jobs, their steps and the statuses that link to it.
  void lookAt(Repo& r, Run& run) {
    if (!run.completes.is_object() || str(run.record, "status") == "completed") return;
    if (++run.reads < run.completes.value("at_read", 1)) return;
    const std::string conclusion = run.completes.value("conclusion", "success"), now = UTCNowText();
    run.record["status"] = "completed";
    run.record["conclusion"] = conclusion;
    run.record["updated_at"] = now;
    run.record["completed_at"] = now;
    for (auto& job : run.jobs) {
      if (str(job, "status") == "completed") continue;
      if (job.contains("steps"))
        for (auto& step : job["steps"]) {
          if (str(step, "status") == "completed") continue;
          step["status"] = "completed";
          step["conclusion"] = conclusion;
          step["completed_at"] = now;
        }
      job["status"] = "completed";
      job["conclusion"] = conclusion;
      job["completed_at"] = now;
      run.logs[job.value("id", 0)] += run.completes.value("log", "");
    }
    for (auto& st : r.statuses[str(run.record, "head_sha")]) {
      if (runOf(r, st) != &run) continue;
      st["status"] = conclusion == "success" ? "success" : "failure";
      st["updated_at"] = now;
    }
  }
  // A look at each running run of commit `sha`, as a read of its statuses.
  void lookAtRunsOf(Repo& r, const std::string& sha) {
    for (auto& [id, run] : r.runs)
      if (str(run.record, "head_sha") == sha) lookAt(r, run);
  }
  // The run a commit status links to, or null.
  static const Run* runOf(const Repo& r, const Json& status) {
    const std::string target = str(status, "target_url");
    for (const auto& [id, run] : r.runs) {
      const std::string link = "/actions/runs/" + std::to_string(id);
      auto at = target.find(link);
      if (at != std::string::npos && (at + link.size() == target.size() || target[at + link.size()] == '/'))
        return &run;
    }
    return nullptr;
  }
  // The statuses of commit `sha` after a look at its runs. A status of a run
  // tells its time from the run's own start, so the checks and the run
  // listing keep one clock.
  Json statusesOf(Repo& r, const std::string& sha) {
    lookAtRunsOf(r, sha);
    Json list = Json::array();
    for (Json st : r.statuses.count(sha) ? r.statuses.at(sha) : std::vector<Json>()) {
      if (const Run* run = runOf(r, st)) {
        auto start = utcTime(str(run->record, "started_at"));
        auto end = utcTime(str(run->record, "completed_at"));
        if (start) {
          std::string took = elapsedText(end.value_or(std::time(nullptr)) - *start);
          const std::string conclusion = str(run->record, "conclusion");
          st["description"] = str(run->record, "status") != "completed" ? "Has been running for " + took
                              : conclusion == "success"                 ? "Successful in " + took
                                                                        : "Failing after " + took;
        }
      }
      list.push_back(st);
    }
    return list;
  }

  // Adds an event to the timeline of issue `n`, done by the account now,
  // with every key the forge writes; `fields` fills those of its kind.
  void addEvent(Repo& r, std::int64_t n, const std::string& type, const Json& fields = Json::object()) {
    const std::string now = UTCNowText();
    Json e{{"id", newID()},
           {"type", type},
           {"user", meUser()},
           {"body", ""},
           {"created_at", now},
           {"updated_at", now},
           {"original_author", ""},
           {"original_author_id", 0},
           {"label", nullptr},
           {"milestone", nullptr},
           {"old_milestone", nullptr},
           {"new_title", ""},
           {"old_title", ""},
           {"assignee", nullptr},
           {"assignee_team", nullptr},
           {"removed_assignee", false},
           {"resolve_doer", nullptr},
           {"dependent_issue", nullptr}};
    for (const auto& [k, v] : fields.items()) e[k] = v;
    e["html_url"] = base + "/" + fullName(r) + (r.pulls.count(n) ? "/pulls/" : "/issues/") + std::to_string(n) +
                    "#issuecomment-" + std::to_string(e.value("id", 0));
    e["issue_url"] = base + "/" + fullName(r) + "/issues/" + std::to_string(n);
    e["pull_request_url"] = r.pulls.count(n) ? base + "/" + fullName(r) + "/pulls/" + std::to_string(n) : "";
    r.events[n].push_back(std::move(e));
  }
  // The events the forge records when issue `n` goes from `before` to
  // `after`: each label and assignee added or removed, the milestone, the
  // title and the state. A new issue's `before` is an empty object.
  void noteChanges(Repo& r, std::int64_t n, const Json& before, const Json& after) {
    auto keys = [](const Json& issue, const char* list, const char* key) {
      std::map<std::string, Json> out;
      for (const auto& x : issue.value(list, Json::array())) out[lower(x.value(key, Json()).dump())] = x;
      return out;
    };
    const auto old_labels = keys(before, "labels", "id"), new_labels = keys(after, "labels", "id");
    for (const auto& [id, l] : new_labels)
      if (!old_labels.count(id)) addEvent(r, n, "label", {{"label", l}, {"body", "1"}});
    for (const auto& [id, l] : old_labels)
      if (!new_labels.count(id)) addEvent(r, n, "label", {{"label", l}});
    auto milestoneOf = [](const Json& issue) {
      Json m = issue.value("milestone", Json());
      return m.is_object() ? m : Json();
    };
    const Json old_m = milestoneOf(before), new_m = milestoneOf(after);
    auto id = [](const Json& m) { return m.is_object() ? m.value("id", std::int64_t{0}) : 0; };
    if (id(old_m) != id(new_m)) addEvent(r, n, "milestone", {{"milestone", new_m}, {"old_milestone", old_m}});
    const auto old_a = keys(before, "assignees", "login"), new_a = keys(after, "assignees", "login");
    for (const auto& [login, u] : new_a)
      if (!old_a.count(login)) addEvent(r, n, "assignees", {{"assignee", u}});
    for (const auto& [login, u] : old_a)
      if (!new_a.count(login)) addEvent(r, n, "assignees", {{"assignee", u}, {"removed_assignee", true}});
    if (before.contains("title") && str(before, "title") != str(after, "title"))
      addEvent(r, n, "change_title", {{"old_title", str(before, "title")}, {"new_title", str(after, "title")}});
    const std::string was = str(before, "state"), is = str(after, "state");
    if (!was.empty() && was != is) addEvent(r, n, is == "closed" ? "close" : "reopen");
  }
  // Marks each issue of `r` that the text of pull request `pr` refers to
  // (#N or OWNER/NAME#N of this repository) with a reference from it, once.
  void notePullRefs(Repo& r, std::int64_t pr, const std::string& text) {
    static const std::regex ref(R"((?:^|[^\w/#])(?:([\w.-]+/[\w.-]+))?#(\d+)(?![\w]))");
    for (std::sregex_iterator it(text.begin(), text.end(), ref), end; it != end; ++it) {
      if ((*it)[1].matched && lower((*it)[1].str()) != lower(fullName(r))) continue;
      auto n = number((*it)[2].str());
      if (!n || *n == pr || !r.issues.count(*n)) continue;
      auto& events = r.events[*n];
      bool known = std::any_of(events.begin(), events.end(), [&](const Json& e) {
        return str(e, "type") == "pull_ref" && e.value("ref_issue", Json::object()).value("number", 0) == pr;
      });
      if (!known) addEvent(r, *n, "pull_ref", {{"ref_issue", issueRecord(r, r.issues.at(pr))}});
    }
  }

  // Who the forge commits as: the account.
  EnvMap committer() const {
    Json u = meUser();
    std::string name = u.value("full_name", "");
    if (name.empty()) name = u.value("login", "forge");
    std::string email = u.value("email", "");
    if (email.empty()) email = u.value("login", "forge") + "@noreply.localhost";
    return EnvMap{{"GIT_AUTHOR_NAME", name},
                  {"GIT_AUTHOR_EMAIL", email},
                  {"GIT_COMMITTER_NAME", name},
                  {"GIT_COMMITTER_EMAIL", email}};
  }

  Json releaseRecord(const Repo& r, const Json& rel) const {
    Json j = rel;
    std::string tag = str(rel, "tag_name");
    j["url"] = base + "/api/v1/repos/" + fullName(r) + "/releases/" + std::to_string(rel.value("id", 0));
    j["html_url"] = base + "/" + fullName(r) + "/releases/tag/" + tag;
    j["tarball_url"] = base + "/" + fullName(r) + "/archive/" + tag + ".tar.gz";
    j["zipball_url"] = base + "/" + fullName(r) + "/archive/" + tag + ".zip";
    Json assets = Json::array();
    for (auto a : rel.value("assets", Json::array())) {
      a.erase("content");
      a["browser_download_url"] = base + "/attachments/" + str(a, "uuid");
      assets.push_back(a);
    }
    j["assets"] = assets;
    return j;
  }
};

ForgeModel::ForgeModel(std::string base, std::string git_root) : state_(std::make_unique<State>()) {
  state_->base = std::move(base);
  state_->git_root = std::move(git_root);
}

ForgeModel::~ForgeModel() = default;

std::string ForgeModel::NotServed(const std::string& method, const std::string& path) {
  return "the demo instance does not serve " + method + " " + path;
}

void ForgeModel::Load(const std::string& seed) { Load(Json::parse(seed)); }

void ForgeModel::Load(const Json& seed) {
  if (!seed.is_object()) throw std::invalid_argument("forge model: the seed is not an object");
  auto& s = *state_;
  std::lock_guard lk(s.mu);
  try {
    if (seed.contains("user")) s.me = s.account = seed["user"].get<std::string>();
    for (const auto& t : seed.value("tokens", Json::array())) s.tokens.insert(t.get<std::string>());
    const Json visitors = seed.value("visitor_tokens", Json::object());
    for (const auto& [token, login] : visitors.items()) s.visitor_tokens[token] = login.get<std::string>();
    for (const auto& u : seed.value("users", Json::array())) {
      s.seen(u);
      s.users[lower(u.at("login").get<std::string>())] = u;
    }
    for (auto o : seed.value("orgs", Json::array())) {
      s.seen(o);
      std::string name = o.at("username").get<std::string>();
      for (const auto& m : o.value("members", Json::array())) s.members[lower(name)].push_back(m.get<std::string>());
      for (const auto& l : o.value("labels", Json::array())) {
        s.seen(l);
        s.org_labels[lower(name)].push_back(l);
      }
      o.erase("members");
      o.erase("labels");
      s.orgs[lower(name)] = o;
    }
    for (const auto& spec : seed.value("repos", Json::array())) {
      State::Repo repo;
      repo.meta = spec.at("repo");
      s.seen(repo.meta);
      std::string full = repo.meta.at("full_name").get<std::string>();
      std::string owner = full.substr(0, full.find('/'));
      if (!repo.meta.contains("owner"))
        repo.meta["owner"] = s.user(owner).is_null() ? Json{{"login", owner}} : s.user(owner);
      repo.meta["name"] = full.substr(full.find('/') + 1);
      repo.meta["clone_url"] = s.base + "/" + full + ".git";
      repo.meta["html_url"] = s.base + "/" + full;
      if (!repo.meta.contains("default_branch")) repo.meta["default_branch"] = "main";
      // Every merge style is allowed unless the seed says otherwise, as on a new repository.
      for (const char* k : {"allow_merge_commits", "allow_rebase", "allow_rebase_explicit", "allow_squash_merge",
                            "allow_fast_forward_only_merge", "allow_rebase_update"})
        if (!repo.meta.contains(k)) repo.meta[k] = true;
      if (!repo.meta.contains("default_merge_style")) repo.meta["default_merge_style"] = "merge";
      for (const auto& l : spec.value("labels", Json::array())) {
        s.seen(l);
        repo.labels.push_back(l);
      }
      for (const auto& m : spec.value("milestones", Json::array())) {
        s.seen(m);
        repo.milestones.push_back(m);
      }
      auto addItem = [&](Json item, bool pull) {
        std::int64_t n = item.at("number").get<std::int64_t>();
        if (item.contains("comments") && item["comments"].is_array())
          for (auto& c : item["comments"]) {
            s.seen(c);
            repo.comments[n].push_back(c);
          }
        for (auto& v : item.value("reviews", Json::array())) {
          s.seen(v);
          repo.reviews[n].push_back(v);
        }
        if (pull) {
          Json extra{{"head", item.at("head").at("ref")}, {"base", item.at("base").at("ref")}};
          for (const char* k : {"merged", "merged_at", "merged_by", "merge_commit_sha", "draft", "mergeable",
                                "additions", "deletions", "changed_files"})
            if (item.contains(k)) extra[k] = item[k];
          if (has(item["head"], "sha")) extra["head_sha"] = item["head"]["sha"];
          if (has(item["base"], "sha")) extra["base_sha"] = item["base"]["sha"];
          repo.pulls[n] = extra;
          for (const auto& u : item.value("requested_reviewers", Json::array())) s.requestReview(repo, n, u);
        }
        Json issue;
        for (const char* k : {"id", "number", "user", "title", "body", "labels", "milestone", "assignees", "state",
                              "is_locked", "pin_order", "created_at", "updated_at", "closed_at", "due_date", "ref"})
          if (item.contains(k)) issue[k] = item[k];
        if (!issue.contains("assignees")) issue["assignees"] = Json::array();
        if (!issue.contains("labels")) issue["labels"] = Json::array();
        if (!issue.contains("html_url")) issue["html_url"] = s.base + "/" + full + "/issues/" + std::to_string(n);
        s.seen(issue);
        repo.issues[n] = issue;
        repo.next_number = std::max(repo.next_number, n + 1);
      };
      for (const auto& i : spec.value("issues", Json::array())) addItem(i, false);
      for (const auto& p : spec.value("pulls", Json::array())) addItem(p, true);
      for (auto rel : spec.value("releases", Json::array())) {
        s.seen(rel);
        for (auto& a : rel["assets"]) {
          s.seen(a);
          if (!a.contains("uuid")) a["uuid"] = "asset-" + std::to_string(a.value("id", 0));
          s.files[str(a, "uuid")] = a.value("content", "");
          a.erase("content");
        }
        repo.releases.push_back(rel);
      }
      for (auto run : spec.value("runs", Json::array())) {
        s.seen(run);
        State::Run kept;
        for (auto job : run.value("jobs", Json::array())) {
          s.seen(job);
          kept.logs[job.value("id", 0)] = job.value("log", "");
          job.erase("log");
          kept.jobs.push_back(job);
        }
        kept.completes = run.value("completes", Json());
        for (auto a : run.value("artifacts", Json::array())) {
          s.seen(a);
          kept.artifact_files[a.at("id").get<std::int64_t>()] = a.value("files", Json::object());
          a.erase("files");
          kept.artifacts.push_back(a);
        }
        run.erase("jobs");
        run.erase("completes");
        run.erase("artifacts");
        kept.record = run;
        repo.runs[run.at("id").get<std::int64_t>()] = std::move(kept);
      }
      for (const auto& w : spec.value("workflows", Json::array())) repo.workflows.push_back(w);
      const Json statuses = spec.value("statuses", Json::object());
      for (const auto& [sha, list] : statuses.items())
        for (const auto& st : list) {
          s.seen(st);
          repo.statuses[sha].push_back(st);
        }
      s.repos[lower(full)] = std::move(repo);
    }
  } catch (const nlohmann::json::exception& e) {
    throw std::invalid_argument(std::string("forge model: ") + e.what());
  }
}

namespace {

// One request being answered: the path's parts after the API prefix, the
// decoded body.
struct Call {
  const RecordedRequest& r;
  std::vector<std::string> seg;
  Json body;
  bool bad_body = false;

  bool is(const char* method) const { return r.method == method; }
  std::size_t size() const { return seg.size(); }
  // A part past the path's end reads as empty, so that a route may look
  // ahead before it checks the length.
  const std::string& operator[](std::size_t i) const {
    static const std::string none;
    return i < seg.size() ? seg[i] : none;
  }
};

// A page of `list` as the listing's page and limit ask, with the total
// and the next page's link.
Reply page(const ForgeModel::State& s, const Call& c, const Json& list) {
  std::int64_t limit = number(c.r.Param("limit")).value_or(30);
  std::int64_t p = number(c.r.Param("page")).value_or(1);
  if (limit <= 0) limit = 30;
  if (limit > 50) limit = 50;
  if (p <= 0) p = 1;
  Json out = Json::array();
  const std::int64_t total = static_cast<std::int64_t>(list.size());
  for (std::int64_t i = (p - 1) * limit; i < total && i < p * limit; ++i)
    out.push_back(list[static_cast<std::size_t>(i)]);
  Reply reply = json(200, out);
  reply.Header("X-Total-Count", std::to_string(total));
  if (p * limit < total) {
    // The next page keeps the listing's filters.
    std::string link = s.base + c.r.path + "?";
    std::string_view q = c.r.raw_query;
    while (!q.empty()) {
      auto amp = q.find('&');
      auto part = q.substr(0, amp);
      q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
      if (part.empty() || part.starts_with("page=") || part.starts_with("limit=")) continue;
      link += std::string(part) + "&";
    }
    link += "page=" + std::to_string(p + 1) + "&limit=" + std::to_string(limit);
    reply.Header("Link", "<" + link + ">; rel=\"next\"");
  }
  return reply;
}

// Who may send a request: whoever may read, any account, the poster of the
// issue or comment it changes, or only someone who may write to the
// repository.
enum class Access { kRead, kAccount, kIssuePoster, kCommentPoster, kWriter };

struct RouteRule {
  const char* method;
  // Below "/api/v1": "{}" stands for a segment, or for the part of one
  // around a fixed prefix or suffix; a final "**" for one or more segments.
  const char* path;
  Access access;
  // The forge's answer of 403 to someone without that access; "" for the
  // routes it refuses without a word.
  const char* refusal;
};

constexpr const char* kWriterOnly = "only people with write access can change ";  // + OWNER/NAME

// A route anyone who may read may send.
constexpr RouteRule reader(const char* method, const char* path) { return {method, path, Access::kRead, ""}; }

// Every route the model serves, with the access it needs. A request that
// none names is a read when it is a GET and needs write access otherwise.
const RouteRule kRouteRules[] = {
    // clang-format off
    reader("GET", "/user"),
    reader("GET", "/user/repos"),
    reader("GET", "/user/orgs"),
    reader("GET", "/user/times"),
    reader("GET", "/user/stopwatches"),
    reader("GET", "/users/{}"),
    reader("GET", "/users/{}/repos"),
    reader("GET", "/users/{}/orgs"),
    reader("GET", "/orgs"),
    reader("GET", "/orgs/{}"),
    reader("GET", "/orgs/{}/repos"),
    reader("GET", "/orgs/{}/labels"),
    reader("GET", "/orgs/{}/labels/{}"),
    reader("GET", "/orgs/{}/teams"),
    reader("GET", "/orgs/{}/teams/search"),
    reader("GET", "/orgs/{}/members"),
    reader("GET", "/repos/search"),
    reader("GET", "/repos/issues/search"),
    reader("GET", "/repos/{}/{}"),
    reader("GET", "/repos/{}/{}/assignees"),
    reader("GET", "/repos/{}/{}/issue_templates"),
    reader("GET", "/repos/{}/{}/issues"),
    {"POST", "/repos/{}/{}/issues", Access::kAccount, ""},
    reader("GET", "/repos/{}/{}/issues/pinned"),
    reader("GET", "/repos/{}/{}/issues/comments/{}"),
    {"PATCH", "/repos/{}/{}/issues/comments/{}", Access::kCommentPoster, "only its poster and people with write access can edit a comment"},
    {"DELETE", "/repos/{}/{}/issues/comments/{}", Access::kCommentPoster, "only its poster and people with write access can delete a comment"},
    reader("GET", "/repos/{}/{}/issues/{}"),
    {"PATCH", "/repos/{}/{}/issues/{}", Access::kIssuePoster, "only its poster and people with write access can edit an issue"},
    {"DELETE", "/repos/{}/{}/issues/{}", Access::kWriter, "only people with write access can delete an issue"},
    reader("GET", "/repos/{}/{}/issues/{}/comments"),
    {"POST", "/repos/{}/{}/issues/{}/comments", Access::kAccount, ""},
    {"PUT", "/repos/{}/{}/issues/{}/lock", Access::kWriter, "only people with write access can lock an issue"},
    {"DELETE", "/repos/{}/{}/issues/{}/lock", Access::kWriter, "only people with write access can lock an issue"},
    {"POST", "/repos/{}/{}/issues/{}/pin", Access::kWriter, "only people with write access can pin an issue"},
    {"DELETE", "/repos/{}/{}/issues/{}/pin", Access::kWriter, "only people with write access can pin an issue"},
    reader("GET", "/repos/{}/{}/issues/{}/times"),
    {"POST", "/repos/{}/{}/issues/{}/times", Access::kWriter, "only people with write access can track time on an issue"},
    {"DELETE", "/repos/{}/{}/issues/{}/times", Access::kWriter, "only people with write access can track time on an issue"},
    {"DELETE", "/repos/{}/{}/issues/{}/times/{}", Access::kWriter, "only people with write access can track time on an issue"},
    {"POST", "/repos/{}/{}/issues/{}/stopwatch/start", Access::kWriter, ""},
    {"POST", "/repos/{}/{}/issues/{}/stopwatch/stop", Access::kWriter, ""},
    {"DELETE", "/repos/{}/{}/issues/{}/stopwatch/delete", Access::kWriter, ""},
    reader("GET", "/repos/{}/{}/issues/{}/timeline"),
    reader("GET", "/repos/{}/{}/issues/{}/dependencies"),
    {"POST", "/repos/{}/{}/issues/{}/dependencies", Access::kWriter, "only people with write access can change the dependencies of an issue"},
    {"DELETE", "/repos/{}/{}/issues/{}/dependencies", Access::kWriter, "only people with write access can change the dependencies of an issue"},
    reader("GET", "/repos/{}/{}/issues/{}/blocks"),
    {"POST", "/repos/{}/{}/issues/{}/blocks", Access::kWriter, "only people with write access can change the dependencies of an issue"},
    {"DELETE", "/repos/{}/{}/issues/{}/blocks", Access::kWriter, "only people with write access can change the dependencies of an issue"},
    reader("GET", "/repos/{}/{}/issues/{}/labels"),
    {"POST", "/repos/{}/{}/issues/{}/labels", Access::kWriter, "only people with write access can change the labels of an issue"},
    {"PUT", "/repos/{}/{}/issues/{}/labels", Access::kWriter, "only people with write access can change the labels of an issue"},
    {"DELETE", "/repos/{}/{}/issues/{}/labels", Access::kWriter, "only people with write access can change the labels of an issue"},
    {"DELETE", "/repos/{}/{}/issues/{}/labels/{}", Access::kWriter, "only people with write access can change the labels of an issue"},
    {"POST", "/repos/{}/{}/issues/{}/assignees", Access::kWriter, "only people with write access can assign an issue"},
    {"DELETE", "/repos/{}/{}/issues/{}/assignees", Access::kWriter, "only people with write access can assign an issue"},
    reader("GET", "/repos/{}/{}/times"),
    reader("GET", "/repos/{}/{}/times/{}"),
    reader("GET", "/repos/{}/{}/labels"),
    {"POST", "/repos/{}/{}/labels", Access::kWriter, "only people with write access can create or change labels"},
    reader("GET", "/repos/{}/{}/labels/{}"),
    {"PATCH", "/repos/{}/{}/labels/{}", Access::kWriter, "only people with write access can create or change labels"},
    {"DELETE", "/repos/{}/{}/labels/{}", Access::kWriter, "only people with write access can create or change labels"},
    reader("GET", "/repos/{}/{}/milestones"),
    {"POST", "/repos/{}/{}/milestones", Access::kWriter, "only people with write access can create or change milestones"},
    reader("GET", "/repos/{}/{}/milestones/{}"),
    {"PATCH", "/repos/{}/{}/milestones/{}", Access::kWriter, "only people with write access can create or change milestones"},
    {"DELETE", "/repos/{}/{}/milestones/{}", Access::kWriter, "only people with write access can create or change milestones"},
    reader("GET", "/repos/{}/{}/pulls"),
    {"POST", "/repos/{}/{}/pulls", Access::kAccount, ""},
    reader("GET", "/repos/{}/{}/pulls/pinned"),
    {"POST", "/repos/{}/{}/pulls/comments/{}/resolve", Access::kWriter, "only people with write access can resolve a conversation"},
    {"POST", "/repos/{}/{}/pulls/comments/{}/unresolve", Access::kWriter, "only people with write access can resolve a conversation"},
    reader("GET", "/repos/{}/{}/pulls/{}.diff"),
    reader("GET", "/repos/{}/{}/pulls/{}.patch"),
    reader("GET", "/repos/{}/{}/pulls/{}"),
    {"PATCH", "/repos/{}/{}/pulls/{}", Access::kIssuePoster, "only its poster and people with write access can edit a pull request"},
    reader("GET", "/repos/{}/{}/pulls/{}/merge"),
    {"POST", "/repos/{}/{}/pulls/{}/merge", Access::kWriter, "only people with write access can merge a pull request"},
    {"POST", "/repos/{}/{}/pulls/{}/update", Access::kWriter, "only people with write access can update the branch of a pull request"},
    reader("GET", "/repos/{}/{}/pulls/{}/commits"),
    reader("GET", "/repos/{}/{}/pulls/{}/files"),
    {"POST", "/repos/{}/{}/pulls/{}/requested_reviewers", Access::kWriter, "only people with write access can ask for reviews"},
    {"DELETE", "/repos/{}/{}/pulls/{}/requested_reviewers", Access::kWriter, "only people with write access can ask for reviews"},
    reader("GET", "/repos/{}/{}/pulls/{}/reviews"),
    {"POST", "/repos/{}/{}/pulls/{}/reviews", Access::kAccount, ""},
    reader("GET", "/repos/{}/{}/pulls/{}/reviews/{}"),
    {"POST", "/repos/{}/{}/pulls/{}/reviews/{}", Access::kAccount, ""},
    reader("GET", "/repos/{}/{}/pulls/{}/reviews/{}/comments"),
    {"POST", "/repos/{}/{}/pulls/{}/comments/{}/replies", Access::kAccount, ""},
    reader("GET", "/repos/{}/{}/pulls/{}/**"),  // BASE/HEAD: the pull request between them
    reader("GET", "/repos/{}/{}/releases"),
    {"POST", "/repos/{}/{}/releases", Access::kWriter, "only people with write access can publish or change releases"},
    reader("GET", "/repos/{}/{}/releases/latest"),
    reader("GET", "/repos/{}/{}/releases/tags/{}"),
    {"DELETE", "/repos/{}/{}/releases/tags/{}", Access::kWriter, "only people with write access can publish or change releases"},
    reader("GET", "/repos/{}/{}/releases/{}"),
    {"PATCH", "/repos/{}/{}/releases/{}", Access::kWriter, "only people with write access can publish or change releases"},
    {"DELETE", "/repos/{}/{}/releases/{}", Access::kWriter, "only people with write access can publish or change releases"},
    reader("GET", "/repos/{}/{}/releases/{}/assets"),
    {"POST", "/repos/{}/{}/releases/{}/assets", Access::kWriter, "only people with write access can publish or change releases"},
    reader("GET", "/repos/{}/{}/releases/{}/assets/{}"),
    {"PATCH", "/repos/{}/{}/releases/{}/assets/{}", Access::kWriter, "only people with write access can publish or change releases"},
    {"DELETE", "/repos/{}/{}/releases/{}/assets/{}", Access::kWriter, "only people with write access can publish or change releases"},
    reader("GET", "/repos/{}/{}/forks"),
    {"POST", "/repos/{}/{}/forks", Access::kAccount, ""},
    {"POST", "/repos/{}/{}/merge-upstream", Access::kWriter, "only people with write access can sync a branch"},
    reader("GET", "/repos/{}/{}/actions/runs"),
    reader("GET", "/repos/{}/{}/actions/runs/{}"),
    reader("GET", "/repos/{}/{}/actions/runs/{}/jobs"),
    reader("GET", "/repos/{}/{}/actions/jobs/{}"),
    reader("GET", "/repos/{}/{}/actions/jobs/{}/logs"),
    {"DELETE", "/repos/{}/{}/actions/runs/{}", Access::kWriter, "only people with write access can delete a run"},
    reader("GET", "/repos/{}/{}/actions/runs/{}/logs"),
    reader("GET", "/repos/{}/{}/actions/runs/{}/artifacts"),
    reader("GET", "/repos/{}/{}/actions/artifacts"),
    reader("GET", "/repos/{}/{}/actions/artifacts/{}"),
    reader("GET", "/repos/{}/{}/actions/artifacts/{}/zip"),
    {"DELETE", "/repos/{}/{}/actions/artifacts/{}", Access::kWriter, "only people with write access can delete an artifact"},
    reader("GET", "/repos/{}/{}/actions/workflows"),
    reader("GET", "/repos/{}/{}/actions/workflows/{}"),
    reader("GET", "/repos/{}/{}/actions/workflows/{}/runs"),
    {"PUT", "/repos/{}/{}/actions/workflows/{}/disable", Access::kWriter, "only people with write access can disable or enable a workflow"},
    {"PUT", "/repos/{}/{}/actions/workflows/{}/enable", Access::kWriter, "only people with write access can disable or enable a workflow"},
    reader("GET", "/repos/{}/{}/branches"),
    reader("GET", "/repos/{}/{}/branches/**"),
    {"DELETE", "/repos/{}/{}/branches/**", Access::kWriter, "only people with write access can delete a branch"},
    reader("GET", "/repos/{}/{}/tags"),
    {"POST", "/repos/{}/{}/tags", Access::kWriter, "only people with write access can create or delete tags"},
    reader("GET", "/repos/{}/{}/tags/**"),
    {"DELETE", "/repos/{}/{}/tags/**", Access::kWriter, "only people with write access can create or delete tags"},
    reader("GET", "/repos/{}/{}/git/commits/{}.diff"),
    reader("GET", "/repos/{}/{}/git/commits/{}.patch"),
    reader("GET", "/repos/{}/{}/git/commits/{}"),
    reader("GET", "/repos/{}/{}/compare/**"),
    reader("GET", "/repos/{}/{}/archive/**"),
    reader("GET", "/repos/{}/{}/commits/{}/status"),
    reader("GET", "/repos/{}/{}/commits/{}/statuses"),
    reader("GET", "/repos/{}/{}/raw/**"),
    reader("GET", "/repos/{}/{}/statuses/{}"),
    // The model keeps no teams: whatever is asked of one is missing.
    reader("GET", "/teams/**"),
    // clang-format on
};

// Whether the segment `seg` fits `pattern`, a segment of a rule's path.
bool segmentFits(std::string_view pattern, std::string_view seg) {
  const auto hole = pattern.find("{}");
  if (hole == std::string_view::npos) return pattern == seg;
  const auto prefix = pattern.substr(0, hole), suffix = pattern.substr(hole + 2);
  return seg.size() > prefix.size() + suffix.size() && seg.starts_with(prefix) && seg.ends_with(suffix);
}

// The first rule whose method and path fit, or null.
const RouteRule* ruleFor(std::string_view method, const std::vector<std::string>& seg) {
  for (const auto& rule : kRouteRules) {
    if (method != rule.method) continue;
    const auto parts = splitPath(rule.path);
    const bool rest = !parts.empty() && parts.back() == "**";
    const std::size_t fixed = rest ? parts.size() - 1 : parts.size();
    if (rest ? seg.size() <= fixed : seg.size() != fixed) continue;
    bool fits = true;
    for (std::size_t i = 0; i < fixed && fits; ++i) fits = segmentFits(parts[i], seg[i]);
    if (fits) return &rule;
  }
  return nullptr;
}

}  // namespace

std::vector<ForgeModel::Route> ForgeModel::Routes() {
  std::vector<Route> out;
  for (const auto& rule : kRouteRules) {
    const char* access = rule.access == Access::kRead      ? "read"
                         : rule.access == Access::kAccount ? "account"
                         : rule.access == Access::kWriter  ? "write"
                                                           : "poster";
    out.push_back({rule.method, rule.path, access, rule.refusal});
  }
  return out;
}

namespace {

// The routes, grouped by area; each returns nullopt for what it does not serve.
struct ForgeModelRoutes {
  using State = ForgeModel::State;
  using Repo = State::Repo;
  using Run = State::Run;
  State& s;

  std::optional<Reply> serve(const RecordedRequest& r);

  // ---- accounts and organisations
  std::optional<Reply> refusal(const Call& c, const Repo& repo);
  std::optional<Reply> gitRefusal(const RecordedRequest& r);
  std::optional<Reply> account(const Call& c);
  // ---- one repository's routes, c[1]/c[2] naming it
  std::optional<Reply> repository(Call& c, Repo& repo);
  std::optional<Reply> issues(Call& c, Repo& repo);
  std::optional<Reply> labels(Call& c, Repo& repo);
  std::optional<Reply> milestones(Call& c, Repo& repo);
  std::optional<Reply> searchIssues(const Call& c);
  std::optional<Reply> issueTemplates(const Repo& repo);
  std::optional<Reply> lockOrPin(const Call& c, Repo& repo, std::int64_t n);
  Json pinned(const Repo& repo, bool pulls);
  void deleteIssue(Repo& repo, std::int64_t n);
  std::optional<Reply> issueTimes(const Call& c, Repo& repo, std::int64_t n);
  std::optional<Reply> accountTimes(const Call& c);
  Json timesOf(const Call& c, const Repo& repo, std::optional<std::int64_t> issue, const std::string& login);

  Json filterIssues(const Call& c, const std::vector<const Repo*>& repos, bool search);
  Json labelsByID(const Repo& repo, const Json& ids, std::string* bad);
  Json assigneesByLogin(const Json& logins, std::string* bad);
  std::optional<Reply> reviewersOf(const Json& body, Json* users);
  Json editIssue(Repo& repo, Json& issue, const Json& body, std::string* bad);
  void dropRestricted(const Repo& repo, Json& edit);

  std::optional<Reply> pulls(Call& c, Repo& repo);
  void publishReview(Repo& repo, std::int64_t n, const Json& review);
  void syncPullRefs(Repo& repo);
  void closeReferenced(Repo& repo, const std::string& text);
  Json commits(const Repo& repo, const std::string& range, int max);
  Json changedFiles(const Repo& repo, const std::string& from, const std::string& to);
  std::string merge(Repo& repo, std::int64_t n, const std::string& style, const std::string& title,
                    const std::string& text, std::string* merged_sha);
  std::optional<Reply> updateBranch(Repo& repo, std::int64_t n, bool rebase);
  std::optional<Reply> mergeUpstream(Call& c, Repo& repo);
  std::optional<Reply> refs(Call& c, Repo& repo);
  Json branchRecord(const Repo& repo, const std::string& name);
  Json tagList(const Repo& repo);
  std::optional<Reply> releases(Call& c, Repo& repo);
  std::optional<Reply> forks(Call& c, Repo& repo);
  std::optional<Reply> actions(Call& c, Repo& repo);
  Json workflowRecord(const Repo& repo, const Json& w);
  std::vector<Json> workflowsOf(const Repo& repo);
};

}  // namespace

std::optional<Reply> ForgeModel::Serve(const RecordedRequest& r) {
  ForgeModelRoutes routes{*state_};
  std::lock_guard lk(state_->mu);
  try {
    return routes.serve(r);
  } catch (const nlohmann::json::exception& e) {
    // A field of the wrong type in the request.
    return message(422, std::string("the request does not fit: ") + e.what());
  }
}

std::optional<Reply> ForgeModelRoutes::serve(const RecordedRequest& r) {
  if (auto refused = gitRefusal(r)) return refused;
  Call c{r, {}, nullptr};
  auto parts = splitPath(r.path);
  if (parts.size() == 2 && parts[0] == "attachments" && r.method == "GET") {
    auto f = s.files.find(parts[1]);
    if (f == s.files.end()) return notFound("attachment " + parts[1]);
    for (auto& [name, repo] : s.repos)
      for (auto& rel : repo.releases)
        for (auto& a : rel["assets"])
          if (str(a, "uuid") == parts[1]) a["download_count"] = a.value("download_count", 0) + 1;
    Reply reply;
    reply.status = 200;
    reply.body = f->second;
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    return reply;
  }
  if (parts.size() < 3 || parts[0] != "api" || parts[1] != "v1") return std::nullopt;
  c.seg.assign(parts.begin() + 2, parts.end());
  // A request without a token is served as the account's.
  s.me = s.account;
  if (auto token = credentialOf(r)) {
    auto who = s.accountOf(*token);
    if (!who) return message(401, kBadToken);
    s.me = *who;
  }
  if (!r.body.empty() && r.Header("Content-Type").find("json") != std::string::npos) {
    c.body = Json::parse(r.body, nullptr, false);
    if (c.body.is_discarded()) return message(400, "the request body is not JSON");
  }
  if (c.body.is_null()) c.body = Json::object();
  // A null field is one the client leaves as it is, like an absent one.
  if (c.body.is_object())
    for (auto it = c.body.begin(); it != c.body.end();) it = it->is_null() ? c.body.erase(it) : std::next(it);
  if (c.size() >= 2 && c[0] == "repos" && c[1] == "issues" && c.size() == 3 && c[2] == "search" && c.is("GET"))
    return searchIssues(c);
  if (c.size() >= 3 && c[0] == "repos" && !(c[1] == "search" || c[1] == "issues")) {
    Repo* repo = s.repo(c[1] + "/" + c[2]);
    // Whatever is asked of a repository that does not exist, the forge
    // answers that the repository is missing.
    if (!repo) return missing("repository", "id: 0, uid: 0, owner_name: " + c[1] + ", name: " + c[2]);
    if (auto refused = refusal(c, *repo)) return refused;
    return repository(c, *repo);
  }
  if (c.size() >= 2 && c[0] == "teams") return missing("team", "id: " + c[1]);  // the model keeps no teams
  return account(c);
}

// The forge's 403 to a request the account may not make of `repo`, decided
// by the route's rule before the route runs; nullopt when it may. A poster's
// route whose record is missing runs, so that it answers 404.
std::optional<Reply> ForgeModelRoutes::refusal(const Call& c, const Repo& repo) {
  const RouteRule* rule = ruleFor(c.r.method, c.seg);
  const Access access = rule ? rule->access : c.is("GET") ? Access::kRead : Access::kWriter;
  if (access == Access::kRead || access == Access::kAccount || s.canWrite(repo)) return std::nullopt;
  auto posted = [&](const Json* record) {
    return !record || lower(str(record->value("user", Json::object()), "login")) == lower(s.me);
  };
  if (access == Access::kIssuePoster) {
    auto n = number(c[4]);
    auto it = n ? repo.issues.find(*n) : repo.issues.end();
    if (posted(it == repo.issues.end() ? nullptr : &it->second)) return std::nullopt;
  }
  if (access == Access::kCommentPoster) {
    const Json* found = nullptr;
    for (const auto& [n, list] : repo.comments)
      for (const auto& cm : list)
        if (std::to_string(cm.value("id", 0)) == c[5]) found = &cm;
    if (posted(found)) return std::nullopt;
  }
  return message(403, rule ? std::string(rule->refusal) : kWriterOnly + s.fullName(repo));
}

// Git's smart HTTP as the forge guards it: clones and fetches need no
// token; a push (receive-pack, and the advertisement git asks for first)
// needs write access as an API write does, by the account of the token git
// sends. Without one, the forge's challenge makes git ask its credential
// helper. Nullopt lets git answer.
std::optional<Reply> ForgeModelRoutes::gitRefusal(const RecordedRequest& r) {
  std::smatch m;
  if (s.git_root.empty() || !std::regex_match(r.path, m, gitPath())) return std::nullopt;
  const bool push = m[3] == "git-receive-pack" || (m[3] == "info/refs" && r.Param("service") == "git-receive-pack");
  auto challenge = [](const std::string& text) {
    return Reply::Text(401, text + "\n").Header("WWW-Authenticate", "Basic realm=\"Vorna\"");
  };
  auto token = credentialOf(r);
  if (!token) return push ? std::optional<Reply>(challenge("pushing needs an account's token")) : std::nullopt;
  auto who = s.accountOf(*token);
  if (!who) return challenge(kBadToken);
  s.me = *who;
  if (!push) return std::nullopt;
  const Repo* repo = s.repo(unescapePath(m[1].str()) + "/" + unescapePath(m[2].str()));
  if (!repo) return Reply::Text(404, "repository does not exist\n");
  if (!s.canWrite(*repo))
    return Reply::Text(403, "only people with write access can push to " + s.fullName(*repo) + "\n");
  return std::nullopt;
}

std::optional<Reply> ForgeModelRoutes::account(const Call& c) {
  auto reposOf = [&](const std::string& owner) {
    Json list = Json::array();
    for (const auto& [name, repo] : s.repos)
      if (owner.empty() || lower(name.substr(0, name.find('/'))) == lower(owner)) list.push_back(s.repoRecord(repo));
    return list;
  };
  // Anything below a user or an organisation that does not exist is missing.
  if (c.size() >= 2 && c[0] == "users" && s.user(c[1]).is_null()) return missing("user", "uid: 0, name: " + c[1]);
  if (c.size() >= 2 && c[0] == "orgs" && !s.orgs.count(lower(c[1])))
    return missing("organization", "id: 0, name: " + c[1]);
  if (c.size() == 4 && c[0] == "orgs" && c[2] == "labels") {
    for (const auto& l : s.org_labels[lower(c[1])])
      if (std::to_string(l.value("id", 0)) == c[3])
        return c.is("GET") ? std::optional<Reply>(json(200, l)) : std::nullopt;
    return missing("label", "id: " + c[3]);
  }
  if (!c.is("GET")) return std::nullopt;
  if (c.size() == 2 && c[0] == "user" && (c[1] == "times" || c[1] == "stopwatches")) return accountTimes(c);
  if (c.size() == 1 && c[0] == "user") {
    Json me = s.meUser();
    return me.is_null() ? std::nullopt : std::optional<Reply>(json(200, me));
  }
  if (c.size() == 2 && c[0] == "users") return json(200, s.user(c[1]));
  if (c.size() == 3 && c[0] == "users" && c[2] == "repos") return page(s, c, reposOf(c[1]));
  if (c.size() == 3 && c[0] == "users" && c[2] == "orgs") {
    Json list = Json::array();
    for (const auto& [name, members] : s.members)
      if (std::any_of(members.begin(), members.end(), [&](const std::string& x) { return lower(x) == lower(c[1]); }))
        list.push_back(s.orgs.at(name));
    return page(s, c, list);
  }
  if (c.size() == 2 && c[0] == "user" && c[1] == "repos") {
    Json list = Json::array();
    for (const auto& [name, repo] : s.repos) {
      std::string owner = name.substr(0, name.find('/'));
      auto m = s.members.find(owner);
      bool mine = owner == lower(s.me) ||
                  (m != s.members.end() && std::any_of(m->second.begin(), m->second.end(),
                                                       [&](const std::string& x) { return lower(x) == lower(s.me); }));
      if (mine) list.push_back(s.repoRecord(repo));
    }
    return page(s, c, list);
  }
  if (c.size() == 2 && c[0] == "user" && c[1] == "orgs") {
    Json list = Json::array();
    for (const auto& [name, members] : s.members)
      if (std::any_of(members.begin(), members.end(), [&](const std::string& x) { return lower(x) == lower(s.me); }))
        list.push_back(s.orgs.at(name));
    return page(s, c, list);
  }
  if (c.size() == 1 && c[0] == "orgs") {
    Json list = Json::array();
    for (const auto& [name, org] : s.orgs) list.push_back(org);
    return page(s, c, list);
  }
  if (c.size() >= 2 && c[0] == "orgs") {
    if (c.size() == 2) return json(200, s.orgs.at(lower(c[1])));
    if (c.size() == 3 && c[2] == "repos") return page(s, c, reposOf(c[1]));
    if (c.size() == 3 && c[2] == "labels") return page(s, c, s.org_labels[lower(c[1])]);
    // An organisation of the model has no teams.
    if (c.size() == 3 && c[2] == "teams") return page(s, c, Json::array());
    if (c.size() == 4 && c[2] == "teams" && c[3] == "search")
      return json(200, Json{{"ok", true}, {"data", Json::array()}});
    if (c.size() == 3 && c[2] == "members") {
      Json list = Json::array();
      for (const auto& m : s.members[lower(c[1])]) list.push_back(s.user(m));
      return page(s, c, list);
    }
    return std::nullopt;
  }
  if (c.size() == 2 && c[0] == "repos" && c[1] == "search") {
    const std::string q = c.r.Param("q"), mode = c.r.Param("mode"), archived = c.r.Param("archived"),
                      hidden = c.r.Param("is_private"), sort = c.r.Param("sort"), order = c.r.Param("order");
    const auto uid = number(c.r.Param("uid"));
    Json list = Json::array();
    for (const auto& [name, repo] : s.repos) {
      const Json& m = repo.meta;
      if (!q.empty() && !containsFold(name, q) && !containsFold(str(m, "description"), q)) continue;
      if (uid && m.value("owner", Json::object()).value("id", std::int64_t{0}) != *uid) continue;
      if ((mode == "fork" && !m.value("fork", false)) || (mode == "source" && m.value("fork", false)) ||
          (mode == "mirror" && !m.value("mirror", false)))
        continue;
      if (!archived.empty() && m.value("archived", false) != (archived == "true")) continue;
      if (!hidden.empty() && m.value("private", false) != (hidden == "true")) continue;
      list.push_back(s.repoRecord(repo));
    }
    // By name unless the search asks for another order.
    const char* key = sort == "created" ? "created_at" : sort == "updated" ? "updated_at" : "full_name";
    std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
      return order == "desc" ? lower(str(a, key)) > lower(str(b, key)) : lower(str(a, key)) < lower(str(b, key));
    });
    Reply reply = page(s, c, list);
    reply.body = Json{{"ok", true}, {"data", Json::parse(reply.body)}}.dump();
    return reply;
  }
  return std::nullopt;
}

std::optional<Reply> ForgeModelRoutes::repository(Call& c, Repo& repo) {
  if (c.size() == 3) {
    if (c.is("GET")) return json(200, s.repoRecord(repo));
    return std::nullopt;
  }
  const std::string& area = c[3];
  if (area == "assignees" && c.size() == 4 && c.is("GET")) {
    // Who can be assigned: the owner, or the organisation's members.
    std::string owner = lower(str(repo.meta["owner"], "login"));
    Json list = Json::array();
    if (s.members.count(owner)) {
      for (const auto& m : s.members.at(owner))
        if (Json u = s.user(m); !u.is_null()) list.push_back(u);
    } else if (Json u = s.user(owner); !u.is_null()) {
      list.push_back(u);
    }
    return json(200, list);
  }
  if (area == "issue_templates" && c.size() == 4 && c.is("GET")) return issueTemplates(repo);
  if (area == "issues") return issues(c, repo);
  if (area == "times" && (c.size() == 4 || c.size() == 5) && c.is("GET")) {
    if (c.size() == 4) return page(s, c, timesOf(c, repo, std::nullopt, c.r.Param("user")));
    if (s.user(c[4]).is_null()) return missing("user", "uid: 0, name: " + c[4]);
    return json(200, timesOf(c, repo, std::nullopt, c[4]));
  }
  if (area == "labels") return labels(c, repo);
  if (area == "milestones") return milestones(c, repo);
  if (area == "pulls") return pulls(c, repo);
  if (area == "releases") return releases(c, repo);
  if (area == "forks") return forks(c, repo);
  if (area == "actions") return actions(c, repo);
  if (area == "branches" || area == "tags" || area == "commits" || area == "statuses" || area == "raw" ||
      area == "git" || area == "compare" || area == "archive")
    return refs(c, repo);
  if (area == "merge-upstream" && c.size() == 4 && c.is("POST")) return mergeUpstream(c, repo);
  return std::nullopt;
}

// Markdown issue templates of the default branch, with their front matter
// (name, about, title, ref and labels as a list in brackets).
std::optional<Reply> ForgeModelRoutes::issueTemplates(const Repo& repo) {
  if (s.git_root.empty()) return std::nullopt;
  std::string branch = repo.meta.value("default_branch", "main");
  Json list = Json::array();
  for (const char* dir : {".vorna/ISSUE_TEMPLATE", ".vorna/issue_template"}) {
    std::string names = s.git(repo, {"ls-tree", "--name-only", "refs/heads/" + branch + ":" + dir});
    for (std::size_t at = 0; at < names.size();) {
      auto nl = names.find('\n', at);
      std::string name = names.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      at = nl == std::string::npos ? names.size() : nl + 1;
      if (name.size() < 4 || name.substr(name.size() - 3) != ".md") continue;
      std::string text =
          gitIn(s.gitDir(repo), {"cat-file", "blob", "refs/heads/" + branch + ":" + dir + "/" + name}).out;
      Json t{{"file_name", name},       {"name", ""},     {"about", ""}, {"title", ""}, {"ref", ""},
             {"labels", Json::array()}, {"content", text}};
      if (text.rfind("---\n", 0) == 0) {
        auto end = text.find("\n---", 4);
        if (end != std::string::npos) {
          std::string head = text.substr(4, end - 4);
          auto body_at = text.find('\n', end + 4);
          t["content"] = body_at == std::string::npos ? "" : text.substr(body_at + 1);
          for (std::size_t p = 0; p < head.size();) {
            auto e = head.find('\n', p);
            std::string line = head.substr(p, e == std::string::npos ? std::string::npos : e - p);
            p = e == std::string::npos ? head.size() : e + 1;
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = line.substr(0, colon), value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
              value = value.substr(1, value.size() - 2);
            if (key == "labels") {
              if (!value.empty() && value.front() == '[' && value.back() == ']')
                value = value.substr(1, value.size() - 2);
              for (const auto& l : splitComma(value)) t["labels"].push_back(l);
            } else if (key == "name" || key == "about" || key == "title" || key == "ref") {
              t[key] = value;
            }
          }
        }
      }
      list.push_back(t);
    }
  }
  return json(200, list);
}

// ---- issues

Json ForgeModelRoutes::labelsByID(const Repo& repo, const Json& ids, std::string* bad) {
  Json out = Json::array();
  if (!ids.is_array()) return out;
  for (const auto& id : ids) {
    const Json* found = nullptr;
    for (const auto& l : repo.labels)
      if ((id.is_number_integer() && l.value("id", 0) == id.get<std::int64_t>()) ||
          (id.is_string() && lower(str(l, "name")) == lower(id.get<std::string>())))
        found = &l;
    if (!found) {
      *bad = "label " + id.dump() + " does not exist";
      return out;
    }
    out.push_back(*found);
  }
  return out;
}

Json ForgeModelRoutes::assigneesByLogin(const Json& logins, std::string* bad) {
  Json out = Json::array();
  if (!logins.is_array()) return out;
  for (const auto& l : logins) {
    Json u = l.is_string() ? s.user(l.get<std::string>()) : Json();
    if (u.is_null()) {
      *bad = "user " + (l.is_string() ? l.get<std::string>() : l.dump()) + " does not exist";
      return out;
    }
    out.push_back(u);
  }
  return out;
}

// The users of a request's "reviewers", or the forge's refusal of a name it
// does not know; the model keeps no teams, so any of "team_reviewers" is one.
std::optional<Reply> ForgeModelRoutes::reviewersOf(const Json& body, Json* users) {
  *users = Json::array();
  Json teams = body.value("team_reviewers", Json::array());
  if (teams.is_array() && !teams.empty())
    return message(404,
                   "team doesn't exist: " + (teams[0].is_string() ? teams[0].get<std::string>() : teams[0].dump()));
  for (const auto& l : body.value("reviewers", Json::array())) {
    Json u = l.is_string() ? s.user(l.get<std::string>()) : Json();
    if (u.is_null()) return message(404, "user doesn't exist: " + (l.is_string() ? l.get<std::string>() : l.dump()));
    users->push_back(u);
  }
  return std::nullopt;
}

// Takes out of `edit` what the forge sets only for people who may write to
// `repo`: for others it leaves those fields as they were and says nothing.
void ForgeModelRoutes::dropRestricted(const Repo& repo, Json& edit) {
  if (s.canWrite(repo)) return;
  for (const char* k : {"labels", "milestone", "assignees", "assignee", "due_date", "unset_due_date", "base"})
    edit.erase(k);
}

// Applies the fields of an edit to `issue`; `bad` says what was refused.
Json ForgeModelRoutes::editIssue(Repo& repo, Json& issue, const Json& body, std::string* bad) {
  if (has(body, "title")) {
    std::string title = body["title"].get<std::string>();
    if (!title.empty()) issue["title"] = title;
  }
  if (has(body, "body")) issue["body"] = body["body"];
  if (has(body, "ref")) issue["ref"] = body["ref"];
  if (has(body, "assignees")) {
    Json a = assigneesByLogin(body["assignees"], bad);
    if (!bad->empty()) return issue;
    issue["assignees"] = a;
  }
  // One assignee in the older single field; empty leaves them as they are.
  if (!str(body, "assignee").empty() && !has(body, "assignees")) {
    Json a = assigneesByLogin(Json::array({body["assignee"]}), bad);
    if (!bad->empty()) return issue;
    issue["assignees"] = a;
  }
  if (has(body, "milestone")) {
    std::int64_t id = body["milestone"].get<std::int64_t>();
    if (id == 0) {
      issue["milestone"] = nullptr;
    } else {
      const Json* m = nullptr;
      for (const auto& x : repo.milestones)
        if (x.value("id", 0) == id) m = &x;
      if (!m) {
        *bad = "milestone " + std::to_string(id) + " does not exist";
        return issue;
      }
      issue["milestone"] = *m;
    }
  }
  if (has(body, "labels")) {
    Json l = labelsByID(repo, body["labels"], bad);
    if (!bad->empty()) return issue;
    issue["labels"] = l;
  }
  if (has(body, "due_date")) issue["due_date"] = body["due_date"];
  if (body.value("unset_due_date", false)) issue["due_date"] = nullptr;
  if (has(body, "state")) {
    std::string state = body["state"].get<std::string>();
    if (state != "open" && state != "closed") {
      *bad = "state " + state + " is neither open nor closed";
      return issue;
    }
    if (state != issue.value("state", "")) issue["closed_at"] = state == "closed" ? Json(UTCNowText()) : Json();
    issue["state"] = state;
  }
  issue["updated_at"] = UTCNowText();
  return issue;
}

Json ForgeModelRoutes::filterIssues(const Call& c, const std::vector<const Repo*>& repos, bool search) {
  std::string state = c.r.Param("state");
  if (state.empty()) state = "open";
  std::string type = c.r.Param("type");
  auto wanted_labels = splitComma(c.r.Param("labels"));
  auto wanted_milestones = splitComma(c.r.Param("milestones"));
  std::string q = c.r.Param("q");
  const auto since = utcTime(c.r.Param("since")), before = utcTime(c.r.Param("before"));
  std::string created_by = c.r.Param("created_by"), assigned_by = c.r.Param("assigned_by"),
              mentioned_by = c.r.Param("mentioned_by");
  if (search) {
    if (c.r.Param("created") == "true") created_by = s.me;
    if (c.r.Param("assigned") == "true") assigned_by = s.me;
    if (c.r.Param("mentioned") == "true") mentioned_by = s.me;
  }
  bool review_requested = search && c.r.Param("review_requested") == "true";
  bool reviewed = search && c.r.Param("reviewed") == "true";
  std::string owner = search ? c.r.Param("owner") : "";
  std::vector<std::pair<std::string, Json>> hits;  // by updated time, newest first
  for (const Repo* repo : repos) {
    if (!owner.empty() && lower(str(repo->meta["owner"], "login")) != lower(owner)) continue;
    for (auto it = repo->issues.rbegin(); it != repo->issues.rend(); ++it) {
      const Json& issue = it->second;
      bool pull = repo->pulls.count(it->first) > 0;
      if (type == "issues" && pull) continue;
      if (type == "pulls" && !pull) continue;
      if (state != "all" && issue.value("state", "") != state) continue;
      const Json labels = s.labelsOf(*repo, issue);
      auto hasLabel = [&](const std::string& name) {
        for (const auto& l : labels)
          if (lower(str(l, "name")) == lower(name)) return true;
        return false;
      };
      if (!std::all_of(wanted_labels.begin(), wanted_labels.end(), hasLabel)) continue;
      // Updated since, and before, the times the listing names.
      const std::string touched = str(issue, "updated_at");
      const auto updated = utcTime(touched.empty() ? str(issue, "created_at") : touched);
      if (since && updated && *updated < *since) continue;
      if (before && updated && *updated > *before) continue;
      if (!wanted_milestones.empty()) {
        const Json m = s.milestoneOf(*repo, issue);
        bool any = m.is_object() &&
                   std::any_of(wanted_milestones.begin(), wanted_milestones.end(), [&](const std::string& w) {
                     return lower(str(m, "title")) == lower(w) || std::to_string(m.value("id", 0)) == w;
                   });
        if (!any) continue;
      }
      if (!q.empty() && !containsFold(str(issue, "title"), q) && !containsFold(str(issue, "body"), q)) continue;
      if (!created_by.empty() && lower(str(issue.value("user", Json::object()), "login")) != lower(created_by))
        continue;
      if (!assigned_by.empty()) {
        bool any = false;
        for (const auto& a : issue.value("assignees", Json::array()))
          any = any || lower(str(a, "login")) == lower(assigned_by);
        if (!any) continue;
      }
      if (!mentioned_by.empty() && !containsFold(str(issue, "body"), "@" + mentioned_by)) continue;
      if (review_requested || reviewed) {
        if (!pull) continue;
        bool match = false;
        if (review_requested)
          for (const auto& u : s.requestedReviewers(*repo, it->first))
            match = match || lower(str(u, "login")) == lower(s.me);
        if (reviewed && repo->reviews.count(it->first))
          for (const auto& v : repo->reviews.at(it->first))
            match = match || lower(str(v.value("user", Json::object()), "login")) == lower(s.me);
        if (!match) continue;
      }
      hits.emplace_back(str(issue, "created_at"), s.issueRecord(*repo, issue));
    }
  }
  if (repos.size() > 1)
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Json list = Json::array();
  for (auto& [at, issue] : hits) list.push_back(std::move(issue));
  return list;
}

std::optional<Reply> ForgeModelRoutes::searchIssues(const Call& c) {
  std::vector<const Repo*> all;
  for (const auto& [name, repo] : s.repos) all.push_back(&repo);
  return page(s, c, filterIssues(c, all, true));
}

std::optional<Reply> ForgeModelRoutes::issues(Call& c, Repo& repo) {
  // /repos/O/R/issues[/N[/comments|labels[/ID]|timeline|assignees]] and /repos/O/R/issues/comments/ID
  if (c.size() == 4) {
    if (c.is("GET")) return page(s, c, filterIssues(c, {&repo}, false));
    if (c.is("POST")) {
      std::string title = str(c.body, "title");
      if (title.find_first_not_of(" \t\r\n") == std::string::npos) return message(422, "title is empty");
      std::string bad;
      Json issue{{"id", s.newID()},
                 {"number", repo.next_number},
                 {"title", title},
                 {"body", str(c.body, "body")},
                 {"user", s.meUser()},
                 {"state", "open"},
                 {"labels", Json::array()},
                 {"assignees", Json::array()},
                 {"milestone", nullptr},
                 {"is_locked", false},
                 {"created_at", UTCNowText()},
                 {"closed_at", nullptr},
                 {"html_url", s.base + "/" + s.fullName(repo) + "/issues/" + std::to_string(repo.next_number)}};
      Json edit = c.body;
      edit.erase("title");
      edit.erase("closed");
      if (has(c.body, "milestone") && c.body["milestone"] == 0) edit.erase("milestone");
      if (c.body.value("closed", false)) edit["state"] = "closed";
      dropRestricted(repo, edit);
      editIssue(repo, issue, edit, &bad);
      if (!bad.empty()) return message(422, bad);
      s.noteChanges(repo, repo.next_number, Json::object(), issue);
      repo.issues[repo.next_number++] = issue;
      return json(201, s.issueRecord(repo, issue));
    }
    return std::nullopt;
  }
  if (c.size() == 6 && c[4] == "comments") {
    auto id = number(c[5]);
    for (auto& [n, list] : repo.comments)
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (!id || it->value("id", 0) != *id) continue;
        if (c.is("GET")) return json(200, s.commentRecord(repo, n, *it));
        if (c.is("PATCH")) {
          if (!has(c.body, "body")) return message(422, "body is empty");
          (*it)["body"] = c.body["body"];
          (*it)["updated_at"] = UTCNowText();
          return json(200, s.commentRecord(repo, n, *it));
        }
        if (c.is("DELETE")) {
          list.erase(it);
          return noContent();
        }
        return std::nullopt;
      }
    if (c.is("GET") || c.is("PATCH") || c.is("DELETE")) return notFound("comment " + c[5]);
    return std::nullopt;
  }
  if (c.size() == 5 && c[4] == "pinned" && c.is("GET")) return json(200, pinned(repo, false));
  auto n = number(c[4]);
  if (!n) return std::nullopt;
  auto it = repo.issues.find(*n);
  if (it == repo.issues.end())
    return missing("issue", "id: 0, repo_id: " + std::to_string(repo.meta.value("id", 0)) + ", index: " + c[4]);
  Json* issue = &it->second;
  if (c.size() == 5) {
    if (c.is("GET")) return json(200, s.issueRecord(repo, *issue));
    if (c.is("DELETE")) {
      deleteIssue(repo, *n);
      return noContent();
    }
    if (c.is("PATCH")) {
      Json copy = *issue, edit = c.body;
      std::string bad;
      dropRestricted(repo, edit);
      editIssue(repo, copy, edit, &bad);
      if (!bad.empty()) return message(422, bad);
      s.noteChanges(repo, *n, *issue, copy);
      *issue = copy;
      return json(201, s.issueRecord(repo, *issue));
    }
    return std::nullopt;
  }
  const std::string& part = c[5];
  if (part == "comments" && c.size() == 6) {
    if (c.is("GET")) {
      // Updated since, and before, the times the listing names.
      const auto since = utcTime(c.r.Param("since")), before = utcTime(c.r.Param("before"));
      Json list = Json::array();
      for (const auto& cm : repo.comments[*n]) {
        const std::string touched = str(cm, "updated_at");
        const auto at = utcTime(touched.empty() ? str(cm, "created_at") : touched);
        if ((since && at && *at < *since) || (before && at && *at > *before)) continue;
        list.push_back(s.commentRecord(repo, *n, cm));
      }
      return page(s, c, list);
    }
    if (c.is("POST")) {
      if (issue->value("is_locked", false) && !s.canWrite(repo))
        return message(403, "the conversation is locked: only people with write access can comment");
      std::string text = str(c.body, "body");
      if (text.empty()) return message(422, "body is empty");
      Json cm{{"id", s.newID()},
              {"user", s.meUser()},
              {"body", text},
              {"created_at", UTCNowText()},
              {"updated_at", UTCNowText()}};
      repo.comments[*n].push_back(cm);
      (*issue)["updated_at"] = UTCNowText();
      return json(201, s.commentRecord(repo, *n, cm));
    }
    return std::nullopt;
  }
  if (part == "lock" || part == "pin") return lockOrPin(c, repo, *n);
  if (part == "times" || part == "stopwatch") return issueTimes(c, repo, *n);
  if (part == "timeline" && c.size() == 6 && c.is("GET")) {
    // The comments among the recorded events, oldest first.
    std::vector<Json> entries = repo.events[*n];
    // An event names a label as it is now.
    for (auto& e : entries)
      if (e.contains("label") && e["label"].is_object())
        if (const Json* now = s.labelByID(repo, e["label"].value("id", std::int64_t{0}))) e["label"] = *now;
    for (const auto& cm : repo.comments[*n]) {
      Json e = s.commentRecord(repo, *n, cm);
      e["type"] = "comment";
      entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
      return std::make_pair(str(a, "created_at"), a.value("id", std::int64_t{0})) <
             std::make_pair(str(b, "created_at"), b.value("id", std::int64_t{0}));
    });
    return page(s, c, Json(entries));
  }
  if ((part == "dependencies" || part == "blocks") && c.size() == 6) {
    const std::string self = lower(s.fullName(repo)) + "#" + std::to_string(*n);
    bool deps = part == "dependencies";
    auto issueAt = [&](const std::string& key) -> Json {
      auto hash = key.find('#');
      const Repo* other = s.repo(key.substr(0, hash));
      auto num = number(key.substr(hash + 1));
      if (!other || !num || !other->issues.count(*num)) return nullptr;
      return s.issueRecord(*other, other->issues.at(*num));
    };
    if (c.is("GET")) {
      Json list = Json::array();
      for (const auto& [dependent, blocker] : s.dependencies) {
        if ((deps ? dependent : blocker) != self) continue;
        Json other = issueAt(deps ? blocker : dependent);
        if (!other.is_null()) list.push_back(other);
      }
      return page(s, c, list);
    }
    if (c.is("POST") || c.is("DELETE")) {
      std::string other_repo = str(c.body, "owner") + "/" + str(c.body, "repo");
      std::string key = lower(other_repo) + "#" + std::to_string(c.body.value("index", 0));
      Json other = issueAt(key);
      if (other.is_null()) {
        const Repo* there = s.repo(other_repo);
        if (!there)
          return missing("repository",
                         "id: 0, uid: 0, owner_name: " + str(c.body, "owner") + ", name: " + str(c.body, "repo"));
        return missing("issue", "id: 0, repo_id: " + std::to_string(there->meta.value("id", 0)) +
                                    ", index: " + std::to_string(c.body.value("index", 0)));
      }
      if (key == self) return message(422, "an issue cannot depend on itself");
      std::pair<std::string, std::string> link = deps ? std::make_pair(self, key) : std::make_pair(key, self);
      auto at = std::find(s.dependencies.begin(), s.dependencies.end(), link);
      if (c.is("POST") && at == s.dependencies.end()) s.dependencies.push_back(link);
      if (c.is("DELETE") && at != s.dependencies.end()) s.dependencies.erase(at);
      return json(c.is("POST") ? 201 : 200, other);
    }
    return std::nullopt;
  }
  if (part == "labels") {
    std::string bad;
    const Json before = *issue;
    Json& labels = (*issue)["labels"];
    if (c.size() == 6 && c.is("GET")) return page(s, c, s.labelsOf(repo, *issue));
    if (c.size() == 6 && (c.is("POST") || c.is("PUT"))) {
      Json add = labelsByID(repo, c.body.value("labels", Json::array()), &bad);
      if (!bad.empty()) return message(422, bad);
      if (c.is("PUT")) labels = Json::array();
      for (const auto& l : add)
        if (std::none_of(labels.begin(), labels.end(),
                         [&](const Json& x) { return x.value("id", 0) == l.value("id", 0); }))
          labels.push_back(l);
      (*issue)["updated_at"] = UTCNowText();
      s.noteChanges(repo, *n, before, *issue);
      return json(200, s.labelsOf(repo, *issue));
    }
    if (c.size() == 6 && c.is("DELETE")) {
      labels = Json::array();
      s.noteChanges(repo, *n, before, *issue);
      return noContent();
    }
    if (c.size() == 7 && c.is("DELETE")) {
      Json kept = Json::array();
      bool found = false;
      for (const auto& l : labels) {
        bool match = std::to_string(l.value("id", 0)) == c[6] || lower(str(l, "name")) == lower(c[6]);
        found = found || match;
        if (!match) kept.push_back(l);
      }
      if (!found) return missing("label", "id: " + c[6]);
      labels = kept;
      s.noteChanges(repo, *n, before, *issue);
      return noContent();
    }
    return std::nullopt;
  }
  if (part == "assignees" && c.size() == 6 && (c.is("POST") || c.is("DELETE"))) {
    std::string bad;
    Json who = assigneesByLogin(c.body.value("assignees", Json::array()), &bad);
    if (!bad.empty()) return message(422, bad);
    const Json before = *issue;
    Json& list = (*issue)["assignees"];
    Json kept = Json::array();
    for (const auto& a : list)
      if (c.is("POST") || std::none_of(who.begin(), who.end(), [&](const Json& w) { return w["login"] == a["login"]; }))
        kept.push_back(a);
    if (c.is("POST"))
      for (const auto& w : who)
        if (std::none_of(kept.begin(), kept.end(), [&](const Json& a) { return w["login"] == a["login"]; }))
          kept.push_back(w);
    list = kept;
    s.noteChanges(repo, *n, before, *issue);
    return json(201, s.issueRecord(repo, *issue));
  }
  return std::nullopt;
}

// ---- locks, pins and deletion

// The pinned issues of `repo`, or its pinned pull requests, in pin order.
Json ForgeModelRoutes::pinned(const Repo& repo, bool pulls) {
  std::vector<const Json*> held;
  for (const auto& [n, issue] : repo.issues)
    if (repo.pulls.count(n) == (pulls ? 1u : 0u) && issue.value("pin_order", 0) > 0) held.push_back(&issue);
  std::stable_sort(held.begin(), held.end(),
                   [](const Json* a, const Json* b) { return a->value("pin_order", 0) < b->value("pin_order", 0); });
  Json list = Json::array();
  for (const Json* issue : held)
    list.push_back(pulls ? s.pullRecord(repo, issue->value("number", std::int64_t{0})) : s.issueRecord(repo, *issue));
  return list;
}

// PUT and DELETE of .../issues/N/lock, POST and DELETE of .../issues/N/pin:
// each answers 204 and leaves its event on the timeline.
std::optional<Reply> ForgeModelRoutes::lockOrPin(const Call& c, Repo& repo, std::int64_t n) {
  if (c.size() != 6) return std::nullopt;
  Json& issue = repo.issues.at(n);
  const bool lock = c[5] == "lock";
  if (!(c.is(lock ? "PUT" : "POST") || c.is("DELETE"))) return std::nullopt;
  const bool on = !c.is("DELETE");
  if (lock) {
    if (issue.value("is_locked", false) != on)
      s.addEvent(repo, n, on ? "lock" : "unlock", {{"body", str(c.body, "lock_reason")}});
    issue["is_locked"] = on;
    return noContent();
  }
  const std::int64_t at = issue.value("pin_order", 0);
  if (on) {
    // The forge answers both refusals with 500.
    if (at > 0) return message(500, "issue #" + std::to_string(n) + " is pinned already");
    const bool pull = repo.pulls.count(n) > 0;
    if (pinned(repo, pull).size() >= kMaxPinned)
      return message(500, "at most " + std::to_string(kMaxPinned) + " items of a kind can be pinned");
    std::int64_t last = 0;
    for (const auto& [m, other] : repo.issues) last = std::max(last, other.value("pin_order", std::int64_t{0}));
    issue["pin_order"] = last + 1;
    s.addEvent(repo, n, "pin");
  } else if (at > 0) {
    issue["pin_order"] = 0;
    for (auto& [m, other] : repo.issues)
      if (other.value("pin_order", std::int64_t{0}) > at)
        other["pin_order"] = other.value("pin_order", std::int64_t{0}) - 1;
    s.addEvent(repo, n, "unpin");
  }
  return noContent();
}

// Removes issue `n` (or pull request) of `repo` for good, with all that
// hangs on it.
void ForgeModelRoutes::deleteIssue(Repo& repo, std::int64_t n) {
  for (auto* held : {&repo.comments, &repo.reviews, &repo.line_comments, &repo.events, &repo.times}) held->erase(n);
  repo.pulls.erase(n);
  repo.issues.erase(n);
  const std::string self = lower(s.fullName(repo)) + "#" + std::to_string(n);
  std::erase_if(s.dependencies, [&](const auto& link) { return link.first == self || link.second == self; });
  std::erase_if(s.stopwatches, [&](const auto& sw) {
    return lower(str(sw.second, "repo")) == lower(s.fullName(repo)) && sw.second.value("number", 0) == n;
  });
}

// ---- tracked time and stopwatches

// The tracked time of `repo` (of one issue, of one login) within the
// query's "since" and "before", as the API lists it.
Json ForgeModelRoutes::timesOf(const Call& c, const Repo& repo, std::optional<std::int64_t> issue,
                               const std::string& login) {
  const auto since = utcTime(c.r.Param("since")), before = utcTime(c.r.Param("before"));
  Json list = Json::array();
  for (const auto& [n, times] : repo.times) {
    if (issue && n != *issue) continue;
    for (const auto& t : times) {
      if (!login.empty() && lower(str(t, "user_name")) != lower(login)) continue;
      const auto at = utcTime(str(t, "created"));
      if ((since && at && *at < *since) || (before && at && *at > *before)) continue;
      list.push_back(s.timeRecord(repo, n, t));
    }
  }
  return list;
}

// .../issues/N/times[/ID] and .../issues/N/stopwatch/{start,stop,delete}.
std::optional<Reply> ForgeModelRoutes::issueTimes(const Call& c, Repo& repo, std::int64_t n) {
  const std::string which = "#" + std::to_string(n);
  if (c[5] == "stopwatch") {
    if (c.size() != 7) return std::nullopt;
    const std::string verb = c[6];
    if (!((verb == "start" || verb == "stop") ? c.is("POST") : verb == "delete" && c.is("DELETE"))) return std::nullopt;
    auto held = s.stopwatches.find(lower(s.me));
    const bool here = held != s.stopwatches.end() && lower(str(held->second, "repo")) == lower(s.fullName(repo)) &&
                      held->second.value("number", 0) == n;
    if (verb == "start") {
      if (here) return message(409, "Cannot start a stopwatch again if it already exists");
      // One stopwatch runs at a time: the one that ran stops and logs its time.
      s.endStopwatch(true);
      s.stopwatches[lower(s.me)] = Json{{"repo", s.fullName(repo)}, {"number", n}, {"started", std::time(nullptr)}};
      s.addEvent(repo, n, "start_tracking");
      return Reply::Text(201, "");
    }
    if (!here)
      return message(409, std::string("Cannot ") + (verb == "stop" ? "stop" : "cancel") + " a non-existent stopwatch");
    s.endStopwatch(verb == "stop");
    return verb == "stop" ? Reply::Text(201, "") : noContent();
  }
  if (c.size() == 6 && c.is("GET")) return page(s, c, timesOf(c, repo, n, c.r.Param("user")));
  if (c.size() == 6 && c.is("POST")) {
    if (!c.body.contains("time") || !c.body["time"].is_number_integer() || c.body["time"].get<std::int64_t>() == 0)
      return message(422, "time must be a whole number of seconds other than 0");
    Json who = s.meUser();
    if (const std::string name = str(c.body, "user_name"); !name.empty()) {
      who = s.user(name);
      if (who.is_null()) return missing("user", "uid: 0, name: " + name);
    }
    // The zero time, or none, is now.
    const auto at = utcTime(str(c.body, "created"));
    const std::string created = at && *at > 0 ? utcText(*at) : "";
    Json t = s.logTime(repo, n, c.body["time"].get<std::int64_t>(), who, created, "add_time_manual");
    return json(200, s.timeRecord(repo, n, t));
  }
  auto& times = repo.times[n];
  if (c.size() == 6 && c.is("DELETE")) {
    // Takes off the account's own time on the issue.
    std::int64_t seconds = 0;
    auto mine = [&](const Json& t) { return lower(str(t, "user_name")) == lower(s.me); };
    for (const auto& t : times)
      if (mine(t)) seconds += t.value("time", std::int64_t{0});
    if (std::erase_if(times, mine) == 0) return missing("tracked_time", "issue: " + which + ", user: " + s.me);
    s.addEvent(repo, n, "delete_time_manual", {{"body", spentText(seconds)}});
    return noContent();
  }
  if (c.size() == 7 && c.is("DELETE")) {
    auto id = number(c[6]);
    auto at = std::find_if(times.begin(), times.end(), [&](const Json& t) { return id && t.value("id", 0) == *id; });
    if (at == times.end()) return missing("tracked_time", "id: " + c[6]);
    const std::int64_t seconds = at->value("time", std::int64_t{0});
    times.erase(at);
    s.addEvent(repo, n, "delete_time_manual", {{"body", spentText(seconds)}});
    return noContent();
  }
  return std::nullopt;
}

// GET /user/times and /user/stopwatches: the account's across repositories.
std::optional<Reply> ForgeModelRoutes::accountTimes(const Call& c) {
  if (c[1] == "stopwatches") {
    Json list = Json::array();
    if (auto it = s.stopwatches.find(lower(s.me)); it != s.stopwatches.end())
      list.push_back(s.stopwatchRecord(it->second));
    return page(s, c, list);
  }
  Json list = Json::array();
  for (const auto& [name, repo] : s.repos)
    for (auto& t : timesOf(c, repo, std::nullopt, s.me)) list.push_back(std::move(t));
  return page(s, c, list);
}

// ---- labels and milestones

namespace {

// A label's colour as the forge keeps it, six hexadecimal digits in lower
// case without the "#" a client may send; nullopt for anything else.
std::optional<std::string> labelColor(std::string color) {
  if (!color.empty() && color[0] == '#') color.erase(0, 1);
  static const std::regex hex("^[0-9a-fA-F]{6}$");
  if (!std::regex_match(color, hex)) return std::nullopt;
  return lower(color);
}

}  // namespace

std::optional<Reply> ForgeModelRoutes::labels(Call& c, Repo& repo) {
  if (c.size() == 4) {
    if (c.is("GET")) return page(s, c, repo.labels);
    if (c.is("POST")) {
      std::string name = str(c.body, "name"), color = str(c.body, "color");
      if (name.empty()) return message(422, "name is empty");
      if (!labelColor(color)) return message(422, "color " + color + " is not a hex colour");
      for (const auto& l : repo.labels)
        if (lower(str(l, "name")) == lower(name)) return message(409, "label " + name + " already exists");
      Json l{{"id", s.newID()},
             {"name", name},
             {"color", *labelColor(color)},
             {"description", str(c.body, "description")},
             {"exclusive", c.body.value("exclusive", false)},
             {"is_archived", false}};
      l["url"] = s.base + "/api/v1/repos/" + s.fullName(repo) + "/labels/" + std::to_string(l.value("id", 0));
      repo.labels.push_back(l);
      return json(201, l);
    }
    return std::nullopt;
  }
  if (c.size() == 5) {
    auto id = number(c[4]);
    for (auto it = repo.labels.begin(); it != repo.labels.end(); ++it) {
      if (!id || it->value("id", 0) != *id) continue;
      if (c.is("GET")) return json(200, *it);
      if (c.is("DELETE")) {
        for (auto& [n, issue] : repo.issues) {
          Json kept = Json::array();
          for (const auto& l : issue["labels"])
            if (l.value("id", 0) != *id) kept.push_back(l);
          issue["labels"] = kept;
        }
        repo.labels.erase(it);
        return noContent();
      }
      if (c.is("PATCH")) {
        Json edit = c.body;
        if (has(edit, "name")) {
          const std::string name = str(edit, "name");
          if (name.empty()) return message(422, "name is empty");
          for (const auto& l : repo.labels)
            if (&l != &*it && lower(str(l, "name")) == lower(name))
              return message(409, "label " + name + " already exists");
        }
        if (has(edit, "color")) {
          auto color = labelColor(str(edit, "color"));
          if (!color) return message(422, "color " + str(edit, "color") + " is not a hex colour");
          edit["color"] = *color;
        }
        for (const char* k : {"name", "color", "description", "exclusive", "is_archived"})
          if (has(edit, k)) (*it)[k] = edit[k];
        return json(200, *it);
      }
      return std::nullopt;
    }
    return missing("label", "id: " + c[4]);
  }
  return std::nullopt;
}

std::optional<Reply> ForgeModelRoutes::milestones(Call& c, Repo& repo) {
  if (c.size() == 4) {
    if (c.is("GET")) {
      std::string state = c.r.Param("state");
      if (state.empty()) state = "open";
      std::string name = c.r.Param("name");
      Json list = Json::array();
      for (const auto& m : repo.milestones) {
        if (state != "all" && str(m, "state") != state) continue;
        if (!name.empty() && !containsFold(str(m, "title"), name)) continue;
        list.push_back(s.milestoneRecord(repo, m));
      }
      return page(s, c, list);
    }
    if (c.is("POST")) {
      std::string title = str(c.body, "title");
      if (title.empty()) return message(422, "title is empty");
      for (const auto& m : repo.milestones)
        if (lower(str(m, "title")) == lower(title)) return message(409, "milestone " + title + " already exists");
      std::string state = str(c.body, "state");
      Json m{{"id", s.newID()},
             {"title", title},
             {"description", str(c.body, "description")},
             {"state", state == "closed" ? "closed" : "open"},
             {"created_at", UTCNowText()},
             {"updated_at", UTCNowText()},
             {"closed_at", state == "closed" ? Json(UTCNowText()) : Json()},
             {"due_on", c.body.value("due_on", Json())}};
      repo.milestones.push_back(m);
      return json(201, s.milestoneRecord(repo, m));
    }
    return std::nullopt;
  }
  if (c.size() == 5) {
    for (auto it = repo.milestones.begin(); it != repo.milestones.end(); ++it) {
      if (std::to_string(it->value("id", 0)) != c[4] && str(*it, "title") != c[4]) continue;
      if (c.is("GET")) return json(200, s.milestoneRecord(repo, *it));
      if (c.is("PATCH")) {
        // The client sends an unchanged title as "".
        if (!str(c.body, "title").empty()) {
          for (const auto& other : repo.milestones)
            if (&other != &*it && lower(str(other, "title")) == lower(str(c.body, "title")))
              return message(409, "milestone " + str(c.body, "title") + " already exists");
          (*it)["title"] = c.body["title"];
        }
        for (const char* k : {"description", "due_on"})
          if (has(c.body, k)) (*it)[k] = c.body[k];
        if (has(c.body, "state")) {
          const std::string state = str(c.body, "state");
          if (state != "open" && state != "closed")
            return message(422, "state " + state + " is neither open nor closed");
          (*it)["state"] = c.body["state"];
          (*it)["closed_at"] = c.body["state"] == "closed" ? Json(UTCNowText()) : Json();
        }
        (*it)["updated_at"] = UTCNowText();
        return json(200, s.milestoneRecord(repo, *it));
      }
      if (c.is("DELETE")) {
        std::int64_t id = it->value("id", 0);
        for (auto& [n, issue] : repo.issues)
          if (issue.contains("milestone") && issue["milestone"].is_object() && issue["milestone"].value("id", 0) == id)
            issue["milestone"] = nullptr;
        repo.milestones.erase(it);
        return noContent();
      }
      return std::nullopt;
    }
    return missing("milestone", "repo_id: " + std::to_string(repo.meta.value("id", 0)) + ", name: " + c[4]);
  }
  return std::nullopt;
}

// ---- pull requests

namespace {

// A commit as the API lists it, from `git log` fields.
Json commitRecord(const std::string& base, const std::string& full, const std::vector<std::string>& f) {
  // f: sha, parents, author name, email, date, committer name, email, date, message
  Json parents = Json::array();
  std::string ps = f[1];
  for (std::size_t at = 0; at < ps.size();) {
    auto sp = ps.find(' ', at);
    std::string p = ps.substr(at, sp == std::string::npos ? std::string::npos : sp - at);
    if (!p.empty()) parents.push_back(Json{{"sha", p}, {"url", base + "/api/v1/repos/" + full + "/git/commits/" + p}});
    at = sp == std::string::npos ? ps.size() : sp + 1;
  }
  return Json{{"sha", f[0]},
              {"url", base + "/api/v1/repos/" + full + "/git/commits/" + f[0]},
              {"html_url", base + "/" + full + "/commit/" + f[0]},
              {"created", f[4]},
              {"commit",
               {{"message", f[8]},
                {"url", base + "/api/v1/repos/" + full + "/git/commits/" + f[0]},
                {"author", {{"name", f[2]}, {"email", f[3]}, {"date", f[4]}}},
                {"committer", {{"name", f[5]}, {"email", f[6]}, {"date", f[7]}}}}},
              {"parents", parents}};
}

}  // namespace

Json ForgeModelRoutes::commits(const Repo& repo, const std::string& range, int max) {
  Json list = Json::array();
  std::vector<std::string> args{"log", "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%aI%x1f%cn%x1f%ce%x1f%cI%x1f%B%x1e"};
  if (max > 0) args.push_back("-" + std::to_string(max));
  args.push_back(range);
  std::string out = s.git(repo, args);
  for (std::size_t at = 0; at < out.size();) {
    auto end = out.find('\x1e', at);
    std::string rec = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    while (!rec.empty() && (rec.front() == '\n')) rec.erase(0, 1);
    if (rec.empty()) continue;
    std::vector<std::string> f;
    for (std::size_t p = 0;;) {
      auto us = rec.find('\x1f', p);
      f.push_back(rec.substr(p, us == std::string::npos ? std::string::npos : us - p));
      if (us == std::string::npos) break;
      p = us + 1;
    }
    if (f.size() < 9) continue;
    list.push_back(commitRecord(s.base, s.fullName(repo), f));
  }
  return list;
}

namespace {

// A detached work tree of a bare repository at one commit, for the steps
// of a merge or a branch update; it goes when this does.
class ScratchTree {
 public:
  ScratchTree(const ForgeModel::State& s, std::string dir, std::int64_t id, const std::string& start)
      : dir_(std::move(dir)), tree_(s.git_root + "/.work-" + std::to_string(id)) {
    auto added = gitIn(dir_, {"worktree", "add", "-q", "--detach", tree_, start});
    if (added.exit_code != 0) problem = "cannot make a work tree: " + added.err;
  }
  ~ScratchTree() {
    if (!problem.empty()) {
      run({"rebase", "--abort"}, {});
      run({"merge", "--abort"}, {});
    }
    gitIn(dir_, {"worktree", "remove", "--force", tree_});
    std::error_code ec;
    std::filesystem::remove_all(tree_, ec);
    gitIn(dir_, {"worktree", "prune"});
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  RunResult run(std::vector<std::string> args, const EnvMap& env) const {
    return gitIn("", std::move(args), env, tree_);
  }
  // Runs one step unless an earlier one failed; a failure keeps git's words.
  void step(std::vector<std::string> args, const EnvMap& env) {
    if (!problem.empty()) return;
    auto r = run(std::move(args), env);
    if (r.exit_code != 0) problem = trimmed(r.out + r.err);
  }
  std::string head() const { return problem.empty() ? trimmed(run({"rev-parse", "HEAD"}, {}).out) : ""; }

  std::string problem;

 private:
  std::string dir_, tree_;
};

}  // namespace

// Merges pull request `n` by `style` on the bare repository, in a work tree
// of its own; "" when it merged, else why not.
std::string ForgeModelRoutes::merge(Repo& repo, std::int64_t n, const std::string& style, const std::string& title,
                                    const std::string& text, std::string* merged_sha) {
  Json& pull = repo.pulls.at(n);
  const Repo& head_repo = *s.pullHeadRepo(repo, pull);
  std::string base_ref = pull.value("base", "");
  std::string base_sha = s.branchTip(repo, base_ref);
  std::string head_sha = s.branchTip(head_repo, pull.value("head", ""));
  if (head_sha.empty()) head_sha = s.tip(repo, "refs/pull/" + std::to_string(n) + "/head");
  if (base_sha.empty() || head_sha.empty()) return "the head or base branch is gone";
  std::string dir = s.gitDir(repo);
  if (&head_repo != &repo) {
    // The head commits come over from the fork first.
    auto fetched = gitIn(dir, {"fetch", "-q", s.gitDir(head_repo),
                               "+refs/heads/" + pull.value("head", "") + ":refs/pull/" + std::to_string(n) + "/head"});
    if (fetched.exit_code != 0) return "cannot fetch the head: " + fetched.err;
  }
  const EnvMap who = s.committer();
  std::string msg = title + (text.empty() ? "" : "\n\n" + text);
  std::string result;
  {
    ScratchTree tree(s, dir, s.newID(), base_sha);
    if (style == "merge") {
      tree.step({"merge", "-q", "--no-ff", "-m", msg, head_sha}, who);
    } else if (style == "squash") {
      tree.step({"merge", "-q", "--squash", head_sha}, who);
      EnvMap by = who;
      Json poster = repo.issues.at(n).value("user", Json::object());
      if (poster.is_object()) {
        Json u = s.user(poster.value("login", ""));
        if (u.is_object()) {
          by["GIT_AUTHOR_NAME"] = u.value("full_name", "").empty() ? u.value("login", "") : u.value("full_name", "");
          by["GIT_AUTHOR_EMAIL"] = u.value("email", "").empty() ? u.value("login", "") + "@noreply.localhost"
                                                                : u.value("email", "");
        }
      }
      tree.step({"commit", "-q", "--allow-empty", "-m", msg}, by);
    } else if (style == "rebase" || style == "rebase-merge") {
      tree.step({"checkout", "-q", "--detach", head_sha}, who);
      tree.step({"rebase", "-q", base_sha}, who);
      if (style == "rebase-merge") {
        std::string rebased = tree.head();
        tree.step({"checkout", "-q", "--detach", base_sha}, who);
        tree.step({"merge", "-q", "--no-ff", "-m", msg, rebased}, who);
      }
    } else if (style == "fast-forward-only") {
      tree.step({"merge", "-q", "--ff-only", head_sha}, who);
    } else {
      tree.problem = "merge style " + style + " is not one of merge, rebase, rebase-merge, squash, fast-forward-only";
    }
    if (!tree.problem.empty()) return tree.problem;
    result = tree.head();
  }
  auto moved = gitIn(dir, {"update-ref", "refs/heads/" + base_ref, result, base_sha});
  if (moved.exit_code != 0) return "the base branch moved meanwhile";
  pull["merge_base"] = trimmed(gitIn(dir, {"merge-base", base_sha, head_sha}).out);
  pull["head_sha"] = head_sha;
  *merged_sha = result;
  return "";
}

// Brings the base branch of pull request `n` into its head branch, by a
// merge commit or by rebasing the head onto it. The answer is the forge's:
// nullopt when it updated, 409 for conflicts.
std::optional<Reply> ForgeModelRoutes::updateBranch(Repo& repo, std::int64_t n, bool rebase) {
  Json& pull = repo.pulls.at(n);
  Repo* fork = s.repo(pull.value("head_repo", s.fullName(repo)));
  Repo& head_repo = fork ? *fork : repo;
  const std::string base_ref = pull.value("base", ""), head_ref = pull.value("head", "");
  const std::string base_sha = s.branchTip(repo, base_ref), head_sha = s.branchTip(head_repo, head_ref);
  const std::string which = std::to_string(n);
  if (base_sha.empty() || head_sha.empty())
    return message(422, "the head or base branch of pull request #" + which + " is gone");
  const std::string dir = s.gitDir(head_repo);
  if (&head_repo != &repo && gitIn(dir, {"fetch", "-q", s.gitDir(repo), "refs/heads/" + base_ref}).exit_code != 0)
    return message(500, "cannot fetch the base branch");
  if (gitIn(dir, {"merge-base", "--is-ancestor", base_sha, head_sha}).exit_code == 0)
    return message(500, "HeadBranch of pull request #" + which + " is up to date");
  const EnvMap who = s.committer();
  std::string result;
  {
    ScratchTree tree(s, dir, s.newID(), head_sha);
    if (rebase) tree.step({"rebase", "-q", base_sha}, who);
    else tree.step({"merge", "-q", "--no-ff", "-m", "Merge branch '" + base_ref + "' into " + head_ref, base_sha}, who);
    if (!tree.problem.empty())
      return message(409, "pull request #" + which + " cannot be updated: its head branch conflicts with " + base_ref);
    result = tree.head();
  }
  if (gitIn(dir, {"update-ref", "refs/heads/" + head_ref, result, head_sha}).exit_code != 0)
    return message(409, "the head branch " + head_ref + " moved meanwhile");
  syncPullRefs(repo);
  return std::nullopt;
}

// Closes the open issues of `repo` that `text` says it closes: a closing
// keyword in any case, then #N or OWNER/NAME#N of this repository, as a
// merged pull request's description does.
void ForgeModelRoutes::closeReferenced(Repo& repo, const std::string& text) {
  static const std::regex closing(
      R"((?:^|[^\w/#])(?:close[sd]?|fix(?:e[sd])?|resolve[sd]?)\s+(?:([\w.-]+/[\w.-]+))?#(\d+)(?![\w]))",
      std::regex::icase);
  for (std::sregex_iterator it(text.begin(), text.end(), closing), end; it != end; ++it) {
    if ((*it)[1].matched && lower((*it)[1].str()) != lower(s.fullName(repo))) continue;
    auto n = number((*it)[2].str());
    if (!n || repo.pulls.count(*n)) continue;
    auto issue = repo.issues.find(*n);
    if (issue == repo.issues.end() || str(issue->second, "state") != "open") continue;
    issue->second["state"] = "closed";
    issue->second["closed_at"] = UTCNowText();
    issue->second["updated_at"] = UTCNowText();
    s.addEvent(repo, *n, "close");
  }
}

// The events of a review as it is submitted: the review, then each of its
// line comments.
void ForgeModelRoutes::publishReview(Repo& repo, std::int64_t n, const Json& review) {
  s.addEvent(repo, n, "review", {{"body", str(review, "body")}, {"review_id", review.value("id", 0)}});
  for (const auto& lc : repo.line_comments[n])
    if (lc.value("pull_request_review_id", 0) == review.value("id", 0))
      s.addEvent(repo, n, "code", {{"body", lc["body"]}});
}

// Keeps refs/pull/N/head on the head branch of each open pull request, as
// a push to the branch moves it.
void ForgeModelRoutes::syncPullRefs(Repo& repo) {
  if (s.git_root.empty()) return;
  for (const auto& [n, pull] : repo.pulls) {
    if (repo.issues.at(n).value("state", "") != "open") continue;
    const Repo& head_repo = *s.pullHeadRepo(repo, pull);
    std::string ref = "refs/pull/" + std::to_string(n) + "/head";
    std::string sha = s.branchTip(head_repo, pull.value("head", ""));
    if (sha.empty() || sha == s.tip(repo, ref)) continue;
    if (&head_repo == &repo) gitIn(s.gitDir(repo), {"update-ref", ref, sha});
    else
      gitIn(s.gitDir(repo), {"fetch", "-q", s.gitDir(head_repo), "+refs/heads/" + pull.value("head", "") + ":" + ref});
  }
}

std::optional<Reply> ForgeModelRoutes::pulls(Call& c, Repo& repo) {
  const std::string full = s.fullName(repo);
  syncPullRefs(repo);
  if (c.size() == 4) {
    if (c.is("GET")) {
      std::string state = c.r.Param("state");
      if (state.empty()) state = "open";
      std::string poster = c.r.Param("poster"), base_branch = c.r.Param("base_branch");
      auto milestone = number(c.r.Param("milestone"));
      std::vector<std::int64_t> want;
      auto [b, e] = c.r.params.equal_range("labels");
      for (auto it = b; it != e; ++it)
        if (auto id = number(it->second)) want.push_back(*id);
      Json list = Json::array();
      for (auto it = repo.pulls.rbegin(); it != repo.pulls.rend(); ++it) {
        const Json& issue = repo.issues.at(it->first);
        if (state != "all" && issue.value("state", "") != state) continue;
        if (!poster.empty() && lower(str(issue.value("user", Json::object()), "login")) != lower(poster)) continue;
        if (!base_branch.empty() && it->second.value("base", "") != base_branch) continue;
        if (milestone && !(issue.contains("milestone") && issue["milestone"].is_object() &&
                           issue["milestone"].value("id", 0) == *milestone))
          continue;
        bool labelled = std::all_of(want.begin(), want.end(), [&](std::int64_t id) {
          for (const auto& l : issue.value("labels", Json::array()))
            if (l.value("id", 0) == id) return true;
          return false;
        });
        if (!labelled) continue;
        list.push_back(s.pullRecord(repo, it->first));
      }
      // Newest first unless the listing asks for another order.
      const std::string sort = c.r.Param("sort");
      auto by = [&](const char* key, bool ascending) {
        // Times of one second fall back to the order of the numbers.
        std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
          const auto x = std::make_pair(str(a, key), a.value("number", std::int64_t{0}));
          const auto y = std::make_pair(str(b, key), b.value("number", std::int64_t{0}));
          return ascending ? x < y : x > y;
        });
      };
      if (sort == "oldest") by("created_at", true);
      else if (sort == "recentupdate") by("updated_at", false);
      else if (sort == "leastupdate") by("updated_at", true);
      else if (sort == "mostcomment" || sort == "leastcomment")
        std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
          return sort == "mostcomment" ? a.value("comments", 0) > b.value("comments", 0)
                                       : a.value("comments", 0) < b.value("comments", 0);
        });
      return page(s, c, list);
    }
    if (c.is("POST")) {
      std::string head = str(c.body, "head"), base_ref = str(c.body, "base");
      if (base_ref.empty()) base_ref = repo.meta.value("default_branch", "main");
      std::string title = str(c.body, "title");
      if (title.find_first_not_of(" \t\r\n") == std::string::npos) return message(422, "title is empty");
      if (head.empty()) return message(422, "head is empty");
      const Repo* head_repo = &repo;
      std::string head_branch = head;
      if (auto colon = head.find(':'); colon != std::string::npos) {
        head_branch = head.substr(colon + 1);
        head_repo = s.repo(head.substr(0, colon) + "/" + repo.meta.value("name", ""));
        if (!head_repo)
          return message(404,
                         "repository " + head.substr(0, colon) + "/" + repo.meta.value("name", "") + " does not exist");
      }
      if (!s.git_root.empty()) {
        if (s.branchTip(*head_repo, head_branch).empty()) return message(404, "branch " + head + " does not exist");
        if (s.branchTip(repo, base_ref).empty()) return message(404, "branch " + base_ref + " does not exist");
      }
      if (head_repo == &repo && head_branch == base_ref) return message(422, "head and base are the same branch");
      for (const auto& [n, p] : repo.pulls)
        if (repo.issues.at(n).value("state", "") == "open" && p.value("head", "") == head_branch &&
            p.value("base", "") == base_ref && s.repo(p.value("head_repo", full)) == head_repo)
          return message(409, "pull request #" + std::to_string(n) + " already exists for these branches");
      std::int64_t n = repo.next_number;
      Json issue{{"id", s.newID()},
                 {"number", n},
                 {"title", title},
                 {"body", str(c.body, "body")},
                 {"user", s.meUser()},
                 {"state", "open"},
                 {"labels", Json::array()},
                 {"assignees", Json::array()},
                 {"milestone", nullptr},
                 {"is_locked", false},
                 {"created_at", UTCNowText()},
                 {"closed_at", nullptr}};
      Json edit = Json::object();
      for (const char* k : {"assignees", "assignee", "labels", "due_date"})
        if (has(c.body, k)) edit[k] = c.body[k];
      if (c.body.value("milestone", 0) != 0) edit["milestone"] = c.body["milestone"];
      dropRestricted(repo, edit);
      std::string bad;
      editIssue(repo, issue, edit, &bad);
      if (!bad.empty()) return message(422, bad);
      Json reviewers;
      if (auto refused = reviewersOf(c.body, &reviewers)) return refused;
      Json pull{{"head", head_branch}, {"base", base_ref}, {"merged", false}, {"draft", false}};
      if (head_repo != &repo) pull["head_repo"] = s.fullName(*head_repo);
      if (!s.git_root.empty()) {
        std::string sha = s.branchTip(*head_repo, head_branch);
        if (head_repo != &repo)
          gitIn(s.gitDir(repo), {"fetch", "-q", s.gitDir(*head_repo),
                                 "+refs/heads/" + head_branch + ":refs/pull/" + std::to_string(n) + "/head"});
        else gitIn(s.gitDir(repo), {"update-ref", "refs/pull/" + std::to_string(n) + "/head", sha});
        pull["head_sha"] = sha;
      }
      repo.issues[n] = issue;
      repo.pulls[n] = pull;
      repo.next_number++;
      s.noteChanges(repo, n, Json::object(), issue);
      s.notePullRefs(repo, n, str(issue, "body"));
      for (const auto& u : reviewers) s.requestReview(repo, n, u);
      return json(201, s.pullRecord(repo, n));
    }
    return std::nullopt;
  }
  if (c.size() == 5 && c[4] == "pinned" && c.is("GET")) return json(200, pinned(repo, true));
  // /pulls/comments/ID/resolve and /unresolve: a line comment by its id alone
  if (c.size() == 7 && c[4] == "comments" && (c[6] == "resolve" || c[6] == "unresolve")) {
    if (!c.is("POST")) return std::nullopt;
    Json* found = s.lineComment(repo, number(c[5]));
    if (!found) return missing("review comment", "id: " + c[5]);
    (*found)["resolver"] = c[6] == "resolve" ? s.meUser() : Json();
    return noContent();
  }
  // /pulls/BASE/HEAD: the pull request from HEAD into BASE
  if (c.size() >= 6 && !number(c[4]) && c.is("GET")) {
    std::string head;
    for (std::size_t i = 5; i < c.size(); ++i) head += (i > 5 ? "/" : "") + c[i];
    for (auto it = repo.pulls.rbegin(); it != repo.pulls.rend(); ++it)
      if (it->second.value("base", "") == c[4] && it->second.value("head", "") == head)
        return json(200, s.pullRecord(repo, it->first));
    return missing("pull request", "base_repo_id: " + std::to_string(repo.meta.value("id", 0)) +
                                       ", head_branch: " + head + ", base_branch: " + c[4]);
  }
  // /pulls/N.diff and /pulls/N.patch
  std::string which = c[4];
  std::string kind;
  if (auto dot = which.rfind('.'); dot != std::string::npos && c.size() == 5) {
    kind = which.substr(dot + 1);
    which = which.substr(0, dot);
  }
  auto n = number(which);
  if (!n) return std::nullopt;
  if (!repo.pulls.count(*n))
    return missing("pull request", "base_repo_id: " + std::to_string(repo.meta.value("id", 0)) + ", index: " + which);
  Json& issue = repo.issues.at(*n);
  Json& pull = repo.pulls.at(*n);
  auto range = [&] {
    Json rec = s.pullRecord(repo, *n);
    return std::make_pair(rec.value("merge_base", ""), rec["head"].value("sha", ""));
  };
  if (c.size() == 5 && !kind.empty()) {
    if (!c.is("GET") || (kind != "diff" && kind != "patch")) return std::nullopt;
    if (s.git_root.empty()) return std::nullopt;
    auto [from, to] = range();
    auto out = kind == "diff" ? gitIn(s.gitDir(repo), {"diff", "--binary", from, to})
                              : gitIn(s.gitDir(repo), {"format-patch", "--stdout", from + ".." + to});
    return Reply::Text(200, out.out);
  }
  if (c.size() == 5) {
    if (c.is("GET")) return json(200, s.pullRecord(repo, *n));
    if (c.is("PATCH")) {
      Json edit = c.body;
      if (has(edit, "milestone") && edit["milestone"] == 0) edit.erase("milestone");
      dropRestricted(repo, edit);
      if (has(edit, "state") && pull.value("merged", false))
        return message(409, "pull request #" + which + " is merged");
      if (has(edit, "state") && edit["state"] == "open" && issue.value("state", "") == "closed" &&
          !s.git_root.empty() && s.branchTip(*s.pullHeadRepo(repo, pull), pull.value("head", "")).empty())
        return message(422, "the head branch " + pull.value("head", "") + " is gone");
      if (!str(edit, "base").empty()) {
        std::string nb = edit["base"].get<std::string>();
        if (!s.git_root.empty() && s.branchTip(repo, nb).empty())
          return message(404, "branch " + nb + " does not exist");
        pull["base"] = nb;
      }
      edit.erase("base");
      Json copy = issue;
      std::string bad;
      editIssue(repo, copy, edit, &bad);
      if (!bad.empty()) return message(422, bad);
      s.noteChanges(repo, *n, issue, copy);
      issue = copy;
      s.notePullRefs(repo, *n, str(issue, "body"));
      return json(201, s.pullRecord(repo, *n));
    }
    return std::nullopt;
  }
  const std::string& part = c[5];
  if (part == "merge" && c.size() == 6) {
    if (c.is("GET")) return pull.value("merged", false) ? noContent() : notFound("merge of pull request " + which);
    if (!c.is("POST")) return std::nullopt;
    if (pull.value("merged", false)) return message(405, "pull request #" + which + " is already merged");
    if (issue.value("state", "") != "open") return message(405, "pull request #" + which + " is closed");
    // A merge that waits for checks needs runs that finish; the model has none.
    if (c.body.value("merge_when_checks_succeed", false))
      return message(501, ForgeModel::NotServed("POST", c.r.path) + " when checks succeed");
    std::string style = str(c.body, "Do");
    if (style.empty()) style = "merge";
    std::string want = str(c.body, "head_commit_id");
    Json rec = s.pullRecord(repo, *n);
    if (!want.empty() && want != rec["head"].value("sha", ""))
      return message(409,
                     "the head of pull request #" + which + " moved: it is " + rec["head"].value("sha", "") + " now");
    std::string merged_sha;
    if (style == "manually-merged") {
      merged_sha = str(c.body, "MergeCommitID");
      if (merged_sha.empty()) return message(422, "a manual merge names its commit");
    } else if (s.git_root.empty()) {
      return std::nullopt;
    } else if (!rec.value("mergeable", true)) {
      // The forge refuses what does not merge cleanly without saying why.
      return message(405, "");
    } else {
      std::string title = str(c.body, "MergeTitleField");
      if (title.empty()) {
        if (style == "squash") title = issue.value("title", "") + " (#" + which + ")";
        else
          title = "Merge pull request '" + issue.value("title", "") + "' (#" + which + ") from " +
                  rec["head"].value("label", "") + " into " + pull.value("base", "");
      }
      std::string why = merge(repo, *n, style, title, str(c.body, "MergeMessageField"), &merged_sha);
      if (!why.empty()) return message(409, "cannot merge pull request #" + which + ": " + why);
    }
    pull["merged"] = true;
    pull["merged_at"] = UTCNowText();
    pull["merged_by"] = s.meUser();
    pull["merge_commit_sha"] = merged_sha;
    issue["state"] = "closed";
    issue["closed_at"] = UTCNowText();
    issue["updated_at"] = UTCNowText();
    s.addEvent(repo, *n, "merge_pull");
    closeReferenced(repo, str(issue, "body"));
    if (c.body.value("delete_branch_after_merge", false) && !s.git_root.empty()) {
      const Repo& head_repo = *s.pullHeadRepo(repo, pull);
      std::string branch = pull.value("head", "");
      if (!(&head_repo == &repo && branch == repo.meta.value("default_branch", "main")))
        gitIn(s.gitDir(head_repo), {"update-ref", "-d", "refs/heads/" + branch});
    }
    return Reply::Text(200, "");
  }
  if (part == "update" && c.size() == 6 && c.is("POST")) {
    if (s.git_root.empty()) return std::nullopt;
    if (issue.value("state", "") != "open") return message(422, "pull request #" + which + " is not open");
    const std::string style = c.r.Param("style");
    if (!style.empty() && style != "merge" && style != "rebase")
      return message(400, "style " + style + " is neither merge nor rebase");
    if (style == "rebase" && !repo.meta.value("allow_rebase_update", true))
      return message(403, "rebase updates are not allowed in " + full);
    if (auto refused = updateBranch(repo, *n, style == "rebase")) return refused;
    return Reply::Text(200, "");
  }
  if (part == "commits" && c.size() == 6 && c.is("GET")) {
    if (s.git_root.empty()) return std::nullopt;
    auto [from, to] = range();
    Json list = commits(repo, from + ".." + to, 0);
    Json ordered = Json::array();
    for (auto it = list.rbegin(); it != list.rend(); ++it) ordered.push_back(*it);
    return page(s, c, ordered);
  }
  if (part == "files" && c.size() == 6 && c.is("GET")) {
    if (s.git_root.empty()) return std::nullopt;
    auto [from, to] = range();
    // A head with no history in common with the base changes nothing here.
    Json list = from.empty() ? Json::array() : changedFiles(repo, from, to);
    for (auto& f : list) {
      f["html_url"] = s.base + "/" + full + "/src/commit/" + to + "/" + str(f, "filename");
      f["raw_url"] = s.base + "/" + full + "/raw/commit/" + to + "/" + str(f, "filename");
    }
    return page(s, c, list);
  }
  if (part == "requested_reviewers" && c.size() == 6 && (c.is("POST") || c.is("DELETE"))) {
    Json who;
    if (auto refused = reviewersOf(c.body, &who)) return refused;
    auto& entries = repo.reviews[*n];
    auto theirs = [&](const Json& v) {
      if (str(v, "state") != "REQUEST_REVIEW") return false;
      std::string login = lower(str(v.value("user", Json::object()), "login"));
      return std::any_of(who.begin(), who.end(), [&](const Json& w) { return lower(str(w, "login")) == login; });
    };
    if (c.is("DELETE")) {
      // Withdrawing a request takes its entry out of the reviews.
      entries.erase(std::remove_if(entries.begin(), entries.end(), theirs), entries.end());
      return noContent();
    }
    for (const auto& w : who) s.requestReview(repo, *n, w);
    Json answer = Json::array();
    for (const auto& v : entries)
      if (theirs(v)) answer.push_back(v);
    return json(201, answer);
  }
  if (part == "reviews") {
    auto& reviews = repo.reviews[*n];
    auto record = [&](const Json& v) {
      Json j = v;
      j["html_url"] = s.base + "/" + full + "/pulls/" + which + "#issuecomment-" + std::to_string(v.value("id", 0));
      j["pull_request_url"] = s.base + "/" + full + "/pulls/" + which;
      return j;
    };
    if (c.size() == 6 && c.is("GET")) {
      Json list = Json::array();
      for (const auto& v : reviews) list.push_back(record(v));
      return page(s, c, list);
    }
    if (c.size() == 6 && c.is("POST")) {
      std::string event = str(c.body, "event");
      if (event.empty()) event = "PENDING";
      static const std::set<std::string> events{"APPROVED", "REQUEST_CHANGES", "COMMENT", "PENDING"};
      if (!events.count(event))
        return message(422, "review event " + event + " is not one of APPROVED, REQUEST_CHANGES, COMMENT");
      std::string body = str(c.body, "body");
      Json line_comments = c.body.value("comments", Json::array());
      if (!line_comments.is_array()) return message(422, "comments is not a list");
      for (const auto& lc : line_comments) {
        const std::int64_t old_line = lc.is_object() ? lc.value("old_position", std::int64_t{0}) : -1,
                           new_line = lc.is_object() ? lc.value("new_position", std::int64_t{0}) : -1;
        if (blankText(str(lc, "path")) || blankText(str(lc, "body")) || old_line < 0 || new_line < 0 ||
            (old_line > 0) == (new_line > 0))
          return message(422, "a line comment needs a path, a body and one line, old or new");
      }
      if (event != "APPROVED" && event != "PENDING" && body.empty() && line_comments.empty())
        return message(422, "a review of this kind needs a body");
      bool own = lower(str(issue.value("user", Json::object()), "login")) == lower(s.me);
      if (own && event == "APPROVED") return message(422, "you cannot approve your own pull request");
      if (own && event == "REQUEST_CHANGES") return message(422, "you cannot request changes on your own pull request");
      Json rec = s.pullRecord(repo, *n);
      std::string commit = str(c.body, "commit_id");
      if (commit.empty()) commit = rec["head"].value("sha", "");
      // A pending review of the account takes in what it is given, as the
      // forge folds it into the review that is submitted.
      Json* v = nullptr;
      for (auto& held : reviews)
        if (str(held, "state") == "PENDING" && lower(str(held.value("user", Json::object()), "login")) == lower(s.me))
          v = &held;
      if (!v) {
        reviews.push_back(Json{{"id", s.newID()},
                               {"user", s.meUser()},
                               {"body", ""},
                               {"stale", false},
                               {"dismissed", false},
                               {"comments_count", 0}});
        v = &reviews.back();
      }
      (*v)["state"] = event;
      if (!body.empty()) (*v)["body"] = body;
      (*v)["commit_id"] = commit;
      // Only the verdict of someone who may write to the repository counts.
      (*v)["official"] = (event == "APPROVED" || event == "REQUEST_CHANGES") && s.canWrite(repo);
      (*v)["submitted_at"] = event == "PENDING" ? Json() : Json(UTCNowText());
      const std::int64_t review_id = v->value("id", std::int64_t{0});
      for (const auto& lc : line_comments) {
        const std::string now = UTCNowText();
        repo.line_comments[*n].push_back(Json{{"id", s.newID()},
                                              {"body", str(lc, "body")},
                                              {"user", s.meUser()},
                                              {"pull_request_review_id", review_id},
                                              {"resolver", nullptr},
                                              {"created_at", now},
                                              {"updated_at", now},
                                              {"path", str(lc, "path")},
                                              {"commit_id", commit},
                                              {"original_commit_id", commit},
                                              {"diff_hunk", ""},
                                              {"position", lc.value("new_position", std::int64_t{0})},
                                              {"original_position", lc.value("old_position", std::int64_t{0})}});
      }
      (*v)["comments_count"] = v->value("comments_count", 0) + static_cast<int>(line_comments.size());
      Json answer = record(*v);
      if (event != "PENDING") publishReview(repo, *n, *v);
      issue["updated_at"] = UTCNowText();
      return json(200, answer);
    }
    if (c.size() == 7 || (c.size() == 8 && c[7] == "comments")) {
      auto id = number(c[6]);
      for (auto& v : reviews) {
        if (!id || v.value("id", 0) != *id) continue;
        if (c.size() == 8) {
          if (!c.is("GET")) return std::nullopt;
          Json list = Json::array();
          for (const auto& lc : repo.line_comments[*n])
            if (lc.value("pull_request_review_id", 0) == *id) list.push_back(s.lineCommentRecord(repo, *n, lc));
          return json(200, list);
        }
        if (c.is("GET")) return json(200, record(v));
        if (c.is("POST")) {  // submits a pending review
          if (v.value("state", "") != "PENDING") return message(422, "review " + c[6] + " is not pending");
          std::string event = str(c.body, "event");
          if (event.empty()) return message(422, "event is empty");
          v["state"] = event;
          v["official"] = (event == "APPROVED" || event == "REQUEST_CHANGES") && s.canWrite(repo);
          if (has(c.body, "body")) v["body"] = c.body["body"];
          v["submitted_at"] = UTCNowText();
          publishReview(repo, *n, v);
          return json(200, record(v));
        }
        return std::nullopt;
      }
      return missing("review", "id: " + c[6]);
    }
    return std::nullopt;
  }
  if (part == "comments" && c.size() == 8 && c[7] == "replies" && c.is("POST")) {
    std::int64_t on = 0;
    const Json* original = s.lineComment(repo, number(c[6]), &on);
    if (!original || on != *n) return missing("review comment", "id: " + c[6]);
    if (blankText(str(c.body, "body"))) return message(422, "body is empty");
    // A reply joins the conversation: the review and the line of the comment.
    Json reply = *original;
    const std::string now = UTCNowText();
    reply["id"] = s.newID();
    reply["body"] = str(c.body, "body");
    reply["user"] = s.meUser();
    reply["resolver"] = nullptr;
    reply["created_at"] = now;
    reply["updated_at"] = now;
    repo.line_comments[*n].push_back(reply);
    for (auto& v : repo.reviews[*n])
      if (v.value("id", 0) == reply.value("pull_request_review_id", 0))
        v["comments_count"] = v.value("comments_count", 0) + 1;
    s.addEvent(repo, *n, "code", {{"body", reply["body"]}});
    return json(201, s.lineCommentRecord(repo, *n, reply));
  }
  return std::nullopt;
}

// The files that differ between commits `from` and `to`, each with its
// status and counts of lines added and deleted.
Json ForgeModelRoutes::changedFiles(const Repo& repo, const std::string& from, const std::string& to) {
  // Without `from`, what the first commit `to` brought in.
  auto diff = [&](const char* kind) {
    return s.git(repo, from.empty() ? std::vector<std::string>{"diff-tree", "-r", "--root", "--no-commit-id", kind,
                                                               "--no-renames", to}
                                    : std::vector<std::string>{"diff", kind, "--no-renames", from, to});
  };
  std::string names = diff("--name-status"), stat = diff("--numstat");
  std::map<std::string, std::pair<int, int>> counts;
  for (std::size_t at = 0; at < stat.size();) {
    auto nl = stat.find('\n', at);
    std::string line = stat.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? stat.size() : nl + 1;
    auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t2 == std::string::npos) continue;
    counts[line.substr(t2 + 1)] = {static_cast<int>(number(line.substr(0, t1)).value_or(0)),
                                   static_cast<int>(number(line.substr(t1 + 1, t2 - t1 - 1)).value_or(0))};
  }
  Json list = Json::array();
  for (std::size_t at = 0; at < names.size();) {
    auto nl = names.find('\n', at);
    std::string line = names.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? names.size() : nl + 1;
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string file = line.substr(tab + 1);
    char code = line[0];
    std::string status = code == 'A' ? "added" : code == 'D' ? "deleted" : "modified";
    auto [add, del] = counts[file];
    list.push_back(
        Json{{"filename", file}, {"status", status}, {"additions", add}, {"deletions", del}, {"changes", add + del}});
  }
  return list;
}

// ---- branches, tags and commit statuses, from git

Json ForgeModelRoutes::branchRecord(const Repo& repo, const std::string& name) {
  std::string full = s.fullName(repo);
  std::string out = s.git(repo,
                          {"log", "-1", "--format=%H%x1f%an%x1f%ae%x1f%cn%x1f%ce%x1f%cI%x1f%B", "refs/heads/" + name});
  std::vector<std::string> f;
  for (std::size_t p = 0;;) {
    auto us = out.find('\x1f', p);
    f.push_back(out.substr(p, us == std::string::npos ? std::string::npos : us - p));
    if (us == std::string::npos) break;
    p = us + 1;
  }
  f.resize(7);
  std::string message_text = f[6].empty() || f[6].back() == '\n' ? f[6] : f[6] + "\n";
  return Json{{"name", name},
              {"commit",
               {{"id", f[0]},
                {"message", message_text},
                {"url", s.base + "/" + full + "/commit/" + f[0]},
                {"author", {{"name", f[1]}, {"email", f[2]}}},
                {"committer", {{"name", f[3]}, {"email", f[4]}}},
                {"timestamp", f[5]}}},
              {"protected", false},
              {"user_can_push", true},
              {"user_can_merge", true}};
}

Json ForgeModelRoutes::tagList(const Repo& repo) {
  std::string full = s.fullName(repo);
  std::string out = s.git(
      repo,
      {"for-each-ref", "--sort=-creatordate",
       "--format=%(refname:strip=2)%1f%(objectname)%1f%(*objectname)%1f%(contents:subject)%1f%(creatordate:iso-strict)",
       "refs/tags"});
  Json list = Json::array();
  for (std::size_t at = 0; at < out.size();) {
    auto nl = out.find('\n', at);
    std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? out.size() : nl + 1;
    std::vector<std::string> f;
    for (std::size_t p = 0;;) {
      auto us = line.find('\x1f', p);
      f.push_back(line.substr(p, us == std::string::npos ? std::string::npos : us - p));
      if (us == std::string::npos) break;
      p = us + 1;
    }
    if (f.size() < 5) continue;
    bool annotated = !f[2].empty();
    std::string commit = annotated ? f[2] : f[1];
    list.push_back(Json{
        {"name", f[0]},
        {"id", f[1]},
        {"message", annotated ? f[3] : ""},
        {"commit",
         {{"sha", commit}, {"url", s.base + "/api/v1/repos/" + full + "/git/commits/" + commit}, {"created", f[4]}}},
        {"zipball_url", s.base + "/" + full + "/archive/" + f[0] + ".zip"},
        {"tarball_url", s.base + "/" + full + "/archive/" + f[0] + ".tar.gz"}});
  }
  return list;
}

std::optional<Reply> ForgeModelRoutes::refs(Call& c, Repo& repo) {
  if (s.git_root.empty()) return std::nullopt;
  const std::string& area = c[3];
  if (area == "branches") {
    if (c.size() == 4 && c.is("GET")) {
      std::string out = s.git(repo, {"for-each-ref", "--format=%(refname:strip=2)", "refs/heads"});
      Json list = Json::array();
      for (std::size_t at = 0; at < out.size();) {
        auto nl = out.find('\n', at);
        std::string name = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? out.size() : nl + 1;
        if (!name.empty()) list.push_back(branchRecord(repo, name));
      }
      return page(s, c, list);
    }
    if (c.size() >= 5) {
      std::string name;
      for (std::size_t i = 4; i < c.size(); ++i) name += (i > 4 ? "/" : "") + c[i];
      if (s.branchTip(repo, name).empty()) {
        if (c.is("GET") || c.is("DELETE")) return notFound("branch " + name);
        return std::nullopt;
      }
      if (c.is("GET")) return json(200, branchRecord(repo, name));
      if (c.is("DELETE")) {
        if (name == repo.meta.value("default_branch", "main"))
          return message(403, "the default branch cannot be deleted");
        gitIn(s.gitDir(repo), {"update-ref", "-d", "refs/heads/" + name});
        return noContent();
      }
    }
    return std::nullopt;
  }
  if (area == "tags") {
    if (c.size() == 4 && c.is("GET")) return page(s, c, tagList(repo));
    if (c.size() == 4 && c.is("POST")) {
      std::string name = str(c.body, "tag_name"), target = str(c.body, "target");
      if (name.empty()) return message(422, "tag_name is empty");
      if (!s.tip(repo, "refs/tags/" + name).empty()) return message(409, "tag " + name + " already exists");
      if (target.empty()) target = repo.meta.value("default_branch", "main");
      std::string sha = s.branchTip(repo, target);
      if (sha.empty()) sha = s.tip(repo, target);
      if (sha.empty()) return message(404, "target " + target + " does not exist");
      auto made = gitIn(s.gitDir(repo), {"update-ref", "refs/tags/" + name, sha, ""});
      if (made.exit_code != 0) return message(422, "tag " + name + " is not a valid name");
      for (const auto& t : tagList(repo))
        if (t.value("name", "") == name) return json(201, t);
      return message(500, "the new tag went missing");
    }
    if (c.size() >= 5) {
      std::string name;
      for (std::size_t i = 4; i < c.size(); ++i) name += (i > 4 ? "/" : "") + c[i];
      Json found;
      for (const auto& t : tagList(repo))
        if (t.value("name", "") == name) found = t;
      if (found.is_null()) {
        if (c.is("GET") || c.is("DELETE")) return notFound("tag " + name);
        return std::nullopt;
      }
      if (c.is("GET")) return json(200, found);
      if (c.is("DELETE")) {
        for (const auto& rel : repo.releases)
          if (str(rel, "tag_name") == name && !rel.value("draft", false))
            return message(409, "tag " + name + " has a release; delete the release first");
        gitIn(s.gitDir(repo), {"update-ref", "-d", "refs/tags/" + name});
        return noContent();
      }
    }
    return std::nullopt;
  }
  if (area == "git" && c.size() == 6 && c[4] == "commits" && c.is("GET")) {
    // SHA, SHA.diff or SHA.patch
    std::string which = c[5], kind;
    for (const char* suffix : {".diff", ".patch"})
      if (which.ends_with(suffix)) {
        kind = suffix + 1;
        which.resize(which.size() - kind.size() - 1);
      }
    std::string sha = s.tip(repo, which);
    if (sha.empty()) return message(404, "commit " + which + " does not exist");
    if (kind == "diff") return Reply::Text(200, gitIn(s.gitDir(repo), {"diff", "--binary", sha + "^!"}).out);
    if (kind == "patch") return Reply::Text(200, gitIn(s.gitDir(repo), {"format-patch", "--stdout", "-1", sha}).out);
    Json found = commits(repo, sha, 1);
    if (found.empty()) return message(404, "commit " + which + " does not exist");
    Json commit = found[0];
    // What it changed against its first parent.
    Json files = Json::array();
    std::int64_t additions = 0, deletions = 0;
    for (const auto& f : changedFiles(repo, s.tip(repo, sha + "^"), sha)) {
      additions += f.value("additions", std::int64_t{0});
      deletions += f.value("deletions", std::int64_t{0});
      files.push_back(Json{{"filename", f["filename"]}, {"status", f["status"]}});
    }
    commit["files"] = files;
    commit["stats"] = Json{{"total", additions + deletions}, {"additions", additions}, {"deletions", deletions}};
    return json(200, commit);
  }
  if (area == "compare" && c.size() >= 5 && c.is("GET")) {
    // BASE...HEAD, either of which may hold slashes.
    std::string range;
    for (std::size_t i = 4; i < c.size(); ++i) range += (i > 4 ? "/" : "") + c[i];
    const auto dots = range.find("...");
    if (dots == std::string::npos) return message(404, "compare " + range + " names no BASE...HEAD");
    const std::string base_ref = range.substr(0, dots), head_ref = range.substr(dots + 3);
    const std::string base_sha = s.tip(repo, base_ref), head_sha = s.tip(repo, head_ref);
    if (base_sha.empty()) return message(404, "commit " + base_ref + " does not exist");
    if (head_sha.empty()) return message(404, "commit " + head_ref + " does not exist");
    const std::string merge_base = s.git(repo, {"merge-base", base_sha, head_sha});
    Json list = commits(repo, (merge_base.empty() ? base_sha : merge_base) + ".." + head_sha, 0),
         ordered = Json::array();
    for (auto it = list.rbegin(); it != list.rend(); ++it) ordered.push_back(*it);
    return json(200, Json{{"total_commits", ordered.size()}, {"commits", ordered}});
  }
  if (area == "archive" && c.size() >= 5 && c.is("GET")) {
    // REF.zip or REF.tar.gz, the ref with its slashes.
    std::string ref;
    for (std::size_t i = 4; i < c.size(); ++i) ref += (i > 4 ? "/" : "") + c[i];
    std::string format;
    for (const char* suffix : {".zip", ".tar.gz"})
      if (ref.ends_with(suffix)) {
        format = suffix + 1;
        ref.resize(ref.size() - format.size() - 1);
      }
    if (format.empty()) return message(400, "archive " + ref + " is neither .zip nor .tar.gz");
    const std::string sha = s.tip(repo, ref);
    if (sha.empty()) return message(404, "ref " + ref + " does not exist");
    const std::string prefix = str(repo.meta, "name") + "/";
    auto made = gitIn(s.gitDir(repo), {"archive", "--format=" + format, "--prefix=" + prefix, sha});
    if (made.exit_code != 0) return message(500, "cannot make the archive: " + trimmed(made.err));
    Reply reply;
    reply.body = made.out;
    reply.headers.emplace_back("Content-Type", format == "zip" ? "application/zip" : "application/gzip");
    return reply;
  }
  if (area == "commits" && c.size() == 6 && (c[5] == "status" || c[5] == "statuses") && c.is("GET")) {
    std::string sha = s.branchTip(repo, c[4]);
    if (sha.empty()) sha = s.tip(repo, c[4]);
    if (sha.empty()) return notFound("commit " + c[4]);
    Json list = s.statusesOf(repo, sha);
    if (c[5] == "statuses") return page(s, c, list);
    std::string state;
    auto rank = [](const std::string& st) {
      return st == "error" ? 4 : st == "failure" ? 3 : st == "pending" ? 2 : st == "success" ? 1 : 0;
    };
    for (const auto& st : list)
      if (rank(str(st, "status")) > rank(state)) state = str(st, "status");
    return json(200, Json{{"state", state},
                          {"sha", sha},
                          {"total_count", list.size()},
                          {"statuses", list},
                          {"repository", s.repoRecord(repo)}});
  }
  if (area == "raw" && c.size() >= 5 && c.is("GET")) {
    std::string path;
    for (std::size_t i = 4; i < c.size(); ++i) path += (i > 4 ? "/" : "") + c[i];
    std::string ref = c.r.Param("ref");
    if (ref.empty()) ref = repo.meta.value("default_branch", "main");
    auto shown = gitIn(s.gitDir(repo), {"cat-file", "blob", ref + ":" + path});
    if (shown.exit_code != 0) return notFound("file " + path);
    Reply reply;
    reply.body = shown.out;
    reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return reply;
  }
  if (area == "statuses" && c.size() == 5 && c.is("GET")) {
    return page(s, c, s.statusesOf(repo, c[4]));
  }
  return std::nullopt;
}

// ---- releases

std::optional<Reply> ForgeModelRoutes::releases(Call& c, Repo& repo) {
  auto byID = [&](const std::string& id) -> Json* {
    for (auto& rel : repo.releases)
      if (std::to_string(rel.value("id", 0)) == id) return &rel;
    return nullptr;
  };
  auto makeTag = [&](const Json& rel) -> std::string {
    std::string tag = str(rel, "tag_name");
    if (s.git_root.empty() || !s.tip(repo, "refs/tags/" + tag).empty()) return "";
    std::string target = str(rel, "target_commitish");
    if (target.empty()) target = repo.meta.value("default_branch", "main");
    std::string sha = s.branchTip(repo, target);
    if (sha.empty()) sha = s.tip(repo, target);
    if (sha.empty()) return "target " + target + " does not exist";
    if (gitIn(s.gitDir(repo), {"update-ref", "refs/tags/" + tag, sha, ""}).exit_code != 0)
      return "tag " + tag + " is not a valid name";
    return "";
  };
  if (c.size() == 4) {
    if (c.is("GET")) {
      std::string draft = c.r.Param("draft"), pre = c.r.Param("pre-release");
      Json list = Json::array();
      for (const auto& rel : repo.releases) {
        if (!draft.empty() && rel.value("draft", false) != (draft == "true")) continue;
        if (!pre.empty() && rel.value("prerelease", false) != (pre == "true")) continue;
        list.push_back(s.releaseRecord(repo, rel));
      }
      return page(s, c, list);
    }
    if (c.is("POST")) {
      std::string tag = str(c.body, "tag_name");
      if (tag.empty()) return message(422, "tag_name is empty");
      for (const auto& rel : repo.releases)
        if (str(rel, "tag_name") == tag) return message(409, "release " + tag + " already exists");
      Json rel{{"id", s.newID()},
               {"tag_name", tag},
               {"target_commitish", str(c.body, "target_commitish")},
               {"name", str(c.body, "name")},
               {"body", str(c.body, "body")},
               {"draft", c.body.value("draft", false)},
               {"prerelease", c.body.value("prerelease", false)},
               {"created_at", UTCNowText()},
               {"published_at", c.body.value("draft", false) ? Json() : Json(UTCNowText())},
               {"author", s.meUser()},
               {"assets", Json::array()}};
      if (str(rel, "target_commitish").empty()) rel["target_commitish"] = repo.meta.value("default_branch", "main");
      if (!rel["draft"].get<bool>())
        if (auto why = makeTag(rel); !why.empty()) return message(422, why);
      repo.releases.insert(repo.releases.begin(), rel);
      return json(201, s.releaseRecord(repo, rel));
    }
    return std::nullopt;
  }
  if (c.size() == 5 && c[4] == "latest" && c.is("GET")) {
    for (const auto& rel : repo.releases)
      if (!rel.value("draft", false) && !rel.value("prerelease", false)) return json(200, s.releaseRecord(repo, rel));
    return missing("release", "id: 0, tag_name: latest");
  }
  if (c.size() == 6 && c[4] == "tags") {
    for (auto it = repo.releases.begin(); it != repo.releases.end(); ++it) {
      if (str(*it, "tag_name") != c[5]) continue;
      if (c.is("GET")) return json(200, s.releaseRecord(repo, *it));
      if (c.is("DELETE")) {
        repo.releases.erase(it);
        return noContent();
      }
      return std::nullopt;
    }
    return missing("release", "id: 0, tag_name: " + c[5]);
    return std::nullopt;
  }
  if (!number(c[4])) return std::nullopt;
  Json* rel = byID(c[4]);
  if (!rel) return missing("release", "id: " + c[4] + ", tag_name: ");
  if (c.size() == 5) {
    if (!(c.is("GET") || c.is("PATCH") || c.is("DELETE"))) return std::nullopt;
    if (c.is("GET")) return json(200, s.releaseRecord(repo, *rel));
    if (c.is("DELETE")) {
      repo.releases.erase(repo.releases.begin() + (rel - repo.releases.data()));
      return noContent();
    }
    // An empty text leaves the field as it is.
    Json copy = *rel;
    for (const char* k : {"tag_name", "target_commitish", "name", "body"})
      if (!str(c.body, k).empty()) copy[k] = c.body[k];
    for (const char* k : {"draft", "prerelease"})
      if (has(c.body, k)) copy[k] = c.body[k];
    for (const auto& other : repo.releases)
      if (&other != rel && str(other, "tag_name") == str(copy, "tag_name"))
        return message(409, "release " + str(copy, "tag_name") + " already exists");
    if (!copy.value("draft", false)) {
      if (auto why = makeTag(copy); !why.empty()) return message(422, why);
      if (copy["published_at"].is_null()) copy["published_at"] = UTCNowText();
    }
    *rel = copy;
    return json(200, s.releaseRecord(repo, *rel));
  }
  if (c[5] != "assets") return std::nullopt;
  Json& assets = (*rel)["assets"];
  auto assetRecord = [&](const Json& a) {
    Json j = a;
    j["browser_download_url"] = s.base + "/attachments/" + str(a, "uuid");
    return j;
  };
  if (c.size() == 6) {
    if (c.is("GET")) {
      Json list = Json::array();
      for (const auto& a : assets) list.push_back(assetRecord(a));
      return page(s, c, list);
    }
    if (c.is("POST")) {
      auto file = formFile(c.r, "attachment");
      if (!file) return message(422, "the form has no attachment");
      std::string name = c.r.Param("name");
      if (name.empty()) name = file->first;
      if (name.empty()) return message(422, "the attachment has no name");
      // A release may hold several assets of one name, as a replacement
      // is uploaded before the asset it replaces is deleted.
      std::int64_t id = s.newID();
      std::string uuid = "a" + std::to_string(id) + "-" +
                         std::to_string(std::hash<std::string>{}(file->second) & 0xffffff);
      Json a{{"id", id},
             {"name", name},
             {"size", file->second.size()},
             {"download_count", 0},
             {"created_at", UTCNowText()},
             {"uuid", uuid}};
      s.files[uuid] = file->second;
      assets.push_back(a);
      return json(201, assetRecord(a));
    }
    return std::nullopt;
  }
  if (c.size() == 7) {
    for (auto it = assets.begin(); it != assets.end(); ++it) {
      if (std::to_string(it->value("id", 0)) != c[6]) continue;
      if (c.is("GET")) return json(200, assetRecord(*it));
      if (c.is("PATCH")) {
        if (str(c.body, "name").empty()) return message(422, "name is empty");
        (*it)["name"] = c.body["name"];
        return json(201, assetRecord(*it));
      }
      if (c.is("DELETE")) {
        s.files.erase(str(*it, "uuid"));
        assets.erase(it);
        return noContent();
      }
      return std::nullopt;
    }
    if (c.is("GET") || c.is("PATCH") || c.is("DELETE")) return notFound("asset " + c[6]);
  }
  return std::nullopt;
}

// ---- forks

std::optional<Reply> ForgeModelRoutes::forks(Call& c, Repo& repo) {
  if (c.size() != 4) return std::nullopt;
  std::string full = s.fullName(repo);
  if (c.is("GET")) {
    Json list = Json::array();
    for (const auto& [name, other] : s.repos)
      if (other.meta.contains("parent") && other.meta["parent"].is_object() &&
          lower(str(other.meta["parent"], "full_name")) == lower(full))
        list.push_back(s.repoRecord(other));
    return page(s, c, list);
  }
  if (!c.is("POST")) return std::nullopt;
  std::string owner = str(c.body, "organization");
  if (owner.empty()) owner = s.me;
  Json owner_record = s.user(owner);
  if (owner_record.is_null()) return message(422, "owner " + owner + " does not exist");
  std::string name = str(c.body, "name");
  if (name.empty()) name = repo.meta.value("name", "");
  // The name becomes a directory below the git root.
  static const std::regex plain(R"(^[A-Za-z0-9_][A-Za-z0-9_.-]*$)");
  if (!std::regex_match(name, plain) || name.find("..") != std::string::npos || lower(name).ends_with(".git"))
    return message(422, "repository name " + name + " is not allowed");
  std::string fork_name = owner_record.value("login", owner) + "/" + name;
  // An owner keeps one fork of a repository, whatever its name.
  for (const auto& [key, other] : s.repos)
    if (lower(str(other.meta.value("owner", Json::object()), "login")) == lower(str(owner_record, "login")) &&
        other.meta.contains("parent") && other.meta["parent"].is_object() &&
        lower(str(other.meta["parent"], "full_name")) == lower(full))
      return message(409, "repository is already forked by user");
  if (s.repo(fork_name)) return message(409, "repository " + fork_name + " already exists");
  State::Repo fork;
  fork.meta = repo.meta;
  fork.meta["id"] = s.newID();
  fork.meta["name"] = name;
  fork.meta["full_name"] = fork_name;
  fork.meta["owner"] = owner_record;
  fork.meta["fork"] = true;
  fork.meta["parent"] = s.repoRecord(repo);
  fork.meta["stars_count"] = 0;
  fork.meta["forks_count"] = 0;
  fork.meta["watchers_count"] = 0;
  fork.meta["created_at"] = UTCNowText();
  fork.meta["updated_at"] = UTCNowText();
  fork.meta["clone_url"] = s.base + "/" + fork_name + ".git";
  fork.meta["html_url"] = s.base + "/" + fork_name;
  fork.meta["permissions"] = Json{{"admin", true}, {"push", true}, {"pull", true}};
  fork.labels = repo.labels;
  if (!s.git_root.empty()) {
    std::string dst = s.git_root + "/" + fork_name + ".git";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dst).parent_path(), ec);
    auto cloned = gitIn("", {"clone", "-q", "--bare", s.gitDir(repo), dst});
    if (cloned.exit_code != 0) return message(500, "cannot copy the repository: " + trimmed(cloned.err));
  }
  repo.meta["forks_count"] = repo.meta.value("forks_count", 0) + 1;
  Json answer = s.repoRecord(fork);
  s.repos[lower(fork_name)] = std::move(fork);
  return json(202, answer);
}

// Brings a branch of a fork up to its parent's: a fast-forward, or with
// "ff_only" false a merge commit when they diverged.
std::optional<Reply> ForgeModelRoutes::mergeUpstream(Call& c, Repo& repo) {
  if (s.git_root.empty()) return std::nullopt;
  const std::string full = s.fullName(repo);
  const Json parent_meta = repo.meta.value("parent", Json());
  Repo* parent = parent_meta.is_object() ? s.repo(str(parent_meta, "full_name")) : nullptr;
  if (!parent) return message(422, "repository " + full + " is not a fork");
  std::string branch = str(c.body, "branch");
  if (branch.empty()) branch = repo.meta.value("default_branch", "main");
  const std::string mine = s.branchTip(repo, branch), theirs = s.branchTip(*parent, branch);
  if (mine.empty()) return notFound("branch " + branch);
  if (theirs.empty()) return notFound("branch " + branch + " of " + s.fullName(*parent));
  const std::string dir = s.gitDir(repo);
  if (gitIn(dir, {"fetch", "-q", s.gitDir(*parent), "refs/heads/" + branch}).exit_code != 0)
    return message(500, "cannot fetch " + branch + " of " + s.fullName(*parent));
  if (gitIn(dir, {"merge-base", "--is-ancestor", theirs, mine}).exit_code == 0)
    return json(200, Json{{"merge_type", ""}});  // nothing to bring in
  std::string result = theirs, type = "fast-forward";
  if (gitIn(dir, {"merge-base", "--is-ancestor", mine, theirs}).exit_code != 0) {
    if (c.body.value("ff_only", false))
      return message(409, "branch " + branch + " of " + full + " has diverged from " + s.fullName(*parent) +
                              " and cannot be fast-forwarded");
    ScratchTree tree(s, dir, s.newID(), mine);
    tree.step({"merge", "-q", "--no-ff", "-m", "Merge branch '" + branch + "' of " + s.fullName(*parent), theirs},
              s.committer());
    if (!tree.problem.empty()) return message(409, "branch " + branch + " of " + full + " conflicts with its parent's");
    result = tree.head();
    type = "merge";
  }
  if (gitIn(dir, {"update-ref", "refs/heads/" + branch, result, mine}).exit_code != 0)
    return message(409, "branch " + branch + " moved meanwhile");
  return json(200, Json{{"merge_type", type}});
}

// ---- workflow runs and their jobs

std::optional<Reply> ForgeModelRoutes::actions(Call& c, Repo& repo) {
  if (c.size() < 5) return std::nullopt;
  // A listing's page in its envelope: the total and the records under `key`.
  auto listing = [&](const char* key, const Json& list) {
    Reply reply = page(s, c, list);
    reply.body = Json{{"total_count", list.size()}, {key, Json::parse(reply.body)}}.dump();
    return reply;
  };
  const std::string full = s.fullName(repo);
  // The runs, newest first, that the listing's filters keep; `workflow`
  // names the file of the workflow they ran, when given.
  auto runs = [&](const std::string& workflow) {
    std::vector<std::string> statuses;
    auto [b, e] = c.r.params.equal_range("status");
    for (auto it = b; it != e; ++it) statuses.push_back(it->second);
    const std::string branch = c.r.Param("branch"), event = c.r.Param("event"), actor = c.r.Param("actor"),
                      sha = c.r.Param("head_sha");
    Json list = Json::array();
    for (auto it = repo.runs.rbegin(); it != repo.runs.rend(); ++it) {
      const Json& run = it->second.record;
      if (!workflow.empty() && !str(run, "path").starts_with(workflow + "@")) continue;
      // A status filter is a state or an outcome.
      if (!statuses.empty() && std::none_of(statuses.begin(), statuses.end(), [&](const std::string& want) {
            return want == str(run, "status") || want == str(run, "conclusion");
          }))
        continue;
      if (!branch.empty() && str(run, "head_branch") != branch) continue;
      if (!event.empty() && str(run, "event") != event) continue;
      if (!actor.empty() && lower(str(run.value("actor", Json::object()), "login")) != lower(actor)) continue;
      if (!sha.empty() && str(run, "head_sha") != sha) continue;
      list.push_back(run);
    }
    return list;
  };
  auto artifactRecord = [&](const Run& run, const Json& a) {
    Json j = a;
    const std::string url = s.base + "/api/v1/repos/" + full + "/actions/artifacts/" + std::to_string(a.value("id", 0));
    j["url"] = url;
    j["archive_download_url"] = url + "/zip";
    if (!j.contains("expired")) j["expired"] = false;
    if (!j.contains("created_at")) j["created_at"] = run.record.value("completed_at", Json());
    j["workflow_run"] = Json{{"id", run.record.value("id", 0)},
                             {"head_branch", str(run.record, "head_branch")},
                             {"head_sha", str(run.record, "head_sha")},
                             {"repository_id", repo.meta.value("id", 0)}};
    return j;
  };
  // The artifact `id` of a run of `repo`, with its run.
  auto artifact = [&](std::optional<std::int64_t> id) -> std::pair<Run*, Json*> {
    for (auto& [run_id, run] : repo.runs)
      for (auto& a : run.artifacts)
        if (id && a.value("id", 0) == *id) return {&run, &a};
    return {nullptr, nullptr};
  };
  auto zip = [](std::vector<ZipEntry> entries) {
    Reply reply;
    reply.body = MakeZip(entries);
    reply.headers.emplace_back("Content-Type", "application/zip");
    return reply;
  };
  const std::string& area = c[4];
  if (area == "workflows") {
    if (c.size() == 5)
      return c.is("GET") ? std::optional<Reply>(listing("workflows", Json(workflowsOf(repo)))) : std::nullopt;
    Json* wf = nullptr;
    for (auto& w : repo.workflows)
      if (str(w, "id") == c[5]) wf = &w;
    if (!wf) return missing("workflow", "id: " + c[5]);
    if (c.size() == 6 && c.is("GET")) return json(200, workflowRecord(repo, *wf));
    if (c.size() == 7 && c[6] == "runs" && c.is("GET")) return listing("workflow_runs", runs(c[5]));
    if (c.size() == 7 && (c[6] == "disable" || c[6] == "enable") && c.is("PUT")) {
      (*wf)["state"] = c[6] == "disable" ? "disabled_manually" : "active";
      (*wf)["updated_at"] = UTCNowText();
      return noContent();
    }
    return std::nullopt;
  }
  if (area == "artifacts") {
    if (c.size() == 5 && c.is("GET")) {
      const std::string name = c.r.Param("name");
      Json list = Json::array();
      for (auto it = repo.runs.rbegin(); it != repo.runs.rend(); ++it)
        for (const auto& a : it->second.artifacts)
          if (name.empty() || str(a, "name") == name) list.push_back(artifactRecord(it->second, a));
      return listing("artifacts", list);
    }
    auto [run, a] = artifact(number(c[5]));
    if (!a) return missing("artifact", "id: " + c[5]);
    if (c.size() == 6 && c.is("GET")) return json(200, artifactRecord(*run, *a));
    if (c.size() == 6 && c.is("DELETE")) {
      run->artifact_files.erase(a->value("id", std::int64_t{0}));
      run->artifacts.erase(run->artifacts.begin() + (a - run->artifacts.data()));
      return noContent();
    }
    if (c.size() == 7 && c[6] == "zip" && c.is("GET")) {
      std::vector<ZipEntry> entries;
      for (const auto& [name, text] : run->artifact_files[a->value("id", std::int64_t{0})].items())
        entries.push_back(ZipEntry::File(name, text.get<std::string>()));
      return zip(entries);
    }
    return std::nullopt;
  }
  if (area != "runs" && area != "jobs") return std::nullopt;
  if (area == "runs" && c.size() == 5)
    return c.is("GET") ? std::optional<Reply>(listing("workflow_runs", runs(""))) : std::nullopt;
  auto id = number(c[5]);
  if (area == "runs" && id) {
    auto it = repo.runs.find(*id);
    if (it == repo.runs.end()) return missing("run", "id: " + c[5]);
    Run& run = it->second;
    if (c.size() == 6 && c.is("GET")) {
      s.lookAt(repo, run);
      return json(200, run.record);
    }
    if (c.size() == 6 && c.is("DELETE")) {
      if (str(run.record, "status") != "completed")
        return message(400, "run " + c[5] + " is not done; cancel it before deleting it");
      repo.runs.erase(it);
      return noContent();
    }
    if (c.size() == 7 && c[6] == "jobs" && c.is("GET")) return listing("jobs", Json(run.jobs));
    if (c.size() == 7 && c[6] == "artifacts" && c.is("GET")) {
      Json list = Json::array();
      for (const auto& a : run.artifacts) list.push_back(artifactRecord(run, a));
      return listing("artifacts", list);
    }
    if (c.size() == 7 && c[6] == "logs" && c.is("GET")) {
      // Each job's log under the job's name, as the forge packs a run's logs.
      std::vector<ZipEntry> entries;
      for (const auto& job : run.jobs)
        entries.push_back(ZipEntry::File(std::to_string(job.value("id", 0)) + "-" + str(job, "name") + ".log",
                                         run.logs[job.value("id", 0)]));
      return zip(entries);
    }
    return std::nullopt;
  }
  if (area == "jobs" && id && (c.size() == 6 || (c.size() == 7 && c[6] == "logs")) && c.is("GET")) {
    for (const auto& [run_id, run] : repo.runs)
      for (const auto& job : run.jobs) {
        if (job.value("id", 0) != *id) continue;
        if (c.size() == 6) return json(200, job);
        return Reply::Text(200, run.logs.at(*id));
      }
    return missing("job", "id: " + c[5]);
  }
  return std::nullopt;
}

// A workflow as the API answers it, its links filled in.
Json ForgeModelRoutes::workflowRecord(const Repo& repo, const Json& w) {
  Json j = w;
  const std::string full = s.fullName(repo), id = str(w, "id");
  j["url"] = s.base + "/api/v1/repos/" + full + "/actions/workflows/" + id;
  j["html_url"] = s.base + "/" + full + "/actions?workflow=" + id;
  j["badge_url"] = s.base + "/" + full + "/actions/workflows/" + id + "/badge.svg";
  if (!j.contains("state")) j["state"] = "active";
  return j;
}

std::vector<Json> ForgeModelRoutes::workflowsOf(const Repo& repo) {
  std::vector<Json> out;
  for (const auto& w : repo.workflows) out.push_back(workflowRecord(repo, w));
  return out;
}

void ForgeModel::Attach(FakeForge& forge, std::function<void(const RecordedRequest&)> observe) {
  Handler git = state_->git_root.empty() ? Handler() : GitHTTPBackend(state_->git_root);
  forge.Fallback([this, git, observe](const RecordedRequest& r) {
    if (observe) observe(r);
    if (auto reply = Serve(r)) return *reply;
    if (git && std::regex_match(r.path, gitPath())) return git(r);
    return message(501, NotServed(r.method, r.path));
  });
}

Json ForgeModel::Issue(const std::string& repo, std::int64_t number) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r || !r->issues.count(number)) return nullptr;
  return state_->issueRecord(*r, r->issues.at(number));
}

Json ForgeModel::Pull(const std::string& repo, std::int64_t number) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r || !r->pulls.count(number)) return nullptr;
  return state_->pullRecord(*r, number);
}

Json ForgeModel::Comments(const std::string& repo, std::int64_t number) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r || !r->issues.count(number)) return nullptr;
  Json list = Json::array();
  if (r->comments.count(number))
    for (const auto& c : r->comments.at(number)) list.push_back(state_->commentRecord(*r, number, c));
  return list;
}

Json ForgeModel::Reviews(const std::string& repo, std::int64_t number) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r || !r->pulls.count(number)) return nullptr;
  return r->reviews.count(number) ? Json(r->reviews.at(number)) : Json::array();
}

Json ForgeModel::Release(const std::string& repo, const std::string& tag) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r) return nullptr;
  for (const auto& rel : r->releases)
    if (str(rel, "tag_name") == tag) return state_->releaseRecord(*r, rel);
  return nullptr;
}

Json ForgeModel::Labels(const std::string& repo) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  return r ? Json(r->labels) : Json();
}

Json ForgeModel::Milestones(const std::string& repo) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  if (!r) return nullptr;
  Json list = Json::array();
  for (const auto& m : r->milestones) list.push_back(state_->milestoneRecord(*r, m));
  return list;
}

Json ForgeModel::Repository(const std::string& repo) const {
  std::lock_guard lk(state_->mu);
  const auto* r = state_->repo(repo);
  return r ? state_->repoRecord(*r) : Json();
}

}  // namespace vn::testing

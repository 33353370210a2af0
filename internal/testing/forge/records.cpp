// The records of the model as the API answers them.
#include <algorithm>
#include <regex>

#include "internal/testing/forge/state.h"
#include "internal/testing/wire.h"

namespace vn::testing {

using namespace forge;
using State = ForgeModel::State;

// next_id only ever moves up: an id of 7 raises a next_id of 3 to 7 and leaves one of 9 alone. A
// value that is no object, or whose id is absent or not an integer, is passed over.
void State::seen(const Json& j) {
  if (j.is_object() && j.contains("id") && j["id"].is_number_integer())
    next_id = std::max(next_id, j["id"].get<std::int64_t>());
}

// The lookup ignores case and tries people before organizations, so a login held by both answers
// as the person. An organization is cut down to id and login, the login coming from its "username"
// or, without one, from the spelling asked for. An unknown login gives a JSON null.
Json State::user(const std::string& login) const {
  auto it = users.find(lower(login));
  if (it != users.end()) return it->second;
  auto o = orgs.find(lower(login));
  if (o != orgs.end()) return Json{{"id", o->second.value("id", 0)}, {"login", o->second.value("username", login)}};
  return nullptr;
}

// Visitor tokens are tried first, so a token in both tables acts as the visitor. While both tables
// are empty any token, even an empty one, stands for the main account; once either holds an entry,
// an unknown token gives nullopt.
std::optional<std::string> State::accountOf(const std::string& token) const {
  if (auto v = visitor_tokens.find(token); v != visitor_tokens.end()) return v->second;
  if (tokens.count(token) || (tokens.empty() && visitor_tokens.empty())) return account;
  return std::nullopt;
}

// Three ways lead to write access, all compared without case: being the main account, owning the
// repository, or being listed in `members` under the owner's lower-case login. An owner with no
// entry there has no further writers.
bool State::canWrite(const Repo& r) const {
  if (lower(me) == lower(account)) return true;
  const std::string owner = lower(str(r.meta.value("owner", Json::object()), "login"));
  if (owner == lower(me)) return true;
  auto m = members.find(owner);
  return m != members.end() &&
         std::any_of(m->second.begin(), m->second.end(), [&](const std::string& x) { return lower(x) == lower(me); });
}

// The main account gets the permissions stored with the repository, or full ones if none are
// stored. For others they are worked out: a member of the owning organization gets push through
// canWrite but not admin, which is left to the owner's own login.
Json State::permissions(const Repo& r) const {
  if (lower(me) == lower(account))
    return r.meta.value("permissions", Json{{"admin", true}, {"push", true}, {"pull", true}});
  const bool owns = lower(str(r.meta.value("owner", Json::object()), "login")) == lower(me);
  return Json{{"admin", owns}, {"push", canWrite(r)}, {"pull", true}};
}

// The pointer leads into `repos` itself, so a write through it changes the model. It is null for
// an unknown name.
State::Repo* State::repo(const std::string& full) {
  auto it = repos.find(lower(full));
  return it == repos.end() ? nullptr : &it->second;
}

const State::Repo* State::repo(const std::string& full) const {
  auto it = repos.find(lower(full));
  return it == repos.end() ? nullptr : &it->second;
}

// An empty result is ambiguous: there may be no git_root, the command may have failed, or it may
// have printed nothing. Pass `ok` where the difference matters. The output is trimmed, so callers
// that need exact bytes use gitIn instead.
std::string State::git(const Repo& r, std::vector<std::string> args, bool* ok) const {
  if (git_root.empty()) {
    if (ok) *ok = false;
    return "";
  }
  auto run = gitIn(gitDir(r), std::move(args));
  if (ok) *ok = run.exit_code == 0;
  return run.exit_code == 0 ? trimmed(run.out) : "";
}

std::string State::tip(const Repo& r, const std::string& ref) const {
  if (ref.starts_with("-")) return "";  // an option to git, not a name
  bool ok = false;
  // The ^{commit} suffix follows an annotated tag to its commit and makes rev-parse fail for a
  // tree or a blob, so what comes back is a commit id or "".
  auto sha = git(r, {"rev-parse", "-q", "--verify", ref + "^{commit}"}, &ok);
  return ok ? sha : "";
}

Json State::repoMeta(const Repo& r) const {
  Json j{{"id", r.meta.value("id", 0)},
         {"name", r.meta.value("name", "")},
         {"owner", r.meta.contains("owner") ? r.meta["owner"].value("login", "") : ""},
         {"full_name", fullName(r)}};
  return j;
}

// The counts are taken afresh from the model on each call and replace those in the stored meta. A
// pull request also has an entry in `issues` under the same number, so presence in `pulls` decides
// which count it goes to: open entries 1, 2 and 3 with 2 in `pulls` give two issues and one pull
// request.
Json State::repoRecord(const Repo& r) const {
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

Json State::branchRepo(const Repo& r) const {
  return Json{{"id", r.meta.value("id", 0)},
              {"name", r.meta.value("name", "")},
              {"full_name", fullName(r)},
              {"owner", r.meta.value("owner", Json::object())},
              {"clone_url", r.meta.value("clone_url", "")},
              {"html_url", r.meta.value("html_url", "")},
              {"permissions", permissions(r)}};
}

// Issues are matched by the milestone's id, not its title, so the copies they hold may be out of
// date without upsetting the counts. Pull requests count too, being in `issues`, and a state other
// than "open" counts as closed.
Json State::milestoneRecord(const Repo& r, const Json& m) const {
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

// The repository's own labels come before those of the owning organization. The pointer leads into
// one of these lists, so use it before the list changes.
const Json* State::labelByID(const Repo& r, std::int64_t id) const {
  for (const auto& l : r.labels)
    if (l.value("id", std::int64_t{0}) == id) return &l;
  auto o = org_labels.find(lower(str(r.meta.value("owner", Json::object()), "login")));
  if (o != org_labels.end())
    for (const auto& l : o->second)
      if (l.value("id", std::int64_t{0}) == id) return &l;
  return nullptr;
}

// An issue holds copies of its labels. Each copy is swapped for the current label of the same id,
// so an edited label shows on old issues; one that is no longer found stays as it was held.
Json State::labelsOf(const Repo& r, const Json& issue) const {
  Json out = Json::array();
  for (const auto& held : issue.value("labels", Json::array())) {
    const Json* now = labelByID(r, held.value("id", std::int64_t{0}));
    out.push_back(now ? *now : held);
  }
  return out;
}

// As with labels, the current milestone replaces the copy in the issue, here with its counts. If
// its id is gone from the repository, the held copy is returned without fresh counts.
Json State::milestoneOf(const Repo& r, const Json& issue) const {
  const Json m = issue.value("milestone", Json());
  if (!m.is_object()) return nullptr;
  for (const auto& x : r.milestones)
    if (x.value("id", std::int64_t{0}) == m.value("id", std::int64_t{0})) return milestoneRecord(r, x);
  return m;
}

Json State::issueRecord(const Repo& r, const Json& issue) const {
  Json j = issue;
  std::int64_t n = issue.value("number", 0);
  j["labels"] = labelsOf(r, issue);
  j["comments"] = r.comments.count(n) ? static_cast<int>(r.comments.at(n).size()) : 0;
  j["repository"] = repoMeta(r);
  j["pin_order"] = issue.value("pin_order", 0);
  j["milestone"] = milestoneOf(r, issue);
  // Only a number that is also in `pulls` gets the "pull_request" key, and its page address moves
  // from /issues/ to /pulls/.
  if (auto p = r.pulls.find(n); p != r.pulls.end()) {
    j["pull_request"] = Json{{"merged", p->second.value("merged", false)},
                             {"merged_at", p->second.value("merged_at", Json())}};
    j["html_url"] = base + "/" + fullName(r) + "/pulls/" + std::to_string(n);
  }
  return j;
}

// This only builds the record; storing it under `n` is left to the caller. Each call takes a fresh
// id, which is separate from the number `n` used in addresses.
Json State::newIssue(const Repo& r, std::int64_t n, const std::string& title, const std::string& body) {
  return Json{{"id", newID()},
              {"number", n},
              {"title", title},
              {"body", body},
              {"user", meUser()},
              {"state", "open"},
              {"labels", Json::array()},
              {"assignees", Json::array()},
              {"milestone", nullptr},
              {"is_locked", false},
              {"created_at", UTCNowText()},
              {"closed_at", nullptr},
              {"html_url", base + "/" + fullName(r) + "/issues/" + std::to_string(n)}};
}

// A reviewer is still requested if the review with the highest id under that login is a request. A
// request with id 5 followed by an approval with id 8 drops the person, and a new request with id
// 9 brings them back. Pending reviews do not count as an answer. The result keeps the order in
// which logins first appear.
Json State::requestedReviewers(const Repo& r, std::int64_t n) const {
  std::map<std::string, const Json*> latest;
  std::vector<std::string> order;
  if (auto it = r.reviews.find(n); it != r.reviews.end())
    for (const auto& v : it->second) {
      std::string login = str(v.value("user", Json::object()), "login");
      if (login.empty() || str(v, "state") == "PENDING") continue;
      // A new login gets a null pointer here, which is how the next line tells a first sight;
      // `order` must therefore be filled before `held` is set.
      auto& held = latest[login];
      if (!held) order.push_back(login);
      if (!held || held->value("id", 0) < v.value("id", 0)) held = &v;
    }
  Json out = Json::array();
  for (const auto& login : order)
    if (str(*latest[login], "state") == "REQUEST_REVIEW") out.push_back(latest[login]->at("user"));
  return out;
}

// Someone already waiting is not added twice. Someone who has reviewed since gets a new entry, and
// its id has to be higher than the earlier ones for requestedReviewers to see it as the latest.
void State::requestReview(Repo& r, std::int64_t n, const Json& who) {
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

// This never returns null: a pull request without "head_repo", or whose head repository is gone,
// falls back to `r`. pullRecord dereferences the result on that ground.
const State::Repo* State::pullHeadRepo(const Repo& r, const Json& pull) const {
  const Repo* head = repo(pull.value("head_repo", fullName(r)));
  return head ? head : &r;
}

// `n` must be in both `issues` and `pulls`, or `at` throws. The record starts as the issue's and
// is then overlaid with the pull request's own fields.
Json State::pullRecord(const Repo& r, std::int64_t n) const {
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
  // A merged pull request keeps the head recorded for it, so later pushes to the branch do not
  // alter it. An open one follows its branch, then the refs/pull/N/head ref, then the stored sha.
  std::string head_sha = pull.value("merged", false) ? pull.value("head_sha", "") : branchTip(head_repo, head_ref);
  if (head_sha.empty()) head_sha = tip(r, "refs/pull/" + std::to_string(n) + "/head");
  if (head_sha.empty()) head_sha = pull.value("head_sha", "");
  // A head in another repository is prefixed with its owner, as in "ann:feature" against plain
  // "feature". The test compares addresses, so `r` must be the entry in `repos` and not a copy.
  // The label is made before head_ref may be replaced below, and so keeps the branch's name.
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
  // With no git to ask, sizes and mergeability come from the stored pull request, and stored shas
  // override those found above. Mergeable defaults to true.
  if (git_root.empty()) {
    for (const char* k : {"additions", "deletions", "changed_files", "mergeable"})
      if (pull.contains(k)) j[k] = pull[k];
    if (!pull.contains("mergeable")) j["mergeable"] = true;
    if (has(pull, "head_sha")) j["head"]["sha"] = pull["head_sha"];
    if (has(pull, "base_sha")) j["base"]["sha"] = pull["base_sha"];
    return j;
  }
  // Once merged by a merge commit, the base branch contains the head, so git would name the head
  // itself as merge base and the diff would be empty. The recorded value avoids that.
  std::string merge_base = pull.value("merged", false) ? pull.value("merge_base", "")
                                                       : git(r, {"merge-base", base_sha, head_sha});
  j["merge_base"] = merge_base;
  int additions = 0, deletions = 0, files = 0;
  if (!merge_base.empty() && !head_sha.empty()) {
    // A line such as "12\t3\tsrc/a.cpp" adds 12 and 3. For a binary file git prints "-" in both
    // columns, so it counts as a changed file without adding lines.
    for (const auto& line : linesOf(git(r, {"diff", "--numstat", merge_base, head_sha}))) {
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
    // merge-tree tries the merge without touching a branch or a work tree and exits with 0 only if
    // there is no conflict. A merged pull request, or one with a side missing, skips the trial and
    // stays true.
    auto run = gitIn(gitDir(r), {"merge-tree", "--write-tree", base_sha, head_sha});
    mergeable = run.exit_code == 0;
  }
  j["mergeable"] = mergeable;
  return j;
}

// The page address depends on the kind, while issue_url uses /issues/ for both: comment 12 on pull
// request 3 gets ".../pulls/3#issuecomment-12" and ".../issues/3".
Json State::commentRecord(const Repo& r, std::int64_t n, const Json& c) const {
  Json j = c;
  std::string kind = r.pulls.count(n) ? "/pulls/" : "/issues/";
  j["html_url"] = base + "/" + fullName(r) + kind + std::to_string(n) + "#issuecomment-" +
                  std::to_string(c.value("id", 0));
  j["issue_url"] = base + "/" + fullName(r) + "/issues/" + std::to_string(n);
  if (r.pulls.count(n)) j["pull_request_url"] = base + "/" + fullName(r) + "/pulls/" + std::to_string(n);
  return j;
}

Json State::lineCommentRecord(const Repo& r, std::int64_t n, const Json& c) const {
  Json j = c;
  const std::string pull = base + "/" + fullName(r) + "/pulls/" + std::to_string(n);
  j["html_url"] = pull + "/files#issuecomment-" + std::to_string(c.value("id", 0));
  j["pull_request_url"] = pull;
  return j;
}

// The lists of all pull requests are searched, since the id alone does not tell which one holds
// the comment. `n` is written only on a hit, and no id gives null.
Json* State::lineComment(Repo& r, std::optional<std::int64_t> id, std::int64_t* n) {
  for (auto& [number, list] : r.line_comments)
    for (auto& c : list)
      if (id && c.value("id", 0) == *id) {
        if (n) *n = number;
        return &c;
      }
  return nullptr;
}

// The whole issue is embedded, built at the time of the call. `n` must be in `issues`, or `at`
// throws.
Json State::timeRecord(const Repo& r, std::int64_t n, const Json& t) const {
  Json j = t;
  j["issue"] = issueRecord(r, r.issues.at(n));
  return j;
}

// The defaults given to value() cover only absent fields, so a name or email that is present but
// empty needs its own test. The name falls back to the login and then to "forge".
EnvMap State::committer() const {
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

Json State::assetRecord(const Json& a) const {
  Json j = a;
  j["browser_download_url"] = base + "/attachments/" + str(a, "uuid");
  return j;
}

// Addresses are made from the current `base` when answering, for the release and for each asset.
// "assets" is an array even if the stored release has none.
Json State::releaseRecord(const Repo& r, const Json& rel) const {
  Json j = rel;
  std::string tag = str(rel, "tag_name");
  j["url"] = base + "/api/v1/repos/" + fullName(r) + "/releases/" + std::to_string(rel.value("id", 0));
  j["html_url"] = base + "/" + fullName(r) + "/releases/tag/" + tag;
  j["tarball_url"] = base + "/" + fullName(r) + "/archive/" + tag + ".tar.gz";
  j["zipball_url"] = base + "/" + fullName(r) + "/archive/" + tag + ".zip";
  Json assets = Json::array();
  for (const auto& a : rel.value("assets", Json::array())) assets.push_back(assetRecord(a));
  j["assets"] = assets;
  return j;
}

}  // namespace vn::testing

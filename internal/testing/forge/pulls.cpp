// Pull requests: opened, edited, merged and brought up to their base, and
// their reviews with line comments.
#include <algorithm>
#include <regex>
#include <set>

#include "internal/testing/forge/route.h"
#include "internal/testing/wire.h"

namespace vn::testing::forge {

namespace {

// Pull request 7 gets refs/pull/7/head. Being outside refs/heads, the ref is no branch, and it
// keeps the head commits reachable in the base repository after the head branch is deleted or sits
// in a fork.
std::string pullRef(std::int64_t n) { return "refs/pull/" + std::to_string(n) + "/head"; }

// Points refs/pull/N/head of `repo` at `branch`, the head of pull request
// `n`: at its tip `sha` in `repo` itself, or fetched from the fork
// `head_repo`.
RunResult pointPullRef(const State& s, const Repo& repo, std::int64_t n, const Repo& head_repo,
                       const std::string& branch, const std::string& sha) {
  // Whether the head is in a fork is told by address, so callers must pass the Repo objects the
  // state holds and not copies. In the same repository the commits are already there and moving
  // the ref is enough.
  if (&head_repo == &repo) return gitIn(s.gitDir(repo), {"update-ref", pullRef(n), sha});
  // The fetch goes by branch name and does not use `sha`. The leading + lets the ref move to a
  // commit that does not descend from the old one, as after a rebase of the head.
  return gitIn(s.gitDir(repo), {"fetch", "-q", s.gitDir(head_repo), "+refs/heads/" + branch + ":" + pullRef(n)});
}

}  // namespace

// Moves the pull refs after branches have moved, as updateBranch does once it has written the new
// head. Without a git root there are no repositories on disk and nothing to do.
void syncPullRefs(State& s, Repo& repo) {
  if (s.git_root.empty()) return;
  for (const auto& [n, pull] : repo.pulls) {
    // A pull request and its issue share one number, and at() throws when the issue is absent, so
    // the two maps must be filled together. Closed and merged pull requests keep the ref they had
    // last.
    if (repo.issues.at(n).value("state", "") != "open") continue;
    const Repo& head_repo = *s.pullHeadRepo(repo, pull);
    std::string sha = s.branchTip(head_repo, pull.value("head", ""));
    // An empty tip means that the head branch is gone; the old ref then stays, as it may be the
    // last name for those commits. An equal tip saves a git run.
    if (sha.empty() || sha == s.tip(repo, pullRef(n))) continue;
    pointPullRef(s, repo, n, head_repo, pull.value("head", ""), sha);
  }
}

namespace {

// Merges pull request `n` by `style` on the bare repository, in a work tree
// of its own; "" when it merged, else why not.
std::string merge(State& s, Repo& repo, std::int64_t n, const std::string& style, const std::string& title,
                  const std::string& text, std::string* merged_sha) {
  Json& pull = repo.pulls.at(n);
  const Repo& head_repo = *s.pullHeadRepo(repo, pull);
  std::string base_ref = pull.value("base", "");
  // The base tip is read once and used three times below: as the start of the work tree, as the
  // value the base ref must still have when it is moved, and for the merge base.
  std::string base_sha = s.branchTip(repo, base_ref);
  std::string head_sha = s.branchTip(head_repo, pull.value("head", ""));
  // With the head branch deleted in the same repository, the pull ref still names its last commit
  // and the merge can go on from there.
  if (head_sha.empty()) head_sha = s.tip(repo, pullRef(n));
  if (base_sha.empty() || head_sha.empty()) return "the head or base branch is gone";
  std::string dir = s.gitDir(repo);
  if (&head_repo != &repo) {
    // The head commits come over from the fork first.
    auto fetched = pointPullRef(s, repo, n, head_repo, pull.value("head", ""), head_sha);
    if (fetched.exit_code != 0) return "cannot fetch the head: " + fetched.err;
  }
  const EnvMap who = s.committer();
  std::string msg = title + (text.empty() ? "" : "\n\n" + text);
  std::string result;
  {
    // The block ends the life of the work tree before the base branch is touched, so the result is
    // carried out in a string. Until the update-ref after it, no branch has moved.
    ScratchTree tree(s, dir, s.newID(), base_sha);
    if (style == "merge") {
      tree.step({"merge", "-q", "--no-ff", "-m", msg, head_sha}, who);
    } else if (style == "squash") {
      // git's --squash only stages the combined changes and makes no commit, which is why a commit
      // step follows. That commit has the base as its one parent.
      tree.step({"merge", "-q", "--squash", head_sha}, who);
      EnvMap by = who;
      // A squash commit is credited to the poster of the pull request as author, while the
      // committer stays the forge's. A poster who is not a known user leaves the environment as it
      // was; an empty full name or email falls back to one built from the login.
      Json poster = repo.issues.at(n).value("user", Json::object());
      if (poster.is_object()) {
        Json u = s.user(poster.value("login", ""));
        if (u.is_object()) {
          by["GIT_AUTHOR_NAME"] = u.value("full_name", "").empty() ? u.value("login", "") : u.value("full_name", "");
          by["GIT_AUTHOR_EMAIL"] = u.value("email", "").empty() ? u.value("login", "") + "@noreply.localhost"
                                                                : u.value("email", "");
        }
      }
      // Without --allow-empty git would refuse the commit when the head's changes are already in
      // the base and nothing is staged.
      tree.step({"commit", "-q", "--allow-empty", "-m", msg}, by);
    } else if (style == "rebase" || style == "rebase-merge") {
      // The head is checked out detached, so the rebase moves no branch: it only makes new commits
      // on top of base_sha, and the tip of those is the result.
      tree.step({"checkout", "-q", "--detach", head_sha}, who);
      tree.step({"rebase", "-q", base_sha}, who);
      if (style == "rebase-merge") {
        // The rebased tip has to be remembered before going back to the base. It descends from the
        // base, so a plain merge would just fast-forward; --no-ff forces the merge commit, with
        // the base as first parent.
        std::string rebased = tree.head();
        tree.step({"checkout", "-q", "--detach", base_sha}, who);
        tree.step({"merge", "-q", "--no-ff", "-m", msg, rebased}, who);
      }
    } else if (style == "fast-forward-only") {
      // Succeeds only if the base tip is an ancestor of the head. One commit on the base that the
      // head lacks makes this step fail, and no new commit is ever made.
      tree.step({"merge", "-q", "--ff-only", head_sha}, who);
    } else {
      // An unknown style is put in the same field as a failed step, so the one check below returns
      // both before any ref moves.
      tree.problem = "merge style " + style + " is not one of merge, rebase, rebase-merge, squash, fast-forward-only";
    }
    if (!tree.problem.empty()) return tree.problem;
    result = tree.head();
  }
  // The last argument is the old value git must find. If another push moved the base since
  // base_sha was read, git refuses and that push is not lost.
  auto moved = gitIn(dir, {"update-ref", "refs/heads/" + base_ref, result, base_sha});
  if (moved.exit_code != 0) return "the base branch moved meanwhile";
  // Taken from the tips as they were before the merge. Afterwards the base contains the head: with
  // base B, head H and merge commit M, the merge base of M and H is H itself, and H..H would show
  // a pull request without commits.
  pull["merge_base"] = trimmed(gitIn(dir, {"merge-base", base_sha, head_sha}).out);
  pull["head_sha"] = head_sha;
  *merged_sha = result;
  return "";
}

// Brings the base branch of pull request `n` into its head branch, by a
// merge commit or by rebasing the head onto it. The answer is the forge's:
// nullopt when it updated, 409 for conflicts.
std::optional<Reply> updateBranch(State& s, Repo& repo, std::int64_t n, bool rebase) {
  Json& pull = repo.pulls.at(n);
  // createPull stores head_repo only for a fork, so a missing entry stands for this repository. A
  // name that no longer finds a repository falls back to it as well.
  Repo* fork = s.repo(pull.value("head_repo", s.fullName(repo)));
  Repo& head_repo = fork ? *fork : repo;
  const std::string base_ref = pull.value("base", ""), head_ref = pull.value("head", "");
  const std::string base_sha = s.branchTip(repo, base_ref), head_sha = s.branchTip(head_repo, head_ref);
  const std::string which = std::to_string(n);
  if (base_sha.empty() || head_sha.empty())
    return message(422, "the head or base branch of pull request #" + which + " is gone");
  const std::string dir = s.gitDir(head_repo);
  // The work happens in the head's repository, which may be a fork that lacks the newest base
  // commits. They must arrive before merge-base, merge or rebase there can name base_sha. The
  // fetch names no destination, so no branch of the fork changes.
  if (&head_repo != &repo && gitIn(dir, {"fetch", "-q", s.gitDir(repo), "refs/heads/" + base_ref}).exit_code != 0)
    return message(500, "cannot fetch the base branch");
  // When the base tip is already an ancestor of the head there is nothing to bring in. This has to
  // be asked before the work tree is made, or a merge without effect would count as an update.
  if (gitIn(dir, {"merge-base", "--is-ancestor", base_sha, head_sha}).exit_code == 0)
    return message(500, "HeadBranch of pull request #" + which + " is up to date");
  const EnvMap who = s.committer();
  std::string result;
  {
    ScratchTree tree(s, dir, s.newID(), head_sha);
    // The tree starts at the head, the reverse of merge() above. A rebase rewrites the head's own
    // commits on top of the base; a merge keeps them and adds one commit.
    if (rebase) tree.step({"rebase", "-q", base_sha}, who);
    else tree.step({"merge", "-q", "--no-ff", "-m", "Merge branch '" + base_ref + "' into " + head_ref, base_sha}, who);
    // Any failed step is answered as a conflict, and the head branch has not been touched at that
    // point.
    if (!tree.problem.empty())
      return message(409, "pull request #" + which + " cannot be updated: its head branch conflicts with " + base_ref);
    result = tree.head();
  }
  // Moves the branch only if it is still at head_sha, so commits pushed meanwhile are kept.
  // update-ref does not ask for a fast-forward, which a rebased head could not give.
  if (gitIn(dir, {"update-ref", "refs/heads/" + head_ref, result, head_sha}).exit_code != 0)
    return message(409, "the head branch " + head_ref + " moved meanwhile");
  // The pull refs lag behind until this runs. It covers every open pull request of the base
  // repository, so others that share the same head branch follow too.
  syncPullRefs(s, repo);
  return std::nullopt;
}

// Closes the open issues of `repo` that `text` says it closes: a closing
// keyword in any case, then #N or OWNER/NAME#N of this repository, as a
// merged pull request's description does.
void closeReferenced(State& s, Repo& repo, const std::string& text) {
  // The keyword must stand at the start or after a character other than a word character, / or #:
  // "fixes #12" matches, "prefix #12" does not. The lookahead rejects "#12a" whole instead of
  // taking 12 or 1 from it. Each number needs its own keyword, so "fixes #1, #2" names only 1.
  static const std::regex closing(
      R"((?:^|[^\w/#])(?:close[sd]?|fix(?:e[sd])?|resolve[sd]?)\s+(?:([\w.-]+/[\w.-]+))?#(\d+)(?![\w]))",
      std::regex::icase);
  for (std::sregex_iterator it(text.begin(), text.end(), closing), end; it != end; ++it) {
    // Group 1 is set only for the OWNER/NAME#N form. A reference to another repository is passed
    // over, since its number would otherwise hit an unrelated issue here.
    if ((*it)[1].matched && lower((*it)[1].str()) != lower(s.fullName(repo))) continue;
    auto n = number((*it)[2].str());
    // Issues and pull requests draw on the same numbers, so a description can name a pull request;
    // that one is left open.
    if (!n || repo.pulls.count(*n)) continue;
    auto issue = repo.issues.find(*n);
    // An issue named twice is closed by the first match and skipped by the second, so it gets a
    // single close event and keeps its first closing time.
    if (issue == repo.issues.end() || str(issue->second, "state") != "open") continue;
    issue->second["state"] = "closed";
    issue->second["closed_at"] = UTCNowText();
    issue->second["updated_at"] = UTCNowText();
    s.addEvent(repo, *n, "close");
  }
}

// The events of a review as it is submitted: the review, then each of its
// line comments.
void publishReview(State& s, Repo& repo, std::int64_t n, const Json& review) {
  // Callers must have stored the review's line comments first, because the loop below finds them
  // by review id in the pull request's common list.
  s.addEvent(repo, n, "review", {{"body", str(review, "body")}, {"review_id", review.value("id", 0)}});
  for (const auto& lc : repo.line_comments[n])
    if (lc.value("pull_request_review_id", 0) == review.value("id", 0))
      s.addEvent(repo, n, "code", {{"body", lc["body"]}});
}

// The pull request a route's first hole numbers (the model answered 404
// before the route for a number it does not hold); nullopt for what is
// not a number.
std::optional<std::int64_t> pullNumber(const Call& c) {
  auto n = number(c[0]);
  if (!n || !c.repo->pulls.count(*n)) return std::nullopt;
  return n;
}

// The commits a pull request brings: from its merge base to its head.
std::pair<std::string, std::string> pullRange(const Call& c, std::int64_t n) {
  // Both ends come from the record, so the diff, commits and files of a pull request agree with
  // the merge base and head that its own answer shows.
  Json rec = c.s.pullRecord(*c.repo, n);
  return std::make_pair(rec.value("merge_base", ""), rec["head"].value("sha", ""));
}

// Walks the pull requests from the highest number down, drops those that fail any filter, then
// sorts and pages what is left. Paging has to come last, or each page would be filtered and sorted
// by itself.
Answer listPulls(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  std::string state = c.r.Param("state");
  if (state.empty()) state = "open";
  std::string poster = c.r.Param("poster"), base_branch = c.r.Param("base_branch");
  auto milestone = number(c.r.Param("milestone"));
  std::vector<std::int64_t> want;
  // The labels parameter may be repeated. Values that are not numbers are ignored, and the
  // remaining ids must all be on the issue: labels=3&labels=5 keeps only pull requests that carry
  // both.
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
    // With no label asked for, all_of over the empty list is true and nothing is dropped here.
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
  // Times are compared as text, so the order relies on their text sorting in time order. For #4
  // and #7 of the same second, ascending gives 4 then 7 and descending gives 7 then 4.
  auto by = [&](const char* key, bool ascending) {
    // Times of one second fall back to the order of the numbers.
    std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
      const auto x = std::make_pair(str(a, key), a.value("number", std::int64_t{0}));
      const auto y = std::make_pair(str(b, key), b.value("number", std::int64_t{0}));
      return ascending ? x < y : x > y;
    });
  };
  // An unknown or empty sort leaves the list newest first. The comment counts have no second key,
  // so the stable sort keeps that order among equal counts.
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

// Checks the request in full before the pull request is put into the repository: a refusal returns
// while the issue and the pull request are still local values and next_number has not advanced.
Answer createPull(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  const std::string full = s.fullName(repo);
  std::string head = str(c.body, "head"), base_ref = str(c.body, "base");
  if (base_ref.empty()) base_ref = repo.meta.value("default_branch", "main");
  std::string title = str(c.body, "title");
  if (blankText(title)) return message(422, "title is empty");
  if (head.empty()) return message(422, "head is empty");
  const Repo* head_repo = &repo;
  std::string head_branch = head;
  // "ann:topic" means branch topic of the repository under owner ann with the same name as this
  // one. Only the first colon splits. Without a colon the head is a branch of this repository.
  if (auto colon = head.find(':'); colon != std::string::npos) {
    head_branch = head.substr(colon + 1);
    head_repo = s.repo(head.substr(0, colon) + "/" + repo.meta.value("name", ""));
    if (!head_repo)
      return message(404,
                     "repository " + head.substr(0, colon) + "/" + repo.meta.value("name", "") + " does not exist");
  }
  if (!s.git_root.empty()) {
    // A missing branch in the forge's words for a missing ref.
    if (s.branchTip(*head_repo, head_branch).empty()) return message(404, "ref \"" + head_branch + "\" does not exist");
    if (s.branchTip(repo, base_ref).empty()) return message(404, "ref \"" + base_ref + "\" does not exist");
  }
  // Only within one repository is this an error. A fork's main into this repository's main is an
  // ordinary pull request.
  if (head_repo == &repo && head_branch == base_ref) return message(422, "head and base are the same branch");
  // Only open pull requests block a new one, and only with the same head repository, head branch
  // and base. A closed one, or the same branch name in another fork, does not.
  for (const auto& [n, p] : repo.pulls)
    if (repo.issues.at(n).value("state", "") == "open" && p.value("head", "") == head_branch &&
        p.value("base", "") == base_ref && s.repo(p.value("head_repo", full)) == head_repo)
      return message(409, "pull request #" + std::to_string(n) + " already exists for these branches");
  std::int64_t n = repo.next_number;
  Json issue = s.newIssue(repo, n, title, str(c.body, "body"));
  // Only the listed fields of the body reach editIssue, so a request cannot set, say, the state of
  // the issue it creates. A milestone of 0 counts as none given.
  Json edit = Json::object();
  for (const char* k : {"assignees", "assignee", "labels", "due_date"})
    if (has(c.body, k)) edit[k] = c.body[k];
  if (c.body.value("milestone", 0) != 0) edit["milestone"] = c.body["milestone"];
  dropRestricted(s, repo, edit);
  std::string bad;
  editIssue(s, repo, issue, edit, &bad);
  if (!bad.empty()) return message(422, bad);
  Json reviewers;
  if (auto refused = reviewersOf(s, c.body, &reviewers)) return refused;
  Json pull{{"head", head_branch}, {"base", base_ref}, {"merged", false}, {"draft", false}};
  // Stored for forks alone; readers take a missing head_repo as this repository.
  if (head_repo != &repo) pull["head_repo"] = s.fullName(*head_repo);
  if (!s.git_root.empty()) {
    std::string sha = s.branchTip(*head_repo, head_branch);
    pointPullRef(s, repo, n, *head_repo, head_branch, sha);
    pull["head_sha"] = sha;
  }
  // Both entries go in before the calls below, which get only the number and the repository to
  // work with. The change note compares the issue with an empty object, so what it was created
  // with counts as change.
  repo.issues[n] = issue;
  repo.pulls[n] = pull;
  repo.next_number++;
  s.noteChanges(repo, n, Json::object(), issue);
  s.notePullRefs(repo, n, str(issue, "body"));
  for (const auto& u : reviewers) s.requestReview(repo, n, u);
  return json(201, s.pullRecord(repo, n));
}

Answer pinnedPulls(Call& c) { return json(200, pinned(c.s, *c.repo, true)); }

// .../pulls/comments/ID/resolve and /unresolve: a line comment by its id alone.
Answer resolve(Call& c, bool resolved) {
  // The pointer leads to the stored comment itself, so setting its resolver is the whole change. A
  // null resolver stands for an open conversation.
  Json* found = c.s.lineComment(*c.repo, number(c[0]));
  if (!found) return missing("review comment", "id: " + c[0]);
  (*found)["resolver"] = resolved ? c.s.meUser() : Json();
  return noContent();
}
Answer resolveComment(Call& c) { return resolve(c, true); }
Answer unresolveComment(Call& c) { return resolve(c, false); }

// The pull request from HEAD into BASE (.../pulls/BASE/HEAD).
Answer pullOfBranches(Call& c) {
  // A first part that is a number belongs to a pull request and not to a branch, so such a path is
  // left unanswered here.
  if (number(c[0])) return std::nullopt;
  const std::string& head = c[1];
  // Several pull requests may have joined the same two branches over time. The search starts at
  // the highest number and ignores the state, so the newest one is answered even if it is closed.
  for (auto it = c.repo->pulls.rbegin(); it != c.repo->pulls.rend(); ++it)
    if (it->second.value("base", "") == c[0] && it->second.value("head", "") == head)
      return json(200, c.s.pullRecord(*c.repo, it->first));
  return missing("pull request", "base_repo_id: " + std::to_string(c.repo->meta.value("id", 0)) +
                                     ", head_branch: " + head + ", base_branch: " + c[0]);
}

// .../pulls/N.diff and .../pulls/N.patch
Answer pullText(Call& c, bool diff) {
  auto n = pullNumber(c);
  if (!n || c.s.git_root.empty()) return std::nullopt;
  auto [from, to] = pullRange(c, *n);
  // The diff starts at the merge base and not at the base's tip, so commits that reached the base
  // since the branch was cut do not appear as reversed changes. format-patch writes one patch for
  // each commit in the range instead of one combined diff.
  auto out = diff ? gitIn(c.s.gitDir(*c.repo), {"diff", "--binary", from, to})
                  : gitIn(c.s.gitDir(*c.repo), {"format-patch", "--stdout", from + ".." + to});
  return Reply::Text(200, out.out);
}
Answer pullDiff(Call& c) { return pullText(c, true); }
Answer pullPatch(Call& c) { return pullText(c, false); }

Answer pull(Call& c) {
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  return json(200, c.s.pullRecord(*c.repo, *n));
}

Answer editPull(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  const std::string which = std::to_string(*n);
  Json& issue = repo.issues.at(*n);
  Json& pull = repo.pulls.at(*n);
  Json edit = c.body;
  // Dropped here, a milestone of 0 leaves the issue's milestone alone instead of being looked up
  // as an id.
  if (has(edit, "milestone") && edit["milestone"] == 0) edit.erase("milestone");
  dropRestricted(s, repo, edit);
  // Any state in the edit is refused once merged, even "closed", which it already is.
  if (has(edit, "state") && pull.value("merged", false)) return message(409, "pull request #" + which + " is merged");
  // Reopening needs a head branch to merge from. Closing does not, and without a git root the
  // branch cannot be checked at all.
  if (has(edit, "state") && edit["state"] == "open" && issue.value("state", "") == "closed" && !s.git_root.empty() &&
      s.branchTip(*s.pullHeadRepo(repo, pull), pull.value("head", "")).empty())
    return message(422, "the head branch " + pull.value("head", "") + " is gone");
  if (!str(edit, "base").empty()) {
    std::string nb = edit["base"].get<std::string>();
    if (!s.git_root.empty() && s.branchTip(repo, nb).empty()) return message(404, "new base '" + nb + "' not exist");
    pull["base"] = nb;
  }
  // The base belongs to the pull request and not to its issue, so it is taken out before editIssue
  // sees the rest.
  edit.erase("base");
  // The issue is edited as a copy: a refused edit leaves the stored issue as it was, and
  // noteChanges can compare old and new before the copy replaces it.
  Json copy = issue;
  std::string bad;
  editIssue(s, repo, copy, edit, &bad);
  if (!bad.empty()) return message(422, bad);
  s.noteChanges(repo, *n, issue, copy);
  issue = copy;
  s.notePullRefs(repo, *n, str(issue, "body"));
  return json(201, s.pullRecord(repo, *n));
}

// The status alone is the answer: empty content for merged, not found for not merged.
Answer isMerged(Call& c) {
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  return c.repo->pulls.at(*n).value("merged", false) ? noContent()
                                                     : notFound("merge of pull request " + std::to_string(*n));
}

Answer mergePull(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  const std::string which = std::to_string(*n);
  Json& issue = repo.issues.at(*n);
  Json& pull = repo.pulls.at(*n);
  if (pull.value("merged", false)) return message(405, "pull request #" + which + " is already merged");
  if (issue.value("state", "") != "open") return message(405, "pull request #" + which + " is closed");
  // A merge that waits for checks needs runs that finish; the model has none.
  if (c.body.value("merge_when_checks_succeed", false))
    return message(501, ForgeModel::NotServed("POST", c.r.path) + " when checks succeed");
  std::string style = str(c.body, "Do");
  if (style.empty()) style = "merge";
  std::string want = str(c.body, "head_commit_id");
  // The record is taken before the merge, so its head, label and mergeable flag describe the pull
  // request as the caller last could see it.
  Json rec = s.pullRecord(repo, *n);
  // A caller may name the head commit it looked at. If the branch has moved since, the merge is
  // refused, so commits the caller has not seen do not slip in.
  if (!want.empty() && want != rec["head"].value("sha", ""))
    return message(409,
                   "the head of pull request #" + which + " moved: it is " + rec["head"].value("sha", "") + " now");
  std::string merged_sha;
  // A manual merge only records the commit the caller names and runs no git. It is therefore
  // tested before the git root and works without one.
  if (style == "manually-merged") {
    merged_sha = str(c.body, "MergeCommitID");
    if (merged_sha.empty()) return message(422, "a manual merge names its commit");
  } else if (s.git_root.empty()) {
    return std::nullopt;
  } else if (!rec.value("mergeable", true)) {
    // The forge refuses what does not merge cleanly without saying why.
    return message(405, "");
  } else {
    // For pull request 7 titled "Add cache", a squash defaults to "Add cache (#7)" and the other
    // styles to "Merge pull request 'Add cache' (#7) from ... into ...". Plain rebase and
    // fast-forward-only make no commit of their own, so merge() leaves the title unused there.
    std::string title = str(c.body, "MergeTitleField");
    if (title.empty()) {
      if (style == "squash") title = issue.value("title", "") + " (#" + which + ")";
      else
        title = "Merge pull request '" + issue.value("title", "") + "' (#" + which + ") from " +
                rec["head"].value("label", "") + " into " + pull.value("base", "");
    }
    std::string why = merge(s, repo, *n, style, title, str(c.body, "MergeMessageField"), &merged_sha);
    if (!why.empty()) return message(409, "cannot merge pull request #" + which + ": " + why);
  }
  // Reached only when the base branch has moved or the merge was declared by hand. A failed merge
  // returns above with the pull request still open and unmerged.
  pull["merged"] = true;
  pull["merged_at"] = UTCNowText();
  pull["merged_by"] = s.meUser();
  pull["merge_commit_sha"] = merged_sha;
  issue["state"] = "closed";
  issue["closed_at"] = UTCNowText();
  issue["updated_at"] = UTCNowText();
  s.addEvent(repo, *n, "merge_pull");
  // Only the description is searched for closing keywords, not the merge message or the commits.
  closeReferenced(s, repo, str(issue, "body"));
  if (c.body.value("delete_branch_after_merge", false) && !s.git_root.empty()) {
    // Runs after the merge, when the base already holds the work. The default branch of this
    // repository is spared, and a failed deletion does not change the answer, as the merge itself
    // stands.
    const Repo& head_repo = *s.pullHeadRepo(repo, pull);
    std::string branch = pull.value("head", "");
    if (!branch.empty() && !(&head_repo == &repo && branch == repo.meta.value("default_branch", "main")))
      gitIn(s.gitDir(head_repo), {"update-ref", "-d", "refs/heads/" + branch});
  }
  return Reply::Text(200, "");
}

Answer updatePull(Call& c) {
  State& s = c.s;
  auto n = pullNumber(c);
  if (!n || s.git_root.empty()) return std::nullopt;
  if (c.repo->issues.at(*n).value("state", "") != "open")
    return message(422, "pull request #" + std::to_string(*n) + " is not open");
  const std::string style = c.r.Param("style");
  if (!style.empty() && style != "merge" && style != "rebase")
    return message(400, "style " + style + " is neither merge nor rebase");
  if (style == "rebase" && !c.repo->meta.value("allow_rebase_update", true))
    return message(403, "rebase updates are not allowed in " + s.fullName(*c.repo));
  // Here nullopt means that the update succeeded, unlike in the handlers, where it leaves the
  // request without an answer. Only a refusal is passed on.
  if (auto refused = updateBranch(s, *c.repo, *n, style == "rebase")) return refused;
  return Reply::Text(200, "");
}

Answer pullCommits(Call& c) {
  auto n = pullNumber(c);
  if (!n || c.s.git_root.empty()) return std::nullopt;
  auto [from, to] = pullRange(c, *n);
  // The range leaves out the merge base itself, which is already part of the base branch.
  Json list = commits(c.s, *c.repo, from + ".." + to, 0);
  Json ordered = Json::array();
  // The whole list is turned round before it is paged. Turning each page by itself would put the
  // commits in the wrong order across pages.
  for (auto it = list.rbegin(); it != list.rend(); ++it) ordered.push_back(*it);
  return page(c.s, c, ordered);
}

Answer pullFiles(Call& c) {
  State& s = c.s;
  auto n = pullNumber(c);
  if (!n || s.git_root.empty()) return std::nullopt;
  const std::string full = s.fullName(*c.repo);
  auto [from, to] = pullRange(c, *n);
  // A head with no history in common with the base changes nothing here.
  Json list = from.empty() ? Json::array() : changedFiles(s, *c.repo, from, to);
  for (auto& f : list) {
    // The links name the head commit and not the branch, so they keep showing this state of the
    // file after the branch moves or is deleted.
    f["html_url"] = s.base + "/" + full + "/src/commit/" + to + "/" + str(f, "filename");
    f["raw_url"] = s.base + "/" + full + "/raw/commit/" + to + "/" + str(f, "filename");
  }
  return page(s, c, list);
}

// POST asks for reviews, DELETE withdraws the requests.
Answer requestReviews(Call& c) {
  State& s = c.s;
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  Json who;
  if (auto refused = reviewersOf(s, c.body, &who)) return refused;
  auto& entries = c.repo->reviews[*n];
  // Matches open requests to the named people, whatever the case of their logins. A submitted
  // review has another state, so withdrawing a request never removes a verdict.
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
  // requestReview works on the same pull request's reviews, so the answer is gathered afterwards
  // from the stored entries. It holds the requests to the people named in this call, not those to
  // others.
  for (const auto& w : who) s.requestReview(*c.repo, *n, w);
  Json answer = Json::array();
  for (const auto& v : entries)
    if (theirs(v)) answer.push_back(v);
  return json(201, answer);
}

// Only the verdict of someone who may write to the repository counts.
bool official(const State& s, const Repo& repo, const std::string& event) {
  // A comment or a pending review is never official. submitReview asks again with the final event,
  // because a review created as pending was stored with false.
  return (event == "APPROVED" || event == "REQUEST_CHANGES") && s.canWrite(repo);
}

// A review as the API answers it, its links filled in.
Json reviewRecord(const Call& c, std::int64_t n, const Json& v) {
  const std::string pull = c.s.base + "/" + c.s.fullName(*c.repo) + "/pulls/" + std::to_string(n);
  // The links are added to a copy as it is answered, so the stored review carries none.
  Json j = v;
  j["html_url"] = pull + "#issuecomment-" + std::to_string(v.value("id", 0));
  j["pull_request_url"] = pull;
  return j;
}

Answer reviews(Call& c) {
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  Json list = Json::array();
  for (const auto& v : c.repo->reviews[*n]) list.push_back(reviewRecord(c, *n, v));
  return page(c.s, c, list);
}

Answer createReview(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  auto& reviews = repo.reviews[*n];
  Json& issue = repo.issues.at(*n);
  std::string event = str(c.body, "event");
  // A review without an event is a draft: it is stored but announces nothing until it is
  // submitted.
  if (event.empty()) event = "PENDING";
  static const std::set<std::string> events{"APPROVED", "REQUEST_CHANGES", "COMMENT", "PENDING"};
  if (!events.count(event))
    return message(422, "review event " + event + " is not one of APPROVED, REQUEST_CHANGES, COMMENT");
  std::string body = str(c.body, "body");
  Json line_comments = c.body.value("comments", Json::array());
  if (!line_comments.is_array()) return message(422, "comments is not a list");
  // All line comments are checked before anything is stored, so one bad entry refuses the whole
  // review. Exactly one position must be above zero: old 0 with new 12 passes, while 0 with 0 and
  // 3 with 12 both fail. An entry that is no object gets -1.
  for (const auto& lc : line_comments) {
    const std::int64_t old_line = lc.is_object() ? lc.value("old_position", std::int64_t{0}) : -1,
                       new_line = lc.is_object() ? lc.value("new_position", std::int64_t{0}) : -1;
    if (blankText(str(lc, "path")) || blankText(str(lc, "body")) || old_line < 0 || new_line < 0 ||
        (old_line > 0) == (new_line > 0))
      return message(422, "a line comment needs a path, a body and one line, old or new");
  }
  // Line comments can stand in for the text. An approval says enough by itself, and a draft may
  // still be empty.
  if (event != "APPROVED" && event != "PENDING" && body.empty() && line_comments.empty())
    return message(422, "a review of this kind needs a body");
  // On one's own pull request only the verdicts are refused; comments and drafts go through.
  bool own = lower(str(issue.value("user", Json::object()), "login")) == lower(s.me);
  if (own && event == "APPROVED") return message(422, "you cannot approve your own pull request");
  if (own && event == "REQUEST_CHANGES") return message(422, "you cannot request changes on your own pull request");
  Json rec = s.pullRecord(repo, *n);
  std::string commit = str(c.body, "commit_id");
  if (commit.empty()) commit = rec["head"].value("sha", "");
  // A pending review of the account takes in what it is given, as the
  // forge folds it into the review that is submitted.
  Json* v = nullptr;
  // The pointer leads into the list of reviews, so nothing may be added to that list while it is
  // in use. If several drafts were held, the last one would be taken.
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
    // Taken only after push_back, which may move the elements of the list.
    v = &reviews.back();
  }
  (*v)["state"] = event;
  // An empty body keeps the text the draft already had.
  if (!body.empty()) (*v)["body"] = body;
  (*v)["commit_id"] = commit;
  (*v)["official"] = official(s, repo, event);
  (*v)["submitted_at"] = event == "PENDING" ? Json() : Json(UTCNowText());
  // A draft that is taken up keeps its id, so line comments it collected earlier stay with it and
  // are published together with the new ones.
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
  Json answer = reviewRecord(c, *n, *v);
  // Must follow the storing of the line comments, as publishReview reads them back from the
  // repository.
  if (event != "PENDING") publishReview(s, repo, *n, *v);
  issue["updated_at"] = UTCNowText();
  return json(200, answer);
}

// The review the route's second hole names, of the pull request of its first.
Json* reviewOf(Call& c, std::int64_t n) {
  auto id = number(c[1]);
  // Searches only this pull request's reviews, so the id of a review on another one is not found.
  for (auto& v : c.repo->reviews[n])
    if (id && v.value("id", 0) == *id) return &v;
  return nullptr;
}

Answer review(Call& c) {
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  Json* v = reviewOf(c, *n);
  if (!v) return missing("review", "id: " + c[1]);
  return json(200, reviewRecord(c, *n, *v));
}

// Submits a pending review.
Answer submitReview(Call& c) {
  State& s = c.s;
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  Json* v = reviewOf(c, *n);
  if (!v) return missing("review", "id: " + c[1]);
  // Only a draft can be submitted, so the events of a review are not published a second time by
  // this route.
  if (v->value("state", "") != "PENDING") return message(422, "review " + c[1] + " is not pending");
  std::string event = str(c.body, "event");
  if (event.empty()) return message(422, "event is empty");
  (*v)["state"] = event;
  (*v)["official"] = official(s, *c.repo, event);
  if (has(c.body, "body")) (*v)["body"] = c.body["body"];
  (*v)["submitted_at"] = UTCNowText();
  publishReview(s, *c.repo, *n, *v);
  return json(200, reviewRecord(c, *n, *v));
}

Answer reviewComments(Call& c) {
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  Json* v = reviewOf(c, *n);
  if (!v) return missing("review", "id: " + c[1]);
  // Line comments of all reviews share one list per pull request; this id picks out those of the
  // review asked for.
  const std::int64_t id = v->value("id", std::int64_t{0});
  Json list = Json::array();
  for (const auto& lc : c.repo->line_comments[*n])
    if (lc.value("pull_request_review_id", 0) == id) list.push_back(c.s.lineCommentRecord(*c.repo, *n, lc));
  return json(200, list);
}

Answer reply(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  auto n = pullNumber(c);
  if (!n) return std::nullopt;
  std::int64_t on = 0;
  // The comment is looked up by its id across the repository, and `on` receives the number of the
  // pull request that holds it. The check below then refuses a comment of another pull request.
  const Json* original = s.lineComment(repo, number(c[1]), &on);
  if (!original || on != *n) return missing("review comment", "id: " + c[1]);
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
  // push_back may move the list and leave `original` dangling, so from here on only the copy is
  // used.
  repo.line_comments[*n].push_back(reply);
  // Keeps the review's count in step with the line comments that carry its id, now one more.
  for (auto& v : repo.reviews[*n])
    if (v.value("id", 0) == reply.value("pull_request_review_id", 0))
      v["comments_count"] = v.value("comments_count", 0) + 1;
  s.addEvent(repo, *n, "code", {{"body", reply["body"]}});
  return json(201, s.lineCommentRecord(repo, *n, reply));
}

// These texts go with the rows below, each giving the reason for a refusal to accounts without the
// access the row asks for.
constexpr const char* kResolve = "only people with write access can resolve a conversation";
constexpr const char* kEdit = "only its poster and people with write access can edit a pull request";
constexpr const char* kMerge = "only people with write access can merge a pull request";
constexpr const char* kUpdate = "only people with write access can update the branch of a pull request";
constexpr const char* kAsk = "only people with write access can ask for reviews";

const Row kRows[] = {
    // clang-format off
    reader("GET", "/repos/{}/{}/pulls", listPulls),
    anyAccount("POST", "/repos/{}/{}/pulls", createPull),
    reader("GET", "/repos/{}/{}/pulls/pinned", pinnedPulls),
    writer("POST", "/repos/{}/{}/pulls/comments/{}/resolve", kResolve, resolveComment),
    writer("POST", "/repos/{}/{}/pulls/comments/{}/unresolve", kResolve, unresolveComment),
    reader("GET", "/repos/{}/{}/pulls/{}.diff", pullDiff),
    reader("GET", "/repos/{}/{}/pulls/{}.patch", pullPatch),
    reader("GET", "/repos/{}/{}/pulls/{}", pull),
    {"PATCH", "/repos/{}/{}/pulls/{}", Access::kIssuePoster, kEdit, editPull},
    reader("GET", "/repos/{}/{}/pulls/{}/merge", isMerged),
    writer("POST", "/repos/{}/{}/pulls/{}/merge", kMerge, mergePull),
    writer("POST", "/repos/{}/{}/pulls/{}/update", kUpdate, updatePull),
    reader("GET", "/repos/{}/{}/pulls/{}/commits", pullCommits),
    reader("GET", "/repos/{}/{}/pulls/{}/files", pullFiles),
    writer("POST", "/repos/{}/{}/pulls/{}/requested_reviewers", kAsk, requestReviews),
    writer("DELETE", "/repos/{}/{}/pulls/{}/requested_reviewers", kAsk, requestReviews),
    reader("GET", "/repos/{}/{}/pulls/{}/reviews", reviews),
    anyAccount("POST", "/repos/{}/{}/pulls/{}/reviews", createReview),
    reader("GET", "/repos/{}/{}/pulls/{}/reviews/{}", review),
    anyAccount("POST", "/repos/{}/{}/pulls/{}/reviews/{}", submitReview),
    reader("GET", "/repos/{}/{}/pulls/{}/reviews/{}/comments", reviewComments),
    anyAccount("POST", "/repos/{}/{}/pulls/{}/comments/{}/replies", reply),
    reader("GET", "/repos/{}/{}/pulls/{}/**", pullOfBranches),  // BASE/HEAD: the pull request between them
    // clang-format on
};

}  // namespace

// The span only views the table, which has static storage, so it stays valid for the whole run.
std::span<const Row> pullRows() { return kRows; }

}  // namespace vn::testing::forge

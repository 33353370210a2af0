// Issues: their comments, labels, assignees, dependencies, locks, pins and
// timelines, and the edits that pull requests share.
#include <algorithm>

#include "internal/testing/forge/route.h"
#include "internal/testing/wire.h"

namespace vn::testing::forge {

// Answers the issue routes: kRows ties each method and path to a handler and the access it asks
// for. Handlers find their issue through issueOf, or their comment through commentOf, and change
// the stored record through the pointer they get. Labels and logins in a request are resolved by
// labelsByID and assigneesByLogin, which name the first unknown one in *bad; the string must be
// empty on entry, and callers must test it before using the result. Handlers that change labels,
// assignees or other fields keep the old issue at hand for State::noteChanges, which writes the
// timeline from the difference.
Json labelsByID(const Repo& repo, const Json& ids, std::string* bad) {
  Json out = Json::array();
  if (!ids.is_array()) return out;
  for (const auto& id : ids) {
    // An integer is matched against label ids and a string against names, whatever their case: 7
    // and "bug" can name the same label.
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

// Works as labelsByID does: the first unknown login ends the search with *bad set and a partial
// list. An entry that is not a string counts as unknown, and anything but an array gives an empty
// list.
Json assigneesByLogin(const State& s, const Json& logins, std::string* bad) {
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

// The model keeps no teams, so any of "team_reviewers" is unknown.
std::optional<Reply> reviewersOf(const State& s, const Json& body, Json* users) {
  *users = Json::array();
  Json teams = body.value("team_reviewers", Json::array());
  if (teams.is_array() && !teams.empty())
    return message(404,
                   "team doesn't exist: " + (teams[0].is_string() ? teams[0].get<std::string>() : teams[0].dump()));
  // A refusal can leave *users holding the reviewers found before the unknown one, so it is to be
  // used only when nullopt comes back.
  for (const auto& l : body.value("reviewers", Json::array())) {
    Json u = l.is_string() ? s.user(l.get<std::string>()) : Json();
    if (u.is_null()) return message(404, "user doesn't exist: " + (l.is_string() ? l.get<std::string>() : l.dump()));
    users->push_back(u);
  }
  return std::nullopt;
}

// Takes the fields out quietly instead of refusing the edit, so a poster without write access can
// still change the title, text and state. It has to run before editIssue, which checks no access
// itself.
void dropRestricted(const State& s, const Repo& repo, Json& edit) {
  if (s.canWrite(repo)) return;
  for (const char* k : {"labels", "milestone", "assignees", "assignee", "due_date", "unset_due_date", "base"})
    edit.erase(k);
}

// Applies the fields that `body` has to `issue` in place, one after another. A failure sets *bad
// and stops, but fields handled earlier stay changed: a new title with an unknown milestone leaves
// the new title behind. Callers therefore pass an issue that is not stored yet, or a copy.
Json editIssue(const State& s, Repo& repo, Json& issue, const Json& body, std::string* bad) {
  if (has(body, "title")) {
    // An empty title leaves the old one in place.
    std::string title = body["title"].get<std::string>();
    if (!title.empty()) issue["title"] = title;
  }
  if (has(body, "body")) issue["body"] = body["body"];
  if (has(body, "ref")) issue["ref"] = body["ref"];
  if (has(body, "assignees")) {
    Json a = assigneesByLogin(s, body["assignees"], bad);
    if (!bad->empty()) return issue;
    issue["assignees"] = a;
  }
  // One assignee in the older single field; empty leaves them as they are.
  if (!str(body, "assignee").empty() && !has(body, "assignees")) {
    Json a = assigneesByLogin(s, Json::array({body["assignee"]}), bad);
    if (!bad->empty()) return issue;
    issue["assignees"] = a;
  }
  if (has(body, "milestone")) {
    // Id 0 clears the milestone; another id has to be one of this repository's, whose record is
    // then copied into the issue.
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
  // Comes after "due_date", so a request with both ends without a date.
  if (body.value("unset_due_date", false)) issue["due_date"] = nullptr;
  if (has(body, "state")) {
    std::string state = body["state"].get<std::string>();
    if (state != "open" && state != "closed") {
      *bad = "state " + state + " is neither open nor closed";
      return issue;
    }
    // The time changes only when the state does: closing a closed issue keeps its first closing
    // time, and reopening sets it to null. The comparison needs the old state, so it stands before
    // the assignment below.
    if (state != issue.value("state", "")) issue["closed_at"] = state == "closed" ? Json(UTCNowText()) : Json();
    issue["state"] = state;
  }
  issue["updated_at"] = UTCNowText();
  return issue;
}

// Nullopt both for text that is not a number and for a number without an issue. Pull requests pass
// too, as they are kept among the issues.
std::optional<std::int64_t> issueNumber(const Call& c) {
  auto n = number(c[0]);
  if (!n || !c.repo->issues.count(*n)) return std::nullopt;
  return n;
}

// An issue has to pass each filter that is given; an empty parameter filters nothing. `search`
// turns on the parameters about the current account and the owner, which a plain listing ignores.
Json filterIssues(State& s, const Call& c, const std::vector<const Repo*>& repos, bool search) {
  std::string state = c.r.Param("state");
  // Without a state only open issues are listed; "all" turns the filter off.
  if (state.empty()) state = "open";
  std::string type = c.r.Param("type");
  auto wanted_labels = splitComma(c.r.Param("labels"));
  auto wanted_milestones = splitComma(c.r.Param("milestones"));
  std::string q = c.r.Param("q");
  const TimeWindow window(c);
  std::string created_by = c.r.Param("created_by"), assigned_by = c.r.Param("assigned_by"),
              mentioned_by = c.r.Param("mentioned_by");
  // These flags put the current account in place of a login given by name.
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
    // Walks backwards, so within a repository the highest number comes first.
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
      // All the wanted labels must be there: "bug,ui" leaves out an issue with just "bug". With
      // none wanted, this passes.
      if (!std::all_of(wanted_labels.begin(), wanted_labels.end(), hasLabel)) continue;
      // Updated since, and before, the times the listing names.
      if (!window.holdsChange(issue)) continue;
      // Unlike labels, one match among the wanted milestones is enough, by title or by id. An
      // issue without a milestone fails here.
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
      // Applies to pull requests, so plain issues drop out. With both flags set, either a
      // requested review or a given one is enough.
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
  // One repository's hits are in order already. Across several, the stable sort leaves hits with
  // equal times in the order they were found.
  if (repos.size() > 1)
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Json list = Json::array();
  for (auto& [at, issue] : hits) list.push_back(std::move(issue));
  return list;
}

namespace {

// The issue of issueNumber(), or null.
Json* issueOf(Call& c) {
  auto n = issueNumber(c);
  return n ? &c.repo->issues.at(*n) : nullptr;
}
// Gives 0 for text that is not a number, so handlers call it after issueOf has found the issue.
std::int64_t numberOf(const Call& c) { return number(c[0]).value_or(0); }

Answer listIssues(Call& c) { return page(c.s, c, filterIssues(c.s, c, {c.repo}, false)); }

// The new issue is built and edited outside the repository under the next number. That number is
// taken only when the issue is stored, so a refused request leaves neither a record nor a gap.
Answer createIssue(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  std::string title = str(c.body, "title");
  if (blankText(title)) return message(422, "title is empty");
  std::string bad;
  Json issue = s.newIssue(repo, repo.next_number, title, str(c.body, "body"));
  // Turns the request into an edit: the title is set already, "closed" becomes a state, and
  // milestone 0 is dropped because a new issue has none to clear.
  Json edit = c.body;
  edit.erase("title");
  edit.erase("closed");
  if (has(c.body, "milestone") && c.body["milestone"] == 0) edit.erase("milestone");
  if (c.body.value("closed", false)) edit["state"] = "closed";
  // Dropped before the lookup, so an unknown label from someone without write access is ignored,
  // while the same label from a writer gives 422.
  dropRestricted(s, repo, edit);
  editIssue(s, repo, issue, edit, &bad);
  if (!bad.empty()) return message(422, bad);
  // Compared with an empty object, the labels, assignees and milestone the issue starts with
  // appear on its timeline as added. This uses next_number and so comes before the increment.
  s.noteChanges(repo, repo.next_number, Json::object(), issue);
  repo.issues[repo.next_number++] = issue;
  return json(201, s.issueRecord(repo, issue));
}

Answer pinnedIssues(Call& c) { return json(200, pinned(c.s, *c.repo, false)); }

// The comment a route's first hole names, with its issue's number; null for
// none.
Json* commentOf(Call& c, std::int64_t* issue, std::vector<Json>** list) {
  // The path names no issue, so the comments of all issues are searched. The pointers handed back
  // reach into the stored vector and hold until it changes.
  auto id = number(c[0]);
  for (auto& [n, comments] : c.repo->comments)
    for (auto& cm : comments)
      if (id && cm.value("id", 0) == *id) {
        *issue = n;
        *list = &comments;
        return &cm;
      }
  return nullptr;
}

Answer comment(Call& c) {
  std::int64_t n = 0;
  std::vector<Json>* list = nullptr;
  Json* cm = commentOf(c, &n, &list);
  if (!cm) return notFound("comment " + c[0]);
  return json(200, c.s.commentRecord(*c.repo, n, *cm));
}

Answer editComment(Call& c) {
  std::int64_t n = 0;
  std::vector<Json>* list = nullptr;
  Json* cm = commentOf(c, &n, &list);
  if (!cm) return notFound("comment " + c[0]);
  if (!has(c.body, "body")) return message(422, "body is empty");
  (*cm)["body"] = c.body["body"];
  (*cm)["updated_at"] = UTCNowText();
  return json(200, c.s.commentRecord(*c.repo, n, *cm));
}

Answer deleteComment(Call& c) {
  std::int64_t n = 0;
  std::vector<Json>* list = nullptr;
  Json* cm = commentOf(c, &n, &list);
  if (!cm) return notFound("comment " + c[0]);
  // The pointer's distance from the start of the vector is the comment's index: for the third
  // comment it is 2. Afterwards `cm` no longer points to that comment.
  list->erase(list->begin() + (cm - list->data()));
  return noContent();
}

Answer issue(Call& c) {
  Json* issue = issueOf(c);
  if (!issue) return std::nullopt;
  return json(200, c.s.issueRecord(*c.repo, *issue));
}

Answer editIssueRoute(Call& c) {
  State& s = c.s;
  Json* issue = issueOf(c);
  if (!issue) return std::nullopt;
  // The edit is made on a copy, so a refusal halfway leaves the stored issue as it was.
  Json copy = *issue, edit = c.body;
  std::string bad;
  dropRestricted(s, *c.repo, edit);
  editIssue(s, *c.repo, copy, edit, &bad);
  if (!bad.empty()) return message(422, bad);
  // *issue still holds the old values here; after the assignment below there would be no
  // difference left to note.
  s.noteChanges(*c.repo, numberOf(c), *issue, copy);
  *issue = copy;
  return json(201, s.issueRecord(*c.repo, *issue));
}

// Removes issue `n` (or pull request) of `repo` for good, with all that
// hangs on it.
Answer deleteIssue(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  if (!issueOf(c)) return std::nullopt;
  const std::int64_t n = numberOf(c);
  // These maps hold the same kind of list under the issue's number, so one loop clears them.
  for (auto* held : {&repo.comments, &repo.reviews, &repo.line_comments, &repo.events, &repo.times}) held->erase(n);
  repo.pulls.erase(n);
  repo.issues.erase(n);
  // Dependencies name issues by text, in the form "owner/name#7" in lower case. A link is dropped
  // whichever side this issue is on.
  const std::string self = lower(s.fullName(repo)) + "#" + std::to_string(n);
  std::erase_if(s.dependencies, [&](const auto& link) { return link.first == self || link.second == self; });
  // Stopwatches are kept by account, so those of other accounts on this issue are removed too.
  std::erase_if(s.stopwatches, [&](const auto& sw) {
    return lower(str(sw.second, "repo")) == lower(s.fullName(repo)) && sw.second.value("number", 0) == n;
  });
  return noContent();
}

Answer comments(Call& c) {
  State& s = c.s;
  if (!issueOf(c)) return std::nullopt;
  const std::int64_t n = numberOf(c);
  // Updated since, and before, the times the listing names.
  const TimeWindow window(c);
  Json list = Json::array();
  // An issue without comments gets an empty list here and is answered with an empty page.
  for (const auto& cm : c.repo->comments[n]) {
    if (!window.holdsChange(cm)) continue;
    list.push_back(s.commentRecord(*c.repo, n, cm));
  }
  return page(s, c, list);
}

Answer addComment(Call& c) {
  State& s = c.s;
  Json* issue = issueOf(c);
  if (!issue) return std::nullopt;
  const std::int64_t n = numberOf(c);
  // A lock stops those without write access; writers can go on commenting.
  if (issue->value("is_locked", false) && !s.canWrite(*c.repo))
    return message(403, "the conversation is locked: only people with write access can comment");
  std::string text = str(c.body, "body");
  if (text.empty()) return message(422, "body is empty");
  Json cm{{"id", s.newID()},
          {"user", s.meUser()},
          {"body", text},
          {"created_at", UTCNowText()},
          {"updated_at", UTCNowText()}};
  c.repo->comments[n].push_back(cm);
  (*issue)["updated_at"] = UTCNowText();
  return json(201, s.commentRecord(*c.repo, n, cm));
}

// PUT and DELETE of .../issues/N/lock: 204, and the event on the timeline.
Answer lock(Call& c) {
  Json* issue = issueOf(c);
  if (!issue) return std::nullopt;
  const bool on = !c.is("DELETE");
  // The event is added only when the lock changes, so locking twice leaves one event. It compares
  // with the old value and so stands before the assignment.
  if (issue->value("is_locked", false) != on)
    c.s.addEvent(*c.repo, numberOf(c), on ? "lock" : "unlock", {{"body", str(c.body, "lock_reason")}});
  (*issue)["is_locked"] = on;
  return noContent();
}

// POST and DELETE of .../issues/N/pin: 204, and the event on the timeline.
Answer pin(Call& c) {
  State& s = c.s;
  Repo& repo = *c.repo;
  Json* issue = issueOf(c);
  if (!issue) return std::nullopt;
  const std::int64_t n = numberOf(c);
  // 0 means not pinned; pinned items count from 1.
  const std::int64_t at = issue->value("pin_order", 0);
  if (!c.is("DELETE")) {
    // The forge answers both refusals with 500.
    if (at > 0) return message(500, "issue #" + std::to_string(n) + " is pinned already");
    // The limit holds for issues and pull requests separately, though both draw their places from
    // one sequence.
    const bool pull = repo.pulls.count(n) > 0;
    if (pinned(s, repo, pull).size() >= kMaxPinned)
      return message(500, "at most " + std::to_string(kMaxPinned) + " items of a kind can be pinned");
    std::int64_t last = 0;
    // The new item goes behind the highest place of either kind: with 1 and 2 taken it gets 3.
    for (const auto& [m, other] : repo.issues) last = std::max(last, other.value("pin_order", std::int64_t{0}));
    (*issue)["pin_order"] = last + 1;
    s.addEvent(repo, n, "pin");
  } else if (at > 0) {
    (*issue)["pin_order"] = 0;
    // Closes the gap: with places 1, 2 and 3, unpinning the second moves the third to 2. The item
    // itself is at 0 by now and is not moved. Unpinning what is not pinned changes nothing and
    // still answers 204.
    for (auto& [m, other] : repo.issues)
      if (other.value("pin_order", std::int64_t{0}) > at)
        other["pin_order"] = other.value("pin_order", std::int64_t{0}) - 1;
    s.addEvent(repo, n, "unpin");
  }
  return noContent();
}

// Works on a copy of the events, so refreshed labels and added comments reach the answer but not
// the record. A label that can no longer be found stays as the event recorded it.
Answer timeline(Call& c) {
  State& s = c.s;
  if (!issueOf(c)) return std::nullopt;
  const std::int64_t n = numberOf(c);
  // The comments among the recorded events, oldest first.
  std::vector<Json> entries = c.repo->events[n];
  // An event names a label as it is now.
  for (auto& e : entries)
    if (e.contains("label") && e["label"].is_object())
      if (const Json* now = s.labelByID(*c.repo, e["label"].value("id", std::int64_t{0}))) e["label"] = *now;
  for (const auto& cm : c.repo->comments[n]) {
    Json e = s.commentRecord(*c.repo, n, cm);
    e["type"] = "comment";
    entries.push_back(e);
  }
  // Comments were appended after the events, so the whole list is sorted by creation time, and the
  // id settles equal times.
  std::stable_sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
    return std::make_pair(str(a, "created_at"), a.value("id", std::int64_t{0})) <
           std::make_pair(str(b, "created_at"), b.value("id", std::int64_t{0}));
  });
  return page(s, c, Json(entries));
}

// .../issues/N/dependencies (what N depends on) and .../issues/N/blocks
// (what depends on N): listed, and linked or unlinked by the other issue's
// owner, repository and number.
Answer dependencies(Call& c, bool deps) {
  State& s = c.s;
  if (!issueOf(c)) return std::nullopt;
  // Keys are in lower case, so links can be compared as plain text.
  const std::string self = lower(s.fullName(*c.repo)) + "#" + std::to_string(numberOf(c));
  // Gives the record behind a key, or null when the repository or the issue is not there.
  auto issueAt = [&](const std::string& key) -> Json {
    auto hash = key.find('#');
    const Repo* other = s.repo(key.substr(0, hash));
    auto num = number(key.substr(hash + 1));
    if (!other || !num || !other->issues.count(*num)) return nullptr;
    return s.issueRecord(*other, other->issues.at(*num));
  };
  if (c.is("GET")) {
    Json list = Json::array();
    // A link is a pair of dependent and blocker. For ("a/x#2", "a/x#5"), the dependencies of 2
    // list 5 and the blocks of 5 list 2. Links whose other end cannot be found are passed over.
    for (const auto& [dependent, blocker] : s.dependencies) {
      if ((deps ? dependent : blocker) != self) continue;
      Json other = issueAt(deps ? blocker : dependent);
      if (!other.is_null()) list.push_back(other);
    }
    return page(s, c, list);
  }
  std::string other_repo = str(c.body, "owner") + "/" + str(c.body, "repo");
  std::string key = lower(other_repo) + "#" + std::to_string(c.body.value("index", 0));
  Json other = issueAt(key);
  // The answer tells an unknown repository from an unknown issue in a known one, which needs a
  // second lookup.
  if (other.is_null()) {
    const Repo* there = s.repo(other_repo);
    if (!there)
      return missing("repository",
                     "id: 0, uid: 0, owner_name: " + str(c.body, "owner") + ", name: " + str(c.body, "repo"));
    return missing("issue", "id: 0, repo_id: " + std::to_string(there->meta.value("id", 0)) +
                                ", index: " + std::to_string(c.body.value("index", 0)));
  }
  if (key == self) return message(422, "an issue cannot depend on itself");
  // Both routes store the same pair, with this issue first for dependencies and second for blocks,
  // so a link made by one can be removed by the other.
  std::pair<std::string, std::string> link = deps ? std::make_pair(self, key) : std::make_pair(key, self);
  auto at = std::find(s.dependencies.begin(), s.dependencies.end(), link);
  // Adding a link twice keeps one, and removing one that is not there changes nothing; both still
  // answer with the other issue.
  if (c.is("POST") && at == s.dependencies.end()) s.dependencies.push_back(link);
  if (c.is("DELETE") && at != s.dependencies.end()) s.dependencies.erase(at);
  return json(c.is("POST") ? 201 : 200, other);
}
Answer dependsOn(Call& c) { return dependencies(c, true); }
Answer blocks(Call& c) { return dependencies(c, false); }

Answer issueLabels(Call& c) {
  Json* issue = issueOf(c);
  if (!issue) return std::nullopt;
  return page(c.s, c, c.s.labelsOf(*c.repo, *issue));
}

// POST adds labels, PUT replaces them.
Answer addLabels(Call& c) {
  State& s = c.s;
  Json* issue = issueOf(c);
  if (!issue) return std::nullopt;
  std::string bad;
  // Copied before the line below, which can add a "labels" field to the stored issue.
  const Json before = *issue;
  Json& labels = (*issue)["labels"];
  // Resolved before PUT empties the list, so an unknown label leaves the issue's labels alone.
  Json add = labelsByID(*c.repo, c.body.value("labels", Json::array()), &bad);
  if (!bad.empty()) return message(422, bad);
  if (c.is("PUT")) labels = Json::array();
  // Skips labels the issue has already and repeats within the request. On an issue with "bug",
  // adding "bug" and "ui" adds just "ui".
  for (const auto& l : add)
    if (std::none_of(labels.begin(), labels.end(), [&](const Json& x) { return x.value("id", 0) == l.value("id", 0); }))
      labels.push_back(l);
  (*issue)["updated_at"] = UTCNowText();
  s.noteChanges(*c.repo, numberOf(c), before, *issue);
  return json(200, s.labelsOf(*c.repo, *issue));
}

Answer clearLabels(Call& c) {
  Json* issue = issueOf(c);
  if (!issue) return std::nullopt;
  const Json before = *issue;
  (*issue)["labels"] = Json::array();
  // Against the old copy, this gives one removal event for each label that was there.
  c.s.noteChanges(*c.repo, numberOf(c), before, *issue);
  return noContent();
}

Answer removeLabel(Call& c) {
  Json* issue = issueOf(c);
  if (!issue) return std::nullopt;
  const Json before = *issue;
  Json kept = Json::array();
  bool found = false;
  for (const auto& l : (*issue)["labels"]) {
    // The second hole may hold an id or a name, whatever the case of the name.
    bool match = std::to_string(l.value("id", 0)) == c[1] || lower(str(l, "name")) == lower(c[1]);
    found = found || match;
    if (!match) kept.push_back(l);
  }
  // The kept labels are written back only after a match, so an unknown label changes nothing.
  if (!found) return missing("label", "id: " + c[1]);
  (*issue)["labels"] = kept;
  c.s.noteChanges(*c.repo, numberOf(c), before, *issue);
  return noContent();
}

// POST adds assignees, DELETE removes them.
Answer assign(Call& c) {
  State& s = c.s;
  Json* issue = issueOf(c);
  if (!issue) return std::nullopt;
  std::string bad;
  Json who = assigneesByLogin(s, c.body.value("assignees", Json::array()), &bad);
  if (!bad.empty()) return message(422, bad);
  // The old issue is copied once the logins are known to be good, and before `list` refers into
  // the stored one.
  const Json before = *issue;
  Json& list = (*issue)["assignees"];
  Json kept = Json::array();
  // POST keeps all the present assignees; DELETE keeps those the request does not name.
  for (const auto& a : list)
    if (c.is("POST") || std::none_of(who.begin(), who.end(), [&](const Json& w) { return w["login"] == a["login"]; }))
      kept.push_back(a);
  // Checks against `kept` as it grows, so a login given twice is added once.
  if (c.is("POST"))
    for (const auto& w : who)
      if (std::none_of(kept.begin(), kept.end(), [&](const Json& a) { return w["login"] == a["login"]; }))
        kept.push_back(w);
  list = kept;
  s.noteChanges(*c.repo, numberOf(c), before, *issue);
  return json(201, s.issueRecord(*c.repo, *issue));
}

// Refusal texts that the rows below carry next to the access they ask for.
constexpr const char* kEditComment = "only its poster and people with write access can edit a comment";
constexpr const char* kDeleteComment = "only its poster and people with write access can delete a comment";
constexpr const char* kEditIssue = "only its poster and people with write access can edit an issue";
constexpr const char* kDeleteIssue = "only people with write access can delete an issue";
constexpr const char* kLock = "only people with write access can lock an issue";
constexpr const char* kPin = "only people with write access can pin an issue";
constexpr const char* kDepend = "only people with write access can change the dependencies of an issue";
constexpr const char* kLabel = "only people with write access can change the labels of an issue";
constexpr const char* kAssign = "only people with write access can assign an issue";

// The first two holes are the owner and repository; c[0] is the first one after them, such as the
// issue's number, and c[1] the next. Rows that differ only by method can share a handler, which
// then asks c.is which one it serves. "/issues/pinned" also fits "/issues/{}" and is listed ahead
// of it.
const Row kRows[] = {
    // clang-format off
    reader("GET", "/repos/{}/{}/issues", listIssues),
    anyAccount("POST", "/repos/{}/{}/issues", createIssue),
    reader("GET", "/repos/{}/{}/issues/pinned", pinnedIssues),
    reader("GET", "/repos/{}/{}/issues/comments/{}", comment),
    {"PATCH", "/repos/{}/{}/issues/comments/{}", Access::kCommentPoster, kEditComment, editComment},
    {"DELETE", "/repos/{}/{}/issues/comments/{}", Access::kCommentPoster, kDeleteComment, deleteComment},
    reader("GET", "/repos/{}/{}/issues/{}", issue),
    {"PATCH", "/repos/{}/{}/issues/{}", Access::kIssuePoster, kEditIssue, editIssueRoute},
    writer("DELETE", "/repos/{}/{}/issues/{}", kDeleteIssue, deleteIssue),
    reader("GET", "/repos/{}/{}/issues/{}/comments", comments),
    anyAccount("POST", "/repos/{}/{}/issues/{}/comments", addComment),
    writer("PUT", "/repos/{}/{}/issues/{}/lock", kLock, lock),
    writer("DELETE", "/repos/{}/{}/issues/{}/lock", kLock, lock),
    writer("POST", "/repos/{}/{}/issues/{}/pin", kPin, pin),
    writer("DELETE", "/repos/{}/{}/issues/{}/pin", kPin, pin),
    reader("GET", "/repos/{}/{}/issues/{}/timeline", timeline),
    reader("GET", "/repos/{}/{}/issues/{}/dependencies", dependsOn),
    writer("POST", "/repos/{}/{}/issues/{}/dependencies", kDepend, dependsOn),
    writer("DELETE", "/repos/{}/{}/issues/{}/dependencies", kDepend, dependsOn),
    reader("GET", "/repos/{}/{}/issues/{}/blocks", blocks),
    writer("POST", "/repos/{}/{}/issues/{}/blocks", kDepend, blocks),
    writer("DELETE", "/repos/{}/{}/issues/{}/blocks", kDepend, blocks),
    reader("GET", "/repos/{}/{}/issues/{}/labels", issueLabels),
    writer("POST", "/repos/{}/{}/issues/{}/labels", kLabel, addLabels),
    writer("PUT", "/repos/{}/{}/issues/{}/labels", kLabel, addLabels),
    writer("DELETE", "/repos/{}/{}/issues/{}/labels", kLabel, clearLabels),
    writer("DELETE", "/repos/{}/{}/issues/{}/labels/{}", kLabel, removeLabel),
    writer("POST", "/repos/{}/{}/issues/{}/assignees", kAssign, assign),
    writer("DELETE", "/repos/{}/{}/issues/{}/assignees", kAssign, assign),
    // clang-format on
};

}  // namespace

std::span<const Row> issueRows() { return kRows; }

// Lists one kind, pull requests or issues, in the order of their pins. pin() also counts this list
// to hold its limit, so whatever is left out here does not count towards it.
Json pinned(const State& s, const Repo& repo, bool pulls) {
  std::vector<const Json*> held;
  for (const auto& [n, issue] : repo.issues)
    if (repo.pulls.count(n) == (pulls ? 1u : 0u) && issue.value("pin_order", 0) > 0) held.push_back(&issue);
  // Places are shared by both kinds, so one kind's can have holes: with issues at 1 and 3 and a
  // pull request at 2, the issues come out as 1, 3.
  std::stable_sort(held.begin(), held.end(),
                   [](const Json* a, const Json* b) { return a->value("pin_order", 0) < b->value("pin_order", 0); });
  Json list = Json::array();
  for (const Json* issue : held)
    list.push_back(pulls ? s.pullRecord(repo, issue->value("number", std::int64_t{0})) : s.issueRecord(repo, *issue));
  return list;
}

}  // namespace vn::testing::forge

// What happens to the records over time: timelines, tracked time and
// stopwatches, and runs that complete.
#include <algorithm>
#include <regex>

#include "internal/testing/forge/state.h"
#include "internal/testing/wire.h"

namespace vn::testing {

using namespace forge;
using State = ForgeModel::State;

// Moves records along as time passes and as accounts act: tracked time, stopwatches, runs that
// finish, and timeline events. Nothing here runs on a timer; a run completes when lookAt finds its
// wait over, so statusesOf first goes through lookAtRunsOf and then reads the statuses.
// noteChanges compares an issue before and after an edit, notePullRefs scans text for issue
// numbers, and both hand what they find to addEvent, which appends to r.events under the issue's
// number. Logging time and ending a stopwatch leave events the same way, in the name of the
// current account.
Json State::logTime(Repo& r, std::int64_t n, std::int64_t seconds, const Json& who, std::string created,
                    const std::string& type) {
  if (created.empty()) created = UTCNowText();
  // The issue has to exist: issues.at(n) below throws for a number the repository lacks, which is
  // why endStopwatch checks first.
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

// The elapsed time is worked out from "started" at each call, so nothing has to tick. A repository
// or issue that is gone gives empty strings instead of an error.
Json State::stopwatchRecord(const Json& sw) const {
  const Repo* r = repo(str(sw, "repo"));
  const std::int64_t n = sw.value("number", 0);
  const std::time_t started = sw.value("started", std::time_t{0});
  // A start later than the clock now reads counts as 0 seconds, not as a negative time.
  const std::time_t seconds = std::max<std::time_t>(0, std::time(nullptr) - started);
  return Json{{"created", utcText(started)},
              {"seconds", seconds},
              {"duration", elapsedText(seconds)},
              {"issue_index", n},
              {"issue_title", r && r->issues.count(n) ? str(r->issues.at(n), "title") : ""},
              {"repo_owner_name", r ? str(r->meta.value("owner", Json::object()), "login") : ""},
              {"repo_name", r ? str(r->meta, "name") : ""}};
}

// Stopwatches are keyed by the lower-case login, so an account has one at most, and without one
// this does nothing. With `log` the time becomes an entry and a "stop_tracking" event; otherwise
// it is dropped with "cancel_tracking".
void State::endStopwatch(bool log) {
  auto it = stopwatches.find(lower(me));
  if (it == stopwatches.end()) return;
  Repo* r = repo(str(it->second, "repo"));
  const std::int64_t n = it->second.value("number", 0);
  // The seconds are read before the erase, which invalidates `it`. A stopwatch whose issue is gone
  // is still erased, but leaves no entry and no event.
  const std::int64_t seconds = stopwatchRecord(it->second).value("seconds", 0);
  stopwatches.erase(it);
  if (!r || !r->issues.count(n)) return;
  if (log) logTime(*r, n, seconds, meUser(), "", "stop_tracking");
  else addEvent(*r, n, "cancel_tracking");
}

// The wait counts from the first look, not from the run's start. With "after_seconds" 5, looks at
// 0 and 4 seconds change nothing and one at 5 completes the run; with 0 the first look does. A run
// without a "completes" object, or completed already, stays as it is.
void State::lookAt(Repo& r, Run& run) {
  if (!run.completes.is_object() || str(run.record, "status") == "completed") return;
  const auto now_at = clock();
  if (!run.first_look) run.first_look = now_at;
  if (now_at - *run.first_look < std::chrono::seconds(run.completes.value("after_seconds", 0))) return;
  const std::string conclusion = run.completes.value("conclusion", "success"), now = UTCNowText();
  run.record["status"] = "completed";
  run.record["conclusion"] = conclusion;
  run.record["updated_at"] = now;
  run.record["completed_at"] = now;
  // Jobs and steps that completed earlier keep their own conclusion and time, and such jobs get no
  // more log text.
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
  // Statuses that link to this run follow it. They know two outcomes here, so a conclusion such as
  // "cancelled" becomes "failure".
  for (auto& st : r.statuses[str(run.record, "head_sha")]) {
    if (runOf(r, st) != &run) continue;
    st["status"] = conclusion == "success" ? "success" : "failure";
    st["updated_at"] = now;
  }
}

// Runs of other commits are not touched, so their wait does not begin here.
void State::lookAtRunsOf(Repo& r, const std::string& sha) {
  for (auto& [id, run] : r.runs)
    if (str(run.record, "head_sha") == sha) lookAt(r, run);
}

// Finds the run by the link in the status's target, or returns null. The pointer is to the stored
// run itself, which lets lookAt compare addresses.
const State::Run* State::runOf(const Repo& r, const Json& status) {
  const std::string target = str(status, "target_url");
  for (const auto& [id, run] : r.runs) {
    const std::string link = "/actions/runs/" + std::to_string(id);
    auto at = target.find(link);
    // The id must end the target or be followed by a slash: the link of run 1 is also found in
    // "/actions/runs/12", but the "2" after it rules that out.
    if (at != std::string::npos && (at + link.size() == target.size() || target[at + link.size()] == '/')) return &run;
  }
  return nullptr;
}

Json State::statusesOf(Repo& r, const std::string& sha) {
  lookAtRunsOf(r, sha);
  Json list = Json::array();
  // Each status is a copy, so the description made below goes into the answer and not into the
  // record.
  for (Json st : r.statuses.count(sha) ? r.statuses.at(sha) : std::vector<Json>()) {
    if (const Run* run = runOf(r, st)) {
      auto start = utcTime(str(run->record, "started_at"));
      auto end = utcTime(str(run->record, "completed_at"));
      if (start) {
        // Without a completion time the duration runs up to now.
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

void State::addEvent(Repo& r, std::int64_t n, const std::string& type, const Json& fields) {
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
  // Given fields replace the defaults above. The links are set afterwards, so they are built from
  // the final id and cannot be overridden.
  for (const auto& [k, v] : fields.items()) e[k] = v;
  e["html_url"] = base + "/" + fullName(r) + (r.pulls.count(n) ? "/pulls/" : "/issues/") + std::to_string(n) +
                  "#issuecomment-" + std::to_string(e.value("id", 0));
  e["issue_url"] = base + "/" + fullName(r) + "/issues/" + std::to_string(n);
  e["pull_request_url"] = r.pulls.count(n) ? base + "/" + fullName(r) + "/pulls/" + std::to_string(n) : "";
  r.events[n].push_back(std::move(e));
}

// With an empty object as `before`, as for a new issue, each label, assignee and milestone counts
// as added, while title and state give no event because there is no old value.
void State::noteChanges(Repo& r, std::int64_t n, const Json& before, const Json& after) {
  // Maps each entry by its key's JSON text in lower case, so logins match whatever their case and
  // duplicates fall together.
  auto keys = [](const Json& issue, const char* list, const char* key) {
    std::map<std::string, Json> out;
    for (const auto& x : issue.value(list, Json::array())) out[lower(x.value(key, Json()).dump())] = x;
    return out;
  };
  const auto old_labels = keys(before, "labels", "id"), new_labels = keys(after, "labels", "id");
  // Body "1" marks a label added; a removal keeps the default empty body.
  for (const auto& [id, l] : new_labels)
    if (!old_labels.count(id)) addEvent(r, n, "label", {{"label", l}, {"body", "1"}});
  for (const auto& [id, l] : old_labels)
    if (!new_labels.count(id)) addEvent(r, n, "label", {{"label", l}});
  auto milestoneOf = [](const Json& issue) {
    Json m = issue.value("milestone", Json());
    return m.is_object() ? m : Json();
  };
  const Json old_m = milestoneOf(before), new_m = milestoneOf(after);
  // No milestone counts as id 0, so setting, clearing and swapping one each give a single event.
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

void State::notePullRefs(Repo& r, std::int64_t pr, const std::string& text) {
  // The first group is an optional owner/name, the second the number. "fixes #12" refers to 12,
  // while "abc#12" and "#12a" do not match.
  static const std::regex ref(R"((?:^|[^\w/#])(?:([\w.-]+/[\w.-]+))?#(\d+)(?![\w]))");
  for (std::sregex_iterator it(text.begin(), text.end(), ref), end; it != end; ++it) {
    if ((*it)[1].matched && lower((*it)[1].str()) != lower(fullName(r))) continue;
    auto n = number((*it)[2].str());
    // Skips the pull request's mention of itself and numbers this repository does not have.
    if (!n || *n == pr || !r.issues.count(*n)) continue;
    auto& events = r.events[*n];
    // One event per pull request and issue, however often the text names it or is scanned again.
    bool known = std::any_of(events.begin(), events.end(), [&](const Json& e) {
      return str(e, "type") == "pull_ref" && e.value("ref_issue", Json::object()).value("number", 0) == pr;
    });
    // issues.at(pr) throws unless the pull request is stored already, so store it before calling
    // this.
    if (!known) addEvent(r, *n, "pull_ref", {{"ref_issue", issueRecord(r, r.issues.at(pr))}});
  }
}

}  // namespace vn::testing

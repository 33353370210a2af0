// Tracked time and stopwatches: logged on an issue, listed for an issue, a
// repository and the account, and taken off again.
#include <algorithm>
#include <ctime>

#include "internal/testing/forge/route.h"

namespace vn::testing::forge {

Json timesOf(const State& s, const Call& c, const Repo& repo, std::optional<std::int64_t> issue,
             const std::string& login) {
  const TimeWindow window(c);
  Json list = Json::array();
  for (const auto& [n, times] : repo.times) {
    if (issue && n != *issue) continue;
    for (const auto& t : times) {
      if (!login.empty() && lower(str(t, "user_name")) != lower(login)) continue;
      if (!window.holds(str(t, "created"))) continue;
      list.push_back(s.timeRecord(repo, n, t));
    }
  }
  return list;
}

namespace {

Answer repoTimes(Call& c) { return page(c.s, c, timesOf(c.s, c, *c.repo, std::nullopt, c.r.Param("user"))); }

Answer userTimes(Call& c) {
  if (c.s.user(c[0]).is_null()) return missing("user", "uid: 0, name: " + c[0]);
  return json(200, timesOf(c.s, c, *c.repo, std::nullopt, c[0]));
}

Answer issueTimes(Call& c) {
  auto n = issueNumber(c);
  if (!n) return std::nullopt;
  return page(c.s, c, timesOf(c.s, c, *c.repo, n, c.r.Param("user")));
}

Answer logTime(Call& c) {
  State& s = c.s;
  auto n = issueNumber(c);
  if (!n) return std::nullopt;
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
  Json t = s.logTime(*c.repo, *n, c.body["time"].get<std::int64_t>(), who, created, "add_time_manual");
  return json(200, s.timeRecord(*c.repo, *n, t));
}

// Takes off the account's own time on the issue.
Answer takeOffMine(Call& c) {
  State& s = c.s;
  auto n = issueNumber(c);
  if (!n) return std::nullopt;
  auto& times = c.repo->times[*n];
  std::int64_t seconds = 0;
  auto mine = [&](const Json& t) { return lower(str(t, "user_name")) == lower(s.me); };
  for (const auto& t : times)
    if (mine(t)) seconds += t.value("time", std::int64_t{0});
  if (std::erase_if(times, mine) == 0)
    return missing("tracked_time", "issue: #" + std::to_string(*n) + ", user: " + s.me);
  s.addEvent(*c.repo, *n, "delete_time_manual", {{"body", spentText(seconds)}});
  return noContent();
}

Answer takeOff(Call& c) {
  auto n = issueNumber(c);
  if (!n) return std::nullopt;
  auto& times = c.repo->times[*n];
  auto id = number(c[1]);
  auto at = std::find_if(times.begin(), times.end(), [&](const Json& t) { return id && t.value("id", 0) == *id; });
  if (at == times.end()) return missing("tracked_time", "id: " + c[1]);
  const std::int64_t seconds = at->value("time", std::int64_t{0});
  times.erase(at);
  c.s.addEvent(*c.repo, *n, "delete_time_manual", {{"body", spentText(seconds)}});
  return noContent();
}

// Whether the account's stopwatch runs on issue `n` of the call's repository.
bool runsHere(const Call& c, std::int64_t n) {
  auto held = c.s.stopwatches.find(lower(c.s.me));
  return held != c.s.stopwatches.end() && lower(str(held->second, "repo")) == lower(c.s.fullName(*c.repo)) &&
         held->second.value("number", 0) == n;
}

Answer startStopwatch(Call& c) {
  State& s = c.s;
  auto n = issueNumber(c);
  if (!n) return std::nullopt;
  if (runsHere(c, *n)) return message(409, "Cannot start a stopwatch again if it already exists");
  // One stopwatch runs at a time: the one that ran stops and logs its time.
  s.endStopwatch(true);
  s.stopwatches[lower(s.me)] = Json{{"repo", s.fullName(*c.repo)}, {"number", *n}, {"started", std::time(nullptr)}};
  s.addEvent(*c.repo, *n, "start_tracking");
  return Reply::Text(201, "");
}

Answer stopStopwatch(Call& c) {
  auto n = issueNumber(c);
  if (!n) return std::nullopt;
  if (!runsHere(c, *n)) return message(409, "Cannot stop a non-existent stopwatch");
  c.s.endStopwatch(true);
  return Reply::Text(201, "");
}

Answer cancelStopwatch(Call& c) {
  auto n = issueNumber(c);
  if (!n) return std::nullopt;
  if (!runsHere(c, *n)) return message(409, "Cannot cancel a non-existent stopwatch");
  c.s.endStopwatch(false);
  return noContent();
}

// The account's tracked time across repositories.
Answer myTimes(Call& c) {
  Json list = Json::array();
  for (const auto& [name, repo] : c.s.repos)
    for (auto& t : timesOf(c.s, c, repo, std::nullopt, c.s.me)) list.push_back(std::move(t));
  return page(c.s, c, list);
}

Answer myStopwatches(Call& c) {
  Json list = Json::array();
  if (auto it = c.s.stopwatches.find(lower(c.s.me)); it != c.s.stopwatches.end())
    list.push_back(c.s.stopwatchRecord(it->second));
  return page(c.s, c, list);
}

constexpr const char* kTrack = "only people with write access can track time on an issue";

const Row kRows[] = {
    reader("GET", "/user/times", myTimes),
    reader("GET", "/user/stopwatches", myStopwatches),
    reader("GET", "/repos/{}/{}/times", repoTimes),
    reader("GET", "/repos/{}/{}/times/{}", userTimes),
    reader("GET", "/repos/{}/{}/issues/{}/times", issueTimes),
    writer("POST", "/repos/{}/{}/issues/{}/times", kTrack, logTime),
    writer("DELETE", "/repos/{}/{}/issues/{}/times", kTrack, takeOffMine),
    writer("DELETE", "/repos/{}/{}/issues/{}/times/{}", kTrack, takeOff),
    writer("POST", "/repos/{}/{}/issues/{}/stopwatch/start", "", startStopwatch),
    writer("POST", "/repos/{}/{}/issues/{}/stopwatch/stop", "", stopStopwatch),
    writer("DELETE", "/repos/{}/{}/issues/{}/stopwatch/delete", "", cancelStopwatch),
};

}  // namespace

std::span<const Row> timeRows() { return kRows; }

}  // namespace vn::testing::forge

/*
 * Turns calls about tracked time and stopwatches into HTTP requests and hands back parsed records
 * or a bare status. Methods that take names first check and escape them in place, and a failure
 * there returns through noSend before a request is made. The filtered time lists then meet in
 * listTimes, which settles paging before it builds the query. Adding time also validates and
 * serialises its option before posting, while removals and stopwatch changes have no records to
 * parse and go through doRequestWithStatusHandleAuth.
 */
#include "sdk/times.h"

#include <fmt/format.h>

#include <utility>

#include "internal/platform/data/time.h"
#include "sdk/client.h"

namespace vn::sdk {
namespace {

// Expects a path whose segments are already escaped, since it is joined to the query as it stands.
// The options come by value, so settling the defaults does not touch the caller's copy.
Answer<std::vector<TrackedTime>> listTimes(Client& c, const Context& ctx, const std::string& path,
                                           ListTrackedTimesOptions opt) {
  // Has to run before the next statement, which reads the paging fields twice: for the query and
  // for the capacity. Page 0 with size 30 goes out as limit=30&page=1.
  opt.List.setDefaults();
  return parsed<std::vector<TrackedTime>>(c, ctx, "GET", withQuery(path, opt.QueryEncode()), &jsonHeader(), nullptr,
                                          listCapacity(opt.List.PageSize));
}

}  // namespace

// Refuses exactly zero; -60 passes, because negative time takes time off. Created and User are not
// checked here.
Error AddTimeOption::Validate() const {
  if (Time == 0) return errors::New("no time to add");
  return {};
}

// Writes the paging fields as they are, so the caller must have applied the defaults. An unset
// filter leaves its key out instead of sending an empty value.
std::string ListTrackedTimesOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!Since.IsZero()) q["since"] = {data::FormatTime(Since, data::RFC3339)};
  if (!Before.IsZero()) q["before"] = {data::FormatTime(Before, data::RFC3339)};
  if (!User.empty()) q["user"] = {User};
  return encodeQuery(q);
}

Answer<std::vector<TrackedTime>> IssuesService::ListRepoTrackedTimes(const Context& ctx, std::string owner,
                                                                     std::string repo, ListTrackedTimesOptions opt) {
  // The check rewrites owner and repo with their escaped form through the pointers, so it must
  // come before they are formatted into the path.
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<TrackedTime>>(err);
  return listTimes(*client, ctx, fmt::format("/repos/{}/{}/times", owner, repo), std::move(opt));
}

Answer<std::vector<TrackedTime>> IssuesService::ListMyTrackedTimes(const Context& ctx, ListTrackedTimesOptions opt) {
  return listTimes(*client, ctx, "/user/times", std::move(opt));
}

Answer<std::vector<TrackedTime>> IssuesService::ListIssueTrackedTimes(const Context& ctx, std::string owner,
                                                                      std::string repo, std::int64_t index,
                                                                      ListTrackedTimesOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<TrackedTime>>(err);
  return listTimes(*client, ctx, fmt::format("/repos/{}/{}/issues/{}/times", owner, repo, index), std::move(opt));
}

// Takes no options, so it sends neither paging nor filters. An empty user fails the segment check.
Answer<std::vector<TrackedTime>> IssuesService::GetUserTrackedTimes(const Context& ctx, std::string owner,
                                                                    std::string repo, std::string user) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &user})) return noSend<std::vector<TrackedTime>>(err);
  return parsed<std::vector<TrackedTime>>(*client, ctx, "GET", fmt::format("/repos/{}/{}/times/{}", owner, repo, user),
                                          &jsonHeader(), nullptr, 10);
}

Answer<TrackedTime> IssuesService::AddTime(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                           const AddTimeOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<TrackedTime>(err);
  // Runs after the path check, so with an empty owner and a zero time the caller sees the path
  // error.
  if (auto err = opt.Validate()) return noSend<TrackedTime>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<TrackedTime>(body.error());
  return parsed<TrackedTime>(*client, ctx, "POST", fmt::format("/repos/{}/{}/issues/{}/times", owner, repo, index),
                             &jsonHeader(), std::move(*body));
}

Answer<> IssuesService::ResetIssueTime(const Context& ctx, std::string owner, std::string repo, std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/issues/{}/times", owner, repo, index), &jsonHeader(), nullptr);
}

// The id is a TrackedTime's ID. Without that last segment the same DELETE is the one
// ResetIssueTime sends.
Answer<> IssuesService::DeleteTime(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                   std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/issues/{}/times/{}", owner, repo, index, id), &jsonHeader(), nullptr);
}

// Sends no content type, unlike the tracked-time lists.
Answer<std::vector<StopWatch>> IssuesService::ListMyStopwatches(const Context& ctx, ListStopwatchesOptions opt) {
  opt.List.setDefaults();
  return parsed<std::vector<StopWatch>>(*client, ctx, "GET",
                                        withQuery("/user/stopwatches", encodeQuery(opt.List.getURLQuery())), nullptr,
                                        nullptr, listCapacity(opt.List.PageSize));
}

Answer<> IssuesService::StartIssueStopWatch(const Context& ctx, std::string owner, std::string repo,
                                            std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "POST", fmt::format("/repos/{}/{}/issues/{}/stopwatch/start", owner, repo, index), nullptr, nullptr);
}

Answer<> IssuesService::StopIssueStopWatch(const Context& ctx, std::string owner, std::string repo,
                                           std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "POST", fmt::format("/repos/{}/{}/issues/{}/stopwatch/stop", owner, repo, index), nullptr, nullptr);
}

// Uses DELETE on a path ending in "delete", whereas StopIssueStopWatch posts to one ending in
// "stop".
Answer<> IssuesService::DeleteIssueStopwatch(const Context& ctx, std::string owner, std::string repo,
                                             std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/issues/{}/stopwatch/delete", owner, repo, index), nullptr, nullptr);
}

}  // namespace vn::sdk

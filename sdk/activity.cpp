#include "sdk/activity.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "sdk/client.h"

namespace vn::sdk {
namespace {

// A heatmap holds at most a point a day of one year.
constexpr std::size_t kHeatmapRoom = 365;

Answer<std::vector<Activity>> listFeed(Client& c, const Context& ctx, const std::string& path, ListOptions list,
                                       const std::string& date, bool onlyPerformedBy = false) {
  list.setDefaults();
  auto q = list.getURLQuery();
  if (onlyPerformedBy) q["only-performed-by"] = {"true"};
  if (!date.empty()) q["date"] = {date};
  return parsed<std::vector<Activity>>(c, ctx, "GET", path + "?" + encodeQuery(q), &jsonHeader(), nullptr,
                                       listCapacity(list.PageSize));
}

// Objects inside an ActivityPub object go out with their keys sorted too.
void sortMembers(data::Value& v) {
  if (v.IsArray()) {
    for (auto& item : v.GetArray()) sortMembers(item);
  } else if (v.IsObject()) {
    auto& members = v.GetObject();
    std::stable_sort(members.begin(), members.end(),
                     [](const data::Member& a, const data::Member& b) { return a.key < b.key; });
    for (auto& m : members) sortMembers(m.value);
  }
}

}  // namespace

Answer<std::vector<UserHeatmapData>> ActivityService::GetUserHeatmap(const Context& ctx, std::string user) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<std::vector<UserHeatmapData>>(err);
  return parsed<std::vector<UserHeatmapData>>(*client, ctx, "GET", fmt::format("/users/{}/heatmap", user),
                                              &jsonHeader(), nullptr, kHeatmapRoom);
}

Answer<std::vector<Activity>> ActivityService::ListUserFeeds(const Context& ctx, std::string user,
                                                             ListUserActivityFeedsOptions opt) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<std::vector<Activity>>(err);
  return listFeed(*client, ctx, fmt::format("/users/{}/activities/feeds", user), opt.List, opt.Date,
                  opt.OnlyPerformedBy);
}

Answer<std::vector<Activity>> ActivityService::ListRepoFeeds(const Context& ctx, std::string owner, std::string repo,
                                                             ListRepoActivityFeedsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Activity>>(err);
  return listFeed(*client, ctx, fmt::format("/repos/{}/{}/activities/feeds", owner, repo), opt.List, opt.Date);
}

Answer<std::vector<Activity>> ActivityService::ListOrgFeeds(const Context& ctx, std::string org,
                                                            ListOrgActivityFeedsOptions opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<std::vector<Activity>>(err);
  return listFeed(*client, ctx, fmt::format("/orgs/{}/activities/feeds", org), opt.List, opt.Date);
}

Answer<std::vector<Activity>> ActivityService::ListTeamFeeds(const Context& ctx, std::int64_t id,
                                                             ListTeamActivityFeedsOptions opt) {
  return listFeed(*client, ctx, fmt::format("/teams/{}/activities/feeds", id), opt.List, opt.Date);
}

Answer<ActivityPub> ActivityPubService::GetPerson(const Context& ctx, std::int64_t id) {
  return parsed<ActivityPub>(*client, ctx, "GET", fmt::format("/activitypub/user-id/{}", id), &jsonHeader());
}

Answer<std::string> ActivityPubService::GetPersonResponse(const Context& ctx, std::int64_t id) {
  return client->getResponseWithAuth(ctx, "GET", fmt::format("/activitypub/user-id/{}", id), &jsonHeader(), nullptr);
}

Answer<> ActivityPubService::SendInbox(const Context& ctx, std::int64_t id, const ActivityPub& activity) {
  auto value = data::ToValue(activity);
  if (!value) return noSend<None>(value.error());
  sortMembers(*value);
  auto text = encodeJSONBody(*value);
  if (!text) return noSend<None>(text.error());
  return expectStatus(client->getStatusCode(ctx, "POST", fmt::format("/activitypub/user-id/{}/inbox", id),
                                            &jsonHeader(), transport::BytesBody(std::move(*text))));
}

}  // namespace vn::sdk

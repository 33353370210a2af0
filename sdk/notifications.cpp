#include "sdk/notifications.h"

#include <fmt/format.h>

#include <utility>

#include "internal/platform/data/time.h"
#include "sdk/client.h"

namespace vn::sdk {
namespace {

// The inbox lists are small; room for a few threads is enough.
constexpr std::size_t kThreadRoom = 10;

struct NewCount {
  std::int64_t New = 0;
};
VN_RECORD(NewCount, VN_FIELD(New, "new"));

}  // namespace

std::string ListNotificationOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!Since.IsZero()) q["since"] = {data::FormatTime(Since, data::RFC3339)};
  if (!Before.IsZero()) q["before"] = {data::FormatTime(Before, data::RFC3339)};
  for (const auto& s : Status) q["status-types"].push_back(s);
  for (const auto& t : SubjectTypes) q["subject-type"].push_back(t);
  return encodeQuery(q);
}

std::string MarkNotificationOptions::QueryEncode() const {
  transport::QueryValues q;
  if (!LastReadAt.IsZero()) q["last_read_at"] = {data::FormatTime(LastReadAt, data::RFC3339)};
  for (const auto& s : Status) q["status-types"].push_back(s);
  if (!ToStatus.empty()) q["to-status"] = {ToStatus};
  return encodeQuery(q);
}

Answer<std::vector<NotificationThread>> NotificationsService::List(const Context& ctx,
                                                                   const ListNotificationOptions& opt) {
  return parsed<std::vector<NotificationThread>>(*client, ctx, "GET", withQuery("/notifications", opt.QueryEncode()),
                                                 nullptr, nullptr, kThreadRoom);
}

Answer<std::vector<NotificationThread>> NotificationsService::ListByRepo(const Context& ctx, std::string owner,
                                                                         std::string repo,
                                                                         const ListNotificationOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<NotificationThread>>(err);
  return parsed<std::vector<NotificationThread>>(
      *client, ctx, "GET", withQuery(fmt::format("/repos/{}/{}/notifications", owner, repo), opt.QueryEncode()),
      nullptr, nullptr, kThreadRoom);
}

Answer<NotificationThread> NotificationsService::GetByID(const Context& ctx, std::int64_t id) {
  return parsed<NotificationThread>(*client, ctx, "GET", fmt::format("/notifications/threads/{}", id));
}

Answer<std::int64_t> NotificationsService::Check(const Context& ctx) {
  auto a = parsed<NewCount>(*client, ctx, "GET", "/notifications/new", &jsonHeader());
  return {a.Value.New, a.Resp, a.Err};
}

Answer<std::vector<NotificationThread>> NotificationsService::MarkRead(const Context& ctx,
                                                                       const MarkNotificationOptions& opt) {
  return parsed<std::vector<NotificationThread>>(*client, ctx, "PUT", withQuery("/notifications", opt.QueryEncode()),
                                                 nullptr, nullptr, kThreadRoom);
}

Answer<NotificationThread> NotificationsService::markThread(const Context& ctx, std::int64_t id,
                                                            const std::vector<NotificationStatus>& statuses) {
  auto path = fmt::format("/notifications/threads/{}", id);
  // Escaped, so a status text cannot add query keys of its own.
  if (!statuses.empty()) path += "?to-status=" + transport::QueryEscape(statuses.front());
  return parsed<NotificationThread>(*client, ctx, "PATCH", path);
}

Answer<std::vector<NotificationThread>> NotificationsService::MarkReadByRepo(const Context& ctx, std::string owner,
                                                                             std::string repo,
                                                                             const MarkNotificationOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<NotificationThread>>(err);
  return parsed<std::vector<NotificationThread>>(
      *client, ctx, "PUT", withQuery(fmt::format("/repos/{}/{}/notifications", owner, repo), opt.QueryEncode()),
      nullptr, nullptr, kThreadRoom);
}

}  // namespace vn::sdk

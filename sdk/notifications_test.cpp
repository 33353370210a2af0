// Notification endpoints.
#include <gtest/gtest.h>

#include "internal/platform/data/time.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

using test::at;

std::string threads(const std::vector<NotificationThread>& v) {
  std::string s;
  for (const auto& t : v)
    s += std::to_string(t.ID) + (t.Unread ? " unread" : "") + (t.Pinned ? " pinned" : "") + " " +
         (t.Subject ? t.Subject->Type + ":" + t.Subject->State + ":" + t.Subject->Title : "-") + " " +
         (t.Repository ? t.Repository->FullName : "-") + ";";
  return s;
}

TEST(Notifications, Listing) {
  // clang-format off
  test::runCases({
      {"unset paging goes out as it is", [](Client& c, const Context& x) {
         auto a = c.ListNotifications(x, ListNotificationOptions{}); return out(a, threads(a.Value)); },
       "GET /api/v1/notifications?limit=0&page=0", "",
       Reply::Json(200, R"([{"id":4,"unread":true,"subject":{"title":"t","type":"Pull","state":"open"},
         "repository":{"full_name":"o/r"},"updated_at":"2024-05-01T10:00:00Z"},{"id":5,"pinned":true}])"),
       {"4 unread Pull:open:t o/r;5 pinned - -;", "", 200}},
      {"no page rule", [](Client& c, const Context& x) {
         ListNotificationOptions o; o.List = {2, 20}; return out(c.ListNotifications(x, o)); },
       "GET /api/v1/notifications?limit=20&page=2", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"negative page unchanged", [](Client& c, const Context& x) {
         ListNotificationOptions o; o.List = {-1, 20}; return out(c.ListNotifications(x, o)); },
       "GET /api/v1/notifications?limit=20&page=-1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"since in its own offset", [](Client& c, const Context& x) {
         ListNotificationOptions o; o.Since = at("2024-05-01T10:00:00+02:00"); return out(c.ListNotifications(x, o)); },
       "GET /api/v1/notifications?limit=0&page=0&since=2024-05-01T10%3A00%3A00%2B02%3A00", "", Reply::Json(200, "[]"),
       {"", "", 200}},
      {"repeated statuses and subject types in order", [](Client& c, const Context& x) {
         ListNotificationOptions o; o.List = {1, 50}; o.Status = {"unread", "pinned"}; o.SubjectTypes = {"Issue"};
         o.Before = at("2024-06-01T00:00:00.9Z");
         return out(c.ListNotifications(x, o)); },
       "GET /api/v1/notifications?before=2024-06-01T00%3A00%3A00Z&limit=50&page=1&status-types=unread&"
       "status-types=pinned&subject-type=Issue",
       "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a repository", [](Client& c, const Context& x) {
         ListNotificationOptions o; o.SubjectTypes = {"Pull", "Issue"};
         return out(c.ListRepoNotifications(x, "a b", "r", o)); },
       "GET /api/v1/repos/a%20b/r/notifications?limit=0&page=0&subject-type=Pull&subject-type=Issue", "",
       Reply::Json(200, "[]"), {"", "", 200}},
      {"a repository without an owner", [](Client& c, const Context& x) {
         return out(c.ListRepoNotifications(x, "", "r", ListNotificationOptions{})); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"one thread", [](Client& c, const Context& x) {
         auto a = c.GetNotification(x, 4); return out(a, threads({a.Value})); },
       "GET /api/v1/notifications/threads/4", "", Reply::Json(200, R"({"id":4,"subject":{"type":"Issue","title":"x"}})"),
       {"4 Issue::x -;", "", 200}},
      {"count of new ones", [](Client& c, const Context& x) {
         auto a = c.CheckNotifications(x); return out(a, std::to_string(a.Value)); },
       "GET /api/v1/notifications/new", "", Reply::Json(200, R"({"new":3})"), {"3", "", 200}},
      {"count, refused", [](Client& c, const Context& x) { return out(c.CheckNotifications(x)); },
       "GET /api/v1/notifications/new", "", Reply::Json(401, R"({"message":"token is required"})"),
       {"", "token is required", 401}},
  });
  // clang-format on
}

TEST(Notifications, StatusChanges) {
  // clang-format off
  test::runCases({
      {"bulk, empty options", [](Client& c, const Context& x) {
         return out(c.ReadNotifications(x, MarkNotificationOptions{})); },
       "PUT /api/v1/notifications", "", Reply::Json(205, "[]"), {"", "", 205}},
      {"bulk, every option", [](Client& c, const Context& x) {
         MarkNotificationOptions o; o.LastReadAt = at("2024-05-01T10:00:00+02:00"); o.Status = {"unread", "pinned"};
         o.ToStatus = "read";
         auto a = c.ReadNotifications(x, o); return out(a, threads(a.Value)); },
       "PUT /api/v1/notifications?last_read_at=2024-05-01T10%3A00%3A00%2B02%3A00&status-types=unread&"
       "status-types=pinned&to-status=read",
       "", Reply::Json(205, R"([{"id":1}])"), {"1 - -;", "", 205}},
      {"bulk in a repository", [](Client& c, const Context& x) {
         MarkNotificationOptions o; o.ToStatus = "read"; return out(c.ReadRepoNotifications(x, "o", "r", o)); },
       "PUT /api/v1/repos/o/r/notifications?to-status=read", "", Reply::Json(205, "[]"), {"", "", 205}},
      {"bulk in a repository without a name", [](Client& c, const Context& x) {
         return out(c.ReadRepoNotifications(x, "o", "", MarkNotificationOptions{})); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"one thread, no status", [](Client& c, const Context& x) { return out(c.ReadNotification(x, 5)); },
       "PATCH /api/v1/notifications/threads/5", "", Reply::Json(205, R"({"id":5})"), {"", "", 205}},
      {"one thread, the first status counts", [](Client& c, const Context& x) {
         auto a = c.ReadNotification(x, 5, "read", "pinned"); return out(a, std::to_string(a.Value.ID)); },
       "PATCH /api/v1/notifications/threads/5?to-status=read", "", Reply::Json(205, R"({"id":5})"), {"5", "", 205}},
      {"one thread, the status cannot add query keys", [](Client& c, const Context& x) {
         return out(c.Notifications.MarkReadByID(x, 5, std::string("read&to-status=pinned"))); },
       "PATCH /api/v1/notifications/threads/5?to-status=read%26to-status%3Dpinned", "", Reply::Json(205, "{}"),
       {"", "", 205}},
      {"one thread, not found", [](Client& c, const Context& x) { return out(c.ReadNotification(x, 5, "read")); },
       "PATCH /api/v1/notifications/threads/5?to-status=read", "", Reply::Json(404, R"({"message":"not found"})"),
       {"", "not found", 404}},
  });
  // clang-format on
}

// Only the count of new notifications names JSON as its content type.
TEST(Notifications, JSONHeaderOnlyOnTheCount) {
  testing::FakeForge forge;
  forge.Fallback([](const testing::RecordedRequest& r) {
    return r.path.ends_with("/new") ? Reply::Json(200, R"({"new":0})") : Reply::Json(200, "[]");
  });
  auto c = test::newTestClient(forge);
  EXPECT_FALSE(c->CheckNotifications(Context()).Err);
  EXPECT_FALSE(c->ListNotifications(Context(), ListNotificationOptions{}).Err);
  EXPECT_FALSE(c->ReadNotifications(Context(), MarkNotificationOptions{}).Err);
  auto reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[1].Header("Content-Type"), "");
  EXPECT_EQ(reqs[2].Header("Content-Type"), "");
}

}  // namespace
}  // namespace vn::sdk

// Tracked time and stopwatch endpoints.
#include <gtest/gtest.h>

#include "internal/platform/data/time.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

using test::at;

// Flattens each entry to "id:user:seconds:issue number" plus a space, so one string comparison
// covers the list. A missing issue prints "-", which keeps it apart from an issue numbered 0: the
// second entry of the first case gives "2::-5:- ".
std::string entries(const std::vector<TrackedTime>& v) {
  std::string s;
  for (const auto& t : v)
    s += std::to_string(t.ID) + ":" + t.UserName + ":" + std::to_string(t.Time) + ":" +
         (t.Issue ? std::to_string(t.Issue->Index) : "-") + " ";
  return s;
}

// Each row gives a name, the call, the expected request line and body, the canned reply, and the
// expected text, error and status. Rows that fail the path check expect an empty request line and
// status 0, as there is no response.
TEST(TrackedTimes, Lists) {
  // clang-format off
  test::runCases({
      {"repository, since only, fraction dropped", [](Client& c, const Context& x) {
         // The half second is dropped but the +02:00 offset is kept, not turned into UTC. The plus
         // sign must go out as %2B, since a bare plus in a query reads as a space.
         ListTrackedTimesOptions o; o.Since = at("2024-05-01T10:15:30.5+02:00");
         // Leaving List unset sends limit=0&page=1.
         auto a = c.ListRepoTrackedTimes(x, "o", "r", o); return out(a, entries(a.Value)); },
       "GET /api/v1/repos/o/r/times?limit=0&page=1&since=2024-05-01T10%3A15%3A30%2B02%3A00", "",
       Reply::Json(200, R"([{"id":1,"time":60,"user_name":"u","issue_id":9,"issue":{"number":3}},{"id":2,"time":-5}])"),
       {"1:u:60:3 2::-5:- ", "", 200}},
      {"repository, every filter", [](Client& c, const Context& x) {
         // The pair is page, then page size: {2, 10} becomes limit=10&page=2. The expected query
         // has its keys in alphabetical order, not in the order QueryEncode adds them.
         ListTrackedTimesOptions o; o.List = {2, 10}; o.Since = at("2024-05-01T00:00:00Z");
         // The space in the user filter is written as a plus, the query form, where a path segment
         // would need percent escaping.
         o.Before = at("2024-06-01T00:00:00Z"); o.User = "a b";
         return out(c.ListRepoTrackedTimes(x, "o", "r", o)); },
       "GET /api/v1/repos/o/r/times?before=2024-06-01T00%3A00%3A00Z&limit=10&page=2&since=2024-05-01T00%3A00%3A00Z&user=a+b",
       "", Reply::Json(200, "[]"), {"", "", 200}},
      {"repository without a name", [](Client& c, const Context& x) { return out(c.ListRepoTrackedTimes(x, "o", "", ListTrackedTimesOptions{})); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"mine, negative page", [](Client& c, const Context& x) {
         // A negative page sets both values to 0, so the requested size of 30 is not sent.
         ListTrackedTimesOptions o; o.List = {-1, 30}; return out(c.ListMyTrackedTimes(x, o)); },
       "GET /api/v1/user/times?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"mine, first page", [](Client& c, const Context& x) {
         // Page 0 counts as unset and becomes 1, while the size of 30 survives; compare the
         // negative page above.
         ListTrackedTimesOptions o; o.List = {0, 30}; return out(c.ListMyTrackedTimes(x, o)); },
       "GET /api/v1/user/times?limit=30&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"an issue", [](Client& c, const Context& x) { return out(c.ListIssueTrackedTimes(x, "o", "r", 7, ListTrackedTimesOptions{})); },
       "GET /api/v1/repos/o/r/issues/7/times?limit=0&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a user, escaped, no paging", [](Client& c, const Context& x) {
         // The slash must become %2F, or "a/b" would spread over two path segments. The reply has
         // only an id and a time, so the user prints empty and the issue as "-".
         auto a = c.GetUserTrackedTimes(x, "o", "r", "a/b"); return out(a, entries(a.Value)); },
       "GET /api/v1/repos/o/r/times/a%2Fb", "", Reply::Json(200, R"([{"id":4,"time":1}])"), {"4::1:- ", "", 200}},
      {"a user without a name", [](Client& c, const Context& x) { return out(c.GetUserTrackedTimes(x, "o", "r", "")); },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"not found", [](Client& c, const Context& x) { return out(c.ListIssueTrackedTimes(x, "o", "r", 7, ListTrackedTimesOptions{})); },
       "GET /api/v1/repos/o/r/issues/7/times?limit=0&page=1", "", Reply::Json(404, R"({"message":"no tracker"})"),
       {"", "no tracker", 404}},
  });
  // clang-format on
}

// The add cases compare the whole JSON body, including key order, so reordering the fields of
// AddTimeOption's record would show up here.
TEST(TrackedTimes, Changes) {
  // clang-format off
  test::runCases({
      {"add, only the time", [](Client& c, const Context& x) {
         // Fields left unset still travel: Created as the first day of year 1 and the user as an
         // empty string.
         AddTimeOption o; o.Time = 90; auto a = c.AddTime(x, "o", "r", 7, o); return out(a, std::to_string(a.Value.ID)); },
       "POST /api/v1/repos/o/r/issues/7/times", R"({"time":90,"created":"0001-01-01T00:00:00Z","user_name":""})",
       Reply::Json(200, R"({"id":12,"time":90})"), {"12", "", 200}},
      {"add, negative time for another user", [](Client& c, const Context& x) {
         // Negative seconds pass validation and the +02:00 offset reaches the body unchanged. The
         // reply is an empty object, which must parse into a default record without an error.
         AddTimeOption o; o.Time = -60; o.Created = at("2024-05-01T10:00:00+02:00"); o.User = "u";
         return out(c.AddTime(x, "o", "r", 7, o)); },
       "POST /api/v1/repos/o/r/issues/7/times", R"({"time":-60,"created":"2024-05-01T10:00:00+02:00","user_name":"u"})",
       Reply::Json(200, "{}"), {"", "", 200}},
      {"add, no time", [](Client& c, const Context& x) { return out(c.AddTime(x, "o", "r", 7, AddTimeOption{})); },
       "", "", {}, {"", "no time to add", 0}},
      {"add, the path is checked before the time", [](Client& c, const Context& x) {
         // Both the owner and the time are invalid here, so the expected error pins the order of
         // the checks in AddTime.
         return out(c.AddTime(x, "", "r", 7, AddTimeOption{})); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"reset", [](Client& c, const Context& x) { return out(c.ResetIssueTime(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/issues/7/times", "", Reply::Json(204, ""), {"", "", 204}},
      {"delete one entry", [](Client& c, const Context& x) { return out(c.DeleteTime(x, "o", "r", 7, 12)); },
       "DELETE /api/v1/repos/o/r/issues/7/times/12", "", Reply::Json(204, ""), {"", "", 204}},
      {"delete, refused", [](Client& c, const Context& x) { return out(c.DeleteTime(x, "o", "r", 7, 12)); },
       "DELETE /api/v1/repos/o/r/issues/7/times/12", "", Reply::Json(403, R"({"message":"not yours"})"),
       {"", "not yours", 403}},
  });
  // clang-format on
}

// Covers the distinct path endings for start, stop and delete, and that a refusal such as 409
// returns the server's message along with its status.
TEST(Stopwatches, Paths) {
  // clang-format off
  test::runCases({
      {"list mine", [](Client& c, const Context& x) {
         // The outer braces fill the options and the inner ones the page and page size, so {0, 5}
         // is sent as limit=5&page=1.
         auto a = c.ListMyStopwatches(x, ListStopwatchesOptions{{0, 5}});
         std::string s;
         // Puts each StopWatch field except Created into the text, so a wrong JSON key would leave
         // a gap. Entries get no separator, which is enough for the single one in the reply.
         for (const auto& w : a.Value)
           s += w.RepoOwnerName + "/" + w.RepoName + "#" + std::to_string(w.IssueIndex) + " " + w.IssueTitle + " " +
                std::to_string(w.Seconds) + "s " + w.Duration;
         return out(a, s); },
       "GET /api/v1/user/stopwatches?limit=5&page=1", "",
       Reply::Json(200, R"([{"created":"2024-05-01T10:00:00Z","seconds":65,"duration":"1m5s","issue_index":3,
         "issue_title":"t","repo_owner_name":"o","repo_name":"r"}])"),
       {"o/r#3 t 65s 1m5s", "", 200}},
      {"start", [](Client& c, const Context& x) { return out(c.StartIssueStopWatch(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/issues/7/stopwatch/start", "", Reply::Json(201, ""), {"", "", 201}},
      {"start, already running", [](Client& c, const Context& x) { return out(c.StartIssueStopWatch(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/issues/7/stopwatch/start", "", Reply::Json(409, R"({"message":"running"})"),
       {"", "running", 409}},
      {"stop", [](Client& c, const Context& x) { return out(c.StopIssueStopWatch(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/issues/7/stopwatch/stop", "", Reply::Json(201, ""), {"", "", 201}},
      {"discard", [](Client& c, const Context& x) { return out(c.DeleteIssueStopwatch(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/issues/7/stopwatch/delete", "", Reply::Json(204, ""), {"", "", 204}},
      {"discard, no owner", [](Client& c, const Context& x) { return out(c.DeleteIssueStopwatch(x, "", "r", 7)); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
  });
  // clang-format on
}

// The tracked-time reads and removals name JSON as their content type; the
// stopwatch requests send no such header.
TEST(TrackedTimes, JSONHeaderWithoutBody) {
  testing::FakeForge forge;
  // Answers whatever arrives: a GET gets an empty list, which the list calls can parse, and other
  // methods get 204 with no content.
  forge.Fallback([](const testing::RecordedRequest& r) {
    return r.method == "GET" ? Reply::Json(200, "[]") : Reply::Json(204, "");
  });
  auto c = test::newTestClient(forge);
  // The order of these seven calls matters, because the loop below tells them apart by position.
  // The first four must carry the JSON content type and the last three none, so a new call needs
  // its place and the bounds adjusted.
  EXPECT_FALSE(c->ListMyTrackedTimes(Context(), ListTrackedTimesOptions{}).Err);
  EXPECT_FALSE(c->GetUserTrackedTimes(Context(), "o", "r", "u").Err);
  EXPECT_FALSE(c->ResetIssueTime(Context(), "o", "r", 1).Err);
  EXPECT_FALSE(c->DeleteTime(Context(), "o", "r", 1, 2).Err);
  EXPECT_FALSE(c->ListMyStopwatches(Context(), ListStopwatchesOptions{}).Err);
  EXPECT_FALSE(c->StartIssueStopWatch(Context(), "o", "r", 1).Err);
  EXPECT_FALSE(c->DeleteIssueStopwatch(Context(), "o", "r", 1).Err);
  auto reqs = forge.Requests();
  // ASSERT stops the test on a wrong count, so the loop cannot index past the end of the recorded
  // requests.
  ASSERT_EQ(reqs.size(), 7u);
  // A header that was not sent is expected to read as an empty string. The streamed method and
  // path name the failing request.
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(reqs[i].Header("Content-Type"), i < 4 ? "application/json" : "") << reqs[i].method << " " << reqs[i].path;
}

}  // namespace
}  // namespace vn::sdk

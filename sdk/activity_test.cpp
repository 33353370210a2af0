// Activity feed and ActivityPub endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

// Flattens the activities into one string so that a row can compare a whole reply at once.
// ActUser, Repo and Comment may be null and then print as "-", which keeps a missing object apart
// from an empty name. RefName has no such mark, so an activity without one ends in a bare space,
// as in "2 comment_issue by=- repo=- comment=hi ;".
std::string feed(const std::vector<Activity>& v) {
  std::string s;
  for (const auto& a : v)
    s += std::to_string(a.ID) + " " + a.OpType + " by=" + (a.ActUser ? a.ActUser->UserName : "-") +
         " repo=" + (a.Repo ? a.Repo->FullName : "-") + " comment=" + (a.Comment ? a.Comment->Body : "-") + " " +
         a.RefName + (a.IsPrivate ? " private" : "") + ";";
  return s;
}

// Each row gives a title, the call, the expected request line and body, the canned reply, and the
// expected text, error and status. Rows with an empty request line and status 0 are calls refused
// before sending, because a name in the path was empty. The expected queries list their keys in
// alphabetical order, whatever order the options were set in.
TEST(Activity, Feeds) {
  // clang-format off
  test::runCases({
      {"a user's, every filter", [](Client& c, const Context& x) {
         // The list options are page, then page size. Page 0 stands for unset and goes out as
         // page=1, while the size of 20 is kept as limit=20.
         ListUserActivityFeedsOptions o; o.List = {0, 20}; o.OnlyPerformedBy = true; o.Date = "2024-03-01";
         auto a = c.ListUserActivityFeeds(x, "u", o); return out(a, feed(a.Value)); },
       "GET /api/v1/users/u/activities/feeds?date=2024-03-01&limit=20&only-performed-by=true&page=1", "",
       Reply::Json(200, R"([{"id":1,"op_type":"commit_repo","act_user":{"login":"u"},"repo":{"full_name":"o/r"},
         "ref_name":"refs/heads/main","is_private":true,"created":"2024-03-01T10:00:00Z"},
         {"id":2,"op_type":"comment_issue","comment":{"body":"hi"}}])"),
       {"1 commit_repo by=u repo=o/r comment=- refs/heads/main private;2 comment_issue by=- repo=- comment=hi ;", "", 200}},
      {"a user's, nothing set", [](Client& c, const Context& x) { return out(c.ListUserActivityFeeds(x, "a b", ListUserActivityFeedsOptions{})); },
       "GET /api/v1/users/a%20b/activities/feeds?limit=0&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a user's, no name", [](Client& c, const Context& x) { return out(c.ListUserActivityFeeds(x, "", ListUserActivityFeedsOptions{})); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"a repository's, no date", [](Client& c, const Context& x) {
         // Page -1 turns paging off: both values go out as 0, so the page size of 10 is dropped
         // rather than sent as limit=10.
         ListRepoActivityFeedsOptions o; o.List = {-1, 10}; return out(c.ListRepoActivityFeeds(x, "o", "r", o)); },
       "GET /api/v1/repos/o/r/activities/feeds?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a repository's, no name", [](Client& c, const Context& x) { return out(c.ListRepoActivityFeeds(x, "o", "", ListRepoActivityFeedsOptions{})); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"an organisation's", [](Client& c, const Context& x) {
         // With the list options untouched, page 0 becomes 1 but the size stays 0, hence
         // limit=0&page=1 beside the date.
         ListOrgActivityFeedsOptions o; o.Date = "2024-03-01"; return out(c.ListOrgActivityFeeds(x, "org", o)); },
       "GET /api/v1/orgs/org/activities/feeds?date=2024-03-01&limit=0&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a team's", [](Client& c, const Context& x) {
         // Values already in range pass unchanged, so {3, 5} becomes page=3 and limit=5. The team
         // is addressed by number, so this call has no name to escape.
         ListTeamActivityFeedsOptions o; o.List = {3, 5}; return out(c.ListTeamActivityFeeds(x, 12, o)); },
       "GET /api/v1/teams/12/activities/feeds?limit=5&page=3", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a team's, not found", [](Client& c, const Context& x) { return out(c.ListTeamActivityFeeds(x, 12, ListTeamActivityFeedsOptions{})); },
       "GET /api/v1/teams/12/activities/feeds?limit=0&page=1", "", Reply::Json(404, R"({"message":"no team"})"),
       {"", "no team", 404}},
      {"heatmap", [](Client& c, const Context& x) {
         auto a = c.GetUserHeatmap(x, "u");
         std::string s;
         // Writes each point as timestamp=count with a trailing space, so the expected text ends
         // in a space too.
         for (const auto& p : a.Value) s += std::to_string(p.Timestamp) + "=" + std::to_string(p.Contributions) + " ";
         return out(a, s); },
       "GET /api/v1/users/u/heatmap", "",
       Reply::Json(200, R"([{"timestamp":1714521600,"contributions":4},{"timestamp":1714608000,"contributions":1}])"),
       {"1714521600=4 1714608000=1 ", "", 200}},
      {"heatmap, no user", [](Client& c, const Context& x) { return out(c.GetUserHeatmap(x, "")); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
  });
  // clang-format on
}

// The two calls treat a refusal differently. Reading the actor reports the server's message, as in
// "federation off" for a 403. Posting to the inbox looks at the status alone: 204 passes, while
// 202 and 400 give "unexpected status: N" even when the reply carries a message.
TEST(ActivityPub, ActorAndInbox) {
  // clang-format off
  test::runCases({
      {"actor object", [](Client& c, const Context& x) {
         auto a = c.GetActivityPubPerson(x, 3);
         // The decoded actor is a map, so the key is looked up with find, and "-" would show that
         // it did not arrive.
         auto type = a.Value.find("type");
         return out(a, type == a.Value.end() ? "-" : type->second.GetString()); },
       "GET /api/v1/activitypub/user-id/3", "", Reply::Json(200, R"({"type":"Person","id":"https://h/u"})"),
       {"Person", "", 200}},
      {"actor object, not an object", [](Client& c, const Context& x) { return out(c.GetActivityPubPerson(x, 3)); },
       "GET /api/v1/activitypub/user-id/3", "", Reply::Json(200, "[]"), {"", "cannot read array as object", 200}},
      {"actor bytes", [](Client& c, const Context& x) { auto a = c.GetActivityPubPersonResponse(x, 3); return out(a, a.Value); },
       "GET /api/v1/activitypub/user-id/3", "", Reply::Json(200, R"({"b":1,"a":2})"), {R"({"b":1,"a":2})", "", 200}},
      {"actor bytes of a refusal", [](Client& c, const Context& x) {
         // On a refusal the raw body is still handed back in Value next to the error. Callers must
         // therefore test Err, since a filled Value does not mean success.
         auto a = c.GetActivityPubPersonResponse(x, 3); return out(a, a.Value); },
       "GET /api/v1/activitypub/user-id/3", "", Reply::Json(403, R"({"message":"federation off"})"),
       {R"({"message":"federation off"})", "federation off", 403}},
      {"inbox, keys sorted at every level", [](Client& c, const Context& x) {
         ActivityPub act;
         act["type"] = data::Value(std::string("Follow"));
         act["actor"] = *data::ParseJSON(R"({"z":1,"a":"<x>"})");
         return out(c.SendActivityPubInbox(x, 3, act)); },
       "POST /api/v1/activitypub/user-id/3/inbox", R"({"actor":{"a":"\u003cx\u003e","z":1},"type":"Follow"})",
       Reply::Json(204, ""), {"", "", 204}},
      {"inbox, 202 is not success", [](Client& c, const Context& x) { return out(c.SendActivityPubInbox(x, 3, ActivityPub{})); },
       "POST /api/v1/activitypub/user-id/3/inbox", "{}", Reply::Json(202, ""), {"", "unexpected status: 202", 202}},
      {"inbox, refused", [](Client& c, const Context& x) { return out(c.SendActivityPubInbox(x, 3, ActivityPub{})); },
       "POST /api/v1/activitypub/user-id/3/inbox", "{}", Reply::Json(400, R"({"message":"bad"})"),
       {"", "unexpected status: 400", 400}},
  });
  // clang-format on
}

// Every feed and ActivityPub request names JSON as its content type.
TEST(Activity, JSONHeaderWithoutBody) {
  testing::FakeForge forge;
  // One reply serves all three calls, so each must accept an empty array. That is why the actor is
  // fetched as raw bytes here: the decoding call fails on "[]" with "cannot read array as object".
  forge.Fallback([](const testing::RecordedRequest&) { return Reply::Json(200, "[]"); });
  auto c = test::newTestClient(forge);
  EXPECT_FALSE(c->GetUserHeatmap(Context(), "u").Err);
  EXPECT_FALSE(c->ListOrgActivityFeeds(Context(), "org", ListOrgActivityFeedsOptions{}).Err);
  EXPECT_FALSE(c->GetActivityPubPersonResponse(Context(), 1).Err);
  auto reqs = forge.Requests();
  // Stops the test if a request is missing. Without it, the loop below would pass on an empty list
  // without checking a header.
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) EXPECT_EQ(r.Header("Content-Type"), "application/json") << r.path;
}

}  // namespace
}  // namespace vn::sdk

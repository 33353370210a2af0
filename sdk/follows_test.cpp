// Follow endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

using test::yesNo;

// Each row gives a name, the call, the request expected on the wire, its body, the forge's reply
// and the wanted value, error text and status. An empty request means nothing may be sent, so
// those rows want status 0. Queries show limit before page because keys are encoded in ascending
// order. The paging rows also pin setDefaults: {-1, 20} is sent as limit=0&page=0, and default
// options as limit=0&page=1. The 404 and 403 rows together fix which failure counts as a "no".
TEST(Follows, Endpoints) {
  // clang-format off
  test::runCases({
      {"my followers", [](Client& c, const Context& x) { auto a = c.ListMyFollowers(x, ListFollowersOptions{{0, 20}});
         // The guard keeps a list that came back empty from reaching front(), which is undefined
         // on an empty vector; the row then fails on its value instead.
         return out(a, a.Value.empty() ? "" : a.Value.front().UserName); },
       "GET /api/v1/user/followers?limit=20&page=1", "", Reply::Json(200, R"([{"login":"f"}])"), {"f", "", 200}},
      {"a user's followers", [](Client& c, const Context& x) { return out(c.ListFollowers(x, "a b", ListFollowersOptions{{-1, 20}})); },
       "GET /api/v1/users/a%20b/followers?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"followers, no name", [](Client& c, const Context& x) { return out(c.ListFollowers(x, "", ListFollowersOptions{})); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"my following", [](Client& c, const Context& x) { return out(c.ListMyFollowing(x, ListFollowingOptions{{2, 5}})); },
       "GET /api/v1/user/following?limit=5&page=2", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"a user's following", [](Client& c, const Context& x) { return out(c.ListFollowing(x, "u", ListFollowingOptions{})); },
       "GET /api/v1/users/u/following?limit=0&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"is following", [](Client& c, const Context& x) { auto a = c.IsFollowing(x, "t"); return out(a, yesNo(a)); },
       "GET /api/v1/user/following/t", "", Reply::Json(204, ""), {"yes", "", 204}},
      {"is not following", [](Client& c, const Context& x) { auto a = c.IsFollowing(x, "t"); return out(a, yesNo(a)); },
       "GET /api/v1/user/following/t", "", Reply::Json(404, R"({"message":"nope"})"), {"no", "", 404}},
      {"is following, server error", [](Client& c, const Context& x) { auto a = c.IsFollowing(x, "t"); return out(a, yesNo(a)); },
       "GET /api/v1/user/following/t", "", Reply::Json(403, R"({"message":"forbidden"})"), {"no", "forbidden", 403}},
      {"is following, no name", [](Client& c, const Context& x) { auto a = c.IsFollowing(x, ""); return out(a, yesNo(a)); },
       "", "", {}, {"no", "", 0}},
      {"user is following", [](Client& c, const Context& x) { auto a = c.IsUserFollowing(x, "u", "t"); return out(a, yesNo(a)); },
       "GET /api/v1/users/u/following/t", "", Reply::Json(204, ""), {"yes", "", 204}},
      {"user is following, no target", [](Client& c, const Context& x) { auto a = c.IsUserFollowing(x, "u", ""); return out(a, yesNo(a)); },
       "", "", {}, {"no", "", 0}},
      {"follow", [](Client& c, const Context& x) { return out(c.Follow(x, "t")); },
       "PUT /api/v1/user/following/t", "", Reply::Json(204, ""), {"", "", 204}},
      {"follow, refused", [](Client& c, const Context& x) { return out(c.Follow(x, "t")); },
       "PUT /api/v1/user/following/t", "", Reply::Json(403, R"({"message":"blocked"})"), {"", "blocked", 403}},
      {"unfollow", [](Client& c, const Context& x) { return out(c.Unfollow(x, "t")); },
       "DELETE /api/v1/user/following/t", "", Reply::Json(204, ""), {"", "", 204}},
      {"unfollow, dot-dot", [](Client& c, const Context& x) { return out(c.Unfollow(x, "..")); },
       "", "", {}, {"", "path segment [0] is \"..\"", 0}},
  });
  // clang-format on
}

// A lost connection is an error, not a "no".
TEST(Follows, LostConnectionIsAnError) {
  // Written outside the table because runCases compares the exact error text, while here it is
  // enough that there is an error. The forge is declared before the client and so outlives it.
  testing::FakeForge forge;
  forge.Fallback([](const testing::RecordedRequest&) { return Reply::WithFault(testing::Fault::kDrop); });
  auto c = test::newTestClient(forge);
  auto a = c->IsUserFollowing(Context(), "u", "t");
  EXPECT_FALSE(a.Value);
  EXPECT_TRUE(a.Err);
  // The null Resp is what takes the helper behind IsUserFollowing past its 404 test to the return
  // that keeps the error.
  EXPECT_EQ(a.Resp, nullptr);
}

}  // namespace
}  // namespace vn::sdk

#include "sdk/routes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

// A request fits the route whose holes take its parts: "{}" within one
// segment, "{*}" across segments; the method counts.
TEST(Routes, RequestsFitTheirRouteOnly) {
  struct Case {
    std::string method, path, route;  // route "" for none
  } cases[] = {
      {"GET", "/api/v1/repos/o/r/issues/7", "/api/v1/repos/{}/{}/issues/{}"},
      {"GET", "/api/v1/repos/o/r/git/commits/abc.diff", "/api/v1/repos/{}/{}/git/commits/{}.{}"},
      {"GET", "/api/v1/repos/o/r/compare/main...fog", "/api/v1/repos/{}/{}/compare/{}...{}"},
      {"GET", "/api/v1/repos/o/r/archive/feature/x.zip", "/api/v1/repos/{}/{}/archive/{*}"},
      {"GET", "/api/v1/repos/o/r/raw/docs/a%20b.md", "/api/v1/repos/{}/{}/raw/{*}"},
      {"GET", "/api/v1/repos/o/r/issues/7/nothing", ""},
      {"PATCH", "/api/v1/version", ""},
      {"GET", "/api/v1/repos/o/r/issues/7/comments/extra", ""},
  };
  for (const auto& c : cases) {
    const Route* r = FindRoute(c.method, c.path);
    EXPECT_EQ(r ? std::string(r->path) : "", c.route) << c.method << " " << c.path;
  }
  for (const auto& r : Routes()) EXPECT_TRUE(r.path.starts_with("/api/")) << r.path;
}

// With VN_SDK_EVERY_ROUTE set, a run of all the tests in one process holds
// the table the other way: each route is one that a call the tests make
// sends, so that a route no call sends fails (the vn_sdk_routes_sent test).
class everyRouteSent : public ::testing::Environment {
 public:
  void TearDown() override {
    if (std::getenv("VN_SDK_EVERY_ROUTE") == nullptr) return;
    for (const auto& r : Routes())
      if (!test::routesSent().count(&r))
        ADD_FAILURE() << r.method << " " << r.path << " is sent by no call of the tests";
  }
};
[[maybe_unused]] const ::testing::Environment* const kEveryRouteSent = ::testing::AddGlobalTestEnvironment(
    new everyRouteSent);

}  // namespace
}  // namespace vn::sdk

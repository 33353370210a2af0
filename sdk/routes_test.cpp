#include "sdk/routes.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace vn::sdk

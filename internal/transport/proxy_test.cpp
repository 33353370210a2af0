/*
 * Checks which proxy a request takes, both end to end, with one fake server as the proxy and
 * another as the origin, and by asking ProxyFor directly. Each block sets its variables and then
 * calls ReloadProxyEnvironment before anything looks up a proxy; a new block must keep that order.
 */
#include <gtest/gtest.h>

#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"
#include "internal/transport/client.h"
#include "internal/transport/curl_transport.h"
#include "internal/transport/test_util_test.h"

namespace vn::transport {
namespace {

using testing::FakeForge;
using testing::Reply;
using test::readBody;

TEST(Proxy, ChosenFromTheEnvironmentExceptForLoopbackAndNoProxy) {
  FakeForge proxy, direct;
  // A plain HTTP request through a proxy names the absolute URL in its request line, so this route
  // matches only proxied traffic; the origin's route is a bare path.
  proxy.Route("GET", "http://forge.invalid/api/v1/user", Reply::Json(200, R"({"via":"proxy"})"));
  direct.Route("GET", "/api/v1/user", Reply::Json(200, R"({"via":"direct"})"));
  {
    testing::ScopedEnv env({{"HTTP_PROXY", proxy.URL()},
                            {"http_proxy", std::nullopt},
                            {"HTTPS_PROXY", std::nullopt},
                            {"https_proxy", std::nullopt},
                            {"NO_PROXY", "*.skip.invalid, 10.0.0.0/8"},
                            {"no_proxy", std::nullopt},
                            {"REQUEST_METHOD", std::nullopt}});
    ReloadProxyEnvironment();
    auto r = New("http://forge.invalid", "", false).Send(Context::Background(), "GET", "user");
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(readBody(*r), R"({"via":"proxy"})");

    // HTTP_PROXY is still set here, so the "direct" answer shows that the server's own address
    // bypassed it.
    auto d = New(direct.URL(), "", false).Send(Context::Background(), "GET", "user");
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    EXPECT_EQ(readBody(*d), R"({"via":"direct"})");

    struct Case {
      const char* url;
      bool proxied;
    } cases[] = {
        // clang-format off
        {"http://forge.invalid/x", true},     {"https://forge.invalid/x", false}, {"http://localhost:9/x", false},
        {"http://[::1]:9/x", false},          {"http://a.skip.invalid/x", false}, {"http://skip.invalid/x", true},
        {"http://10.1.2.3/x", false},         {"http://11.1.2.3/x", true},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(!ProxyFor(*ParseURL(c.url)).empty(), c.proxied) << c.url;
  }
  {
    testing::ScopedEnv env({{"HTTP_PROXY", std::nullopt},
                            {"http_proxy", std::nullopt},
                            {"HTTPS_PROXY", "proxy.example:3128"},
                            {"https_proxy", std::nullopt},
                            {"NO_PROXY", std::nullopt},
                            {"no_proxy", std::nullopt}});
    ReloadProxyEnvironment();
    EXPECT_EQ(ProxyFor(*ParseURL("https://h.example/")), "http://proxy.example:3128");
    EXPECT_EQ(ProxyFor(*ParseURL("http://h.example/")), "");
  }
  {
    // ".forge.invalid" leaves forge.invalid itself to the proxy, whatever
    // libcurl's own reading of NO_PROXY would be.
    testing::ScopedEnv env({{"HTTP_PROXY", proxy.URL()}, {"NO_PROXY", ".forge.invalid"}, {"no_proxy", std::nullopt}});
    ReloadProxyEnvironment();
    auto r = New("http://forge.invalid", "", false).Send(Context::Background(), "GET", "user");
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(readBody(*r), R"({"via":"proxy"})");
  }
  // Runs after the last scope has closed, so later tests do not inherit that block's proxy
  // settings.
  ReloadProxyEnvironment();
  // One request from the first block and one from the last; the direct request and the ProxyFor
  // lookups add none.
  EXPECT_EQ(proxy.Requests().size(), 2u);
}

}  // namespace
}  // namespace vn::transport

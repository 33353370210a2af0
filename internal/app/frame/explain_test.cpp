#include "internal/app/frame/explain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/app/frame/app_test_support.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/duration.h"
#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"
#include "internal/transport/client.h"
#include "internal/transport/curl_transport.h"

namespace vn::app {
namespace {

using namespace std::chrono_literals;

Error get(const transport::Client& c, std::string_view endpoint) {
  auto r = c.Do(transport::RequestContext(Context::Background()), "GET", endpoint);
  return r ? Error() : r.error();
}

TEST(Explain, ServerAndNetworkFailures) {
  vn::testing::FakeForge forge;
  forge.Route("GET", "/api/v1/user", vn::testing::Reply::Json(401, R"({"message":"token is invalid"})"));
  forge.Route(
      "GET", "/api/v1/scoped",
      vn::testing::Reply::Json(
          403,
          R"({"message":"token does not have at least one of required scope(s): required=[write:repository read:user]"})"));
  forge.Route("GET", "/api/v1/slow", vn::testing::Reply::WithFault(vn::testing::Fault::kHang));
  Harness h;
  auto deps = h.deps();
  auto client = transport::New(forge.URL(), "secret-token", false);
  auto url = forge.URL();

  auto rejected = get(client, "user");
  ASSERT_TRUE(rejected);
  EXPECT_EQ(Explain(Context::Background(), rejected, deps).Message(),
            "authentication rejected by " + url + "; run vn auth login");
  // Words a command added are kept.
  auto prefixed = errors::Wrap(rejected, "listing issues");
  EXPECT_EQ(Explain(Context::Background(), prefixed, deps), prefixed);
  // The explanation keeps the chain: the exit code still sees the cause.
  EXPECT_TRUE(errors::Is(Explain(Context::Background(), rejected, deps), rejected));

  auto scoped = get(client, "scoped");
  EXPECT_EQ(Explain(Context::Background(), scoped, deps).Message(),
            "token does not have at least one of required scope(s): required=[write:repository read:user]; "
            "create a token with that scope and log in with it: vn auth login --with-token");

  h.env["VORNA_TOKEN"] = kFixtureToken;
  auto withToken = h.deps();
  EXPECT_EQ(Explain(Context::Background(), rejected, withToken).Message(),
            "VORNA_TOKEN was rejected by " + url + "; fix or unset VORNA_TOKEN");

  // Nothing listens on the port of a stopped server.
  std::string closedURL;
  {
    vn::testing::FakeForge gone;
    closedURL = gone.URL();
  }
  auto refused = get(transport::New(closedURL, "", false), "version");
  ASSERT_TRUE(refused);
  EXPECT_EQ(Explain(Context::Background(), refused, deps).Message(),
            "cannot reach " + closedURL + " (connection refused); check --host or your network");

  // TLS spoken to a server that answers in plain HTTP.
  auto plainURL = "https://" + url.substr(std::string("http://").size());
  auto plain = get(transport::New(plainURL, "", false), "version");
  ASSERT_TRUE(plain);
  EXPECT_EQ(Explain(Context::Background(), plain, deps).Message(),
            plainURL + " answered with plain HTTP; if the instance serves HTTP, use http://" +
                plainURL.substr(std::string("https://").size()));

  auto timed = get(client.WithResponseTimeout(300ms), "slow");
  ASSERT_TRUE(timed);
  EXPECT_EQ(clierr::ExitCode(timed), 1);
  h.env.erase("VORNA_TOKEN");
  h.env["VORNA_CLI_HTTP_TIMEOUT"] = "45s";
  auto message = Explain(Context::Background(), timed, h.deps()).Message();
  EXPECT_EQ(message, url + " did not respond within http_timeout (45s); raise VORNA_CLI_HTTP_TIMEOUT");
  h.env.erase("VORNA_CLI_HTTP_TIMEOUT");
  EXPECT_EQ(Explain(Context::Background(), timed, h.deps()).Message(),
            url + " did not respond within http_timeout (2m); raise it with: vn config set http_timeout DURATION");
}

TEST(Explain, UnreachableProxyIsNamedInsteadOfTheInstance) {
  Harness h;
  struct Case {
    const char* proxy;
    const char* want;
  } cases[] = {
      {"http://user:secret@127.0.0.1:1",
       "cannot reach the proxy 127.0.0.1:1 (connection refused); check HTTPS_PROXY and HTTP_PROXY"},
      {"http://user:secret@proxy.invalid:3128",
       "cannot reach the configured proxy (no such host); check HTTPS_PROXY and HTTP_PROXY"},
  };
  for (const auto& c : cases) {
    vn::testing::ScopedEnv env({{"HTTPS_PROXY", c.proxy},
                                {"https_proxy", std::nullopt},
                                {"NO_PROXY", std::nullopt},
                                {"no_proxy", std::nullopt}});
    transport::ReloadProxyEnvironment();
    auto err = get(transport::New("https://forge.invalid", "", false), "version");
    ASSERT_TRUE(err) << c.proxy;
    EXPECT_EQ(Explain(Context::Background(), err, h.deps()).Message(), c.want) << c.proxy;
    EXPECT_EQ(err.Message().find("secret"), std::string::npos) << err.Message();
  }
  transport::ReloadProxyEnvironment();
}

TEST(Explain, DeadlinesAndDurations) {
  auto deadline = errors::Wrap(context::DeadlineExceeded, "waiting");
  EXPECT_EQ(timeoutError(deadline, 10min, "waiting for run 7").Message(), "timed out after 10m waiting for run 7");
  EXPECT_EQ(Explain(Context::Background(), deadline, Dependencies{}).Message(),
            "timed out before the operation finished");
  auto already = Error::Make<explainedError>("said", deadline);
  EXPECT_EQ(Explain(Context::Background(), errors::Wrap(already, "x"), Dependencies{}).Message(), "x: said");
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  } cases[] = {{2min, "2m"},          {1h, "1h"},       {90min, "1h30m"}, {90s, "1m30s"},
               {1h + 30s, "1h0m30s"}, {1500ms, "1.5s"}, {0s, "0s"}};
  for (const auto& c : cases) EXPECT_EQ(text::ShortDuration(c.d), c.want);
}

TEST(Explain, DisabledUnitOfAnotherInstance) {
  Harness h;
  std::filesystem::create_directories(h.dir.Join("config"));
  std::ofstream(h.dir.Join("config") + "/hosts.yml")
      << "hosts:\n  https://main.example:\n    user: a\n    users:\n      a: {auth_method: token, credential_store: file}\n";
  auto deps = h.deps();
  auto unit = [](std::string instance) {
    auto e = std::make_shared<services::UnitError>();
    e->Repository = "o/r";
    e->Unit = "issues";
    e->Instance = std::move(instance);
    return Error(std::move(e));
  };
  auto own = unit("https://main.example/");
  EXPECT_EQ(Explain(Context::Background(), own, deps).Message(), own.Message());
  auto other = errors::Wrap(unit("https://other.example/"), "creating issue");
  auto got = Explain(Context::Background(), other, deps);
  EXPECT_EQ(got.Message(),
            "creating issue: issues are disabled in o/r; turn them on with: vn repo edit "
            "--enable-issues -R https://other.example/o/r");
  EXPECT_TRUE(errors::Is(got, other));
}

}  // namespace
}  // namespace vn::app

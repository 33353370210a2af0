/*
 * Tests the client from the building of API URLs to the headers, bodies and connections that reach
 * a server. Most tests follow one path: set replies on a FakeForge, send through a Client made by
 * New, then examine what the forge recorded. Clients derived with other settings are compared by
 * their HTTP pointer, where an equal pointer means that no new transport or layer was made. The
 * last two tests send many requests through one client, first in sequence and then from several
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "internal/testing/fake_forge.h"
#include "internal/transport/client.h"
#include "internal/transport/test_util_test.h"

namespace vn::transport {
namespace {

using testing::FakeForge;
using testing::Reply;
using test::readBody;

// The base has a path of its own and a trailing slash. A relative endpoint gains api/v1 below that
// path, while one that already starts with /api/v2 keeps its version. Escapes, doubled slashes and
// the query must come through unchanged, and the host of a full URL is matched without regard to
// case but returned as written.
TEST(ClientURL, EndpointsBecomeAPIURLs) {
  Client c = New("https://h.example/sub/", "", false);
  struct Case {
    const char* endpoint;
    const char* want;
  } ok[] = {
      {"repos/o/r", "https://h.example/sub/api/v1/repos/o/r"},
      {"/repos/o/r", "https://h.example/sub/api/v1/repos/o/r"},
      {"/api/v2/x", "https://h.example/sub/api/v2/x"},
      {"repos/o/r/issues?state=open&page=2", "https://h.example/sub/api/v1/repos/o/r/issues?state=open&page=2"},
      {"repos/a%2Fb/r", "https://h.example/sub/api/v1/repos/a%2Fb/r"},
      {"repos//o", "https://h.example/sub/api/v1/repos//o"},
      {"https://H.EXAMPLE/sub/api/v1/user", "https://H.EXAMPLE/sub/api/v1/user"},
  };
  for (const auto& k : ok) {
    auto u = c.URL(k.endpoint);
    ASSERT_TRUE(u.has_value()) << k.endpoint << ": " << u.error().Message();
    EXPECT_EQ(*u, k.want) << k.endpoint;
  }
  // The order of the checks shows in the messages: an endpoint with backslashes around two dots is
  // reported as traversal, and only one without dot segments, such as repos\x, is reported for its
  // backslash.
  struct Bad {
    const char* endpoint;
    const char* err;
  } bad[] = {
      {"repos/../admin", "API endpoint cannot contain path traversal"},
      {"repos/%2e%2e/admin", "API endpoint cannot contain path traversal"},
      {"repos\\..\\admin", "API endpoint cannot contain path traversal"},
      {"repos/./x", "API endpoint cannot contain path traversal"},
      {"repos\\x", "API endpoint cannot contain backslashes"},
      {"https://user:pw@h.example/sub/api/v1/user", "invalid API endpoint"},
      {"user#frag", "invalid API endpoint"},
      {"https://h.example/sub/web/x", "API URL must belong to the selected instance and its API base path"},
      {"https://other.example/sub/api/v1/x", "API URL must belong to the selected instance and its API base path"},
      {"http://h.example/sub/api/v1/x", "API URL must belong to the selected instance and its API base path"},
  };
  for (const auto& k : bad) {
    auto u = c.URL(k.endpoint);
    // The streamed text is evaluated only when the assertion fails, which is when u holds a value,
    // so the dereference is valid there.
    ASSERT_FALSE(u.has_value()) << k.endpoint << " gave " << *u;
    EXPECT_EQ(u.error().Message(), k.err) << k.endpoint;
  }
  // New has no error to return for a malformed instance URL; it surfaces when a URL is built.
  EXPECT_EQ(New("http://bad host:x", "", false).URL("user").error().Message(), "invalid instance URL");
  // An instance path with its own escapes keeps them; clients of different
  // instances used in turn each get their own base.
  Client escaped = New("https://h.example/a%2Fb/", "", false);
  // The second round matters: it would expose a base remembered from the other client's call.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(*escaped.URL("user"), "https://h.example/a%2Fb/api/v1/user");
    EXPECT_EQ(*c.URL("user"), "https://h.example/sub/api/v1/user");
  }
}

TEST(Client, SendsUserAgentAndOnlyTheHeadersAsked) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"ann"})"));
  forge.Route("POST", "/api/v1/user/repos", Reply::Json(201, "{}"));
  Client c = New(forge.URL(), "secret-token", false);
  auto r = c.Send(Context::Background(), "GET", "user");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(readBody(*r), R"({"login":"ann"})");
  c.Sudo = "bob";
  ASSERT_TRUE(c.Send(Context::Background(), "POST", "user/repos", BytesBody(R"({"name":"x"})")).has_value());

  // Requests are listed in the order sent, so index 0 is the GET and index 1 the POST made after
  // Sudo was set.
  auto reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("User-Agent"), UserAgent());
  // The literal pins the version and the platform, so it has to change together with either.
  EXPECT_EQ(UserAgent(), "vn/2.0.0 (linux/amd64)");
  EXPECT_EQ(reqs[0].Header("Authorization"), "token secret-token");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
  EXPECT_FALSE(reqs[0].HasHeader("Content-Type"));
  EXPECT_FALSE(reqs[0].HasHeader("Sudo"));
  EXPECT_FALSE(reqs[0].HasHeader("Accept-Encoding"));
  std::vector<std::string> names;
  for (const auto& [k, v] : reqs[0].headers) names.push_back(k);
  std::sort(names.begin(), names.end());
  // Comparing the whole list catches any header libcurl might add by itself. It is sorted first
  // because order is not the concern of this test.
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Authorization", "Host", "User-Agent"}));
  EXPECT_EQ(reqs[1].Header("Sudo"), "bob");
  EXPECT_EQ(reqs[1].Header("Content-Type"), "application/json");
  // The body {"name":"x"} is 12 bytes: two braces, six for the quoted name, a colon and three for
  // the quoted x.
  EXPECT_EQ(reqs[1].Header("Content-Length"), "12");
  // libcurl may add Expect to a request with a body; the transport suppresses it with an empty
  // Expect entry in the header list.
  EXPECT_FALSE(reqs[1].HasHeader("Expect"));
  EXPECT_EQ(reqs[1].body, R"({"name":"x"})");
}

TEST(Client, AnAgentOfTheRequestOrTheSettingsReplacesTheDefault) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, "{}"));
  Client c = New(forge.URL(), "t0ken-value", false);
  Header own;
  own.Set("User-Agent", "mine/1");
  // This name sorts after User-Agent, so the header loop passes the point where the default agent
  // would be inserted and must not insert it.
  own.Set("X-Later", "after the agent in name order");
  ASSERT_TRUE(c.Send(Context::Background(), "GET", "user", nullptr, &own).has_value());
  ASSERT_TRUE(c.WithHeaders({{"User-Agent", {"configured/2"}}}).Send(Context::Background(), "GET", "user").has_value());
  auto reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("User-Agent"), "mine/1");
  EXPECT_EQ(reqs[0].Header("X-Later"), "after the agent in name order");
  EXPECT_EQ(reqs[1].Header("User-Agent"), "configured/2");
  // Exactly one value shows that the default was replaced, not sent alongside the other.
  for (const auto& r : reqs) EXPECT_EQ(r.HeaderValues("User-Agent").size(), 1u);
  // Headers go out in name order, the agent among them.
  std::vector<std::string> names;
  // Host is left out because the transport skips it when it builds the header list, so its place
  // is not decided by the name order.
  for (const auto& [k, v] : reqs[0].headers)
    if (k != "Host") names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Authorization", "User-Agent", "X-Later"}));
}

// Headers set on the client must reach the instance, yield to a value the caller gave, and stay
// away from any other host, here the storage server that the redirect points to.
TEST(Client, ConfiguredHeadersStayWithTheInstanceHost) {
  FakeForge forge, storage;
  forge.Route("GET", "/api/v1/a", Reply::Redirect(302, storage.URL() + "/blob"));
  storage.Route("GET", "/blob", Reply::Text(200, "bytes"));
  Client base = New(forge.URL(), "", false);
  // An empty header set adds no layer, so the very same HTTP object comes back.
  EXPECT_EQ(base.WithHeaders({}).HTTP, base.HTTP);
  // The values are chosen around a length limit: 1234567 has 7 characters and 12345678 has 8.
  Client c = base.WithHeaders({{"X-Short", {"1234567"}}, {"X-Long", {"12345678"}}, {"X-Mine", {"configured"}}});
  EXPECT_NE(c.HTTP, base.HTTP);

  std::vector<std::string> seen;
  // Look at the request the layer passes on.
  Header h;
  h.Set("X-Mine", "caller");
  auto req = NewRequest(Context::Background(), "GET", forge.URL() + "/api/v1/a", nullptr);
  (*req)->header = h;
  auto resp = c.HTTP->Do(*req);
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  // Calling HTTP->Do directly returns the redirect unfollowed, so storage sees nothing until the
  // explicit request below.
  EXPECT_EQ((*resp)->status_code, 302);
  auto names = ConfiguredHeaders(*(*resp)->request);
  std::sort(names.begin(), names.end());
  // X-Mine is absent because the caller's value won, so that header does not count as configured
  // on this request.
  EXPECT_EQ(names, (std::vector<std::string>{"X-Long", "X-Short"}));
  // Only the 8-character value is registered as a secret. The 7-character one is too short, and
  // the configured X-Mine value was never used.
  EXPECT_EQ((*resp)->request->ctx.Secrets(), (std::vector<std::string>{"12345678"}));
  (void)(*resp)->body->Close();

  auto sreq = NewRequest(Context::Background(), "GET", storage.URL() + "/blob", nullptr);
  auto sresp = c.HTTP->Do(*sreq);
  ASSERT_TRUE(sresp.has_value());
  EXPECT_EQ(readBody(*sresp), "bytes");

  auto sent = forge.Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("X-Mine"), "caller");
  EXPECT_EQ(sent[0].Header("X-Long"), "12345678");
  EXPECT_EQ(sent[0].Header("X-Short"), "1234567");
  auto stored = storage.Requests();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FALSE(stored[0].HasHeader("X-Long"));
  EXPECT_FALSE(stored[0].HasHeader("X-Mine"));
}

// No request is sent here, so nothing needs to listen at the address; only pointers and tokens are
// compared.
TEST(Client, DerivedCopiesLeaveTheSourceAlone) {
  Client base = New("http://127.0.0.1:1", "t", false);
  Client timed = base.WithResponseTimeout(std::chrono::seconds(1));
  EXPECT_NE(timed.HTTP, base.HTTP);
  // Zero and negative timeouts both mean no limit, and such a call must not build a new transport.
  EXPECT_EQ(base.WithResponseTimeout(std::chrono::seconds(0)).HTTP, base.HTTP);
  EXPECT_EQ(base.WithResponseTimeout(std::chrono::seconds(-1)).HTTP, base.HTTP);
  EXPECT_EQ(base.WithClientCertificate("", "").HTTP, base.HTTP);
  Client storage = timed.Storage();
  // The storage copy shares the transport, and so its timeout, but loses the token; the client it
  // came from keeps its own.
  EXPECT_EQ(storage.HTTP, timed.HTTP);
  EXPECT_EQ(storage.Token, "");
  EXPECT_EQ(timed.Token, "t");
}

}  // namespace
}  // namespace vn::transport

namespace vn::transport {
namespace {

TEST(Client, SequentialRequestsShareOneConnection) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, "{}"));
  forge.Route("GET", "/api/v1/missing", Reply::Json(404, "{}"));
  Client c = New(forge.URL(), "t", false).WithResponseTimeout(std::chrono::seconds(30));
  for (int i = 0; i < 20; ++i) {
    // The missing route is hit at i = 4, 9, 14 and 19, so four 404 answers show that an error
    // status does not cost the connection.
    auto r = c.Send(Context::Background(), "GET", i % 5 == 4 ? "missing" : "user");
    // The body is then read to its end, since a transfer cut short loses its connection and the
    // next request would open another.
    ASSERT_TRUE(r.has_value());
    (void)readBody(*r);
  }
  // The port is the client's end of the connection as the server saw it, so one distinct port
  // means one connection for all 20 requests.
  std::set<int> ports;
  for (const auto& r : forge.Requests()) ports.insert(r.remote_port);
  EXPECT_EQ(ports.size(), 1u);
}

}  // namespace
}  // namespace vn::transport

namespace vn::transport {
namespace {

// Eight threads share one client, as many as the idle handle pairs the transport's pool keeps.
TEST(Client, ConcurrentRequestsOnOneClient) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"ann"})"));
  forge.RouteSequence("GET", "/api/v1/flaky", {Reply::Json(503, "{}"), Reply::Json(200, "{}")});
  Client c = New(forge.URL(), "t", false).WithResponseTimeout(std::chrono::seconds(10));
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        // The flaky route is used at i = 0, 10 and 20, which makes 24 such calls over the eight
        // threads.
        auto r = c.Do(Context::Background(), "GET", i % 10 == 0 ? "flaky" : "user");
        // Workers count successes in an atomic instead of asserting. The size test accepts the two
        // bytes of {} and rejects an empty body.
        if (r && readBody(*r).size() > 1) ++ok;
      }
    });
  // The joins must come before the count is read and before the client and forge, which the
  // threads use by reference, are destroyed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8 * 25);
}

}  // namespace
}  // namespace vn::transport

/*
 * Drives the login against a fake forge, with the URL handler playing the browser. The handler
 * calls the loopback server over real HTTP before it returns, so the code or the refusal is
 * already queued when the login starts to wait. The tests then compare the credential or error
 * with what the forge received at its token endpoint.
 */
#include "internal/auth/oauth.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include "internal/auth/sha256.h"
#include "internal/clierr/clierr.h"
#include "internal/testing/fake_forge.h"
#include "internal/transport/api_error.h"
#include "internal/transport/client.h"
#include "internal/transport/url.h"

namespace vn::auth {
namespace {

using namespace std::chrono;

// Gives an empty string for a missing key, so an absent parameter fails a comparison instead of
// crashing the test.
std::string first(const transport::QueryValues& q, const std::string& k) {
  auto it = q.find(k);
  return it == q.end() || it->second.empty() ? "" : it->second.front();
}

// What the browser saw of the authorisation URL.
struct Browser {
  transport::QueryValues query;
  std::string redirect;
  int port = 0;
  std::string state() const { return first(query, "state"); }
};

Browser visit(const std::string& url) {
  Browser b;
  auto u = transport::ParseURL(url);
  EXPECT_TRUE(u);
  EXPECT_EQ(u->path, "/login/oauth/authorize");
  b.query = transport::ParseQuery(u->raw_query);
  b.redirect = first(b.query, "redirect_uri");
  b.port = std::stoi(b.redirect.substr(b.redirect.rfind(':') + 1));
  return b;
}

struct Fixture {
  // Declared before http, whose initialiser needs the forge's URL.
  testing::FakeForge forge;
  std::shared_ptr<transport::HTTPClient> http = transport::New(forge.URL(), "", false).HTTP;
  void answer(testing::Reply r) { forge.Route("POST", "/login/oauth/access_token", std::move(r)); }
};

// Collects bits and emits a character for each six. For the single byte 0xFF it writes '_', keeps
// two bits and pads them to 48, which is 'w'. Older bits shifted out of acc are already written.
std::string base64URL(std::string_view s) {
  // Test-side encoder, independent of the one under test.
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0, acc = 0;
  for (unsigned char c : s) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += abc[(acc >> bits) & 63];
    }
  }
  if (bits) out += abc[(acc << (6 - bits)) & 63];
  return out;
}

// Covers a whole successful login: the callback's answers, the authorisation URL, the posted form
// and the closed port.
TEST(OAuthLoginTest, CallbackAndCodeExchange) {
  Fixture f;
  f.answer(testing::Reply::Json(
      200, R"({"access_token":"at","token_type":"bearer","refresh_token":"rt","expires_in":7200})"));
  Browser seen;
  int port = 0;
  auto open = [&](const Context&, const std::string& url) -> Error {
    seen = visit(url);
    port = seen.port;
    httplib::Client cb("127.0.0.1", seen.port);
    // The rejected requests come before the good one, so the login's success also shows that none
    // of them ended it.
    auto other = cb.Get("/done?code=X&state=" + seen.state());
    EXPECT_EQ(other->status, 404);
    auto post = cb.Post("/?code=X&state=" + seen.state(), "", "text/plain");
    EXPECT_EQ(post->status, 405);
    auto bad = cb.Get("/?code=X&state=wrong");
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(bad->body, "Invalid OAuth state\n");
    auto missing = cb.Get("/?code=X");
    EXPECT_EQ(missing->status, 400);
    auto ok = cb.Get("/?code=C1&state=" + seen.state());
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "Authorization received. Return to vn.\n");
    // Gets the same page as the first code, but the queue is already full; the exchange below must
    // carry C1.
    auto again = cb.Get("/?code=C2&state=" + seen.state());  // answered, ignored
    EXPECT_EQ(again->status, 200);
    return {};
  };
  // Read before the login starts, so an expiry of 7200 seconds after the answer cannot be earlier
  // than this plus two hours.
  const auto before = system_clock::now();
  auto c = OAuthLogin(Context::Background(), f.forge.URL(), "", f.http, open, {}, {});
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->AccessToken, "at");
  EXPECT_EQ(c->RefreshToken, "rt");
  ASSERT_TRUE(c->ExpiresAt);
  EXPECT_GE(*c->ExpiresAt, before + hours(2));

  EXPECT_EQ(first(seen.query, "response_type"), "code");
  EXPECT_EQ(first(seen.query, "client_id"), "vorna-cli");
  EXPECT_EQ(seen.redirect, "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(first(seen.query, "scope"),
            "write:issue write:misc write:notification write:organization write:package write:repository write:user");
  // 32 random bytes in base64 without padding: 40 characters for the first 30 bytes and 3 for the
  // last two.
  EXPECT_EQ(seen.state().size(), 43u);
  EXPECT_EQ(first(seen.query, "code_challenge_method"), "S256");

  auto reqs = f.forge.Requests("POST", "/login/oauth/access_token");
  ASSERT_EQ(reqs.size(), 1u);
  auto form = transport::ParseQuery(reqs[0].body);
  EXPECT_EQ(first(form, "grant_type"), "authorization_code");
  EXPECT_EQ(first(form, "code"), "C1");
  EXPECT_EQ(first(form, "redirect_uri"), seen.redirect);
  EXPECT_EQ(first(form, "client_id"), "vorna-cli");
  const std::string verifier = first(form, "code_verifier");
  EXPECT_EQ(verifier.size(), 43u);
  // State and verifier must be drawn separately: the state is visible in the browser's URL, while
  // the verifier is first revealed in the exchange.
  EXPECT_NE(verifier, seen.state());
  // Repeats the server's side of PKCE, hashing the verifier from the form and comparing it with
  // the challenge from the URL.
  auto digest = Sha256(verifier);
  EXPECT_EQ(first(seen.query, "code_challenge"),
            base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())));
  EXPECT_EQ(reqs[0].Header("Authorization"), "");

  // The listener is gone once the login returned.
  httplib::Client after("127.0.0.1", port);
  // With nothing listening on the port, httplib returns an empty result, which converts to false.
  EXPECT_FALSE(after.Get("/"));
}

// Goes through four logins that end without a code. The count at the end shows that none of them
// reached the token endpoint.
TEST(OAuthLoginTest, DeclinedTimedOutAndInterrupted) {
  Fixture f;
  auto declined = OAuthLogin(
      Context::Background(), f.forge.URL(), "cid", f.http,
      [&](const Context&, const std::string& url) -> Error {
        auto b = visit(url);
        EXPECT_EQ(first(b.query, "client_id"), "cid");
        // Carries the right state but no code, which the callback takes as a decline.
        auto r = httplib::Client("127.0.0.1", b.port).Get("/?error=access_denied&state=" + b.state());
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(r->body, "Authorization declined\n");
        return {};
      },
      {}, {"read:user"});
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().Message(), "OAuth authorization declined");

  // Returns success without visiting the URL, so only the 300 ms deadline can end the login.
  auto idle = [](const Context&, const std::string&) -> Error { return {}; };
  auto late = OAuthLogin(Context::Background(), f.forge.URL(), "", f.http, idle, milliseconds(300), {});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(),
            "the browser authorization was not completed within 300ms; run vn auth login again");
  EXPECT_EQ(clierr::ExitCode(late.error()), 3);
  EXPECT_EQ(waitText(seconds(90)), "1m30s");
  EXPECT_EQ(waitText(minutes(2)), "2m");
  EXPECT_EQ(waitText(seconds(3723)), "1h2m3s");

  auto [ctx, cancel] = WithCancel(Context::Background());
  auto interrupted = OAuthLogin(ctx, f.forge.URL(), "", f.http,
                                [&](const Context&, const std::string&) -> Error {
                                  // Cancels the caller's context from inside the handler, before
                                  // the wait begins. The error must then be Canceled and not the
                                  // message about an uncompleted authorisation.
                                  cancel();
                                  return {};
                                },
                                {}, {});
  ASSERT_FALSE(interrupted);
  EXPECT_TRUE(errors::Is(interrupted.error(), context::Canceled)) << interrupted.error().Message();

  // nullptr becomes an empty std::function, which the login must refuse instead of calling.
  auto no_handler = OAuthLogin(Context::Background(), f.forge.URL(), "", f.http, nullptr, {}, {});
  ASSERT_FALSE(no_handler);
  EXPECT_EQ(no_handler.error().Message(), "OAuth requires an authorization URL handler");
  EXPECT_EQ(f.forge.Count("POST", "/login/oauth/access_token"), 0u);
}

// Separates an outage, which asks for another try, from a refusal, which points to the client
// settings. The 401 case has no OAuth error code and must still count as a refusal.
TEST(OAuthLoginTest, TokenEndpointRefusals) {
  struct Case {
    testing::Reply reply;
    std::string want;
    int code;
  };
  std::vector<Case> cases = {
      {testing::Reply::Text(503, "down"),
       "OAuth token exchange failed: {} answered HTTP 503 Service Unavailable; try again later", 1},
      {testing::Reply::Json(400, R"({"error":"invalid_grant"})"),
       "OAuth token exchange failed; verify client ID and registered loopback redirect URI", 4},
      {testing::Reply::Json(401, "{}"),
       "OAuth token exchange failed; verify client ID and registered loopback redirect URI", 4},
  };
  for (auto& c : cases) {
    // A new forge for each case gives a new URL, so "{}" in the expected text is replaced at run
    // time.
    Fixture f;
    f.answer(c.reply);
    auto got = OAuthLogin(Context::Background(), f.forge.URL(), "", f.http,
                          [](const Context&, const std::string& url) -> Error {
                            auto b = visit(url);
                            httplib::Client("127.0.0.1", b.port).Get("/?code=C&state=" + b.state());
                            return {};
                          },
                          {}, {});
    ASSERT_FALSE(got);
    std::string want = c.want;
    if (auto p = want.find("{}"); p != std::string::npos) want.replace(p, 2, f.forge.URL());
    EXPECT_EQ(got.error().Message(), want);
    EXPECT_EQ(clierr::ExitCode(got.error()), c.code);
    // Only the outage case has exit code 1. Its APIError must be reachable through the causes of
    // the outer error, so that callers can read the status.
    if (c.code == 1) {
      auto api = errors::As<transport::APIError>(got.error());
      ASSERT_NE(api, nullptr);
      EXPECT_EQ(api->Status, 503);
      EXPECT_EQ(api->Method, "POST");
    }
  }
}

}  // namespace
}  // namespace vn::auth

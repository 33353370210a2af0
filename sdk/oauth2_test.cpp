// OAuth2 application and access token endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

// A client acting for the sudo user "boss" with a token of its own.
Client& asBoss(Client& c) {
  c.SetSudo("boss");
  c.SetToken("tok12345");
  return c;
}

TEST(OAuth2, Applications) {
  // clang-format off
  test::runCases({
      {"create, no addresses sends null", [](Client& c, const Context& x) { auto a = c.CreateOauth2(x, CreateApplicationOption{"ci", true, std::nullopt});
         return out(a, a.Value.ClientID + " " + a.Value.RedirectURIs.at(0)); },
       "POST /api/v1/user/applications/oauth2", R"({"name":"ci","confidential_client":true,"redirect_uris":null})",
       Reply::Json(201, R"({"id":3,"client_id":"cid","client_secret":"shh","redirect_uris":["https://a/cb"],"created":"2024-01-01T00:00:00Z"})"),
       {"cid https://a/cb", "", 201}},
      {"update", [](Client& c, const Context& x) { return out(c.UpdateOauth2(x, 3, CreateApplicationOption{"ci", false, std::vector<std::string>{"https://a/cb?x=<y>"}})); },
       "PATCH /api/v1/user/applications/oauth2/3", R"({"name":"ci","confidential_client":false,"redirect_uris":["https://a/cb?x=\u003cy\u003e"]})",
       Reply::Json(200, "{}"), {"", "", 200}},
      {"read", [](Client& c, const Context& x) { auto a = c.GetOauth2(x, 3); return out(a, a.Value.Name); },
       "GET /api/v1/user/applications/oauth2/3", "", Reply::Json(200, R"({"name":"ci"})"), {"ci", "", 200}},
      {"read, missing", [](Client& c, const Context& x) { return out(c.GetOauth2(x, 4)); },
       "GET /api/v1/user/applications/oauth2/4", "", Reply::Json(404, R"({"message":"not found"})"), {"", "not found", 404}},
      {"list, negative page", [](Client& c, const Context& x) { return out(c.ListOauth2(x, ListApplicationsOptions{{-1, 30}})); },
       "GET /api/v1/user/applications/oauth2?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"list", [](Client& c, const Context& x) { auto a = c.ListOauth2(x, ListApplicationsOptions{{0, 30}}); return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/user/applications/oauth2?limit=30&page=1", "", Reply::Json(200, R"([{"id":1},{"id":2}])"), {"2", "", 200}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteOauth2(x, 3)); }, "DELETE /api/v1/user/applications/oauth2/3", "", Reply::Text(204, ""), {"", "", 204}},
  });
  // clang-format on
}

TEST(AccessTokens, Endpoints) {
  const std::string noUser = "\"username\" not set: token management requires BasicAuth or a PAT";
  // clang-format off
  test::runCases({
      {"list without own credentials", [](Client& c, const Context& x) { return out(c.ListAccessTokens(x, ListAccessTokensOptions{})); }, "", "", {}, {"", noUser, 0}},
      {"create without own credentials", [](Client& c, const Context& x) { return out(c.CreateAccessToken(x, CreateAccessTokenOption{})); }, "", "", {}, {"", noUser, 0}},
      {"delete without own credentials, name checked first", [](Client& c, const Context& x) { return out(c.DeleteAccessToken(x, true)); }, "", "", {}, {"", noUser, 0}},
      {"list the sudo user's tokens", [](Client& c, const Context& x) { auto a = asBoss(c).ListAccessTokens(x, ListAccessTokensOptions{{0, 10}});
         return out(a, a.Value.at(0).Name + " " + a.Value.at(0).TokenLastEight + " " + a.Value.at(0).Scopes.at(0)); },
       "GET /api/v1/users/boss/tokens?limit=10&page=1", "", Reply::Json(200, R"([{"id":1,"name":"ci","token_last_eight":"abcd1234","scopes":["read:user"]}])"),
       {"ci abcd1234 read:user", "", 200}},
      {"create, no scopes sends null", [](Client& c, const Context& x) { auto a = asBoss(c).CreateAccessToken(x, CreateAccessTokenOption{"ci", std::nullopt}); return out(a, a.Value.Token); },
       "POST /api/v1/users/boss/tokens", R"({"name":"ci","scopes":null})", Reply::Json(201, R"({"id":2,"name":"ci","sha1":"0123abcd"})"), {"0123abcd", "", 201}},
      {"create with scopes", [](Client& c, const Context& x) { return out(asBoss(c).CreateAccessToken(x, CreateAccessTokenOption{"ci", std::vector<AccessTokenScope>{"write:issue"}})); },
       "POST /api/v1/users/boss/tokens", R"({"name":"ci","scopes":["write:issue"]})", Reply::Json(400, R"({"message":"access token name has been used already"})"),
       {"", "access token name has been used already", 400}},
      {"delete by id", [](Client& c, const Context& x) { return out(asBoss(c).DeleteAccessToken(x, std::int64_t{42})); },
       "DELETE /api/v1/users/boss/tokens/42", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete by name", [](Client& c, const Context& x) { return out(asBoss(c).DeleteAccessToken(x, "my token")); },
       "DELETE /api/v1/users/boss/tokens/my%20token", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete by a bool", [](Client& c, const Context& x) { return out(asBoss(c).DeleteAccessToken(x, true)); }, "", "", {}, {"", "only string and int64 supported", 0}},
      {"delete by a float", [](Client& c, const Context& x) { return out(asBoss(c).DeleteAccessToken(x, 4.0)); }, "", "", {}, {"", "only string and int64 supported", 0}},
      {"current token", [](Client& c, const Context& x) { auto a = c.Users.GetCurrentAccessToken(x);
         return out(a, a.Value.Name + " " + a.Value.Scopes.at(1) + " " + a.Value.User->UserName + (a.Value.LastUsed ? " used" : " unused")); },
       "GET /api/v1/token", "", Reply::Json(200, R"({"id":5,"name":"cli","scopes":["read:user","write:repository"],"user":{"login":"ann"},"last_used_at":null})"),
       {"cli write:repository ann unused", "", 200}},
      {"current token, refused", [](Client& c, const Context& x) { return out(c.Users.GetCurrentAccessToken(x)); },
       "GET /api/v1/token", "", Reply::Json(401, R"({"message":"token is required"})"), {"", "token is required", 401}},
      {"delete the current token", [](Client& c, const Context& x) { return out(c.Users.DeleteCurrentAccessToken(x)); }, "DELETE /api/v1/token", "", Reply::Text(204, ""), {"", "", 204}},
  });
  // clang-format on
}

// Token management authenticates with Basic: the own user name and password
// when set, else the resolved name with the client's token.
TEST(AccessTokens, BasicAuthentication) {
  struct C {
    std::string name;
    std::function<void(Client&)> setup;
    std::string path;
    std::string authorization;
  };
  // clang-format off
  for (const auto& c : std::vector<C>{
           {"sudo with a token", [](Client& cl) { asBoss(cl); }, "/api/v1/users/boss/tokens", "Basic Ym9zczp0b2sxMjM0NQ=="},
           {"own user name", [](Client& cl) { cl.SetBasicAuth("ann", "pw"); }, "/api/v1/users/ann/tokens", "Basic YW5uOnB3"},
       }) {
    // clang-format on
    SCOPED_TRACE(c.name);
    testing::FakeForge forge;
    forge.Fallback([](const testing::RecordedRequest&) { return Reply::Json(200, "[]"); });
    auto client = test::newTestClient(forge);
    c.setup(*client);
    EXPECT_FALSE(client->ListAccessTokens(Context(), ListAccessTokensOptions{}).Err);
    auto reqs = forge.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, c.path);
    EXPECT_EQ(reqs[0].Header("Authorization"), c.authorization);
  }
}

// With only a token, the account is the one the server says the token is for.
TEST(AccessTokens, NameFromTheSignedInAccount) {
  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"ann b"})"));
  forge.Route("DELETE", "/api/v1/users/ann%20b/tokens/7", Reply::Text(204, ""));
  auto client = test::newTestClient(forge);
  client->SetToken("tok12345");
  auto a = client->DeleteAccessToken(Context(), 7);
  EXPECT_FALSE(a.Err) << a.Err.Message();
  auto reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].Header("Authorization"), "Basic YW5uIGI6dG9rMTIzNDU=");

  testing::FakeForge refusing;
  refusing.Fallback([](const testing::RecordedRequest&) { return Reply::Json(401, R"({"message":"bad token"})"); });
  auto other = test::newTestClient(refusing);
  other->SetToken("tok12345");
  auto b = other->CreateAccessToken(Context(), CreateAccessTokenOption{"ci", std::nullopt});
  EXPECT_EQ(b.Err.Message(), "discover authenticated Vorna user: bad token");
  EXPECT_EQ(refusing.Requests().size(), 1u);
}

}  // namespace
}  // namespace vn::sdk

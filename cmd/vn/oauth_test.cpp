// A browser login to the end: vn opens the authorisation address with the
// program in BROWSER, which follows it to the forge's consent answer and on
// to vn's loopback callback; then the token is used, refreshed and dropped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "cmd/vn/paths_support_test.h"

namespace vn::paths {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RecordedRequest;
using testing::Reply;

// The forge's side of OAuth: one code, and one live token at a time, each
// exchange giving the next; `life` is the lifetime it announces.
struct TokenIssuer {
  std::mutex mu;
  int issued = 0;
  std::string live, refresh;
  int life = 7200;

  Reply exchange(const RecordedRequest& r) {
    std::lock_guard lock(mu);
    const bool byCode = r.body.find("grant_type=authorization_code") != std::string::npos &&
                        r.body.find("code=C1") != std::string::npos &&
                        r.body.find("code_verifier=") != std::string::npos;
    const bool byRefresh = r.body.find("grant_type=refresh_token") != std::string::npos && !refresh.empty() &&
                           r.body.find("refresh_token=" + refresh) != std::string::npos;
    if (!byCode && !byRefresh) return Reply::Json(400, R"({"error":"invalid_grant"})");
    ++issued;
    live = "at-" + std::to_string(issued);
    refresh = "rt-" + std::to_string(issued);
    return Reply::Json(200, R"({"access_token":")" + live + R"(","token_type":"bearer","refresh_token":")" + refresh +
                                R"(","expires_in":)" + std::to_string(life) + "}");
  }
  Reply user(const RecordedRequest& r) {
    std::lock_guard lock(mu);
    const std::string auth = r.Header("Authorization");
    if (live.empty() || (auth != "token " + live && auth != "Bearer " + live))
      return Reply::Json(401, R"({"message":"token is not valid"})");
    return Reply::Json(200, R"({"id":1,"login":"dana"})").Header("X-OAuth-Scopes", "read:user, write:repository");
  }
  std::string token() {
    std::lock_guard lock(mu);
    return live;
  }
};

TEST(OAuthPath, LoginVerifyRefreshAndLogout) {
  Session s;
  TokenIssuer issuer;
  const std::string host = s.forge.URL();
  s.forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"1.22.0"})"));
  // The consent answer: the user agreed, back to the loopback address.
  s.forge.Route("GET", "/login/oauth/authorize", [](const RecordedRequest& r) {
    if (r.Param("response_type") != "code" || r.Param("code_challenge_method") != "S256")
      return Reply::Text(400, "bad authorization request");
    return Reply::Redirect(302, r.Param("redirect_uri") + "?code=C1&state=" + r.Param("state"));
  });
  s.forge.Route("POST", "/login/oauth/access_token", [&](const RecordedRequest& r) { return issuer.exchange(r); });
  s.forge.Route("GET", "/api/v1/user", [&](const RecordedRequest& r) { return issuer.user(r); });

  const std::string visited = s.dir.Join("visited");
  // clang-format off
  s.env["BROWSER"] = s.dir.Write("browser",
                                 "#!/bin/sh\n"
                                 "echo \"$1\" >> '" + visited + "'\n"
                                 "exec curl -sS -L --max-redirs 2 --max-time 60 -o /dev/null \"$1\"\n",
                                 0755);
  // clang-format on

  auto r = s.vn({"auth", "login", "--host", host, "--oauth", "--credential-store", "file"});
  ASSERT_EQ(r.exit_code, 0) << r.err << s.requests();
  EXPECT_THAT(s.dir.Read("visited").value_or(""), HasSubstr(host + "/login/oauth/authorize?"));
  EXPECT_THAT(r.err, Not(HasSubstr("at-1")));
  EXPECT_THAT(s.hosts(), HasSubstr("dana:"));
  EXPECT_THAT(s.hosts(), HasSubstr("auth_method: oauth"));
  EXPECT_EQ(issuer.token(), "at-1");
  // The tokens are kept in one private file.
  auto stored = [&] {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(s.dir.Join("config/credentials"), ec)) {
      if (e.path().extension() != ".json") continue;
      files.push_back(s.dir.Read("config/credentials/" + e.path().filename().string()).value_or(""));
      EXPECT_EQ(std::filesystem::status(e.path()).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    return files;
  };
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_THAT(stored()[0], HasSubstr("rt-1"));

  r = s.vn({"auth", "status", "--verify", "--json", "user,method,verified"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(R"("method":"oauth")"));
  EXPECT_THAT(r.out, HasSubstr(R"("verified":true)"));
  EXPECT_EQ(s.forge.Count("POST", "/login/oauth/access_token"), 1u) << "a token far from expiry is not refreshed";

  // The forge expires the token: from now on it refuses it, and vn says
  // what to do.
  {
    std::lock_guard lock(issuer.mu);
    issuer.live = "revoked";
    issuer.life = 60;
  }
  r = s.vn({"api", "user"});
  EXPECT_EQ(r.exit_code, 4) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("at-1")));
  r = s.vn({"auth", "refresh"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(issuer.token(), "at-2");

  // The new token lives a minute, within the margin vn refreshes in: the
  // next command refreshes before it asks.
  {
    std::lock_guard lock(issuer.mu);
    issuer.life = 7200;
  }
  r = s.vn({"api", "user", "--jq", ".login"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "dana\n");
  EXPECT_EQ(issuer.token(), "at-3");
  auto refreshes = s.forge.Requests("POST", "/login/oauth/access_token");
  ASSERT_EQ(refreshes.size(), 3u);
  EXPECT_THAT(refreshes[2].body, HasSubstr("refresh_token=rt-2"));

  r = s.vn({"auth", "logout", "dana", "--host", host, "--yes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(s.hosts(), Not(HasSubstr("dana")));
  EXPECT_TRUE(stored().empty());
  r = s.vn({"auth", "status", "--json", "user"});
  EXPECT_THAT(r.out, Not(HasSubstr("dana")));
}

}  // namespace
}  // namespace vn::paths

// Instance information and identity endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

std::string names(const std::vector<User>& users) {
  std::string s;
  for (const auto& u : users) s += (s.empty() ? "" : ",") + u.UserName;
  return s;
}

TEST(Identity, Endpoints) {
  const std::string two = R"({"data":[{"login":"a"},{"login":"b"}]})";
  // clang-format off
  test::runCases({
      {"user by name", [](Client& c, const Context& x) { auto a = c.GetUserInfo(x, "a b"); return out(a, a.Value.UserName + "/" + std::to_string(a.Value.ID)); },
       "GET /api/v1/users/a%20b", "", Reply::Json(200, R"({"id":7,"login":"ann","created":"2024-01-02T03:04:05Z","last_login":"0001-01-01T00:00:00Z"})"),
       {"ann/7", "", 200}},
      {"empty user name", [](Client& c, const Context& x) { return out(c.GetUserInfo(x, "")); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"me", [](Client& c, const Context& x) { auto a = c.GetMyUserInfo(x); return out(a, a.Value.UserName); },
       "GET /api/v1/user", "", Reply::Json(200, R"({"login":"me","active":true})"), {"me", "", 200}},
      {"me refused", [](Client& c, const Context& x) { return out(c.GetMyUserInfo(x)); },
       "GET /api/v1/user", "", Reply::Json(401, R"({"message":"token is required"})"), {"", "token is required", 401}},
      {"by id", [](Client& c, const Context& x) { auto a = c.GetUserByID(x, 0); return out(a, a.Value.UserName); },
       "GET /api/v1/users/search?uid=0", "", Reply::Json(200, R"({"data":[{"login":"zero"}]})"), {"zero", "", 200}},
      {"by negative id", [](Client& c, const Context& x) { return out(c.GetUserByID(x, -1)); }, "", "", {}, {"", "invalid user id -1", 0}},
      {"by id, two found", [](Client& c, const Context& x) { return out(c.GetUserByID(x, 5)); },
       "GET /api/v1/users/search?uid=5", "", Reply::Json(200, two), {"", "user not found with id 5", 200}},
      {"by id, none found", [](Client& c, const Context& x) { return out(c.GetUserByID(x, 5)); },
       "GET /api/v1/users/search?uid=5", "", Reply::Json(200, R"({"data":null})"), {"", "user not found with id 5", 200}},
      {"by id, null answer", [](Client& c, const Context& x) { return out(c.GetUserByID(x, 5)); },
       "GET /api/v1/users/search?uid=5", "", Reply::Json(200, "null"), {"", "user not found with id 5", 200}},
      {"search, nothing set", [](Client& c, const Context& x) { auto a = c.Users.SearchUsers(x, {}); return out(a, names(a.Value)); },
       "GET /api/v1/users/search", "", Reply::Json(200, two), {"a,b", "", 200}},
      {"search, page and keyword", [](Client& c, const Context& x) { auto a = c.Users.SearchUsers(x, {{2, 20}, "ann b", 0}); return out(a, names(a.Value)); },
       "GET /api/v1/users/search?limit=20&page=2&q=ann+b", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"avatar 204", [](Client& c, const Context& x) { return out(c.Users.UpdateUserAvatar(x, {"aW1n"})); },
       "POST /api/v1/user/avatar", R"({"image":"aW1n"})", Reply::Text(204, ""), {"", "", 204}},
      {"avatar 200", [](Client& c, const Context& x) { return out(c.Users.UpdateUserAvatar(x, {"aW1n"})); },
       "POST /api/v1/user/avatar", R"({"image":"aW1n"})", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
      {"avatar delete", [](Client& c, const Context& x) { return out(c.DeleteUserAvatar(x)); },
       "DELETE /api/v1/user/avatar", "", Reply::Text(204, ""), {"", "", 204}},
      {"settings update", [](Client& c, const Context& x) {
         UserSettingsOptions o;
         o.HideEmail = false;
         o.Theme = "";
         auto a = c.UpdateUserSettings(x, o);
         return out(a, a.Value.Theme);
       },
       "PATCH /api/v1/user/settings", R"({"theme":"","hide_email":false})", Reply::Json(200, R"({"theme":"dark"})"), {"dark", "", 200}},
      {"settings", [](Client& c, const Context& x) { auto a = c.GetUserSettings(x); return out(a, a.Value.Language); },
       "GET /api/v1/user/settings", "", Reply::Json(200, R"({"language":"de"})"), {"de", "", 200}},
  });
  // clang-format on
}

TEST(Instance, Endpoints) {
  // clang-format off
  test::runCases({
      {"gitignores", [](Client& c, const Context& x) { auto a = c.ListGitignoresTemplates(x); return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/gitignore/templates", "", Reply::Json(200, R"(["C","Go"])"), {"2", "", 200}},
      {"one gitignore", [](Client& c, const Context& x) { auto a = c.GetGitignoreTemplateInfo(x, "C++"); return out(a, a.Value ? a.Value->Source : "none"); },
       "GET /api/v1/gitignore/templates/C++", "", Reply::Json(200, R"({"name":"C++","source":"*.o"})"), {"*.o", "", 200}},
      {"empty gitignore name", [](Client& c, const Context& x) { return out(c.GetGitignoreTemplateInfo(x, "")); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"label set", [](Client& c, const Context& x) { auto a = c.GetLabelTemplate(x, "Default"); return out(a, a.Value.at(0).Color); },
       "GET /api/v1/label/templates/Default", "", Reply::Json(200, R"([{"name":"bug","color":"ee0701","exclusive":true}])"), {"ee0701", "", 200}},
      {"licence", [](Client& c, const Context& x) { auto a = c.GetLicenseTemplateInfo(x, "MIT"); return out(a, a.Value ? a.Value->Body : "none"); },
       "GET /api/v1/licenses/MIT", "", Reply::Json(200, "null"), {"none", "", 200}},
      {"markdown", [](Client& c, const Context& x) { auto a = c.Render.RenderMarkdown(x, {"<b> & a", "gfm", "", false}); return out(a, a.Value); },
       "POST /api/v1/markdown", R"({"Text":"\u003cb\u003e \u0026 a","Mode":"gfm","Context":"","Wiki":false})", Reply::Text(200, "<p>x</p>"), {"<p>x</p>", "", 200}},
      {"markdown failing keeps the body", [](Client& c, const Context& x) { auto a = c.Render.RenderMarkdown(x, {}); return out(a, a.Value); },
       "POST /api/v1/markdown", "-", Reply::Text(500, "boom"), {"boom", "unknown API error: 500\nRequest: '/api/v1/markdown' with 'POST' method and 'boom' body", 500}},
      {"markup failing", [](Client& c, const Context& x) { auto a = c.Render.RenderMarkup(x, {}); return out(a, a.Value); },
       "POST /api/v1/markup", R"({"Text":"","Mode":"","Context":"","FilePath":"","Wiki":false})", Reply::Json(500, R"({"message":"no"})"), {"", "no", 500}},
      {"raw markdown", [](Client& c, const Context& x) { auto a = c.RenderMarkdownRaw(x, "# hi"); return out(a, a.Value); },
       "POST /api/v1/markdown/raw", "# hi", Reply::Text(200, "<h1>hi</h1>"), {"<h1>hi</h1>", "", 200}, "text/plain"},
      {"raw markdown failing", [](Client& c, const Context& x) { auto a = c.RenderMarkdownRaw(x, "# hi"); return out(a, a.Value); },
       "POST /api/v1/markdown/raw", "# hi", Reply::Text(500, "boom"), {"", "unknown API error: 500\nRequest: '/api/v1/markdown/raw' with 'POST' method and 'boom' body", 500}, "text/plain"},
      {"node info null", [](Client& c, const Context& x) { auto a = c.GetNodeInfo(x); return out(a, a.Value ? "some" : "none"); },
       "GET /api/v1/nodeinfo", "", Reply::Json(200, "null"), {"none", "", 200}},
      {"node info", [](Client& c, const Context& x) { auto a = c.GetNodeInfo(x); return out(a, a.Value->Software.Version + std::to_string(a.Value->Usage.Users.ActiveMonth)); },
       "GET /api/v1/nodeinfo", "", Reply::Json(200, R"({"software":{"version":"1.2"},"usage":{"users":{"activeMonth":3}},"metadata":{"a":[1]}})"), {"1.23", "", 200}},
      {"ssh signing key", [](Client& c, const Context& x) { auto a = c.GetSigningKeySSH(x); return out(a, a.Value); },
       "GET /api/v1/signing-key.pub", "", Reply::Text(200, "ssh-ed25519 AAAA\n"), {"ssh-ed25519 AAAA\n", "", 200}},
      {"api settings", [](Client& c, const Context& x) { auto a = c.GetGlobalAPISettings(x); return out(a, std::to_string(a.Value->MaxResponseItems)); },
       "GET /api/v1/settings/api", "", Reply::Json(200, R"({"max_response_items":50,"default_paging_num":30})"), {"50", "", 200}},
      {"ui settings as text fails to decode", [](Client& c, const Context& x) { return out(c.GetGlobalUISettings(x)); },
       "GET /api/v1/settings/ui", "", Reply::Json(200, R"("x")"), {"", "cannot read string as object", 200}},
      {"gpg signing key", [](Client& c, const Context& x) { auto a = c.GetSigningKeyGPG(x); return out(a, a.Value); },
       "GET /api/v1/signing-key.gpg", "", Reply::Text(200, "-----BEGIN PGP\n"), {"-----BEGIN PGP\n", "", 200}},
      {"repository settings", [](Client& c, const Context& x) { auto a = c.GetGlobalRepoSettings(x); return out(a, a.Value ? "some" : "none"); },
       "GET /api/v1/settings/repository", "", Reply::Json(200, "{}"), {"some", "", 200}},
      {"attachment settings", [](Client& c, const Context& x) { auto a = c.GetGlobalAttachmentSettings(x); return out(a, a.Value ? "some" : "none"); },
       "GET /api/v1/settings/attachment", "", Reply::Json(200, "{}"), {"some", "", 200}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk

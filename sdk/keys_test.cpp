// Deploy key and token endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

std::string titles(const std::vector<DeployKey>& ks) {
  std::string s;
  for (const auto& k : ks) s += (s.empty() ? "" : ",") + k.Title;
  return s;
}

TEST(DeployKeys, Endpoints) {
  // clang-format off
  test::runCases({
      {"list, page 0", [](Client& c, const Context& x) { return out(c.ListDeployKeys(x, "o", "r", ListDeployKeysOptions{{0, 50}, 0, ""})); },
       "GET /api/v1/repos/o/r/keys?limit=50&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"list, negative key id not sent", [](Client& c, const Context& x) { return out(c.ListDeployKeys(x, "o", "r", ListDeployKeysOptions{{-1, 50}, -4, ""})); },
       "GET /api/v1/repos/o/r/keys?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"list, key id and fingerprint", [](Client& c, const Context& x) { return out(c.ListDeployKeys(x, "o", "r", ListDeployKeysOptions{{1, 10}, 42, "SHA256:a/b+c"})); },
       "GET /api/v1/repos/o/r/keys?fingerprint=SHA256%3Aa%2Fb%2Bc&key_id=42&limit=10&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"list, no owner", [](Client& c, const Context& x) { return out(c.ListDeployKeys(x, "", "r", ListDeployKeysOptions{})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"tokens only, same case", [](Client& c, const Context& x) { auto a = c.ListDeployTokens(x, "o", "r", ListDeployKeysOptions{{1, 10}, 0, ""}); return out(a, titles(a.Value)); },
       "GET /api/v1/repos/o/r/keys?limit=10&page=1", "",
       Reply::Json(200, R"([{"title":"a","key_type":"token","token":"t"},{"title":"b","key_type":"ssh"},{"title":"c","key_type":"Token"},{"title":"d","key_type":"token"}])"),
       {"a,d", "", 200}},
      {"tokens, none", [](Client& c, const Context& x) { auto a = c.ListDeployTokens(x, "o", "r", ListDeployKeysOptions{}); return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/repos/o/r/keys?limit=0&page=1", "", Reply::Json(200, R"([{"key_type":"ssh"}])"), {"0", "", 200}},
      {"tokens, failed list", [](Client& c, const Context& x) { return out(c.ListDeployTokens(x, "o", "r", ListDeployKeysOptions{})); },
       "GET /api/v1/repos/o/r/keys?limit=0&page=1", "", Reply::Json(500, R"({"message":"down"})"), {"", "down", 500}},
      {"read, key 0 sent", [](Client& c, const Context& x) { auto a = c.GetDeployKey(x, "o", "r", 0); return out(a, a.Value.Fingerprint + " " + (a.Value.Repository ? a.Value.Repository->FullName : "-")); },
       "GET /api/v1/repos/o/r/keys/0", "", Reply::Json(200, R"({"id":0,"fingerprint":"SHA256:x","repository":{"full_name":"o/r"}})"), {"SHA256:x o/r", "", 200}},
      {"create, read_only false sent", [](Client& c, const Context& x) { return out(c.CreateDeployKey(x, "o", "r", CreateKeyOption{"ci", "ssh-ed25519 AAA", false})); },
       "POST /api/v1/repos/o/r/keys", R"({"title":"ci","key":"ssh-ed25519 AAA","read_only":false})", Reply::Json(201, "{}"), {"", "", 201}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeleteDeployKey(x, "o", "r", 3)); }, "DELETE /api/v1/repos/o/r/keys/3", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete, 404", [](Client& c, const Context& x) { return out(c.DeleteDeployKey(x, "o", "r", 3)); },
       "DELETE /api/v1/repos/o/r/keys/3", "", Reply::Json(404, R"({"message":"no key"})"), {"", "no key", 404}},
      {"create token", [](Client& c, const Context& x) { auto a = c.CreateDeployToken(x, "o", "r", CreateDeployKeyTokenOption{"ci", true}); return out(a, a.Value.Token); },
       "POST /api/v1/repos/o/r/keys/tokens", R"({"title":"ci","read_only":true})", Reply::Json(201, R"({"key_type":"token","token":"secret1"})"), {"secret1", "", 201}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk

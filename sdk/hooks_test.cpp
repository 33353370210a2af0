// Webhook endpoints in their four scopes.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

// Each row reads: label, call, expected request line, expected JSON body, canned reply, then the
// expected value text, error text and status. An empty request line with status 0 means the call
// has to stop before sending, as it does for an empty org. Paging is pinned too: page 0 with size
// 5 goes out as limit=5&page=1, while page -1 becomes limit=0&page=0. Ids get no check, so 0 and
// -1 reach the path. A 200 answer to a delete passes for a repo hook but is an unexpected status
// for a global one.
TEST(Hooks, Endpoints) {
  // Shared reply for the org read, the repo edit and the global edit. It has a url inside config
  // but no top-level url key, and that is what leaves the decoded URL empty in the org read. The
  // global edit row reads back its id as "4", so a change to this text has to be matched in the
  // expected values of those rows.
  const char* kHook =
      R"({"id":4,"type":"forgejo","config":{"url":"https://x","content_type":"json"},"events":["push"],"active":true,"created_at":"2024-01-01T00:00:00Z"})";
  // clang-format off
  test::runCases({
      {"org list", [](Client& c, const Context& x) { return out(c.ListOrgHooks(x, "acme", ListHooksOptions{{0, 5}})); },
       "GET /api/v1/orgs/acme/hooks?limit=5&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"org list, no org", [](Client& c, const Context& x) { return out(c.ListOrgHooks(x, "", ListHooksOptions{})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"org read", [=](Client& c, const Context& x) {
         // Kept in a local because it is used twice: out takes the whole answer for the error and
         // status, and the fields of its Value make up the text to compare.
         auto a = c.GetOrgHook(x, "acme", 4);
         return out(a, a.Value.Type + " " + a.Value.Config.at("url") + " " + a.Value.Events.at(0) + " " + (a.Value.Active ? "on" : "off") + " [" + a.Value.URL + "]");
       },
       "GET /api/v1/orgs/acme/hooks/4", "", Reply::Json(200, kHook), {"forgejo https://x push on []", "", 200}},
      {"org create, no name key", [](Client& c, const Context& x) {
         // Events, branch filter and authorization header are left unset, and the expected body
         // shows how that travels: events as null, the two strings as "". The name is unset as
         // well, yet its key is absent altogether. The row that sets Name to "n" gets the key,
         // placed last.
         CreateHookOption o;
         // A type is required before anything is sent for org, user and global hooks; without one
         // the answer is "hook type needed" with status 0. The repo scope has no such check: it
         // sends "type":"" and passes on the server's 422 message.
         o.Type = "gitea";
         // An unset Config is sent as null, as the rows that leave it out show, so it has to be
         // given a map to appear as an object.
         o.Config = std::map<std::string, std::string>{{"url", "https://x"}};
         // Active has no unset state on create: left alone it is sent as false. On edit it does
         // have one, so an untouched option sends null and only an explicit false sends false.
         o.Active = true;
         return out(c.CreateOrgHook(x, "acme", o));
       },
       "POST /api/v1/orgs/acme/hooks", R"({"type":"gitea","config":{"url":"https://x"},"events":null,"branch_filter":"","active":true,"authorization_header":""})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"org create, no type", [](Client& c, const Context& x) { return out(c.CreateOrgHook(x, "acme", CreateHookOption{})); }, "", "", {}, {"", "hook type needed", 0}},
      {"org edit", [](Client& c, const Context& x) { EditHookOption o; o.Active = false; return out(c.EditOrgHook(x, "acme", 4, o)); },
       "PATCH /api/v1/orgs/acme/hooks/4", R"({"config":null,"events":null,"branch_filter":"","active":false,"authorization_header":""})", Reply::Json(200, "{}"), {"", "", 200}},
      {"org delete", [](Client& c, const Context& x) { return out(c.DeleteOrgHook(x, "acme", 4)); }, "DELETE /api/v1/orgs/acme/hooks/4", "", Reply::Text(204, ""), {"", "", 204}},
      {"my list, negative page", [](Client& c, const Context& x) { return out(c.ListMyHooks(x, ListHooksOptions{{-1, 5}})); },
       "GET /api/v1/user/hooks?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"my read, id 0 sent", [](Client& c, const Context& x) { return out(c.GetMyHook(x, 0)); }, "GET /api/v1/user/hooks/0", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"my create, no type", [](Client& c, const Context& x) { return out(c.CreateMyHook(x, CreateHookOption{})); }, "", "", {}, {"", "hook type needed", 0}},
      {"my create, named", [](Client& c, const Context& x) { CreateHookOption o; o.Type = "slack"; o.Name = "n"; return out(c.CreateMyHook(x, o)); },
       "POST /api/v1/user/hooks", R"({"type":"slack","config":null,"events":null,"branch_filter":"","active":false,"authorization_header":"","name":"n"})", Reply::Json(201, "{}"), {"", "", 201}},
      {"my edit, forbidden", [](Client& c, const Context& x) { return out(c.EditMyHook(x, 2, EditHookOption{})); },
       "PATCH /api/v1/user/hooks/2", "-", Reply::Json(403, R"({"message":"no"})"), {"", "no", 403}},
      {"my delete", [](Client& c, const Context& x) { return out(c.DeleteMyHook(x, 2)); }, "DELETE /api/v1/user/hooks/2", "", Reply::Text(204, ""), {"", "", 204}},
      {"repo list", [](Client& c, const Context& x) { auto a = c.ListRepoHooks(x, "o", "r", ListHooksOptions{{2, 10}}); return out(a, std::to_string(a.Value.size())); },
       "GET /api/v1/repos/o/r/hooks?limit=10&page=2", "", Reply::Json(200, R"([{"id":1},{"id":2}])"), {"2", "", 200}},
      {"repo read, no repo", [](Client& c, const Context& x) { return out(c.GetRepoHook(x, "o", "", 1)); }, "", "", {}, {"", "path segment [1] is empty", 0}},
      {"repo read", [](Client& c, const Context& x) { auto a = c.GetRepoHook(x, "o", "r", 3); return out(a, std::to_string(a.Value.ID)); },
       "GET /api/v1/repos/o/r/hooks/3", "", Reply::Json(200, R"({"id":3})"), {"3", "", 200}},
      {"repo create, no type still sent", [](Client& c, const Context& x) { return out(c.CreateRepoHook(x, "o", "r", CreateHookOption{})); },
       "POST /api/v1/repos/o/r/hooks", R"({"type":"","config":null,"events":null,"branch_filter":"","active":false,"authorization_header":""})",
       Reply::Json(422, R"({"message":"invalid hook type"})"), {"", "invalid hook type", 422}},
      {"repo edit, answered with a hook", [=](Client& c, const Context& x) { return out(c.EditRepoHook(x, "o", "r", 4, EditHookOption{})); },
       "PATCH /api/v1/repos/o/r/hooks/4", R"({"config":null,"events":null,"branch_filter":"","active":null,"authorization_header":""})", Reply::Json(200, kHook), {"", "", 200}},
      {"repo delete, 200", [](Client& c, const Context& x) { return out(c.DeleteRepoHook(x, "o", "r", 4)); }, "DELETE /api/v1/repos/o/r/hooks/4", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"test, empty ref", [](Client& c, const Context& x) { return out(c.TestWebhook(x, "o", "r", 4, "")); },
       "POST /api/v1/repos/o/r/hooks/4/tests", R"({"ref":""})", Reply::Text(204, ""), {"", "", 204}},
      {"test, 200 is unexpected", [](Client& c, const Context& x) { return out(c.TestWebhook(x, "o", "r", 4, "main")); },
       "POST /api/v1/repos/o/r/hooks/4/tests", R"({"ref":"main"})", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
      {"global list", [](Client& c, const Context& x) { return out(c.ListAdminHooks(x, ListGlobalHooksOptions{{0, 10}, ""})); },
       "GET /api/v1/admin/hooks?limit=10&page=1", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"global list, by type", [](Client& c, const Context& x) { return out(c.ListAdminHooks(x, ListGlobalHooksOptions{{0, 10}, "system"})); },
       "GET /api/v1/admin/hooks?limit=10&page=1&type=system", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"global read", [](Client& c, const Context& x) { return out(c.GetAdminHook(x, -1)); }, "GET /api/v1/admin/hooks/-1", "", Reply::Json(200, "{}"), {"", "", 200}},
      {"global create, no type", [](Client& c, const Context& x) { return out(c.CreateAdminHook(x, CreateHookOption{})); }, "", "", {}, {"", "hook type needed", 0}},
      {"global edit returns the hook", [=](Client& c, const Context& x) { auto a = c.EditAdminHook(x, 4, EditHookOption{}); return out(a, std::to_string(a.Value.ID)); },
       "PATCH /api/v1/admin/hooks/4", "-", Reply::Json(200, kHook), {"4", "", 200}},
      {"global delete", [](Client& c, const Context& x) { return out(c.DeleteAdminHook(x, 4)); }, "DELETE /api/v1/admin/hooks/4", "", Reply::Text(204, ""), {"", "", 204}},
      {"global delete, 200 is unexpected", [](Client& c, const Context& x) { return out(c.DeleteAdminHook(x, 4)); },
       "DELETE /api/v1/admin/hooks/4", "", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk

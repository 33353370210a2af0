// Wiki page endpoints.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

// Runs each wiki call against a canned reply and compares both sides of the exchange. A case holds
// a name, the call, the expected request line and body, the reply to serve, and the expected text,
// error and status. Cases rejected before sending expect an empty request line and status 0. The
// calls go through the Client's own wiki methods, so those are covered along with the path
// building and JSON decoding.
TEST(Wiki, Endpoints) {
  // clang-format off
  test::runCases({
      {"page: '+' and blank escaped",
       [](Client& c, const Context& x) {
         // Covers both escapes in one name: the plus becomes %2B and the blank %20. The title in
         // the reply is plain JSON text and comes back unescaped.
         auto a = c.GetWikiPage(x, "o", "r", "A+B plus");
         // The reply has no last_commit, so the optional stays empty and the text ends in "no
         // commit".
         return out(a, a.Value.Title + " " + a.Value.ContentBase64 + " " + (a.Value.LastCommit ? "commit" : "no commit"));
       },
       "GET /api/v1/repos/o/r/wiki/page/A%2BB%20plus", "",
       Reply::Json(200, R"({"title":"A+B plus","content_base64":"aGk=","commit_count":2})"),
       {"A+B plus aGk= no commit", "", 200}},
      {"page: a slash stays inside the segment",
       [](Client& c, const Context& x) {
         // Unescaped, the slash would split the name into two path segments; as %2F it stays one.
         auto a = c.GetWikiPage(x, "o", "r", "dir/page");
         // This text is built before out is entered, so the reply must carry both last_commit and
         // commiter for the dereferences to be valid.
         return out(a, a.Value.LastCommit->ID + " " + a.Value.LastCommit->Commiter->Identity.Name);
       },
       "GET /api/v1/repos/o/r/wiki/page/dir%2Fpage", "",
       Reply::Json(200, R"({"title":"p","last_commit":{"sha":"c1","message":"m","commiter":{"name":"Ann","email":"a@x","date":"d"}}})"),
       {"c1 Ann", "", 200}},
      {"page, no name", [](Client& c, const Context& x) { return out(c.GetWikiPage(x, "o", "r", "")); }, "", "", {},
       {"", "path segment [2] is empty", 0}},
      {"new page",
       [](Client& c, const Context& x) {
         // The values fill Title, ContentBase64 and Message in declaration order. All three are
         // set, so all three appear in the expected body, unlike the edit case, where the empty
         // ones drop out.
         auto a = c.CreateWikiPage(x, "o", "r", CreateWikiPageOptions{"Home", "aGk=", "first"});
         return out(a, a.Value.SubURL);
       },
       "POST /api/v1/repos/o/r/wiki/new", R"({"title":"Home","content_base64":"aGk=","message":"first"})",
       Reply::Json(201, R"({"sub_url":"Home"})"), {"Home", "", 201}},
      {"new page, no repo",
       [](Client& c, const Context& x) { return out(c.CreateWikiPage(x, "o", "", CreateWikiPageOptions{})); }, "", "",
       {}, {"", "path segment [1] is empty", 0}},
      {"edit, only the content",
       [](Client& c, const Context& x) { return out(c.EditWikiPage(x, "o", "r", "Home", CreateWikiPageOptions{"", "eA==", ""})); },
       "PATCH /api/v1/repos/o/r/wiki/page/Home", R"({"content_base64":"eA=="})", Reply::Json(200, "{}"),
       {"", "", 200}},
      {"delete, 204", [](Client& c, const Context& x) { return out(c.DeleteWikiPage(x, "o", "r", "Home")); },
       "DELETE /api/v1/repos/o/r/wiki/page/Home", "", Reply::Text(204, ""), {"", "", 204}},
      {"delete, 200 is unexpected", [](Client& c, const Context& x) { return out(c.DeleteWikiPage(x, "o", "r", "Home")); },
       "DELETE /api/v1/repos/o/r/wiki/page/Home", "", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
      {"delete, 404 without the server's message",
       [](Client& c, const Context& x) { return out(c.DeleteWikiPage(x, "o", "r", "Home")); },
       "DELETE /api/v1/repos/o/r/wiki/page/Home", "", Reply::Json(404, R"({"message":"no page"})"),
       {"", "unexpected status: 404", 404}},
      {"pages, page 0",
       [](Client& c, const Context& x) {
         // The inner braces fill the nested ListOptions with page 0 and size 10. The expected
         // query has page=1, which shows that the defaults were applied, while the limit of 10 is
         // kept.
         auto a = c.ListWikiPages(x, "o", "r", ListWikiPagesOptions{{0, 10}});
         return out(a, a.Value.at(0).Title + " " + a.Value.at(0).LastCommit->Author->Identity.Email);
       },
       "GET /api/v1/repos/o/r/wiki/pages?limit=10&page=1", "",
       Reply::Json(200, R"([{"title":"Home","last_commit":{"sha":"c","author":{"name":"A","email":"a@x"}}}])"),
       {"Home a@x", "", 200}},
      {"revisions, page 0: no query",
       [](Client& c, const Context& x) {
         // Page 0 adds no query here, whereas the page listing above turns it into page 1.
         auto a = c.GetWikiPageRevisions(x, "o", "r", "Home", ListWikiPageRevisionsOptions{0});
         // Count is read from the reply's own field, not from the list length: 12 is expected
         // although just one commit is returned.
         return out(a, std::to_string(a.Value.Count) + " " + a.Value.WikiCommits.at(0).Message);
       },
       "GET /api/v1/repos/o/r/wiki/revisions/Home", "",
       Reply::Json(200, R"({"commits":[{"sha":"c","message":"edit"}],"count":12})"), {"12 edit", "", 200}},
      {"revisions, page 2: no limit",
       [](Client& c, const Context& x) { return out(c.GetWikiPageRevisions(x, "o", "r", "Home", ListWikiPageRevisionsOptions{2})); },
       "GET /api/v1/repos/o/r/wiki/revisions/Home?page=2", "", Reply::Json(200, "{}"), {"", "", 200}},
  });
  // clang-format on
}

}  // namespace
}  // namespace vn::sdk

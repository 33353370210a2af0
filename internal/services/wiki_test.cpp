/*
 * Drives the wiki service over HTTP against a fake forge that gives canned replies and records the
 * requests it gets. The fixture routes the repository and one page titled with a blank; a test
 * then adds routes, or routes the same path again to change an answer, before it calls the
 * service. Several tests leave a route out on purpose, so that the service meets a page that does
 * not exist. The checks cover the exact error texts, how a dashed title falls back to a blank one,
 * how far lists are read and which JSON is sent.
 */
#include "internal/services/wiki.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/services/errors.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

// Serves as the 404 body for a missing page and also for the list of a wiki that has no pages yet.
constexpr const char* kMissing = R"({"message":"wiki page not found"})";

// Members are initialised in the order they are declared, so forge must stay above client, which
// needs its URL, and client above wiki.
struct WikiService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Wiki wiki{client, "o/r"};
  void SetUp() override {
    resetPageSizes();
    forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"has_wiki":true})"));
    // The content decodes to "Hi", and the commit date carries a +02:00 offset so that a test can
    // see it turned into UTC.
    forge.Route("GET", "/api/v1/repos/o/r/wiki/page/Getting-Started",
                Reply::Json(200, R"({"title":"Getting Started","content_base64":"SGk=","commit_count":2,
                  "last_commit":{"sha":"abc","author":{"name":"Ann","email":"a@x","date":"2024-01-02T05:04:05+02:00"}}})"));
  }
  // Answers the list route like a forge with the given number of pages, titled P0 upward. With
  // total 45, page 2 and limit 30, start is 30 and end is 45, so the reply holds P30 to P44. Past
  // the end the loop does not run and the reply is an empty array.
  void serveWikiPages(int total) {
    // The total is captured by value because the handler runs after this method has returned.
    forge.Route("GET", "/api/v1/repos/o/r/wiki/pages", [total](const testing::RecordedRequest& r) {
      int page = std::stoi(r.Param("page")), limit = std::stoi(r.Param("limit"));
      int start = (page - 1) * limit, end = std::min(total, start + limit);
      std::string body = "[";
      for (int i = start; i < end; ++i)
        body += fmt::format(R"({}{{"title":"P{}","html_url":"u"}})", i == start ? "" : ",", i);
      auto reply = Reply::Json(200, body + "]");
      // The next link is sent while entries remain; its absence marks the last page and lets the
      // service know the full count.
      if (end < total) reply.Header("Link", fmt::format("<http://x/?page={}&limit={}>; rel=\"next\"", page + 1, limit));
      return reply;
    });
  }
};

TEST(WikiPath, DashesAndMarkdownNamesGetTheMarker) {
  EXPECT_EQ(wikiPath("Home"), "Home");
  EXPECT_EQ(wikiPath("Getting-Started"), "Getting-Started.-");
  EXPECT_EQ(wikiPath("notes.md"), "notes.md.-");
  EXPECT_EQ(wikiPath("Getting Started"), "Getting Started");
}

// The marked route answers 404, so the service reads the unmarked name, whose page title equals
// the asked one with dashes as blanks. View accepts that page, after trimming the blanks around
// the title.
TEST_F(WikiService, ViewFindsTheBlankTitleForADashedOneFindOnlyNamesIt) {
  forge.Route("GET", "/api/v1/repos/o/r/wiki/page/Getting-Started.-", Reply::Json(404, kMissing));
  auto page = wiki.View(ctx, "  Getting-Started ");
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(page->Title, "Getting Started");
  EXPECT_EQ(page->Body, "Hi");
  EXPECT_EQ(page->SHA, "abc");
  EXPECT_EQ(page->Author, "Ann");
  EXPECT_EQ(page->UpdatedAt, "2024-01-02T03:04:05Z");
  EXPECT_EQ(page->CommitCount, 2);
  EXPECT_EQ(page->Sidebar, "");

  // Find goes through the same two reads but answers with an error that suggests the other title,
  // and that error must still count as not found.
  auto found = wiki.Find(ctx, "Getting-Started");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().Message(),
            R"(wiki page "Getting-Started" not found in o/r; did you mean "Getting Started"?)");
  EXPECT_TRUE(IsNotFound(found.error()));
}

// The second read succeeds with the title "Other", which is not "A B", so the page is neither
// returned nor suggested.
TEST_F(WikiService, ADashedTitleWhoseSecondReadIsAnotherPageIsNotFound) {
  forge.Route("GET", "/api/v1/repos/o/r/wiki/page/A-B.-", Reply::Json(404, kMissing));
  forge.Route("GET", "/api/v1/repos/o/r/wiki/page/A-B", Reply::Json(200, R"({"title":"Other","content_base64":""})"));
  auto found = wiki.View(ctx, "A-B");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().Message(), R"(wiki page "A-B" not found in o/r)");
}

// Apart from the repository itself, nothing these calls need is routed, so the expected text can
// come only from the has_wiki flag being false.
TEST_F(WikiService, ASwitchedOffWikiNamesTheCommandThatTurnsItOn) {
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"has_wiki":false})"));
  const std::string off = "the wiki of o/r is disabled; turn it on with: vn repo edit --enable-wiki -R o/r";
  auto view = wiki.View(ctx, "Home");
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().Message(), off);
  auto list = wiki.ListPage(ctx, 30, 1);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(), off);
  auto created = wiki.Create(ctx, "Home", "x", "");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Message(), off);
  EXPECT_EQ(wiki.Delete(ctx, "Home").Message(), off);
  auto revs = wiki.Revisions(ctx, "Home", 1);
  ASSERT_FALSE(revs);
  EXPECT_EQ(revs.error().Message(), off);
}

// Page 2 of 30 out of 45 holds P30 to P44, 15 entries, and reading to the end makes the total of
// 45 certain.
TEST_F(WikiService, ListPageCutsTheRequestedPageAndStopsReadingEarly) {
  serveWikiPages(45);
  auto small = wiki.ListPage(ctx, 30, 2);
  ASSERT_TRUE(small) << small.error().Message();
  ASSERT_EQ(small->Items.size(), 15u);
  EXPECT_EQ(small->Items.front().Title, "P30");
  EXPECT_FALSE(small->More);
  EXPECT_EQ(small->Total, 45);
  EXPECT_TRUE(small->Counted);

  // Of 200 pages, the first 60 are enough for page 2. Two requests must do, and as the rest stays
  // unread the result says More and leaves the total uncounted.
  serveWikiPages(200);
  forge.ClearRequests();
  auto big = wiki.ListPage(ctx, 30, 2);
  ASSERT_TRUE(big) << big.error().Message();
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/wiki/pages"), 2u);
  ASSERT_EQ(big->Items.size(), 30u);
  EXPECT_EQ(big->Items.back().Title, "P59");
  EXPECT_TRUE(big->More);
  EXPECT_FALSE(big->Counted);

  // A page number of zero must be refused before a request goes out.
  forge.ClearRequests();
  auto zero = wiki.ListPage(ctx, 30, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Message(), "limit and page must be positive");
  EXPECT_TRUE(forge.Requests().empty());
}

// With the wiki switched on, a 404 from the list means there are no pages yet, which is a counted,
// empty result and no error.
TEST_F(WikiService, AnEmptyWikiListsNothing) {
  forge.Route("GET", "/api/v1/repos/o/r/wiki/pages", Reply::Json(404, kMissing));
  auto list = wiki.ListPage(ctx, 30, 1);
  ASSERT_TRUE(list) << list.error().Message();
  EXPECT_TRUE(list->Items.empty());
  EXPECT_TRUE(list->Counted);
  EXPECT_FALSE(list->More);
}

// The exact body shows that "Hello" is sent as Base64 and that an empty message is left out of the
// JSON. The 409 must become a ConflictError, so that callers can tell it by type.
TEST_F(WikiService, CreateSendsTheEncodedBodyAndReportsAnExistingPage) {
  forge.Route("POST", "/api/v1/repos/o/r/wiki/new", Reply::Json(409, R"({"message":"wiki page already exists"})"));
  auto created = wiki.Create(ctx, "Home", "Hello", "");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Message(), R"(wiki page "Home" already exists in o/r)");
  ASSERT_NE(errors::As<ConflictError>(created.error()), nullptr);
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/wiki/new");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"title":"Home","content_base64":"SGVsbG8="})");
}

TEST_F(WikiService, EditRenamesOnlyToAFreeTitle) {
  forge.Route("GET", "/api/v1/repos/o/r/wiki/page/Home", Reply::Json(200, R"({"title":"Home","content_base64":""})"));
  forge.Route("GET", "/api/v1/repos/o/r/wiki/page/Taken", Reply::Json(200, R"({"title":"Taken","content_base64":""})"));
  forge.Route("PATCH", "/api/v1/repos/o/r/wiki/page/Home",
              Reply::Json(200, R"({"title":"New","content_base64":"eA=="})"));

  // The PATCH route replies with the title "New" here too, so Renamed cannot be taken from the
  // reply.
  auto same = wiki.Edit(ctx, "Home", "Home", "x", "");
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_FALSE(same->Renamed);

  auto taken = wiki.Edit(ctx, "Home", "Taken", "x", "");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Message(), R"(wiki page "Taken" already exists in o/r)");

  // The first edit already sent a PATCH to Home; without clearing it the count below would not be
  // 1.
  forge.ClearRequests();
  // No route exists for "New", which is what makes the title free.
  auto renamed = wiki.Edit(ctx, "Home", "New", "x", "why");
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_TRUE(renamed->Renamed);
  EXPECT_EQ(renamed->Page.Body, "x");
  auto sent = forge.Requests("PATCH", "/api/v1/repos/o/r/wiki/page/Home");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"title":"New","content_base64":"eA==","message":"why"})");
}

// The page has no GET route either, so the service must report the missing page instead of passing
// on the forge's 500.
TEST_F(WikiService, DeleteOfAMissingPageAnsweredWithAServerErrorIsNotFound) {
  forge.Route("DELETE", "/api/v1/repos/o/r/wiki/page/Gone", Reply::Json(500, R"({"message":"boom"})"));
  Error err = wiki.Delete(ctx, "Gone");
  EXPECT_EQ(err.Message(), R"(wiki page "Gone" not found in o/r)");
}

// The null at the end of the commits must be dropped, leaving 20 items. These 20 on page 3
// complete the 120 when the two pages before held 50 each, so More is false.
TEST_F(WikiService, RevisionsCountFromTheForgesTotal) {
  std::string commits;
  for (int i = 0; i < 20; ++i) commits += fmt::format(R"({}{{"sha":"s{}","message":"m"}})", i ? "," : "", i);
  forge.Route("GET", "/api/v1/repos/o/r/wiki/revisions/Home",
              Reply::Json(200, R"({"count":120,"commits":[)" + commits + R"(,null]})"));
  auto revs = wiki.Revisions(ctx, "Home", 3);
  ASSERT_TRUE(revs) << revs.error().Message();
  EXPECT_EQ(revs->Items.size(), 20u);
  EXPECT_FALSE(revs->More);
  EXPECT_EQ(revs->Total, 120);
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/wiki/revisions/Home")[0].Param("page"), "3");
}

// "@" is outside the Base64 alphabet; the read must fail and not hand back an empty body. Only the
// prefix is compared, as the rest is the decoder's wording.
TEST_F(WikiService, ContentThatIsNotBase64FailsTheRead) {
  forge.Route("GET", "/api/v1/repos/o/r/wiki/page/Bad", Reply::Json(200, R"({"title":"Bad","content_base64":"@@"})"));
  auto page = wiki.View(ctx, "Bad");
  ASSERT_FALSE(page);
  EXPECT_THAT(page.error().Message(), ::testing::StartsWith("decode wiki content: "));
}

}  // namespace
}  // namespace vn::services

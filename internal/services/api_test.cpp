/*
 * Runs API::Visit against a fake forge with registered routes and checks three things: the bodies
 * that reached the visitor, the requests that were sent and the error that ended the walk. The
 * fixture gathers bodies and statuses over successive visits, and the forge gathers requests, so a
 * test that walks more than once clears what it compares again. The last test drives the recorder
 * on its own, without a server.
 */
#include "internal/services/api.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/testing/fake_forge.h"
#include "internal/transport/api_error.h"

namespace vn::services {
namespace {

using ::testing::ElementsAre;
using testing::Reply;

struct Walk : ::testing::Test {
  // Must be declared before api, whose initializer asks the forge for its address.
  testing::FakeForge forge;
  API api{transport::New(forge.URL(), "secret", false)};
  std::vector<std::string> shown;
  std::vector<int> statuses;

  // The visitor reads each body to its end, which is also what fills the copy that counting works
  // on. Failed answers are stored like successful ones.
  Error visit(std::string_view path, bool paginate = true, int maxPages = 0, std::string method = "GET",
              transport::BodyPtr body = nullptr) {
    return api.Visit(
        Ctx(),
        [&](transport::Response& r) -> Error {
          auto b = transport::ReadAll(*r.body);
          if (!b) return b.error();
          shown.push_back(*b);
          statuses.push_back(r.status_code);
          return {};
        },
        path, method, std::move(body), nullptr, paginate, maxPages);
  }

  // Page n of a linked listing: its body names it, the last has no link.
  void linked(int pages, std::string_view path = "/api/v1/items") {
    // With three pages, page 1 links to ?page=2, page 2 to ?page=3, and page 3 carries no Link
    // header. The first route has no query, as the walk starts without one.
    for (int n = 1; n <= pages; ++n) {
      auto reply = Reply::Json(200, fmt::format("[{}]", n));
      if (n < pages) reply.Header("Link", fmt::format("<{}{}?page={}>; rel=\"next\"", forge.URL(), path, n + 1));
      forge.Route("GET", fmt::format("{}{}", path, n == 1 ? "" : fmt::format("?page={}", n)), reply);
    }
  }

  // A counted listing without links: `total` items, `per` a page.
  // (`real` of them exist; a server may claim more than it has).
  void counted(int total, int per, int real = -1, std::string_view path = "/api/v1/items") {
    // Without a value for real, the server has as many items as it claims.
    if (real < 0) real = total;
    forge.Route("GET", std::string(path), [=](const testing::RecordedRequest& r) {
      int page = r.Param("page").empty() ? 1 : std::stoi(r.Param("page"));
      std::string body = "[";
      // For 25 items, 10 a page, page 3 runs from 20 to 24 and page 4 gives an empty list. The
      // claimed total is sent with every page, even one past the end.
      for (int i = (page - 1) * per; i < std::min(real, page * per); ++i)
        body += fmt::format("{}{}", body.size() > 1 ? "," : "", i);
      return Reply::Json(200, body + "]").Header("X-Total-Count", std::to_string(total));
    });
  }

  // The first request shows up as "" when the walk starts without a page parameter.
  std::vector<std::string> pagesAsked() {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) out.push_back(r.Param("page"));
    return out;
  }
};

TEST_F(Walk, PagingNeedsABodyFreeGet) {
  EXPECT_EQ(visit("items", true, 0, "POST").Message(), "pagination requires a body-free GET request");
  EXPECT_EQ(visit("items", true, 0, "GET", transport::BytesBody("{}")).Message(),
            "pagination requires a body-free GET request");
  // Both calls are refused before anything is sent.
  EXPECT_EQ(forge.Requests().size(), 0u);
}

TEST_F(Walk, FollowsNextLinksToTheEnd) {
  linked(3);
  ASSERT_FALSE(visit("items"));
  EXPECT_THAT(shown, ElementsAre("[1]", "[2]", "[3]"));

  // Without paging only the first answer is seen.
  shown.clear();
  ASSERT_FALSE(visit("items", false));
  EXPECT_THAT(shown, ElementsAre("[1]"));
}

TEST_F(Walk, PageLimitStopsALinkedWalkAfterTheLimit) {
  linked(3);
  EXPECT_EQ(visit("items", true, 2), ErrPageLimit);
  EXPECT_THAT(shown, ElementsAre("[1]", "[2]"));
  // The link on page 2 is proof enough that more follows, so no third request is made.
  EXPECT_EQ(forge.Requests().size(), 2u);
}

TEST_F(Walk, BrokenLinksEndTheWalk) {
  struct Case {
    std::string link;
    std::string error;  // "" for a walk that ends well after one page
  };
  // Points back at the request itself, which is caught when the address is about to be requested a
  // second time.
  std::string self = "<" + forge.URL() + "/api/v1/items>";
  std::string two = "<" + forge.URL() + "/api/v1/items?page=2>";
  std::vector<Case> cases = {
      {self + "; rel=\"next\"", "API pagination link repeats an earlier page"},
      {two + "; rel=\"next\", " + two + "; rel=next", "API returned multiple next-page links"},
      {two + "; rel=\"Next\"", ""},
      {two + "; rel=\"prev\"", ""},
      {"<" + forge.URL() + "/api/v1/x\\y>; rel=\"next\"", "API returned an invalid pagination link"},
      {"nonsense", "API returned an invalid pagination Link header"},
  };
  // Each case shows page 1 first, because links are looked at only after the visitor has returned.
  // "Next" with a capital isn't taken as a next link, yet the header's presence alone keeps the
  // walk from counting pages.
  for (const auto& c : cases) {
    shown.clear();
    forge.ClearRequests();
    forge.Route("GET", "/api/v1/items", Reply::Json(200, "[1]").Header("Link", c.link));
    forge.Route("GET", "/api/v1/items?page=2", Reply::Json(200, "[2]"));
    Error err = visit("items");
    EXPECT_EQ(err.Message(), c.error) << c.link;
    EXPECT_THAT(shown, ElementsAre("[1]")) << c.link;
  }
  // A rel of two words, one of them next, is a next link.
  shown.clear();
  forge.Route("GET", "/api/v1/items", Reply::Json(200, "[1]").Header("Link", two + "; rel=\"prev next\""));
  forge.Route("GET", "/api/v1/items?page=2", Reply::Json(200, "[2]"));
  ASSERT_FALSE(visit("items"));
  EXPECT_THAT(shown, ElementsAre("[1]", "[2]"));
}

TEST_F(Walk, LinksToAnotherHostStayOnTheInstance) {
  // Same API path on another host: followed on our own host with its query.
  forge.Route("GET", "/api/v1/items",
              Reply::Json(200, "[1]").Header("Link", "<http://other.example/api/v1/items?page=2>; rel=\"next\""));
  forge.Route("GET", "/api/v1/items?page=2", Reply::Json(200, "[2]"));
  ASSERT_FALSE(visit("items"));
  EXPECT_THAT(shown, ElementsAre("[1]", "[2]"));
  ASSERT_EQ(forge.Requests().size(), 2u);
  // Only the query came from the link; the request itself arrived at the forge.
  EXPECT_EQ(forge.Requests()[1].raw_query, "page=2");

  // Another path there is refused, naming both hosts; nothing more is sent.
  shown.clear();
  forge.ClearRequests();
  forge.Route("GET", "/api/v1/items",
              Reply::Json(200, "[1]").Header("Link", "<http://other.example/api/v1/evil?page=2>; rel=\"next\""));
  Error err = visit("items");
  EXPECT_EQ(err.Message(),
            "API URL must belong to the selected instance and its API base path (next page link points to "
            "other.example, the request went to " +
                forge.HostPort() + ")");
  EXPECT_EQ(forge.Requests().size(), 1u);

  // A web page of the same instance: the path is what is wrong.
  const std::string refused = "API URL must belong to the selected instance and its API base path (";
  // The second link's path is longer than 100 characters: the slash and 99 letters are kept, then
  // the cut is marked with dots.
  struct Case {
    std::string link, why;
  } cases[] = {
      {forge.URL() + "/o/r/issues?page=2",
       "next page link points to /o/r/issues on the same host, outside the API base path /api/"},
      {forge.URL() + "/" + std::string(300, 'w'),
       "next page link points to /" + std::string(99, 'w') + "... on the same host, outside the API base path /api/"},
  };
  for (const auto& c : cases) {
    forge.ClearRequests();
    forge.Route("GET", "/api/v1/items", Reply::Json(200, "[1]").Header("Link", "<" + c.link + ">; rel=\"next\""));
    EXPECT_EQ(visit("items").Message(), refused + c.why + ")") << c.link;
    EXPECT_EQ(forge.Requests().size(), 1u);
  }
}

TEST_F(Walk, ALinkedWalkEndsAtALastPageWithoutLinks) {
  // The last page has no Link header at all but carries the total.
  linked(3);
  // The one item on this page is fewer than the total of 3, so counting would ask for page 4.
  // Having followed a link earlier rules counting out.
  forge.Route("GET", "/api/v1/items?page=3", Reply::Json(200, "[3]").Header("X-Total-Count", "3"));
  ASSERT_FALSE(visit("items"));
  EXPECT_THAT(shown, ElementsAre("[1]", "[2]", "[3]"));
  EXPECT_THAT(pagesAsked(), ElementsAre("", "2", "3"));
}

TEST_F(Walk, CountsPagesWithoutLinks) {
  counted(25, 10);
  ASSERT_FALSE(visit("items"));
  EXPECT_THAT(shown, ElementsAre("[0,1,2,3,4,5,6,7,8,9]", "[10,11,12,13,14,15,16,17,18,19]", "[20,21,22,23,24]"));
  // The sum goes 10, 20, 25 and meets the total on page 3, so no fourth request is needed.
  EXPECT_THAT(pagesAsked(), ElementsAre("", "2", "3"));
}

TEST_F(Walk, ACountedPagePastTheEndIsNotShown) {
  // An empty list, null and blank text hold no items; [1,2] repeats page 1 and is recognised by
  // its digest.
  for (std::string second : {"[]", "null", "  ", "[1,2]"}) {
    shown.clear();
    forge.ClearRequests();
    // The server claims more items than it has.
    forge.Route("GET", "/api/v1/items", Reply::Json(200, "[1,2]").Header("X-Total-Count", "9"));
    forge.Route("GET", "/api/v1/items?page=2", Reply::Json(200, second).Header("X-Total-Count", "9"));
    ASSERT_FALSE(visit("items")) << second;
    EXPECT_THAT(shown, ElementsAre("[1,2]")) << second;
    EXPECT_EQ(forge.Requests().size(), 2u);
  }
}

TEST_F(Walk, CountedWalkAtThePageLimit) {
  // Ends exactly at the limit: the peek past it finds the end.
  counted(30, 10, 20);
  ASSERT_FALSE(visit("items", true, 2));
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_THAT(pagesAsked(), ElementsAre("", "2", "3"));

  shown.clear();
  forge.ClearRequests();
  // Now page 3 does hold items, so the same extra request ends in the limit error, and that page
  // isn't shown.
  counted(30, 10);
  EXPECT_EQ(visit("items", true, 2), ErrPageLimit);
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(Walk, TotalCountsInObjectBodies) {
  // The total stands in the body here: 2 of 3 items leads to page 2, and its single item completes
  // the sum.
  forge.Route("GET", "/api/v1/repos/search", [](const testing::RecordedRequest& r) {
    if (r.Param("page") == "2") return Reply::Json(200, R"({"ok":true,"data":[3],"total_count":3})");
    return Reply::Json(200, R"({"ok":true,"data":[1,2],"total_count":3})");
  });
  ASSERT_FALSE(visit("repos/search"));
  EXPECT_EQ(shown.size(), 2u);

  // countedItems: the cases that are no counted list.
  transport::Header none, five;
  five.Set("X-Total-Count", "5");
  EXPECT_TRUE(countedItems(five, "[1,2]").ok);
  // A bare array has nowhere to carry a total, so it needs the header.
  EXPECT_FALSE(countedItems(none, "[1,2]").ok);
  EXPECT_FALSE(countedItems(none, R"({"data":[1]})").ok);
  EXPECT_FALSE(countedItems(none, R"({"data":[1],"total_count":"3"})").ok);
  // Both a and b could be the list, since null counts as one.
  EXPECT_FALSE(countedItems(none, R"({"a":[1],"b":null,"total_count":3})").ok);
  // The header supplies the total and the null member is the list, so this is a valid count of
  // zero items.
  auto c = countedItems(five, R"({"data":null})");
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.items, 0u);
  EXPECT_EQ(c.total, 5);
}

TEST_F(Walk, AnEmptyCountedListIsShownAsAnEmptyList) {
  forge.Route("GET", "/api/v1/items", Reply::Json(200, "null").Header("X-Total-Count", "0"));
  ASSERT_FALSE(visit("items"));
  // The total of 0 in the header is what causes null to be replaced by an empty list.
  EXPECT_THAT(shown, ElementsAre("[]"));
}

TEST_F(Walk, AFailedPageIsShownThenReturned) {
  forge.Route("GET", "/api/v1/items",
              Reply::Json(200, "[1]").Header("Link", "<" + forge.URL() + "/api/v1/items?page=2>; rel=\"next\""));
  forge.Route("GET", "/api/v1/items?page=2", Reply::Json(404, R"({"message":"gone"})"));
  Error err = visit("items");
  // The error keeps its type through the walk, so callers can read the status from it.
  auto* e = errors::As<transport::APIError>(err);
  ASSERT_NE(e, nullptr) << err.Message();
  EXPECT_EQ(e->Status, 404);
  EXPECT_THAT(statuses, ElementsAre(200, 404));
  EXPECT_EQ(shown.back(), R"({"message":"gone"})");
}

TEST_F(Walk, TimelinePagesWalkWhileFull) {
  // Each page reports its own size as the total; the walk goes on while
  // pages are full (limit 2) and ends after the first short one.
  forge.Route("GET", "/api/v1/repos/o/r/issues/1/timeline", [](const testing::RecordedRequest& r) {
    int page = std::stoi(r.Param("page").empty() ? "1" : r.Param("page"));
    // Pages 1 and 2 must differ, giving [2,3] and [4,5]: a repeated body would be taken for the
    // end. Page 3 has one item against a limit of 2 and stops the walk.
    std::string body = page < 3 ? fmt::format("[{},{}]", page * 2, page * 2 + 1) : "[1]";
    return Reply::Json(200, body).Header("X-Total-Count", page < 3 ? "2" : "1");
  });
  // Supplies the page sizes that decide what a full page is. The maximum of 50 leaves the
  // requested limit of 2 as it is.
  forge.Route("GET", "/api/v1/settings/api", Reply::Json(200, R"({"max_response_items":50,"default_paging_num":30})"));
  ASSERT_FALSE(visit("repos/o/r/issues/1/timeline?limit=2"));
  EXPECT_EQ(shown.size(), 3u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/issues/1/timeline"), 3u);
}

TEST(Capped, DropsWritesThatDoNotFit) {
  capped c{.data = {}, .limit = 4, .overflow = false};
  c.write("ab");
  // Filling the limit exactly isn't an overflow; the next byte is.
  c.write("cd");
  EXPECT_EQ(c.data, "abcd");
  EXPECT_FALSE(c.overflow);
  c.write("e");
  EXPECT_TRUE(c.overflow);
}

}  // namespace
}  // namespace vn::services

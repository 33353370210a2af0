/*
 * Runs Issues::Timeline against a fake forge and checks page sizes, the More flag and the hiding
 * of unreadable dependencies. Each forge gets its own timeline and settings routes as the case
 * needs, and resetPageSizes runs before it is built so that a maximum learnt from an earlier forge
 * does not decide the result.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/services/issues.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/paged.h"

namespace vn::services {
namespace {

using testing::Reply;

// `total` events; each page served from its page and limit.
void serveTimeline(testing::FakeForge& forge, int total) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/timeline", [total](const testing::RecordedRequest& r) {
    const int limit = std::stoi(r.Param("limit")), page = std::stoi(r.Param("page"));
    std::string body = "[";
    // With a total of 31, page 2 at limit 30 runs i from 30 to below 31 and yields the single id
    // 31. A page past the end yields an empty array, which is what a look-ahead meets at the end
    // of the listing.
    for (int i = (page - 1) * limit; i < std::min(total, page * limit); ++i)
      body += fmt::format("{}{{\"id\":{},\"type\":\"close\"}}", body.size() > 1 ? "," : "", i + 1);
    return Reply::Json(200, body + "]");
  });
  // The maximum of 50 lies above the 30 asked for, so no page here is cut by the instance.
  forge.Route("GET", "/api/v1/settings/api", Reply::Json(200, R"({"max_response_items":50})"));
}

TEST(TimelinePages, ALookAheadDecidesWhetherMoreFollow) {
  struct Case {
    int total;
    std::int64_t page;
    std::size_t items;
    // Page 1 of 30 is full, but the look-ahead for entry 31 finds nothing; with 31 events it finds
    // one. The short page of 1 matches neither 30 nor 50, and the empty page needs no look-ahead.
    bool more;
  } cases[] = {{30, 1, 30, false}, {31, 1, 30, true}, {31, 2, 1, false}, {0, 1, 0, false}};
  for (const auto& c : cases) {
    resetPageSizes();
    testing::FakeForge forge;
    serveTimeline(forge, c.total);
    transport::Client client = transport::New(forge.URL(), "secret", false);
    auto got = Issues{client, "o/r", false}.Timeline(Ctx(), 12, 30, c.page);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Items.size(), c.items) << c.total;
    EXPECT_EQ(got->More, c.more) << c.total;
    // The page must not claim a known total, since the answer's total is not the listing's.
    EXPECT_FALSE(got->Counted);
  }
}

// An instance that cuts its pages at 50 and whose settings cannot be read:
// the answers' own next links tell that a cut page goes on.
TEST(TimelinePages, AnUnreadMaximumFollowsTheAnswersLinks) {
  struct Case {
    std::int64_t page;
    std::size_t items;
    std::int64_t first;
    // Answers are cut at 50, so the 100 entries of page 1 must be gathered from more than one
    // answer. Page 2 starts at id 101 and holds the remaining 32 of 132.
    bool more;
  } cases[] = {{1, 100, 1, true}, {2, 32, 101, false}};
  for (const auto& c : cases) {
    resetPageSizes();
    testing::FakeForge forge;
    forge.Route("GET", "/api/v1/repos/o/r/issues/12/timeline", testing::CappedListing(132, 50, [](int id) {
                  return fmt::format(R"({{"id":{},"type":"close"}})", id);
                }));
    // A failing settings read leaves the maximum unknown, which forces the branch that reads the
    // next link.
    forge.Route("GET", "/api/v1/settings/api", Reply::Json(501, R"({"message":"not served"})"));
    transport::Client client = transport::New(forge.URL(), "secret", false);
    auto got = Issues{client, "o/r", false}.Timeline(Ctx(), 12, 100, c.page);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(got->Items.size(), c.items) << c.page;
    EXPECT_EQ(got->Items.front().ID, c.first) << c.page;
    // Together with the count this shows that no entry was skipped at a cut: 101 + 32 - 1 = 132.
    EXPECT_EQ(got->Items.back().ID, c.first + static_cast<std::int64_t>(c.items) - 1) << c.page;
    EXPECT_EQ(got->More, c.more) << c.page;
  }
}

// Events 1 and 3 name the same unreadable issue, event 2 a readable one, and event 4 the issue's
// own repository in another letter case. x/hidden gets no route, and the test relies on that
// reading as not found.
TEST(TimelinePages, UnreadableDependenciesAreHidden) {
  resetPageSizes();
  testing::FakeForge forge;
  forge.Route(
      "GET", "/api/v1/repos/o/r/issues/12/timeline",
      Reply::Json(
          200,
          R"([{"id":1,"type":"add_dependency","dependent_issue":{"number":4,"repository":{"full_name":"x/hidden"}}},
                                   {"id":2,"type":"add_dependency","dependent_issue":{"number":5,"repository":{"full_name":"x/open"}}},
                                   {"id":3,"type":"add_dependency","dependent_issue":{"number":4,"repository":{"full_name":"x/hidden"}}},
                                   {"id":4,"type":"add_dependency","dependent_issue":{"number":6,"repository":{"full_name":"O/R"}}}])"));
  forge.Route("GET", "/api/v1/repos/x/open/issues/5", Reply::Json(200, R"({"id":55,"number":5})"));
  transport::Client client = transport::New(forge.URL(), "secret", false);
  auto got = Issues{client, "o/r", false}.Timeline(Ctx(), 12, 30, 1);
  ASSERT_TRUE(got) << got.error().Message();
  // Hiding a reference must not drop its event.
  ASSERT_EQ(got->Items.size(), 4u);
  EXPECT_EQ(got->Items[0].DependentIssue, std::nullopt);
  EXPECT_EQ(got->Items[1].DependentIssue, "x/open#5");
  EXPECT_EQ(got->Items[2].DependentIssue, std::nullopt);
  EXPECT_EQ(got->Items[3].DependentIssue, "O/R#6");
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/x/hidden/issues/4"), 1u);  // once per text
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/O/R/issues/6"), 0u);
}

}  // namespace
}  // namespace vn::services

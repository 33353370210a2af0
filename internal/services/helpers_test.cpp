/*
 * Checks paging, parallel calls and waiting against a forge served inside the test process, and
 * the plain list cutters against lambdas. The Paging fixture routes a listing of numbered items,
 * runs callAll or callPage through a real client, then compares the ids received and the requests
 * the forge recorded. Request counts matter as much as results: an extra page or a needless
 * settings read fails a test. Several cases run twice, once with null entries mixed in, since
 * those count for paging but yield no record. The concurrency tests watch peaks and counters, with
 * short sleeps to make tasks overlap.
 */
#include "internal/services/helpers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "internal/services/fixture_test.h"
#include "internal/services/sdk.h"

namespace vn::services {
namespace {

using namespace std::chrono_literals;
using test::ids;
using test::range;

// Null entries here and there, and pages of nothing else: the server counts
// them, so paging must too, while no record comes of them.
bool someNull(std::int64_t id) { return id % 3 == 1 || (id >= 50 && id < 100); }
// The first rule is an empty function, which tests false and so means no null entries; loops over
// both rules run each case with and without them.
const std::function<bool(std::int64_t)> nullRules[] = {nullptr, someNull};

// Each test gets its own forge and client, but the page size cache lives outside the fixture, so
// SetUp clears it. Otherwise a size read in one test could spare the next one a request it counts.
struct Paging : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  void SetUp() override { resetPageSizes(); }
  // The (limit, page) pairs of the item requests, by page number. The comparison is numeric
  // because as text "10" would sort before "2", and being stable it keeps requests for the same
  // page in the order recorded.
  std::vector<std::pair<std::string, std::string>> asked() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : forge.Requests("GET", "/api/v1/items")) out.emplace_back(r.Param("limit"), r.Param("page"));
    // Pages fetched ahead arrive in any order.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return std::stoll(a.second) < std::stoll(b.second); });
    return out;
  }
  // Defined at the end, beside the test that uses it; a member so that it can reach the forge.
  void prefetchesEight(const std::function<Result<std::vector<test::Item>>(Paging&)>& listing);
};

TEST_F(Paging, CallAllFetchesCountedListingsAheadInOrder) {
  // The request counts follow from pages of 50. A counted 120 ends at page 3, where 50 + 50 + 20
  // reaches the total; uncounted, the short page 3 proves nothing and an empty page 4 has to be
  // asked for. 5000 fills exactly the 100 pages allowed, and its total ends the walk just before
  // the bound would fail it.
  struct Case {
    std::int64_t total;
    bool counted;
    std::size_t requests;
  };
  for (const auto& null : nullRules) {
    for (const Case& c :
         {Case{120, true, 3}, Case{100, true, 2}, Case{0, true, 1}, Case{120, false, 4}, Case{5000, true, 100}}) {
      // The forge serves all cases of the loop, so the record is emptied for the counts to be
      // those of one case.
      forge.ClearRequests();
      test::serveListing(forge, {.total = c.total, .max = 50, .counted = c.counted, .null = null});
      auto all = callAll<test::Item>(ctx, client, 50, test::itemsFetch());
      ASSERT_TRUE(all) << c.total << ": " << all.error().Message();
      EXPECT_EQ(ids(*all), range(0, c.total, null)) << c.total << " nulls " << !!null;
      EXPECT_EQ(forge.Count("GET", "/api/v1/items"), c.requests)
          << c.total << " counted " << c.counted << " nulls " << !!null;
    }
  }
  // Checked for the last case, as the record is cleared before each. The size asked for equals the
  // instance's maximum, so there is nothing to learn from its settings.
  EXPECT_EQ(forge.Count("GET", "/api/v1/settings/api"), 0u);
}

TEST_F(Paging, CallAllStopsAfterOneHundredPages) {
  // One entry too many: 5001 entries need 101 pages. After page 100 only 5000 have been seen, so
  // the total does not end the walk and the bound does.
  test::serveListing(forge, {.total = 5001, .max = 50});
  auto all = callAll<test::Item>(ctx, client, 50, test::itemsFetch());
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().Message(), "listing exceeded 100 pages");
  EXPECT_EQ(forge.Count("GET", "/api/v1/items"), 100u);
}

// A failure among the pages fetched ahead stays in its page's slot and is reported when the walk
// gets there. It neither stops the other fetches nor is lost, so all five pages of the 250 entries
// are requested.
TEST_F(Paging, ErrorOfPrefetchedPageWinsWhenReached) {
  std::vector<testing::Reply> replies;
  test::serveListing(forge, {.total = 250, .max = 50});
  forge.Route("GET", "/api/v1/items?page=3", testing::Reply::Json(500, R"({"message":"boom"})"));
  auto all = callAll<test::Item>(ctx, client, 50, test::itemsFetch());
  ASSERT_FALSE(all);
  auto* api = errors::As<transport::APIError>(all.error());
  ASSERT_NE(api, nullptr) << all.error().Message();
  EXPECT_EQ(api->Status, 500);
  // Every prefetched page was still asked for.
  EXPECT_EQ(forge.Count("GET", "/api/v1/items"), 5u);
}

TEST_F(Paging, CallPageHidesTheInstanceMaximum) {
  // The first request always uses the caller's size and page. For 120 entries cut at 30, page 2 of
  // 50 comes back as entries 30 to 59, which is page 2 of size 30; the window 50 to 99 then needs
  // pages 3 and 4 as well. For 115 cut at 60, the answer holds 55, less than the maximum, so the
  // window is fetched from position 100: the largest size up to 60 that divides 100 is 50, giving
  // page 3 of 50.
  struct Case {
    std::int64_t total, max, size, page;
    std::vector<std::pair<std::string, std::string>> requests;  // (limit, page)
    std::vector<std::int64_t> want;
    bool more;
    bool settingsRead;
  };
  const std::vector<Case> cases{
      {99, 50, 100, 1, {{"100", "1"}, {"50", "2"}}, range(0, 99), false, false},
      {120, 30, 50, 2, {{"50", "2"}, {"30", "3"}, {"30", "4"}}, range(50, 100), true, true},
      {115, 60, 100, 2, {{"100", "2"}, {"50", "3"}}, range(100, 115), false, true},
      {70, 40, 100, 2, {{"100", "2"}, {"25", "5"}}, {}, false, true},
      {7, 50, 20, 1, {{"20", "1"}}, range(0, 7), false, false},
  };
  for (const auto& null : nullRules) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{}/{} nulls {}", c.total, c.max, !!null));
      // The settings count below is per case, so a maximum cached by the case before must not
      // answer for this one.
      resetPageSizes();
      forge.ClearRequests();
      test::serveListing(forge, {.total = c.total, .max = c.max, .null = null});
      auto p = callPage<test::Item>(ctx, client, c.size, c.page, test::itemsFetch());
      ASSERT_TRUE(p) << p.error().Message();
      // Null ids drop out of the expected records, while the entry count two checks on still uses
      // the whole of c.want: a window keeps its width in entries however few records it holds.
      std::vector<std::int64_t> want;
      for (auto id : c.want)
        if (!null || !null(id)) want.push_back(id);
      EXPECT_EQ(ids(p->Items), want);
      EXPECT_EQ(entriesOf(*p), static_cast<std::int64_t>(c.want.size()));
      EXPECT_EQ(p->More, c.more);
      EXPECT_TRUE(p->Counted);
      EXPECT_EQ(p->Total, c.total);
      EXPECT_EQ(asked(), c.requests);
      EXPECT_EQ(forge.Count("GET", "/api/v1/settings/api"), c.settingsRead ? 1u : 0u);

      // Records made of the fetched ones: the same window, made in its order.
      std::vector<std::int64_t> placed;
      // The callback turns items into negated ids, so the fetched type differs from the window's
      // type and the result has to come through the callback.
      auto made = callPage<test::Item, std::int64_t>(ctx, client, c.size, c.page, test::itemsFetch(),
                                                     [&](test::Item&& i, std::vector<std::int64_t>& out) {
                                                       // Needs no lock although pages may be fetched in
                                                       // parallel: records are placed on the calling task,
                                                       // in window order, after the fetches.
                                                       placed.push_back(i.ID);
                                                       out.push_back(-i.ID);
                                                       return Error();
                                                     });
      ASSERT_TRUE(made) << made.error().Message();
      std::vector<std::int64_t> negated;
      for (auto id : want) negated.push_back(-id);
      EXPECT_EQ(made->Items, negated);
      EXPECT_EQ(placed, want);
      EXPECT_EQ(entriesOf(*made), entriesOf(*p));
      EXPECT_EQ(std::tie(made->More, made->Counted, made->Total), std::tie(p->More, p->Counted, p->Total));
    }
  }
}

// An instance whose settings cannot be read still cuts its pages: the
// answers' own links and totals tell where, and no page is cut short.
TEST_F(Paging, CallPageWithoutTheInstanceMaximum) {
  // With no maximum known, the length of the first answer becomes the page size. For 132 entries
  // cut at 40, page 2 of 100 first returns entries 40 to 79, so size 40 is assumed and the window
  // starts in page 100 / 40 + 1 = 3, with its first 20 entries skipped. For 70 cut at 40 the
  // answer holds 30, and page 4 of 30 turns out empty, which is the right window.
  struct Case {
    std::int64_t total, max, size, page;
    std::vector<std::int64_t> want;
    bool more;
  };
  const std::vector<Case> cases{
      {132, 50, 100, 1, range(0, 100), true}, {132, 50, 100, 2, range(100, 132), false},
      {132, 40, 100, 1, range(0, 100), true}, {132, 40, 100, 2, range(100, 132), false},
      {120, 30, 50, 2, range(50, 100), true}, {70, 40, 100, 2, {}, false},
      {99, 50, 100, 1, range(0, 99), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} records cut at {}, page {} of {}", c.total, c.max, c.page, c.size));
    resetPageSizes();
    test::serveListing(forge, {.total = c.total, .max = c.max});
    // A failed settings read counts as a maximum of zero, which paging treats as unknown.
    forge.Route("GET", "/api/v1/settings/api", testing::Reply::Json(501, R"({"message":"not served"})"));
    auto p = callPage<test::Item>(ctx, client, c.size, c.page, test::itemsFetch());
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ(ids(p->Items), c.want);
    EXPECT_EQ(p->More, c.more);
  }
}

TEST_F(Paging, ARecordThatCannotBeMadeFailsTheWindow) {
  test::serveListing(forge, {.total = 300, .max = 50, .null = someNull});
  // Id 8 lies in the first answer and id 180 in page 4 of 50, which was fetched ahead, so both
  // sources of a page are covered. Neither is null under someNull; a null id would never reach the
  // callback.
  for (const std::int64_t bad : {8, 180}) {
    SCOPED_TRACE(bad);
    std::int64_t seen = 0;
    auto p = callPage<test::Item, test::Item>(ctx, client, 250, 1, test::itemsFetch(),
                                              [&](test::Item&& i, std::vector<test::Item>& out) {
                                                ++seen;
                                                // Counted before it fails, so the bad record is part
                                                // of the expected number: for id 8 the non-null ids
                                                // 0, 2, 3, 5, 6 and 8 make six.
                                                if (i.ID == bad) return errors::New("bad record");
                                                out.push_back(i);
                                                return Error();
                                              });
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Message(), "bad record");
    // Nothing after the record was made.
    EXPECT_EQ(seen, static_cast<std::int64_t>(range(0, bad + 1, someNull).size()));
  }
}

TEST_F(Paging, ACountedListingEndsAtItsTotalWithoutAnEmptyPage) {
  // The last instance page is full and has no next link: the total says it is
  // the last, so the empty page after it is never asked for.
  struct Case {
    std::int64_t total, max, size;
    std::vector<std::pair<std::string, std::string>> requests;  // (limit, page)
  };
  const Case cases[] = {
      {60, 30, 100, {{"100", "1"}, {"30", "2"}}},
      {100, 50, 200, {{"200", "1"}, {"50", "2"}}},
  };
  // With someNull the second page of the 100-entry case is nothing but nulls. It still counts as
  // 50 entries, so the total is reached and the requests stay the same.
  for (const auto& null : nullRules) {
    for (const auto& c : cases) {
      resetPageSizes();
      forge.ClearRequests();
      test::serveListing(forge, {.total = c.total, .max = c.max, .null = null});
      auto p = callPage<test::Item>(ctx, client, c.size, 1, test::itemsFetch());
      ASSERT_TRUE(p) << p.error().Message();
      EXPECT_EQ(ids(p->Items), range(0, c.total, null));
      EXPECT_FALSE(p->More);
      EXPECT_EQ(asked(), c.requests) << c.total << "/" << c.max << " nulls " << !!null;
    }
  }
}

// Seven entries for a size of 20, with no next link and no total, are taken as the end of the
// listing. That is decided before the maximum would be looked up, hence no settings request.
TEST_F(Paging, ShortUncountedPageIsTheLast) {
  test::serveListing(forge, {.total = 7, .max = 50, .counted = false});
  auto p = callPage<test::Item>(ctx, client, 20, 1, test::itemsFetch());
  ASSERT_TRUE(p);
  EXPECT_EQ(ids(p->Items), range(0, 7));
  EXPECT_FALSE(p->More);
  EXPECT_FALSE(p->Counted);
  EXPECT_EQ(forge.Count("GET", "/api/v1/settings/api"), 0u);
}

TEST_F(Paging, PageSizesAreReadOncePerClientAndNotAfterCancellation) {
  forge.Route("GET", "/api/v1/settings/api", testing::Reply::Json(404, R"({"message":"not found"})"));
  // The failed read is cached as zeros, so the second call sends nothing.
  EXPECT_EQ(pageSizesOf(ctx, client).max, 0);
  EXPECT_EQ(pageSizesOf(ctx, client).max, 0);
  EXPECT_EQ(forge.Count("GET", "/api/v1/settings/api"), 1u);

  resetPageSizes();
  auto [cancelled, cancel] = WithCancel(Context::Background());
  cancel();
  // An ended context says nothing about the instance, so its zeros are not kept and the call after
  // it asks again. The count covers the whole test: one read before the reset and one after.
  EXPECT_EQ(pageSizesOf(Ctx(cancelled), client).max, 0);
  EXPECT_EQ(pageSizesOf(ctx, client).max, 0);
  EXPECT_EQ(forge.Count("GET", "/api/v1/settings/api"), 2u);
}

TEST(PageOf, CutsPagesOutOfAList) {
  std::vector<int> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Ten items in threes: page 4 runs from index 9 to min(10, 12) and holds one item. Page 5 lies
  // past the end, as 10 / 3 = 3 is below 5 - 1, and is an empty page rather than an error.
  auto p4 = PageOf(all, 3, 4);
  ASSERT_TRUE(p4);
  EXPECT_EQ(p4->Items, std::vector<int>{10});
  EXPECT_FALSE(p4->More);
  EXPECT_EQ(p4->Total, 10);
  auto p3 = PageOf(all, 3, 3);
  EXPECT_TRUE(p3->More);
  auto p5 = PageOf(all, 3, 5);
  ASSERT_TRUE(p5);
  EXPECT_TRUE(p5->Items.empty());
  EXPECT_EQ(PageOf(all, 0, 1).error().Message(), "limit and page must be positive");
  EXPECT_EQ(PageOf(all, 3, 0).error().Message(), "limit and page must be positive");
}

TEST(PageHints, ReadsLinksAndTotals) {
  // Commas inside angle brackets or quotes do not split links, a rel may list several words, and
  // "next" is matched by case. A total of "-1" or "12a" leaves the answer uncounted, while "+7"
  // and "0" count. The unclosed link in the second case merely gives no next page.
  struct Case {
    std::vector<std::string> link;
    std::string total;
    bool more, counted;
    std::int64_t value;
  };
  const std::vector<Case> cases{
      {{"<http://h/x?page=1>; rel=\"prev\""}, "", false, false, 0},
      {{"<http://h/x?page=2"}, "", false, false, 0},
      {{"<http://h/x?a=1,2>; rel=\"next\""}, "-1", true, false, 0},
      {{"<http://h/x>; title=\"a,b\"; rel=\"prev next\""}, "12a", true, false, 0},
      {{"<http://h/x>; rel=\"Next\""}, "+7", false, true, 7},
      {{"<http://h/x>; rel=next, <http://h/y>; rel=last"}, "0", true, true, 0},
  };
  for (const auto& c : cases) {
    transport::Header h;
    if (!c.link.empty()) h.SetValues("Link", c.link);
    if (!c.total.empty()) h.Set("X-Total-Count", c.total);
    PageHints got = pageHints(&h);
    EXPECT_EQ(got.more, c.more) << c.link.front();
    EXPECT_EQ(got.counted, c.counted) << c.total;
    EXPECT_EQ(got.total, c.value) << c.total;
  }
  // Read directly, malformed links are errors, with one message for an unclosed quote and another
  // for a parameter without a value.
  EXPECT_EQ(nextPageLinks({"<http://h/x>; rel=\"next"}).error().Message(),
            "API returned an invalid pagination Link header");
  EXPECT_EQ(nextPageLinks({"<http://h/x>; rel"}).error().Message(), "API returned invalid pagination parameters");
  EXPECT_EQ(*nextPageLinks({"<a>; rel=next, <b>; rel=\"prev\", <c>; rel=\"x next\""}),
            (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(pageHints(nullptr).more);
}

TEST(FilteredPage, CutsThePageOutOfMatchingRecords) {
  // Server pages of 50 over `total` records; keep even numbers.
  auto server = [](std::int64_t total) {
    return [total](std::int64_t size, std::int64_t page) -> Result<Page<int>> {
      EXPECT_EQ(size, 50);
      Page<int> p;
      for (std::int64_t i = (page - 1) * size; i < std::min(total, page * size); ++i) p.Items.push_back(int(i));
      // Counted stays false, so only a short page without a next link, or an empty one, ends this
      // listing.
      p.More = page * size < total;
      return p;
    };
  };
  auto even = [](const int& v) { return v % 2 == 0; };
  // The 30 matches are 0, 2, ... 58, and page 3 takes matches 20 to 29, hence 40 first. Exactly 30
  // matches do not prove that more follow, so the walk reads on to the end of the listing and can
  // report a total.
  auto p3 = filteredPage<int>(10, 3, server(60), even);  // 30 matches
  ASSERT_TRUE(p3);
  EXPECT_EQ(p3->Items.front(), 40);
  EXPECT_EQ(p3->Items.size(), 10u);
  EXPECT_FALSE(p3->More);
  EXPECT_TRUE(p3->Counted);
  EXPECT_EQ(p3->Total, 30);
  auto p4 = filteredPage<int>(10, 4, server(60), even);
  EXPECT_TRUE(p4->Items.empty());
  EXPECT_EQ(p4->Total, 30);
  // The 31st match shows that a further page exists. The walk stops there without knowing how many
  // matches there are, so the page is uncounted and its total stays 0.
  auto more = filteredPage<int>(10, 3, server(62), even);  // 31 matches
  EXPECT_TRUE(more->More);
  EXPECT_FALSE(more->Counted);
  EXPECT_EQ(more->Total, 0);
  // No match ever fills the page, so only the bound on server pages ends the walk.
  auto none = filteredPage<int>(10, 1, server(1000000), [](const int&) { return false; });
  EXPECT_EQ(none.error().Message(), "listing exceeded 100 pages");
  EXPECT_EQ(filteredPage<int>(0, 1, server(1), even).error().Message(), "limit and page must be positive");
}

TEST(FilteredPage, ACountedListingEndsAtItsTotal) {
  // 100 records in two full pages, the last without a next link: no third
  // (empty) page is asked for.
  std::vector<std::int64_t> asked;
  auto counted = [&](std::int64_t size, std::int64_t page) -> Result<Page<int>> {
    asked.push_back(page);
    Page<int> p;
    for (std::int64_t i = (page - 1) * size; i < std::min<std::int64_t>(100, page * size); ++i)
      p.Items.push_back(int(i));
    p.More = page * size < 100;
    p.Total = 100;
    p.Counted = true;
    return p;
  };
  // 25 matches never fill a page of 30, so the walk must find the end itself: page 2 is full, but
  // 50 + 50 entries reach the total.
  auto p = filteredPage<int>(30, 1, counted, [](const int& v) { return v % 4 == 0; });  // 25 matches
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->Items.size(), 25u);
  EXPECT_EQ(p->Total, 25);
  EXPECT_FALSE(p->More);
  EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 2}));
}

TEST(FilteredPage, APageOfNullEntriesIsNoEnd) {
  // 150 entries; the second page holds nothing but nulls.
  std::vector<std::int64_t> asked;
  auto server = [&](std::int64_t size, std::int64_t page) -> Result<Page<int>> {
    asked.push_back(page);
    Page<int> p;
    // These entries make the page non-empty for paging. Judged by its records alone it would end
    // the walk at page 2 and lose 100 to 140.
    if (page == 2) p.Nulls = size;
    for (std::int64_t i = (page - 1) * size; page != 2 && i < std::min<std::int64_t>(150, page * size); ++i)
      p.Items.push_back(int(i));
    p.More = page * size < 150;
    p.Total = 150;
    p.Counted = true;
    return p;
  };
  auto p = filteredPage<int>(100, 1, server, [](const int& v) { return v % 10 == 0; });
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->Items, (std::vector<int>{0, 10, 20, 30, 40, 100, 110, 120, 130, 140}));
  EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 2, 3}));
}

// Parallel calls -----------------------------------------------------------

TEST(Concurrently, RunsEveryIndexAndJoinsFailuresInOrder) {
  // With no indexes there is nothing to run and no error.
  EXPECT_FALSE(concurrently(Context::Background(), 0, [](std::int64_t) { return Error(); }));
  std::atomic<int> ran{0};
  Error e3 = errors::New("three"), e7 = errors::New("seven");
  Error err = concurrently(Context::Background(), 20, [&](std::int64_t i) {
    ++ran;
    // Later indexes sleep less, so 7 can fail before 3; the joined message must still follow index
    // order.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 - i));
    return i == 3 ? e3 : i == 7 ? e7 : Error();
  });
  EXPECT_EQ(ran.load(), 20);
  EXPECT_EQ(err.Message(), "three\nseven");
  EXPECT_TRUE(errors::Is(err, e3));

  Error one = concurrently(Context::Background(), 5, [&](std::int64_t i) { return i == 2 ? e7 : Error(); });
  EXPECT_EQ(one.Message(), "seven");
  EXPECT_TRUE(errors::Is(one, e7));
}

TEST(Concurrently, NeverMoreThanEightAtOnceEvenNested) {
  // The highest number of running tasks seen. When another task changes the peak first, the failed
  // exchange reloads `seen`, and the loop retries only while `now` is still higher.
  std::atomic<int> peak{0};
  auto note = [&] {
    int now = runningTasks();
    int seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  };
  // Outer tasks can take all eight places. Inner calls must then run their indexes themselves, or
  // they would wait for places that their own callers hold and the test would hang.
  Error err = concurrently(Context::Background(), 12, [&](std::int64_t) {
    return concurrently(Context::Background(), 12, [&](std::int64_t) {
      note();
      std::this_thread::sleep_for(2ms);
      return Error();
    });
  });
  EXPECT_FALSE(err);
  EXPECT_LE(peak.load(), 8);
  // Guards against meeting the limit by running everything one by one.
  EXPECT_GE(peak.load(), 2);
  EXPECT_EQ(runningTasks(), 0);
}

TEST(Concurrently, AFewThreadsServeEveryTask) {
  std::mutex mu;
  std::set<std::thread::id> threads;
  Error err = concurrently(Context::Background(), 40, [&](std::int64_t) {
    // The sleep stays outside the lock so that tasks overlap and spread over threads; under the
    // lock they would run in turn.
    std::this_thread::sleep_for(1ms);
    std::lock_guard lk(mu);
    threads.insert(std::this_thread::get_id());
    return Error();
  });
  EXPECT_FALSE(err);
  EXPECT_GE(threads.size(), 2u);
  EXPECT_LE(threads.size(), 8u);
}

TEST(Concurrently, CancellationStopsStartingAndWins) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> started{0};
  // Index 0 cancels while the other started tasks are held in their wait, so at most the first
  // eight start. Each also returns an error of its own, which must give way to the context's.
  Error err = concurrently(ctx, 40, [&, cancel = cancel](std::int64_t i) {
    ++started;
    if (i == 0) cancel();
    ctx.WaitFor(200ms);
    return errors::New("task error");
  });
  EXPECT_TRUE(errors::Is(err, context::Canceled)) << err.Message();
  EXPECT_LE(started.load(), 8);
}

TEST(Loads, FirstErrorInListOrderAfterEveryLoader) {
  // B fails while A still sleeps, yet A comes first in the list and is the error expected.
  Error a = errors::New("A"), b = errors::New("B");
  std::atomic<int> done{0};
  // clang-format off
  std::vector<Loader> loaders{
      [&] { ++done; return Error(); },
      [&] { std::this_thread::sleep_for(30ms); ++done; return a; },
      [&] { ++done; return b; },
  };
  // clang-format on
  EXPECT_EQ(loadFirstError(Context::Background(), loaders), a);
  // Checked before loadTogether, which runs the same loaders again and raises the counter further.
  EXPECT_EQ(done.load(), 3);
  EXPECT_EQ(loadTogether(Context::Background(), loaders).Message(), "A\nB");
}

TEST(SleepCtx, EndsWithTheContext) {
  EXPECT_FALSE(sleepCtx(Context::Background(), 1ms));
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  // The cancel comes after about 20ms. The limit of 5s leaves room for a slow machine and is still
  // well short of the full 10s wait.
  auto start = Clock::now();
  Error err = sleepCtx(ctx, 10s);
  t.join();
  EXPECT_TRUE(errors::Is(err, context::Canceled));
  EXPECT_LT(Clock::now() - start, 5s);
}

// 1,000 items in pages of 50: the 19 pages after the first are asked 8 at a
// time. Each of them is answered only once eight are in flight together, so
// a client that sends fewer at once waits out the bound (the time it saves
// is measured in bench/paging_bench.cpp).
// Every page of a counted listing, and a page of 1000 cut from pages of 50.
TEST_F(Paging, PrefetchAsksEightPagesAtOnce) {
  // Both ways lead to the same 20 requests. The page of 1000 is cut to 50 by the instance, and its
  // window is then filled from pages 2 to 20 of size 50.
  const std::function<Result<std::vector<test::Item>>(Paging&)> listings[] = {
      [](Paging& f) { return callAll<test::Item>(f.ctx, f.client, 50, test::itemsFetch()); },
      [](Paging& f) -> Result<std::vector<test::Item>> {
        auto p = callPage<test::Item>(f.ctx, f.client, 1000, 1, test::itemsFetch());
        if (!p) return Fail(p.error());
        return std::move(p->Items);
      },
  };
  for (const auto& listing : listings) {
    resetPageSizes();
    forge.ClearRequests();
    prefetchesEight(listing);
  }
}

// Serves the listing through a gate that holds back answers until eight requests have been in
// flight at once, then checks the records, the peak and the number of requests.
void Paging::prefetchesEight(const std::function<Result<std::vector<test::Item>>(Paging&)>& listing) {
  struct gate {
    std::mutex mu;
    std::condition_variable cv;
    int inflight = 0, peak = 0;
    bool gave_up = false;
  };
  // Shared because the forge keeps the hold callback, and with it the gate, after this function
  // returns.
  auto g = std::make_shared<gate>();
  test::serveListing(forge, {.total = 1000, .max = 50, .hold = [g](std::int64_t page) {
                               // Page 1 is requested alone, before the total is known; held here
                               // it would wait for company that cannot come.
                               if (page == 1) return;
                               std::unique_lock lk(g->mu);
                               g->peak = std::max(g->peak, ++g->inflight);
                               g->cv.notify_all();
                               // Waits on the peak, which never falls, and not on the number in
                               // flight: of 19 pages, the last three could never be eight
                               // together. One request that times out sets gave_up, which releases
                               // the others, so a failing run does not wait 20s for each page.
                               if (!g->cv.wait_for(lk, 20s, [&] { return g->peak >= 8 || g->gave_up; }))
                                 g->gave_up = true;
                               --g->inflight;
                             }});
  auto all = listing(*this);
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(ids(*all), range(0, 1000));
  std::lock_guard lk(g->mu);
  // Exactly eight: fewer would mean the gate was never satisfied, more that the process-wide bound
  // was broken.
  EXPECT_EQ(g->peak, 8);
  EXPECT_FALSE(g->gave_up);
  EXPECT_EQ(forge.Count("GET", "/api/v1/items"), 20u);
}

}  // namespace
}  // namespace vn::services

/*
 * Runs Status against a fake server that gives canned JSON and records requests, so the tests
 * check what was sent as well as what came back. The fixture answers the settings and account
 * lookups, and each test adds the routes it needs. A handler replies 500 to a search it does not
 * expect, which turns a wrong query into a visible error.
 */
#include "internal/services/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::RecordedRequest;
using testing::Reply;

// One search hit as JSON. The ID is number + 1000, so mixing up the two fields shows as 1007 in
// place of 7. An empty `updated` leaves the field out altogether.
std::string hit(int number, const std::string& repo, const std::string& updated = "2024-05-01T10:00:00Z") {
  return R"({"id":)" + std::to_string(number + 1000) + R"(,"number":)" + std::to_string(number) +
         R"(,"title":"t","state":"open",)" + (updated.empty() ? "" : R"("updated_at":")" + updated + R"(",)") +
         R"("repository":{"full_name":")" + repo + R"("}})";
}

std::vector<std::int64_t> numbers(const std::vector<SearchItem>& items) {
  std::vector<std::int64_t> out;
  for (const auto& i : items) out.push_back(i.Number);
  return out;
}

struct StatusService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  void SetUp() override {
    // It takes nothing from the fixture, so what it resets lives outside and would otherwise carry
    // over from one test to the next.
    resetPageSizes();
    forge.Route("GET", "/api/v1/settings/api",
                Reply::Json(200, R"({"max_response_items":100,"default_paging_num":30})"));
    forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  }
};

TEST_F(StatusService, ALimitOutOfRangeSendsNothing) {
  // The two values just outside 1..100.
  for (std::int64_t limit : {0, 101}) {
    auto [status, err] = Status{client, ""}.Summary(ctx, limit, "", false);
    EXPECT_EQ(err.Message(), "status limit must be 1..100");
    const Status scoped{client, "o/r"};
    EXPECT_EQ(scoped.Pulls(ctx, limit).Err.Message(), "status limit must be 1..100");
  }
  // The limit is checked before the account lookup, so not even that request may appear.
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(StatusService, SummaryMergesMentionsLatestFirstAndReadsNoRunsUnasked) {
  // One route serves the six searches of an unscoped Summary; the type and role parameters tell
  // them apart.
  forge.Route("GET", "/api/v1/repos/issues/search", [](const RecordedRequest& r) {
    const bool pulls = r.Param("type") == "pulls";
    if (r.Param("mentioned") == "true") {
      return Reply::Json(
          200, pulls ? "[" + hit(7, "o/r", "2024-05-03T00:00:00Z") + "," + hit(8, "o/r", "2024-04-01T00:00:00Z") + "]"
                     : "[" + hit(1, "o/r", "2024-05-02T00:00:00Z") + "," + hit(2, "o/r", "") + "]");
    }
    // Issues and pull requests get different numbers, so lists that were swapped would be noticed.
    if (r.Param("assigned") == "true") return Reply::Json(200, "[" + hit(pulls ? 5 : 3, "o/r") + "]");
    if (r.Param("created") == "true") return Reply::Json(200, "[" + hit(6, "o/r") + "]");
    if (r.Param("review_requested") == "true") return Reply::Json(200, "[" + hit(9, "x/y") + "]");
    return Reply::Json(500, "{}");
  });
  auto [status, err] = Status{client, ""}.Summary(ctx, 3, "", false);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(status.User, "alice");
  EXPECT_EQ(status.Host, forge.URL());
  // By date the mentions are 7 (3 May), 1 (2 May), 8 (1 April) and 2 (undated); the limit of 3
  // drops the last.
  EXPECT_EQ(numbers(status.Mentions), (std::vector<std::int64_t>{7, 1, 8}));
  EXPECT_EQ(numbers(status.AssignedIssues), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(numbers(status.PullRequests.Assigned), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(numbers(status.PullRequests.Authored), (std::vector<std::int64_t>{6}));
  EXPECT_EQ(numbers(status.PullRequests.ReviewRequested), (std::vector<std::int64_t>{9}));
  EXPECT_FALSE(status.RunsIncluded);
  EXPECT_TRUE(status.FailingRuns.empty());
  for (const auto& r : forge.Requests("GET", "/api/v1/repos/issues/search")) EXPECT_EQ(r.Param("state"), "open");
}

TEST_F(StatusService, ReviewRequestsOfOneRepositoryFilterTheOwnersHitsIgnoringCase) {
  // Answers the authored and assigned searches, which are bound to the repository, so just the
  // review scan reaches the search route below.
  forge.Route("GET", "/api/v1/repos/O/R/issues", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/issues/search", [](const RecordedRequest& r) {
    // The owner is sent as written in "O/R", without a change of case.
    if (r.Param("owner") != "O") return Reply::Json(500, "{}");
    if (r.Param("page") == "1")
      return Reply::Json(200, "[" + hit(1, "o/r") + "," + hit(2, "o/other") + "]")
          .Header("Link", "<http://x/?page=2>; rel=\"next\"");
    // Page 1 gave one match, so hit 3 fills the limit of 2 and hit 4 is left out although it
    // matches.
    if (r.Param("page") == "2") return Reply::Json(200, "[" + hit(3, "o/R") + "," + hit(4, "o/r") + "]");
    return Reply::Json(200, "[]");
  });
  auto [pulls, err] = Status{client, "O/R"}.Pulls(ctx, 2);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(numbers(pulls.ReviewRequested), (std::vector<std::int64_t>{1, 3}));
  EXPECT_FALSE(pulls.CurrentBranch);
  auto sent = forge.Requests("GET", "/api/v1/repos/issues/search");
  ASSERT_EQ(sent.size(), 2u);  // the limit was reached on page 2
  // The scan asks for full pages, not for the caller's limit of 2, because hits of other
  // repositories are filtered out afterwards.
  EXPECT_EQ(sent[0].Param("limit"), "100");
}

// The same 403 is met twice: it is passed over when the repository was discovered and reported
// when it was named.
TEST_F(StatusService, ADiscoveredRepositoryThatTheServerRefusesGivesNoRuns) {
  forge.Route("GET", "/api/v1/repos/issues/search", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(403, R"({"message":"forbidden"})"));
  auto [found, err] = Status{client, ""}.Summary(ctx, 30, "o/r", true);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_FALSE(found.RunsIncluded);
  auto [named, namedErr] = Status{client, ""}.Summary(ctx, 30, "o/r", false);
  EXPECT_TRUE(namedErr);

  // From here on the repository answers, so the third Summary gets as far as the runs.
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"full_name":"o/r","has_actions":true})"));
  forge.Route(
      "GET", "/api/v1/repos/o/r/actions/runs",
      Reply::Json(
          200,
          R"({"total_count":1,"workflow_runs":[{"id":34,"status":"completed","conclusion":"failure","path":"ci.yml"}]})"));
  auto [runs, runsErr] = Status{client, ""}.Summary(ctx, 30, "o/r", false);
  ASSERT_FALSE(runsErr) << runsErr.Message();
  EXPECT_TRUE(runs.RunsIncluded);
  EXPECT_EQ(runs.RunsRepository, "o/r");
  ASSERT_EQ(runs.FailingRuns.size(), 1u);
  EXPECT_EQ(runs.FailingRuns[0].ID, 34);
  // The failure filter is part of the request, so the limit counts failing runs and not runs of
  // every outcome.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/actions/runs").back().Param("status"), "failure");
}

}  // namespace
}  // namespace vn::services

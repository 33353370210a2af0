/*
 * Checks how commit statuses become a list of checks: URL resolution and pattern matching
 * directly, the rest through Pulls against a fake forge. The fixture's helpers route a pull
 * request that names a head commit, then that commit's statuses, so a test must register both
 * before it calls Checks or WatchChecks. Tests about required checks also route the base branch,
 * and routing a path again replaces its earlier answer.
 */
#include "internal/services/checks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "internal/services/pulls.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

// Joining name and state lets one vector comparison cover membership, order and state together.
std::vector<std::string> names(const std::vector<Check>& checks) {
  std::vector<std::string> out;
  for (const auto& c : checks) out.push_back(c.Name + "=" + c.State);
  return out;
}

TEST(Checks, AbsoluteURLs) {
  // Base and target both bring a slash at the seam, yet the result has just one.
  EXPECT_EQ(absoluteURL("http://h:3000/", "/o/r/actions/runs/3"), "http://h:3000/o/r/actions/runs/3");
  EXPECT_EQ(absoluteURL("http://h:3000/", "https://ci.example/x"), "https://ci.example/x");
  // An empty target stays empty instead of turning into the base address.
  EXPECT_EQ(absoluteURL("http://h:3000/", ""), "");
}

TEST(Checks, RequiredPatterns) {
  auto check = [](std::string name) {
    Check c;
    c.Name = std::move(name);
    c.State = "success";
    return c;
  };
  std::vector<Check> checks{check("ci/build"), check("ci/test"), check("docs")};
  requiredChecks rules;
  // "lint" is added first but expected last, which shows that the result is sorted by name and not
  // by pattern. Both patterns must compile, as the result is dereferenced directly.
  for (const char* p : {"lint", "ci/*"}) rules.patterns.push_back(*platform::glob::Pattern::Compile(p));
  auto kept = rules.of("abc", checks);
  EXPECT_EQ(names(kept), (std::vector<std::string>{"ci/build=success", "ci/test=success", "lint=pending"}));
  EXPECT_EQ(kept[2].Description, "Waiting for status to be reported");
  EXPECT_EQ(kept[2].SHA, "abc");
  EXPECT_EQ(names(requiredChecks{}.of("abc", checks)).size(), 3u);
}

struct CheckService : ::testing::Test {
  testing::FakeForge forge;
  // Members are initialized in declaration order, so the forge must stand before the client that
  // takes its URL, and the client before pulls.
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Pulls pulls{client, "o/r"};

  void pull(const std::string& sha) {
    // The doubled braces are fmt escapes for literal ones. The base ref "main" is what leads a
    // required lookup to the branches/main route.
    forge.Route("GET", "/api/v1/repos/o/r/pulls/13",
                testing::Reply::Json(
                    200, fmt::format(R"({{"id":1,"number":13,"head":{{"sha":"{}"}},"base":{{"ref":"main"}}}})", sha)));
  }
  void statuses(const std::string& sha, const std::string& body) {
    // Only page 1 carries the body; the bare path's empty list answers other pages, so paging
    // comes to an end.
    forge.Route("GET", fmt::format("/api/v1/repos/o/r/statuses/{}", sha), testing::Reply::Json(200, "[]"));
    forge.Route("GET", fmt::format("/api/v1/repos/o/r/statuses/{}?page=1", sha), testing::Reply::Json(200, body));
  }
};

TEST_F(CheckService, LatestStatusPerContextWhateverTheOrder) {
  pull("abc");
  // For "ci" the newer status, ID 9, is listed before ID 5. Taking the last entry would give
  // success; the highest ID gives pending.
  statuses("abc", R"([{"id":9,"status":"pending","context":"ci","target_url":"/o/r/actions/runs/3"},
    {"id":5,"status":"success","context":"ci"},{"id":2,"status":"failure","context":"a-lint"}])");
  auto checks = pulls.Checks(ctx, 13, false);
  ASSERT_TRUE(checks) << checks.error().Message();
  EXPECT_EQ(names(*checks), (std::vector<std::string>{"a-lint=failure", "ci=pending"}));
  EXPECT_EQ((*checks)[1].URL, forge.URL() + "/o/r/actions/runs/3");
  EXPECT_EQ((*checks)[1].ID, 9);
}

TEST_F(CheckService, RequiredChecksFollowTheBaseBranch) {
  pull("abc");
  statuses("abc", "[]");
  forge.Route("GET", "/api/v1/repos/o/r/branches/main", testing::Reply::Json(200, R"({"enable_status_check":false})"));
  // Asking for required checks where the branch has none is an error, not an empty list.
  EXPECT_EQ(pulls.Checks(ctx, 13, true).error().Message(),
            "the protection of the base branch 'main' requires no checks");
  forge.Route("GET", "/api/v1/repos/o/r/branches/main",
              testing::Reply::Json(200, R"({"enable_status_check":true,"status_check_contexts":["[bad","ci"]})"));
  auto checks = pulls.Checks(ctx, 13, true);
  ASSERT_TRUE(checks) << checks.error().Message();
  // "[bad" is no valid pattern and is left out without failing the call; "ci" has no status and
  // becomes a placeholder.
  EXPECT_EQ(names(*checks), (std::vector<std::string>{"ci=pending"}));
  forge.Route("GET", "/api/v1/repos/o/r/branches/main", testing::Reply::Json(404, R"({"message":"not found"})"));
  EXPECT_EQ(pulls.Checks(ctx, 13, true).error().Message(), "branch main not found in o/r");
  forge.Route("GET", "/api/v1/repos/o/r/pulls/13", testing::Reply::Json(200, R"({"id":1,"number":13,"head":{}})"));
  EXPECT_EQ(pulls.Checks(ctx, 13, false).error().Message(), "Vorna did not return the pull request head commit");
}

TEST_F(CheckService, WatchStartsOverWhenTheHeadMoves) {
  // The first head's checks finish, but the head moves before the watch can
  // end; the new head's checks then fail.
  forge.RouteSequence("GET", "/api/v1/repos/o/r/pulls/13",
                      {testing::Reply::Json(200, R"({"id":1,"number":13,"head":{"sha":"one"}})"),
                       testing::Reply::Json(200, R"({"id":1,"number":13,"head":{"sha":"two"}})")});
  statuses("one", R"([{"id":1,"status":"success","context":"ci"}])");
  forge.Route("GET", "/api/v1/repos/o/r/statuses/two", testing::Reply::Json(200, "[]"));
  // Commit "two" is read three times: pending, the same pending again, then a failure under a new
  // ID.
  forge.RouteSequence("GET", "/api/v1/repos/o/r/statuses/two?page=1",
                      {testing::Reply::Json(200, R"([{"id":2,"status":"pending","context":"ci"}])"),
                       testing::Reply::Json(200, R"([{"id":2,"status":"pending","context":"ci"}])"),
                       testing::Reply::Json(200, R"([{"id":3,"status":"failure","context":"ci"}])")});
  std::vector<std::vector<std::string>> seen;
  auto final = pulls.WatchChecks(ctx, 13, std::chrono::milliseconds(5), false, [&](const std::vector<Check>& c) {
    // Returning an empty Error lets the watch go on.
    seen.push_back(names(c));
    return Error();
  });
  ASSERT_TRUE(final) << final.error().Message();
  EXPECT_EQ(names(*final), (std::vector<std::string>{"ci=failure"}));
  // The repeated pending answer is no change.
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"ci=success"}, {"ci=pending"}, {"ci=failure"}}));
  // An interval of zero is refused.
  EXPECT_FALSE(pulls.WatchChecks(ctx, 13, std::chrono::seconds(0), false, {}));
}

TEST_F(CheckService, WatchWithoutChecksRunsUntilTheContextEnds) {
  pull("abc");
  statuses("abc", "[]");
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The watch ends only when its context does: cancel once it has looked
  // three times (a fixed deadline would race a loaded machine).
  std::thread ender([&, cancel = cancel] {
    // The time limit ends the loop even if the watch never polls, so cancel is still called and
    // the join below can return.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (forge.Count("GET", "/api/v1/repos/o/r/pulls/13") < 3 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    cancel();
  });
  Ctx watched(ctx);
  auto r = pulls.WatchChecks(watched, 13, std::chrono::milliseconds(5), false, {});
  // Join before the assertions: ASSERT_FALSE may return early, and destroying a joinable
  // std::thread terminates the program.
  ender.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), context::Canceled)) << r.error().Message();
  EXPECT_GE(forge.Count("GET", "/api/v1/repos/o/r/pulls/13"), 3u);
}

}  // namespace
}  // namespace vn::services

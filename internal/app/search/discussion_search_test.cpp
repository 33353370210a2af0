/*
 * Runs "vn search" through the Harness against a fake forge and checks the query sent, the text
 * printed and the refusals. The fixture returns the same single result whatever the query, so
 * filters are judged by the recorded request and not by the rows. Recorded requests pile up, which
 * is why they are cleared between commands.
 */
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

struct Search : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  void SetUp() override {
    serveRepository(forge, h);
    // The state is "closed" but the pull request is merged, so the tests can expect "merged" in
    // the output.
    forge.Route("GET", "/api/v1/repos/issues/search",
                Reply::Json(200, R"([{"id":7,"number":3,"title":"Login fails","state":"closed",
                                      "pull_request":{"merged":true},"repository":{"full_name":"x/y"},
                                      "user":{"login":"bob"},"updated_at":"2024-01-02T03:04:05Z"}])"));
  }
};

TEST_F(Search, InstanceWide) {
  auto o = h.run({"search", "issue", "login", "error"});
  EXPECT_EQ(o.code, 0) << o.err;
  auto got = forge.Requests("GET", "/api/v1/repos/issues/search");
  ASSERT_EQ(got.size(), 1u);
  // Defaults are sent explicitly, and the two words arrive as one q value.
  EXPECT_EQ(got[0].raw_query, "limit=30&page=1&q=login+error&state=open&type=issues");
  EXPECT_EQ(o.out, "x/y#3\tLogin fails\tmerged\tbob\t2024-01-02T03:04:05Z\n");

  forge.ClearRequests();
  o = h.run({"search", "pr", "--reviewed", "--assignee", "@me", "--json", "type,state"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[{\"state\":\"merged\",\"type\":\"pull\"}]\n");
  // @me turns into assigned=true, with no user name in the query.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/issues/search")[0].raw_query,
            "assigned=true&limit=30&page=1&reviewed=true&state=open&type=pulls");
}

TEST_F(Search, RefusalsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"search", "pr", "--reviewed", "-R", "o/r"},
       "--team, --review-requested and --reviewed require instance-wide search; omit --repo or VORNA_CLI_REPO"},
      {{"search", "issue", "--label", "a,b"},
       "--label with several names requires --repo, as instance-wide search matches any of them"},
      {{"search", "issue", "--assignee", "bob"}, "--assignee bob requires --repo; instance-wide search takes only @me"},
      {{"search", "issue", "--team", "t"}, "--team requires --owner"},
      {{"search", "issue", "-R", "o/r", "--owner", "z"}, "--owner z cannot be combined with repository o/r"},
  };
  // Besides the message, the case requires that no search request went out.
  for (const auto& c : cases) {
    forge.ClearRequests();
    auto o = h.run(c.args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_EQ(o.err, "Error: " + c.err + "\n");
    EXPECT_EQ(forge.Count("GET", "/api/v1/repos/issues/search"), 0u);
  }
  forge.Route("GET", "/api/v1/repos/o/r/issues", Reply::Json(200, "[]"));
  // Owner O matches o/r because case is ignored, and a named assignee is allowed once a repository
  // is given.
  auto o = h.run({"search", "issue", "-R", "o/r", "--owner", "O", "--assignee", "bob"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/issues")[0].Param("assigned_by"), "bob");
}

}  // namespace
}  // namespace vn::app

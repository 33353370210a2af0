/*
 * Resolves label names and milestone titles against a fake server and compares the IDs or the
 * exact error texts. The fixture registers the routes before each test, with label names that
 * overlap between the repository and its organisation, so a result shows which owner a name was
 * taken from. The milestone test adds its own routes to the same server.
 */
#include "internal/services/labels.h"

#include <gtest/gtest.h>

#include "internal/services/errors.h"
#include "internal/services/milestones.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

struct LabelNames : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;

  void SetUp() override {
    // The third name itself starts with "org:", so "repo:org:infra" must lose one prefix and give
    // 3, while plain "org:infra" gives 13.
    forge.Route(
        "GET", "/api/v1/repos/acme/r/labels",
        testing::Reply::Json(200, R"([{"id":1,"name":"urgent"},{"id":2,"name":"bug"},{"id":3,"name":"org:infra"}])"));
    forge.Route("GET", "/api/v1/repos/acme/r/labels?page=2", testing::Reply::Json(200, "[]"));
    forge.Route("GET", "/api/v1/orgs/acme", testing::Reply::Json(200, R"({"id":9,"username":"acme"})"));
    // "BUG" differs from the repository's "bug" in case alone: exact spelling picks 12 or 2, and
    // "repo:Bug" still reaches 2.
    forge.Route(
        "GET", "/api/v1/orgs/acme/labels",
        testing::Reply::Json(200, R"([{"id":11,"name":"urgent"},{"id":12,"name":"BUG"},{"id":13,"name":"infra"}])"));
    forge.Route("GET", "/api/v1/orgs/acme/labels?page=2", testing::Reply::Json(200, "[]"));
  }
};

TEST_F(LabelNames, Resolve) {
  Labels labels{client, "acme/r", ""};
  // An empty error marks a case that must succeed. Repeated hits collapse: three spellings of
  // "repo:bug" want a single 2.
  struct Case {
    std::vector<std::string> names;
    std::vector<std::int64_t> want;
    std::string error;
  };
  // clang-format off
  const Case cases[] = {
      {{"repo:urgent"}, {1}, ""},
      {{"org:urgent"}, {11}, ""},
      {{"urgent"}, {}, "label \"urgent\" is ambiguous in acme/r (IDs 1, 11); prefix the name with repo: or org: to choose one"},
      {{"bug", "BUG"}, {2, 12}, ""},
      {{"repo:org:infra", "org:infra"}, {3, 13}, ""},
      {{"repo:bug", "repo:Bug", "repo:bug"}, {2}, ""},
      {{"nope"}, {}, "label \"nope\" not found in acme/r"},
      {{" "}, {}, "label names cannot be empty"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto got = labels.ResolveIssueNames(ctx, c.names);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.names[0] << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.names[0];
    } else {
      ASSERT_FALSE(got) << c.names[0];
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
  // A catalog of the organisation alone names the organisation.
  auto org = Labels{client, "", "acme"}.IssueCatalog(ctx);
  ASSERT_TRUE(org) << org.error().Message();
  EXPECT_EQ(org->resolve({"nope"}, false).error().Message(), "label \"nope\" not found in acme");

  // Drops the requests of the cases above, so that the check below counts the empty list alone.
  forge.ClearRequests();
  EXPECT_TRUE(labels.ResolveIssueNames(ctx, {})->empty());
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(LabelNames, MilestoneByIDThenTitle) {
  forge.Route("GET", "/api/v1/repos/acme/r/milestones",
              testing::Reply::Json(200, R"([{"id":5,"title":"v1.0"},{"id":6,"title":"5"},{"id":7,"title":"V1.0"}])"));
  forge.Route("GET", "/api/v1/repos/acme/r/milestones?page=2", testing::Reply::Json(200, "[]"));
  Milestones ms{client, "acme/r"};
  // "5" is both an ID and the title of milestone 6; the last argument set to true skips the ID
  // reading.
  EXPECT_EQ(ms.FindOne(ctx, "5", false)->ID, 5);
  EXPECT_EQ(ms.FindOne(ctx, "5", true)->ID, 6);
  EXPECT_EQ(ms.FindOne(ctx, "v1.0", false)->ID, 5);
  EXPECT_EQ(ms.FindOne(ctx, "v2", false).error().Message(), "milestone \"v2\" not found in acme/r");
}

}  // namespace
}  // namespace vn::services

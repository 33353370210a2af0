#include "internal/services/milestones.h"

#include <gtest/gtest.h>

#include "internal/services/helpers.h"
#include "internal/services/labels.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

struct IssueFilters : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  void SetUp() override { resetPageSizes(); }
};

TEST_F(IssueFilters, LabelNamesMustMatchExactly) {
  forge.Route("GET", "/api/v1/repos/o/r/labels", testing::Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/labels?page=1",
              testing::Reply::Json(200, R"([{"id":1,"name":"urgent"},null])"));
  Labels labels{client, "o/r", ""};
  EXPECT_FALSE(labels.RequireFilterNames(ctx, {"urgent"}));
  EXPECT_EQ(labels.RequireFilterNames(ctx, {"urgent", "Urgent"}).Message(),
            "label \"Urgent\" does not exist in o/r; issue filters match repository labels only");
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/labels")[0].Param("limit"), "100");
  EXPECT_EQ((Labels{client, "o/gone", ""}).RequireFilterNames(ctx, {"x"}).Message(), "repository o/gone not found");
}

TEST_F(IssueFilters, MilestoneFilterValues) {
  struct Case {
    std::string name, milestones, text, want;
  } cases[] = {
      {"unique title", R"([{"id":12,"title":"v1"}])", "v1", "v1"},
      {"id of a unique title", R"([{"id":12,"title":"v1"}])", "12", "v1"},
      {"title with a comma", R"([{"id":4,"title":"a,b"}])", "a,b", "4"},
      {"another titled like the id", R"([{"id":12,"title":"v1"},{"id":13,"title":"12"}])", "v1", "v1"},
      {"shared title", R"([{"id":3,"title":"v1"},{"id":9,"title":"v1"}])", "9", "9"},
      {"shared title and a title like the id", R"([{"id":3,"title":"v1"},{"id":9,"title":"v1"},{"id":5,"title":"9"}])",
       "9", "milestone \"v1\" (ID 9) cannot filter issues: another milestone of o/r is titled \"9\""},
      {"unknown", R"([{"id":3,"title":"v1"}])", "v2", "milestone \"v2\" not found in o/r"},
  };
  forge.Route("GET", "/api/v1/repos/o/r/milestones", testing::Reply::Json(200, "[]"));
  for (const auto& c : cases) {
    forge.Route("GET", "/api/v1/repos/o/r/milestones?page=1", testing::Reply::Json(200, c.milestones));
    auto got = Milestones{client, "o/r"}.FilterIDs(ctx, {c.text});
    std::string text = got ? (got->empty() ? "" : got->front()) : got.error().Message();
    EXPECT_EQ(text, c.want) << c.name;
  }
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/milestones")[0].raw_query, "limit=100&page=1&state=all");
}

}  // namespace
}  // namespace vn::services

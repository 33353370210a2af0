/*
 * Checks against a fake forge how the choices of the issue forms are loaded and how failed loads
 * are reported. The fixture registers a good answer for each endpoint, and a test that needs a
 * failure registers the same route again before it calls the service. The create form must return
 * everything or just an error, while the edit form returns what loaded beside the joined error.
 */
#include <gtest/gtest.h>

#include "internal/services/issues.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

struct FormChoices : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Issues svc{client, "o/r", false};

  void SetUp() override {
    resetPageSizes();
    forge.Route("GET", "/api/v1/repos/o/r/assignees",
                Reply::Json(200, R"([{"id":1,"login":"alice"},{"id":2,"login":"bob"}])"));
    forge.Route("GET", "/api/v1/repos/o/r/milestones", Reply::Json(200, R"([{"id":3,"title":"v1"}])"));
    // An empty second page marks the end for a reader that asks on until nothing comes back.
    forge.Route("GET", "/api/v1/repos/o/r/milestones?page=2", Reply::Json(200, "[]"));
    forge.Route("GET", "/api/v1/repos/o/r/labels", Reply::Json(200, R"([{"id":5,"name":"bug"}])"));
    forge.Route("GET", "/api/v1/repos/o/r/labels?page=2", Reply::Json(200, "[]"));
    forge.Route("GET", "/api/v1/orgs/o", Reply::Json(200, R"({"id":9,"username":"o"})"));
    // The same name as the repository's label under another ID: both must come through, so the
    // merge may not go by name.
    forge.Route("GET", "/api/v1/orgs/o/labels", Reply::Json(200, R"([{"id":6,"name":"bug"}])"));
    forge.Route("GET", "/api/v1/orgs/o/labels?page=2", Reply::Json(200, "[]"));
    forge.Route(
        "GET", "/api/v1/repos/o/r/issue_templates",
        Reply::Json(200, R"([{"name":"Bug","title":"[bug] ","content":"Steps","labels":["bug"],"ref":"refs/tags/"},
                                     {"name":"Form","body":[],"ref":"v1.0","file_name":"form.yaml"}])"));
  }
};

TEST_F(FormChoices, TemplatesAndChoicesLoadTogether) {
  auto got = svc.CreateSelectables(ctx);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Assignees, (std::vector<std::string>{"alice", "bob"}));
  ASSERT_EQ(got->Milestones.size(), 1u);
  ASSERT_EQ(got->Labels.size(), 2u);
  EXPECT_EQ(got->Labels[0].ID, 5);  // the repository's first
  EXPECT_EQ(got->Labels[1].ID, 6);
  ASSERT_EQ(got->Templates.size(), 2u);
  // A bare "refs/tags/" names no tag and reads as empty, while "v1.0" below is kept as it came.
  EXPECT_EQ(got->Templates[0].Ref, "");
  EXPECT_FALSE(got->Templates[0].Form);
  EXPECT_EQ(got->Templates[0].Content, "Steps");
  EXPECT_TRUE(got->Templates[1].Form);
  EXPECT_EQ(got->Templates[1].Ref, "v1.0");
  EXPECT_EQ(got->Templates[1].FileName, "form.yaml");
}

TEST_F(FormChoices, FailuresJoinInOrderAndKeepWhatLoaded) {
  forge.Route("GET", "/api/v1/repos/o/r/assignees", Reply::Json(500, R"({"message":"assignees broke"})"));
  forge.Route("GET", "/api/v1/repos/o/r/milestones", Reply::Json(500, R"({"message":"milestones broke"})"));
  auto [choices, err] = svc.EditSelectables(ctx);
  ASSERT_TRUE(err);
  auto text = err.Message();
  auto a = text.find("assignees broke"), m = text.find("milestones broke");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(m, std::string::npos) << text;
  // The loads run side by side, so the order of the messages must not depend on which answer came
  // first.
  EXPECT_LT(a, m);
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_EQ(choices.Labels.size(), 2u);

  // The create form gets nothing when the templates fail.
  forge.Route("GET", "/api/v1/repos/o/r/assignees", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/milestones", Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/issue_templates", Reply::Json(500, R"({"message":"templates broke"})"));
  auto created = svc.CreateSelectables(ctx);
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().Message().find("templates broke"), std::string::npos);
  // With a single failure nothing is joined, so the message has no line break.
  EXPECT_EQ(created.error().Message().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace vn::services

/*
 * Runs the label delete command line against a fake forge and checks exit codes, messages and the
 * DELETE requests that were sent. The fixture serves one fixed label list, and each test adds the
 * DELETE routes it needs. Between them the tests cover refusal before any deletion, carrying on
 * after a failed one, numbers read as IDs or as names, and organisation labels with a dry run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// The list holds a deliberate clash: label 2 is named "7", while the label with ID 7 is named
// "stale". The argument 7 can therefore mean either, depending on --by-name.
struct LabelDelete : ::testing::Test {
  Harness h;
  // Bound to the harness's own forge, so h must stay declared above it: members are initialised in
  // declaration order.
  vn::testing::FakeForge& forge = h.forge();
  LabelDelete() {
    serveRepository(forge, h);
    std::filesystem::create_directories(h.dir.Join("work"));
    forge.Route("GET", "/api/v1/repos/o/r/labels",
                Reply::Json(200, R"([{"id":1,"name":"urgent"},{"id":2,"name":"7"},{"id":7,"name":"stale"},)"
                                 R"({"id":9,"name":"wontfix"}])")
                    .Header("X-Total-Count", "4"));
  }
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"-R", "o/r", "--cwd", h.dir.Join("work")});
    return h.run(args);
  }
};

// The cases start with the valid label "urgent", so a command that deleted as it went would
// already have removed it by the time the error appeared.
TEST_F(LabelDelete, EveryArgumentIsResolvedBeforeAnythingIsDeleted) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {{"urgent", "Urgent"}, 2, "label Urgent is selected more than once"},
           {{"urgent", "missing"}, 1, R"(label "missing" not found in o/r)"},
           {{"urgent", " "}, 2, "label name cannot be empty"},
           {{"urgent"}, 2, "--yes"},  // no terminal to ask on
           {{"urgent", "--json", "name"}, 2, "label deletion does not return a resource"},
       }) {
    std::vector<std::string> args = {"label", "delete"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The case expecting "--yes" in its message is the one run without the flag; the others pass
    // it so that they fail for their own reason and not for want of confirmation.
    if (c.message != "--yes") args.push_back("--yes");
    auto o = run(args);
    EXPECT_EQ(o.code, c.code) << c.message;
    EXPECT_THAT(o.err, HasSubstr(c.message));
  }
  EXPECT_EQ(forge.Requests("DELETE", "").size(), 0u);
}

TEST_F(LabelDelete, GoesOnAfterAFailureAndReportsItAtTheEnd) {
  forge.Route("DELETE", "/api/v1/repos/o/r/labels/1", Reply::Json(204, ""));
  forge.Route("DELETE", "/api/v1/repos/o/r/labels/7", Reply::Json(500, R"({"message":"boom"})"));
  forge.Route("DELETE", "/api/v1/repos/o/r/labels/9", Reply::Json(204, ""));
  // 7 is label 7 (stale), not the label named 7.
  auto o = run({"label", "delete", "urgent", "7", "wontfix", "--yes"});
  // One failure among three is enough for exit code 1, yet labels 1 and 9, on either side of the
  // failing 7, are each deleted once.
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(label "stale": )"));
  EXPECT_THAT(o.err, HasSubstr("boom"));
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/labels/1"), 1u);
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/labels/9"), 1u);

  // --by-name takes 7 as the name.
  forge.Route("DELETE", "/api/v1/repos/o/r/labels/2", Reply::Json(204, ""));
  // The same argument now reaches label 2, whose name is "7", instead of label 7.
  o = run({"label", "delete", "7", "--by-name", "--yes"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/labels/2"), 1u);
}

TEST_F(LabelDelete, OrganisationLabelsAndTheDryRun) {
  forge.Route("GET", "/api/v1/orgs/acme/labels",
              Reply::Json(200, R"([{"id":4,"name":"infra"}])").Header("X-Total-Count", "1"));
  forge.Route("DELETE", "/api/v1/orgs/acme/labels/4", Reply::Json(204, ""));
  // Calls the harness directly because the fixture's run would add -R o/r beside --org. The DELETE
  // route exists already, so the count of zero below shows that the dry run sent nothing.
  auto o = h.run({"label", "delete", "infra", "--org", "acme", "--yes", "--dry-run", "--cwd", h.dir.Join("work")});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("DELETE"));
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/orgs/acme/labels/4"), 0u);
  h.outTTY = true;
  o = h.run({"label", "delete", "infra", "--org", "acme", "--yes", "--cwd", h.dir.Join("work")});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Deleted label "infra" from acme)"));
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/orgs/acme/labels/4"), 1u);
}

}  // namespace
}  // namespace vn::app

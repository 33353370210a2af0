#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::RecordedRequest;
using vn::testing::Reply;

struct StatusCommand : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  StatusCommand() {
    h.signIn("alice");
    forge.Route("GET", "/api/v1/repos/issues/search", [](const RecordedRequest& r) {
      if (r.Param("assigned") == "true" && r.Param("type") == "issues") {
        return Reply::Json(200, R"([{"id":1,"number":4,"title":"Crash","html_url":"http://x/o/r/issues/4",)"
                                R"("repository":{"full_name":"o/r"}}])");
      }
      return Reply::Json(200, "[]");
    });
  }
};

TEST_F(StatusCommand, OutsideACloneEveryListIsAnArrayAndNoRunsAreRead) {
  auto o = h.run({"status", "--cwd", h.dir.path(), "--json", "assigned_issues,mentions,failing_runs,runs_included"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr(R"("failing_runs":[])"));
  EXPECT_THAT(o.out, HasSubstr(R"("mentions":[])"));
  EXPECT_THAT(o.out, HasSubstr(R"("runs_included":false)"));
  EXPECT_EQ(forge.Requests("GET", "/api/v1/user").size(), 1u);
  for (const auto& r : forge.Requests()) {
    EXPECT_TRUE(r.path == "/api/v1/user" || r.path == "/api/v1/repos/issues/search" || r.path == "/api/v1/settings/api")
        << r.path;
  }
}

TEST_F(StatusCommand, SectionsShowTheHitsAndSayWhenEmpty) {
  auto o = h.run({"status", "--cwd", h.dir.path(), "--runs=false"});
  ASSERT_EQ(o.code, 0) << o.err;
  // clang-format off
  EXPECT_EQ(o.out,
            "alice on " + forge.URL() + "\n\nAssigned issues\n  o/r#4\tCrash\thttp://x/o/r/issues/4\n\n"
            "Assigned pull requests\n  Nothing here\n\nReview requests\n  Nothing here\n\nMentions\n  Nothing here\n");
  // clang-format on
  o = h.run({"status", "--limit", "101"});
  EXPECT_EQ(o.code, 2);
}

TEST_F(StatusCommand, TheClonesRepositoryGivesTheFailingRunsAndNamesItsRemote) {
  vn::testing::GitRepo clone(h.dir.Join("clone"));
  clone.AddRemote("origin", forge.URL() + "/o/r.git");
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"full_name":"o/r","has_actions":true})"));
  forge.Route("GET", "/api/v1/repos/o/r/actions/runs",
              Reply::Json(200, R"({"total_count":1,"workflow_runs":[{"id":34,"display_title":"Build",)"
                               R"("status":"completed","conclusion":"failure","html_url":"http://x/runs/34"}]})"));
  auto o = h.run({"status", "--cwd", clone.dir()});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out,
              HasSubstr("Failing runs in o/r (from git remote origin)\n  34\tX\tBuild\tfailure\thttp://x/runs/34\n"));
}

TEST_F(StatusCommand, PullStatusWithARepositoryHasNoCurrentBranchSection) {
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"full_name":"o/r"})"));
  forge.Route("GET", "/api/v1/repos/o/r/issues", Reply::Json(200, "[]"));
  auto o = h.run({"pr", "status", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "Created by you\n  Nothing here\n\nAssigned to you\n  Nothing here\n\n"
            "Requesting a code review from you\n  Nothing here\n");
  o = h.run({"pr", "status", "-R", "o/r", "--json", "current_branch"});
  EXPECT_EQ(o.out, R"({"current_branch":null})"
                   "\n");
}

TEST_F(StatusCommand, PullStatusOnABranchWithoutAPullRequestSaysSo) {
  vn::testing::GitRepo clone(h.dir.Join("clone"));
  clone.AddRemote("origin", forge.URL() + "/o/r.git");
  clone.Commit("a.txt", "a", "first");
  clone.Git({"checkout", "-q", "-b", "topic"});
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"full_name":"o/r"})"));
  forge.Route("GET", "/api/v1/repos/o/r/pulls", Reply::Json(200, "[]"));
  auto o = h.run({"pr", "status", "--cwd", clone.dir()});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("Current branch\n  There is no pull request associated with [topic]\n\n"));
}

}  // namespace
}  // namespace vn::app

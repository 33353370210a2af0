#include "internal/app/activity/activity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

TEST(ActivityDetail, ReadsEachKindOfEntry) {
  struct Case {
    const char* type;
    const char* ref;
    const char* content;
    const char* detail;
  } cases[] = {
      {"commit_repo", "refs/heads/main",
       R"({"Commits":[{"Message":"Fix it\n\nlong text"},{"Message":"b"},{"Message":"c"}],"Len":3})",
       "3 commits to main: Fix it"},
      {"commit_repo", "refs/heads/dev", R"({"Commits":[{"Message":""}],"Len":1})", "1 commit to dev"},
      {"commit_repo", "refs/heads/dev", "not json", "dev"},
      {"push_tag", "refs/tags/v1.2", "", "v1.2"},
      {"publish_release", "v2", "", "(v2)"},
      {"publish_release", "v2", "Second", "Second (v2)"},
      {"create_issue", "", "42| Broken thing ", "#42 Broken thing"},
      {"create_issue", "", "42|", "#42"},
      {"create_issue", "", "4a|title", "4a|title"},
      {"comment_issue", "", "7|Looks fine", "#7: Looks fine"},
      {"pull_review_dismissed", "", "9||stale", "#9: stale"},
      {"pull_review_dismissed", "", "9|bob|stale", "#9 by bob: stale"},
  };
  for (const auto& c : cases) {
    services::Activity a;
    a.Type = c.type;
    a.Ref = c.ref;
    a.Content = c.content;
    EXPECT_EQ(activityDetail(a), c.detail) << c.type << " " << c.content;
  }
  services::Activity odd;
  odd.Type = "new_thing";
  EXPECT_EQ(activityPhrase(odd), "new thing");
}

struct ActivityCommand : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  ActivityCommand() { h.signIn("alice"); }
};

TEST_F(ActivityCommand, RefusesBadDaysAndTheRepoFlagBeforeAnyRequest) {
  auto o = h.run({"activity", "--date", "2024-02-30"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr(R"(--date requires a day as YYYY-MM-DD, got "2024-02-30")"));
  o = h.run({"activity", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("; did you mean: vn repo activity -R o/r"));
  EXPECT_TRUE(forge.Requests().empty());
}

TEST_F(ActivityCommand, TheOwnFeedByDefaultAndNoNarrowingOfAnOrganization) {
  forge.Route(
      "GET", "/api/v1/users/alice/activities/feeds",
      Reply::Json(200, R"([{"id":5,"op_type":"create_issue","act_user":{"login":"alice"},)"
                       R"("repo":{"full_name":"o/r"},"content":"3|Bug","created":"2024-05-01T10:00:00Z"},null])"));
  auto o = h.run({"activity", "--date", "2024-05-01"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "2024-05-01T10:00:00Z\talice\topened issue\to/r\t#3 Bug\n");
  EXPECT_EQ(forge.Requests("GET", "/api/v1/users/alice/activities/feeds").at(0).Param("date"), "2024-05-01");

  forge.Route("GET", "/api/v1/orgs/acme", Reply::Json(200, R"({"id":9,"username":"acme"})"));
  o = h.run({"activity", "acme", "--only-performed-by"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--only-performed-by cannot be combined with an organization"));
  EXPECT_TRUE(forge.Requests("GET", "/api/v1/orgs/acme/activities/feeds").empty());

  o = h.run({"activity", "ghost"});
  EXPECT_NE(o.code, 0);
  EXPECT_THAT(o.err, HasSubstr(R"(user "ghost" not found)"));
}

TEST_F(ActivityCommand, RepoActivityReadsTheRepositoryOfTheArgument) {
  forge.Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"id":7,"full_name":"o/r"})"));
  forge.Route("GET", "/api/v1/repos/o/r/activities/feeds", Reply::Json(200, "[]"));
  h.outTTY = h.errTTY = true;
  auto o = h.run({"repo", "activity", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("no activity for o/r"));
  o = h.run({"repo", "activity", "o/r", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
}

}  // namespace
}  // namespace vn::app

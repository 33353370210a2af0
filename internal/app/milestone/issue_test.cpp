/*
 * Runs the list, add and remove commands for the issues of a milestone, and their shell
 * completion, against a fake forge with four prepared issues. The replies are fixed and do not
 * react to what was sent, so the tests check the request bodies and the number of PATCHes as well
 * as the output. Requests add up over the runs within a test, which matters for the counts and
 * indexes used.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/milestone/milestone_test_support.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// The milestone is inserted as raw JSON, so pass null or an object, not a bare title. The id is
// the number plus 100, 112 for issue 12, so that code mixing up the two would miss the routes.
std::string milestoneIssueJSON(int number, const std::string& milestone) {
  return R"({"id":)" + std::to_string(number + 100) + R"(,"number":)" + std::to_string(number) +
         R"(,"title":"t","state":"open","milestone":)" + milestone + "}";
}

// Sets the scene for each test: issue 12 has no milestone, 13 is in v1.0, 14 is in "a,b" and 15
// does not exist. The PATCH replies suit one direction only: 12 comes back in v1.0 and 13 comes
// back without a milestone, whatever was sent.
struct MilestoneIssues : MilestoneFixture {
  MilestoneIssues() {
    milestones(R"([{"id":3,"title":"v1.0","state":"open"},{"id":5,"title":"a,b","state":"open"}])");
    forge.Route("GET", "/api/v1/repos/o/r/issues/12", Reply::Json(200, milestoneIssueJSON(12, "null")));
    forge.Route("GET", "/api/v1/repos/o/r/issues/13",
                Reply::Json(200, milestoneIssueJSON(13, R"({"id":3,"title":"v1.0"})")));
    forge.Route("GET", "/api/v1/repos/o/r/issues/14",
                Reply::Json(200, milestoneIssueJSON(14, R"({"id":5,"title":"a,b"})")));
    forge.Route("GET", "/api/v1/repos/o/r/issues/15", Reply::Json(404, R"({"message":"not found"})"));
    forge.Route("PATCH", "/api/v1/repos/o/r/issues/12",
                Reply::Json(201, milestoneIssueJSON(12, R"({"id":3,"title":"v1.0"})")));
    forge.Route("PATCH", "/api/v1/repos/o/r/issues/13", Reply::Json(201, milestoneIssueJSON(13, "null")));
    // The server keeps the old milestone for someone who cannot write.
    forge.Route("PATCH", "/api/v1/repos/o/r/issues/14",
                Reply::Json(201, milestoneIssueJSON(14, R"({"id":5,"title":"a,b"})")));
  }
  // Counts over the whole test so far, not just the last run.
  std::size_t patches() {
    std::size_t n = 0;
    for (const auto& r : forge.Requests()) n += r.method == "PATCH" ? 1 : 0;
    return n;
  }
};

// Exit code 2 and no fetch of the milestones show that the numbers are checked before the
// milestone is looked up.
TEST_F(MilestoneIssues, RefusesRepeatsBeforeTheLookup) {
  auto o = run({"milestone", "issue", "add", "v1.0", "12", "12", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("#12 is selected more than once; supply unique numbers"));
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/milestones"), 0u);
}

TEST_F(MilestoneIssues, AddMovesItemsAndWarnsForThoseAlreadyIn) {
  terminal();
  // One batch with three outcomes: 12 is written, 13 is already there and only warned about, 15
  // fails when it is read. The one failure makes the exit code 1, although #12 was added.
  auto o = run({"milestone", "issue", "add", "v1.0", "12", "13", "15", "-R", "o/r"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(#13 is already in milestone "v1.0")"));
  EXPECT_THAT(o.err, HasSubstr(R"(Added #12 to milestone "v1.0" in o/r)"));
  EXPECT_THAT(o.err, HasSubstr("issue 15: not found in o/r"));
  // Only 12 may be written; neither the warning nor the failed read leads to a PATCH.
  EXPECT_EQ(patches(), 1u);
  EXPECT_EQ(
      forge.Requests("PATCH", "/api/v1/repos/o/r/issues/12")[0].body.find(R"("milestone":3)") != std::string::npos,
      true);

  h.outTTY = false;
  o = run({"milestone", "issue", "add", "v1.0", "13", "--json", "number"});
  EXPECT_EQ(o.code, 2);  // no repository to resolve 13 in
  // An item that needed no change still succeeds and is printed. A single reference gives a plain
  // object and not an array.
  o = run({"milestone", "issue", "add", "v1.0", "13", "-R", "o/r", "--json", "number"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"number\":13}\n");
}

TEST_F(MilestoneIssues, RemoveLeavesItemsOutsideTheMilestone) {
  // Issue 12 has no milestone, so the removal only warns, exits with 0 and sends nothing.
  auto o = run({"milestone", "issue", "remove", "v1.0", "12", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(! #12 is not in milestone "v1.0")"));
  EXPECT_EQ(patches(), 0u);

  terminal();
  // The PATCH for 14 succeeds, but the reply still carries milestone 5. That must count as a
  // failure, and no Removed line may appear.
  o = run({"milestone", "issue", "remove", "a,b", "14", "-R", "o/r"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("issue 14: Vorna left out the milestone: it does so for people who cannot write to the "
                               "issues of o/r"));
  EXPECT_THAT(o.err, Not(HasSubstr("Removed")));

  // A numeric argument is taken as an ID, so 3 finds v1.0.
  o = run({"milestone", "issue", "remove", "3", "13", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Removed #13 from milestone "v1.0" in o/r)"));
  EXPECT_EQ(
      forge.Requests("PATCH", "/api/v1/repos/o/r/issues/13")[0].body.find(R"("milestone":0)") != std::string::npos,
      true);
}

TEST_F(MilestoneIssues, ListFiltersByTitleOrID) {
  forge.Route("GET", "/api/v1/repos/o/r/issues", Reply::Json(200, "[" + milestoneIssueJSON(13, "null") + "]"));
  auto o = run({"milestone", "issue", "list", "v1.0", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, 5), "13\tt\t");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/issues");
  ASSERT_EQ(sent.size(), 1u);
  // A plain title is used as the filter itself.
  EXPECT_EQ(sent[0].Param("milestones"), "v1.0");

  // Replaces the earlier reply for the same path, so the next run finds no issues.
  forge.Route("GET", "/api/v1/repos/o/r/issues", Reply::Json(200, "[]"));
  terminal();
  o = run({"milestone", "issue", "list", "a,b", "--kind", "issues", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The message about an empty list goes to standard error and leaves standard output empty.
  EXPECT_EQ(o.out, "");
  EXPECT_THAT(o.err, HasSubstr(R"(no open issues in milestone "a,b" of o/r)"));
  // The title with a comma is filtered by its ID, 5. Index 1 is the second run, as the forge still
  // holds the request of the first.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/issues")[1].Param("milestones"), "5");
}

}  // namespace
}  // namespace vn::app

namespace vn::app {
namespace {

// The last argument of each run is the word being completed; it is empty, so every candidate fits.
// With no word before it milestones are offered, after the milestone the issues are.
TEST_F(MilestoneIssues, CompletesMilestonesThenIssuesOfTheNamedRepository) {
  forge.Route("GET", "/api/v1/repos/o/r/milestones", Reply::Json(200, R"([{"id":3,"title":"v1.0"}])"));
  forge.Route("GET", "/api/v1/repos/o/r/issues", Reply::Json(200, R"([{"number":12,"title":"Here"}])"));
  forge.Route("GET", "/api/v1/repos/x/y", Reply::Json(200, R"({"full_name":"x/y"})"));
  forge.Route("GET", "/api/v1/repos/x/y/issues", Reply::Json(200, R"([{"number":40,"title":"There"}])"));
  auto o = run({"__complete", "milestone", "issue", "add", "-R", "o/r", ""});
  EXPECT_THAT(o.out, HasSubstr("v1.0"));
  o = run({"__complete", "milestone", "issue", "add", "-R", "o/r", "v1.0", ""});
  EXPECT_THAT(o.out, HasSubstr("12\tHere"));
  // No -R is given here: the repository comes from x/y#41 alone, so issue 40 of x/y is offered and
  // nothing from o/r.
  o = run({"__complete", "milestone", "issue", "add", "v1.0", "x/y#41", ""});
  EXPECT_THAT(o.out, HasSubstr("40\tThere"));
  EXPECT_THAT(o.out, Not(HasSubstr("Here")));
}

}  // namespace
}  // namespace vn::app

/*
 * Runs the close and reopen commands against a fake forge with four milestones and checks
 * messages, exit codes and the requests sent. The routes answer the same however often they are
 * called, so a milestone closed in one run is listed as open again in the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/milestone/milestone_test_support.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// Milestone 7 is titled "8" so that a number can mean either a title or an ID. Milestone 8 refuses
// its PATCH with 403, which supplies the failing edit.
struct MilestoneState : MilestoneFixture {
  MilestoneState() {
    milestones(R"([{"id":3,"title":"v1.0","state":"open"},{"id":4,"title":"v1.1","state":"closed"},)"
               R"({"id":7,"title":"8","state":"open"},{"id":8,"title":"v2","state":"open"}])");
    for (int id : {3, 4, 7, 8}) {
      forge.Route("GET", "/api/v1/repos/o/r/milestones/" + std::to_string(id),
                  Reply::Json(200, R"({"id":)" + std::to_string(id) + "}"));
    }
    forge.Route("PATCH", "/api/v1/repos/o/r/milestones/3",
                Reply::Json(200, R"({"id":3,"title":"v1.0","state":"closed"})"));
    forge.Route("PATCH", "/api/v1/repos/o/r/milestones/7",
                Reply::Json(200, R"({"id":7,"title":"8","state":"closed"})"));
    forge.Route("PATCH", "/api/v1/repos/o/r/milestones/8", Reply::Json(403, R"({"message":"no"})"));
  }
};

TEST_F(MilestoneState, AlreadyClosedOnlyWarns) {
  auto o = run({"milestone", "close", "v1.1", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(! Milestone "v1.1" in o/r is already closed)"));
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/milestones/4"), 0u);

  terminal();
  o = run({"milestone", "close", "v1.0", "-R", "o/r", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("PATCH"));
  EXPECT_THAT(o.err + o.out, Not(HasSubstr("Closed milestone")));
  // The dry run still reads the milestone once but sends no PATCH, so the next run's request is
  // the first one recorded.
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/milestones/3"), 0u);
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/milestones/3"), 1u);

  o = run({"milestone", "close", "v1.0", "v1.1", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Closed milestone "v1.0" in o/r)"));
  EXPECT_THAT(o.err, HasSubstr(R"(Milestone "v1.1" in o/r is already closed)"));
  // The GET route for milestone 3 answers with only an id. The expected body has an empty title, a
  // null description and the zero due date beside the new state.
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/o/r/milestones/3")[0].body,
            R"({"title":"","description":null,"state":"closed","due_on":"0001-01-01T00:00:00Z"})");

  // The JSON has both milestones: 3 as the PATCH answered, and 4 as it was listed, since it was
  // already closed.
  h.outTTY = false;
  o = run({"milestone", "close", "v1.0", "v1.1", "-R", "o/r", "--json", "id,state"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, R"([{"id":3,"state":"closed"},{"id":4,"state":"closed"}])"
                   "\n");
}

TEST_F(MilestoneState, EveryArgumentResolvesBeforeAnyChange) {
  // The first case names milestone 4 by ID and by title. Repeats and blanks are usage errors with
  // exit code 2, while an unknown title exits with 1.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string want;
  } cases[] = {
      {{"reopen", "4", "v1.1"}, 2, "milestone v1.1 is selected more than once"},
      {{"close", "v1.0", "nosuch"}, 1, R"(milestone "nosuch" not found in o/r)"},
      {{"close", "v1.0", " "}, 2, "milestone title or ID cannot be empty"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"milestone"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-R", "o/r"});
    auto o = run(args);
    EXPECT_EQ(o.code, c.code) << c.want;
    EXPECT_THAT(o.err, HasSubstr(c.want));
  }
  // v1.0 was valid in two of the cases, yet the bad argument beside it kept it from being closed.
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/milestones/3"), 0u);

  // The edit of v2 fails; the milestone titled 8 (not ID 8) is still closed.
  auto o = run({"milestone", "close", "v2", "8", "--by-name", "-R", "o/r"});
  // v2 comes first and fails, so the PATCH of milestone 7 shows that the batch went on. The exit
  // code still reports the failure.
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("milestone v2: "));
  EXPECT_EQ(forge.Count("PATCH", "/api/v1/repos/o/r/milestones/7"), 1u);
}

}  // namespace
}  // namespace vn::app

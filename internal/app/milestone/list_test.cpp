/*
 * Checks the progress text on its own, then runs the list, view and delete commands against a fake
 * forge. Most commands are run both piped and after terminal(), because the two forms show
 * different things. The delete test also follows the confirmation through its outcomes and counts
 * the DELETE requests over all its runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "internal/app/milestone/milestone.h"
#include "internal/app/milestone/milestone_test_support.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

TEST(MilestoneProgress, CountsOfAnySize) {
  // The largest signed value, so that adding open and closed goes past what the signed type can
  // hold.
  constexpr auto big = std::numeric_limits<std::int64_t>::max();
  // Percentages are cut off, not rounded: 2 of 3 is 66%, and one open issue beside the largest
  // count gives 99%, not 100%. Twice the largest count must still print in full as
  // 18446744073709551614. With -2 open and 2 closed the total is 0, so no percentage follows.
  struct Case {
    std::int64_t open, closed;
    std::string want;
  } cases[] = {
      {0, 0, "0/0"},
      {1, 2, "2/3 (66%)"},
      {0, 5, "5/5 (100%)"},
      {big, big, "9223372036854775807/18446744073709551614 (50%)"},
      {1, big, "9223372036854775807/9223372036854775808 (99%)"},
      {-2, 2, "2/0"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress(c.open, c.closed), c.want) << c.open << " " << c.closed;
}

// The server sends C, A, B, U. Expected are the open ones by due date, B then A, then U, which has
// no date, and the closed C last although its date is the earliest.
TEST_F(MilestoneFixture, ListPutsOpenFirstThenByDueDate) {
  milestones(R"([{"id":1,"title":"C","state":"closed","due_on":"2024-01-01T00:00:00Z"},)"
             R"({"id":2,"title":"A","state":"open","due_on":"2026-01-01T00:00:00Z"},)"
             R"({"id":3,"title":"B","state":"open","due_on":"2025-06-01T00:00:00Z","open_issues":1,"closed_issues":2},)"
             R"({"id":4,"title":"U","state":"open"}])");
  auto o = run({"milestone", "list", "--state", "all", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The two tabs in a row for U are its empty due date.
  EXPECT_EQ(o.out,
            "3\tB\topen\t2025-06-01T00:00:00Z\t2/3 (66%)\n"
            "2\tA\topen\t2026-01-01T00:00:00Z\t0/0\n"
            "4\tU\topen\t\t0/0\n"
            "1\tC\tclosed\t2024-01-01T00:00:00Z\t0/0\n");
  // The request asks for 100 at a time and ignores the page shown to the user, because sorting
  // needs the full set.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/milestones")[0].raw_query, "limit=100&page=1&state=all");

  // Page 2 with two per page gives U and C, the second half of the sorted list; the server's own
  // order would give B and U.
  o = run({"milestone", "ls", "--state", "all", "-R", "o/r", "-L", "2", "--page", "2"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "4\tU\topen\t\t0/0\n1\tC\tclosed\t2024-01-01T00:00:00Z\t0/0\n");

  terminal();
  o = run({"milestone", "list", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("open milestones in o/r"));
  EXPECT_THAT(o.out, HasSubstr("PROGRESS"));
  // With only open milestones listed, the terminal table leaves the state column out.
  EXPECT_THAT(o.out, Not(HasSubstr("STATE")));
}

TEST_F(MilestoneFixture, ViewShowsProgressAndDueDate) {
  milestones(R"([{"id":3,"title":"v1.0","state":"open","description":"Ship it","due_on":"2026-12-31T23:59:59Z",)"
             R"("open_issues":1,"closed_issues":2},{"id":4,"title":"empty","state":"closed"}])");
  auto o = run({"milestone", "view", "v1.0", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Piped, the view is one labelled line per field, then a line with two dashes and the
  // description.
  EXPECT_EQ(o.out, "title:\tv1.0\nstate:\topen\ndue:\t2026-12-31T23:59:59Z\nprogress:\t2/3 (66%)\nurl:\t" +
                       forge.URL() + "/o/r/milestone/3\n--\nShip it\n");

  terminal();
  o = run({"milestone", "view", "3", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("due Dec 31, 2026"));
  EXPECT_THAT(o.out, HasSubstr("2 of 3 closed (66%)"));
  o = run({"milestone", "view", "empty", "-R", "o/r"});
  EXPECT_THAT(o.out, HasSubstr("0 of 0 closed"));
  // With no issues there is nothing to divide by, so no percentage may appear.
  EXPECT_THAT(o.out, Not(HasSubstr("%")));

  o = run({"milestone", "view", " ", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("milestone title or ID cannot be empty"));
}

TEST_F(MilestoneFixture, DeleteAsksFirst) {
  milestones(R"([{"id":4,"title":"v0.9","state":"open"}])");
  forge.Route("DELETE", "/api/v1/repos/o/r/milestones/4", Reply::Json(204, ""));

  // Without a terminal there is nobody to ask, so the command stops with exit code 2 and points to
  // --yes.
  auto o = run({"milestone", "delete", "v0.9", "-R", "o/r"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--yes"));

  terminal();
  prompter->confirm = false;
  o = run({"milestone", "delete", "v0.9", "-R", "o/r"});
  // Saying no has its own exit code, 3, and must send no DELETE.
  EXPECT_EQ(o.code, 3);
  // Just one question after two runs: the run without a terminal did not prompt.
  ASSERT_EQ(prompter->asked.size(), 1u);
  EXPECT_EQ(prompter->asked[0], "Delete milestone \"v0.9\" (ID 4) from o/r?");
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/milestones/4"), 0u);

  prompter->confirm = true;
  o = run({"milestone", "rm", "v0.9", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Deleted milestone \"v0.9\" from o/r"));

  h.outTTY = false;
  // --yes replaces the question, and the JSON still describes the milestone that is now gone.
  o = run({"milestone", "delete", "4", "-R", "o/r", "--yes", "--json", "id,title"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"id\":4,\"title\":\"v0.9\"}\n");
  // Of the four runs only the confirmed one and the one with --yes reached the server.
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/milestones/4"), 2u);
}

}  // namespace
}  // namespace vn::app

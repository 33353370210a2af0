/*
 * Runs the create and edit commands end to end against a fake forge and checks exit code, printed
 * text and the exact JSON bodies that reach the server. A test first routes the replies it needs,
 * then calls run() one or more times. The forge records requests across those runs, so the checks
 * at the end of a test cover the whole sequence, including runs that must send nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/milestone/milestone_test_support.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::RecordedRequest;
using vn::testing::Reply;

// Keeps the requests that are not GETs, in the order they were sent, so that sent[0] is the first
// write of the test. Lookups drop out, and their number can change without upsetting the indexes.
std::vector<RecordedRequest> milestoneWrites(vn::testing::FakeForge& forge) {
  std::vector<RecordedRequest> out;
  for (auto& r : forge.Requests()) {
    if (r.method != "GET") out.push_back(r);
  }
  return out;
}

// Each row must fail with exit code 2 on its arguments alone. The repository is given with -R in
// every row, so a missing repository cannot be the cause, and the two checks after the loop cover
// all rows at once because the forge keeps counting.
TEST_F(MilestoneFixture, UsageErrorsComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"create", "v1", "--title", "v2"}, "a title argument cannot be combined with --title"},
      {{"create", " "}, "milestone title cannot be empty"},
      {{"create", "--title", " "}, "milestone title cannot be empty"},
      {{"create", "v1", "--deadline", "03/04/2026"}, "the order of day and month is ambiguous"},
      {{"create", "v1", "--description", "x", "--description-file", "f"}, "description"},
      {{"edit", "v1.0", "--dry-run"}, "nothing to edit; pass a flag such as --title (see --help)"},
      {{"edit", "v1.0"}, "nothing to edit; pass a flag such as --title (see --help)"},
      {{"edit", "v1.0", "--title", ""}, "milestone title cannot be empty"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"milestone"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-R", "o/r"});
    auto o = run(args);
    // The wanted text doubles as the failure message, since it tells which row broke.
    EXPECT_EQ(o.code, 2) << c.want;
    EXPECT_THAT(o.err, HasSubstr(c.want));
  }
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/milestones"), 0u);
  EXPECT_TRUE(milestoneWrites(forge).empty());
}

TEST_F(MilestoneFixture, CreateRefusesATakenTitleUnlessForced) {
  // The stored title differs from the typed v1.0 in case and belongs to a closed milestone; both
  // must still count as taken.
  milestones(R"([{"id":1,"title":"V1.0","state":"closed","due_on":"2026-01-31T23:59:59Z"}])");
  forge.Route("POST", "/api/v1/repos/o/r/milestones", Reply::Json(201, R"({"id":2,"title":"v2","state":"open"})"));
  forge.Route("PATCH", "/api/v1/repos/o/r/milestones/1",
              Reply::Json(200, R"({"id":1,"title":"V1.0","state":"closed"})"));

  // The refusal quotes the stored spelling "V1.0", not the one typed.
  auto o = run({"milestone", "create", "v1.0", "-R", "o/r"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(milestone "V1.0" already exists in o/r)"));
  EXPECT_THAT(o.err, HasSubstr("pass --force to update it"));

  terminal();
  // An empty --deadline= is different from leaving the flag out: it clears the due date.
  o = run({"milestone", "create", "v1.0", "--force", "--deadline=", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Updated milestone "V1.0" in o/r)"));

  o = run({"milestone", "new", "v2", "--deadline", "2026-12-31", "-d", "First", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Created milestone "v2" in o/r)"));
  EXPECT_EQ(o.out, forge.URL() + "/o/r/milestone/2\n");

  // A dry run prints the POST but no web address, as no milestone exists to link to.
  o = run({"milestone", "create", "v3", "--dry-run", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("POST"));
  EXPECT_THAT(o.out, ::testing::Not(HasSubstr("/milestone/")));

  // Four runs leave two writes: the refused create and the dry run add none. The PATCH comes
  // first, then the POST.
  auto sent = milestoneWrites(forge);
  ASSERT_EQ(sent.size(), 2u);
  // Fields without a new value go out as an empty title or null, while the cleared deadline goes
  // out as the year 1 date.
  EXPECT_EQ(sent[0].body, R"({"title":"","description":null,"state":null,"due_on":"0001-01-01T00:00:00Z"})");
  // A deadline given as a day is sent as the last second of that day in UTC, so 2026-12-31 becomes
  // 2026-12-31T23:59:59Z.
  EXPECT_EQ(sent[1].body, R"({"title":"v2","description":"First","state":"open","due_on":"2026-12-31T23:59:59Z"})");
}

TEST_F(MilestoneFixture, EditChangesWhatTheFlagsSay) {
  milestones(R"([{"id":3,"title":"beta","state":"open","due_on":"2026-01-31T23:59:59Z"},)"
             R"({"id":4,"title":"release","state":"open"}])");
  forge.Route("PATCH", "/api/v1/repos/o/r/milestones/3", Reply::Json(200, R"({"id":3,"title":"Beta"})"));
  forge.Route("GET", "/api/v1/repos/o/r/milestones/3",
              Reply::Json(200, R"({"id":3,"title":"beta","due_on":"2026-01-31T23:59:59Z"})"));

  // RELEASE differs only in case from the title of milestone 4, so the rename is refused. The next
  // run renames beta to Beta, which clashes with nothing but the milestone itself, and passes.
  auto o = run({"milestone", "edit", "beta", "--title", "RELEASE", "-R", "o/r"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(milestone "release" already exists in o/r)"));

  o = run({"milestone", "edit", "3", "--title", "Beta", "--deadline=", "-R", "o/r", "--json", "title"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"title\":\"Beta\"}\n");
  // This is the standard input that "-F -" reads; its final newline stays in the description that
  // is sent.
  h.input = "Notes\n";
  o = run({"milestone", "edit", "beta", "-F", "-", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;

  auto sent = milestoneWrites(forge);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"title":"Beta","description":null,"state":null,"due_on":"0001-01-01T00:00:00Z"})");
  // The due date the milestone has is sent again.
  EXPECT_EQ(sent[1].body, R"({"title":"","description":"Notes\n","state":null,"due_on":"2026-01-31T23:59:59Z"})");
}

TEST_F(MilestoneFixture, EditFormSendsOnlyWhatChanged) {
  milestones(R"([{"id":3,"title":"beta","description":"d","state":"open","due_on":"2026-01-31T23:59:59Z"}])");
  forge.Route("PATCH", "/api/v1/repos/o/r/milestones/3", Reply::Json(200, R"({"id":3,"title":"gamma"})"));
  terminal();
  // This form hands back what it was shown, so the edit has nothing to send.
  prompter->milestoneForm = [](terminal::MilestoneFormValues v) -> vn::Result<terminal::MilestoneFormValues> {
    return v;
  };
  auto o = run({"milestone", "edit", "beta", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(No changes to milestone "beta" in o/r)"));
  ASSERT_EQ(prompter->shownMilestones.size(), 1u);
  EXPECT_EQ(prompter->asked[0], R"(form: Editing milestone "beta" in o/r)");
  // The deadline 2026-01-31T23:59:59Z must reach the form as the plain day 2026-01-31, or the
  // unchanged form would look like an edit.
  ASSERT_TRUE(prompter->shownMilestones[0].Deadline);
  EXPECT_EQ(*prompter->shownMilestones[0].Deadline, std::chrono::sys_days(std::chrono::year(2026) / 1 / 31));

  prompter->milestoneForm = [](terminal::MilestoneFormValues v) -> vn::Result<terminal::MilestoneFormValues> {
    v.Title = "gamma";
    v.Deadline.reset();
    return v;
  };
  o = run({"milestone", "edit", "beta", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Edited milestone "gamma" in o/r)"));
  auto sent = milestoneWrites(forge);
  // One write after two runs proves that the unchanged form sent none.
  ASSERT_EQ(sent.size(), 1u);
  // The description "d" was not touched and goes out as null, not as its old text. The deadline
  // that the form reset goes out as the year 1 date.
  EXPECT_EQ(sent[0].body, R"({"title":"gamma","description":null,"state":null,"due_on":"0001-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace vn::app

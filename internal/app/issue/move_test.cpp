/*
 * Checks column matching on its own and then the whole issue move command against a fake forge.
 * The fixture serves one issue, two project boards and the issues in their columns, and the tests
 * run the command line and inspect exit codes, messages and recorded requests. Tests change the
 * scene by routing a path again, which replaces the earlier reply. Several tests also assert which
 * requests were not sent, since a refused or needless move must leave the board alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/platform/text/text.h"
#include "internal/services/projects.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// The columns are chosen to collide: title "5" against ID 5, "To do" against "To-Do", and "Review"
// against "review". Each typed text therefore shows which matching stage wins.
TEST(FindColumn, MatchesByIDTitleThenFolded) {
  const std::vector<services::ProjectColumn> columns = {{5, "Done"},  {6, "5"},       {7, "In Progress"}, {8, "To do"},
                                                        {9, "To-Do"}, {10, "Review"}, {11, "review"}};
  struct row {
    std::string typed;
    std::int64_t id;  // 0: not found
  };
  // " 5 " is trimmed and finds ID 5, not the column titled "5" with ID 6. "To do" finds 8 by exact
  // title, before folding could confuse it with "To-Do". "--" has nothing left once punctuation is
  // ignored, so it must not match.
  for (const auto& c : std::vector<row>{{" 5 ", 5},
                                        {"in-progress", 7},
                                        {"IN_PROGRESS", 7},
                                        {"To do", 8},
                                        {"todo", 0},  // folds onto two titles
                                        {"--", 0},
                                        {"Review", 10}}) {
    auto got = services::FindColumn(columns, c.typed);
    if (c.id == 0) {
      ASSERT_FALSE(got) << c.typed;
      // The message quotes the trimmed text, not the text as typed.
      EXPECT_EQ(got.error().Message(), "column " + text::Quote(std::string(text::TrimSpace(c.typed))) + " not found")
          << c.typed;
    } else {
      ASSERT_TRUE(got) << c.typed << ": " << got.error().Message();
      EXPECT_EQ(got->ID, c.id) << c.typed;
    }
  }
  auto ambiguous = services::FindColumn(columns, "REVIEW");
  ASSERT_FALSE(ambiguous);
  EXPECT_THAT(ambiguous.error().Message(), HasSubstr("ambiguous"));
}

// Issue number 47 has ID 470, and the two differ on purpose so that a request built from the wrong
// one misses its route. The issue starts on project 3, in column 31, "In Progress".
struct IssueMove : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  IssueMove() {
    serveRepository(forge, h);
    issueOn(R"([{"id":3}])");
    forge.Route("GET", "/api/v1/repos/o/r/projects",
                firstPage(R"([{"id":3,"title":"Roadmap","state":"open"},{"id":4,"title":"Ops","state":"open"}])"));
    forge.Route("GET", "/api/v1/repos/o/r/projects/3/columns",
                firstPage(R"([{"id":30,"title":"Todo"},{"id":31,"title":"In Progress"},{"id":32,"title":"Done"}])"));
    forge.Route("GET", "/api/v1/repos/o/r/projects/4/columns", firstPage(R"([{"id":40,"title":"Done"}])"));
    forge.Route("GET", "/api/v1/repos/o/r/projects/3/columns/30/issues", firstPage("[]"));
    forge.Route("GET", "/api/v1/repos/o/r/projects/3/columns/31/issues", firstPage(R"([{"id":470,"number":47}])"));
    forge.Route("GET", "/api/v1/repos/o/r/projects/3/columns/32/issues", firstPage("[]"));
    forge.Route("POST", "/api/v1/repos/o/r/projects/3/issues/470/move", Reply::Text(204, ""));
  }
  // Takes the raw JSON array of projects, so a test can put the issue on several boards or on a
  // closed one after the constructor has set the default.
  void issueOn(const std::string& projects) {
    forge.Route("GET", "/api/v1/repos/o/r/issues/47",
                Reply::Json(200, R"({"id":470,"number":47,"title":"T","state":"open","projects":)" + projects + "}"));
  }
  // Adds the command words in front and the repository behind, leaving a test to list just the
  // arguments it varies.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"issue", "move"});
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(args);
  }
};

// Covers the refusals made from the command line alone, which exit with 2.
TEST_F(IssueMove, ArgumentShapes) {
  for (auto [args, problem] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "missing issue number"},
           {{"47"}, "missing column"},
           {{"47", "In", "progress"},
            R"(issue move takes one column; quote a column name with spaces, such as "In progress")"},
           {{"47", "to", "In", "progress"}, "too many arguments"}}) {
    auto o = run(args);
    EXPECT_EQ(o.code, 2) << problem;
    EXPECT_THAT(o.err, HasSubstr(problem));
    EXPECT_THAT(o.err, HasSubstr("Run 'vn issue move --help' for examples."));
  }
  // Two arguments have the right shape, so this reaches the blank check and not the shape
  // messages.
  auto o = run({"47", " "});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("column cannot be empty"));
  o = run({"47", "Done", "--project", " "});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("--project cannot be empty"));
  // The issue was never fetched: the refusals above come before the lookup.
  EXPECT_TRUE(forge.Requests("GET", "/api/v1/repos/o/r/issues/47").empty());
}

// Column 31 already lists the issue and "in-progress" folds to its title, so the command warns,
// exits with 0 and sends no write.
TEST_F(IssueMove, AlreadyThereSendsOnlyReads) {
  auto o = run({"47", "in-progress"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "! Issue o/r#47 (T) is already in \"In Progress\" on project \"Roadmap\"\n");
  for (const auto& r : forge.Requests()) EXPECT_EQ(r.method, "GET") << r.path;
}

// The typed number 47 must become ID 470 in the path, and the typed "done" must become column ID
// 32 in the body.
TEST_F(IssueMove, MovesByTheIssueIDToTheColumnID) {
  h.outTTY = h.errTTY = true;
  auto o = run({"47", "to", "done"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(Moved issue o/r#47 (T) to "Done" on project "Roadmap")"));
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/projects/3/issues/470/move");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"column_id":32})");

  h.outTTY = h.errTTY = false;
  o = run({"47", "Done", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("Dry run: would send POST"));
  // The count is still the one from the real move, so the dry run added no POST.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/projects/3/issues/470/move").size(), 1u);
}

// Walks through the cases where the boards give no single answer; the steps share one forge, and
// each builds on the routes set before it.
TEST_F(IssueMove, BoardsThatDoNotSettleTheColumn) {
  // Both boards have a "Done" column, 32 and 40, so the name alone cannot choose between them.
  issueOn(R"([{"id":3},{"id":4}])");
  auto o = run({"47", "Done"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("column \"Done\" is on several projects of issue #47; select one with --project"));
  // The move route for project 4 exists, so the failure below comes from the empty column listing
  // and not from an unanswered POST.
  forge.Route("POST", "/api/v1/repos/o/r/projects/4/issues/470/move", Reply::Text(204, ""));
  forge.Route("GET", "/api/v1/repos/o/r/projects/4/columns/40/issues", firstPage("[]"));
  // "ops" selects the project titled "Ops" ignoring case.
  o = run({"47", "Done", "--project", "ops"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("issue #47 is on project \"Ops\", but its columns do not list it"));

  o = run({"47", "Nowhere"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("no column matches \"Nowhere\"; available columns:\n"
                               "  Roadmap: Todo, In Progress, Done\n  Ops: Done"));

  // The issue's one project is now closed, which counts as being on no open project.
  issueOn(R"([{"id":4,"is_closed":true}])");
  o = run({"47", "Done"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("issue #47 is not on any open project"));
  // Roadmap exists and is open, but the issue no longer lists it, so naming it does not help.
  o = run({"47", "Done", "--project", "Roadmap"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("issue #47 is not on project \"Roadmap\""));
  EXPECT_TRUE(forge.Requests("POST", "/api/v1/repos/o/r/projects/3/issues/470/move").empty());
}

}  // namespace
}  // namespace vn::app

/*
 * Runs whole vn project workflow command lines against a fake server and checks the exit code, the
 * printed text and the requests that were sent. The fixture serves one board with two columns and
 * two workflows, and a test replaces a route when it needs another answer. Request records build
 * up across the runs of a test, so a check that something was not requested either clears them
 * first or covers the whole test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

constexpr const char* base = "/api/v1/repos/o/r/projects/3";

// Workflow 7 is enabled and workflow 8 disabled, which the list and enable tests rely on. The
// single-workflow routes return empty filters and actions, unlike the listing.
struct ProjectWorkflow : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  ProjectWorkflow() {
    serveRepository(forge, h);
    forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"29.1"})"));
    forge.Route("GET", "/api/v1/repos/o/r/projects", firstPage(R"([{"id":3,"title":"Roadmap","state":"open"}])"));
    // Column 12, which workflow 8 refers to in the listing, is deliberately absent here, so its
    // name cannot be resolved.
    forge.Route("GET", std::string(base) + "/columns",
                firstPage(R"([{"id":30,"title":"Doing"},{"id":31,"title":"Done"}])"));
    // clang-format off
    forge.Route("GET", std::string(base) + "/workflows",
                firstPage(R"([{"id":7,"event":"item_column_changed","enabled":true,)"
                          R"("filters":{"source_column_id":30,"target_column_id":31},"actions":{"issue_state":"close"}},)"
                          R"({"id":8,"event":"item_closed","enabled":false,"filters":{"source_column_id":12},)"
                          R"("actions":{}}])"));
    // clang-format on
    forge.Route("GET", std::string(base) + "/workflows/7",
                Reply::Json(200, R"({"id":7,"event":"item_column_changed","enabled":true,"filters":{},"actions":{}})"));
    forge.Route("GET", std::string(base) + "/workflows/8",
                Reply::Json(200, R"({"id":8,"event":"item_closed","enabled":false,"filters":{},"actions":{}})"));
  }
  // Adds the command path in front and the repository at the end, so the tests spell out only what
  // differs.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"project", "workflow"});
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(args);
  }
};

TEST_F(ProjectWorkflow, ListNamesColumnsAndHidesDisabledOnes) {
  auto o = run({"list", "Roadmap"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The output is not a terminal, so the State column appears even without --all.
  EXPECT_EQ(o.out, "7\titem_column_changed\tenabled\tfrom Doing, to Done\tclose\n");
  o = run({"list", "Roadmap", "--all"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Column 12 has no title and falls back to its number; the empty last cell comes from a workflow
  // without actions.
  EXPECT_THAT(o.out, HasSubstr("8\titem_closed\tdisabled\tfrom #12\t\n"));
  // The two runs above did read the columns to name them. Without clearing, the last check would
  // find those requests.
  forge.ClearRequests();
  o = run({"list", "Roadmap", "--json", "id"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[{\"id\":7}]\n");
  EXPECT_TRUE(forge.Requests("GET", std::string(base) + "/columns").empty());
}

// A 404 on the workflows path can mean an old server or a vanished board. Reading the board again
// tells them apart, and only a board that is still there leads to the unsupported message.
TEST_F(ProjectWorkflow, MissingEndpointsAreUnsupportedOnlyWhileTheBoardExists) {
  forge.Route("GET", std::string(base) + "/workflows", Reply::Json(404, R"({"message":"not found"})"));
  auto o = run({"list", "Roadmap"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("project workflows is unsupported: the server does not provide "
                               "/projects/{id}/workflows; Vorna has it from 29.0"));
  // The board is read again: the first read finds it, the second not.
  int reads = 0;
  forge.Route("GET", "/api/v1/repos/o/r/projects", [&reads](const vn::testing::RecordedRequest& r) {
    // Later pages are empty so that paging ends, and they return before the counter, which then
    // counts readings of the list rather than pages.
    if (r.Param("page") != "1") return Reply::Json(200, "[]");
    return Reply::Json(200, ++reads == 1 ? R"([{"id":3,"title":"Roadmap","state":"open"}])" : "[]");
  });
  o = run({"list", "Roadmap"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(project "Roadmap" not found in o/r)"));
  EXPECT_THAT(o.err, ::testing::Not(HasSubstr("unsupported")));
}

// Both IDs answer 404, and a listing is used to find out why. What it shows is kept for the second
// ID, so two failures cost one listing.
TEST_F(ProjectWorkflow, OneListingTellsAClientItsServerLacksWorkflows) {
  for (const char* path : {"/workflows", "/workflows/7", "/workflows/8"})
    forge.Route("GET", std::string(base) + path, Reply::Json(404, R"({"message":"not found"})"));
  auto o = run({"enable", "Roadmap", "7", "8"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("workflow 7: project workflows is unsupported"));
  EXPECT_THAT(o.err, HasSubstr("workflow 8: project workflows is unsupported"));
  EXPECT_EQ(forge.Requests("GET", std::string(base) + "/workflows").size(), 1u);
}

// Here the listing works, so the 404 of workflow 99 concerns that workflow alone. The batch also
// covers one already enabled and one that has to change.
TEST_F(ProjectWorkflow, OneWorkflowsNotFoundAfterAListing) {
  forge.Route("GET", std::string(base) + "/workflows/99", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("PATCH", std::string(base) + "/workflows/8",
              Reply::Json(200, R"({"id":8,"event":"item_closed","enabled":true,"filters":{},"actions":{}})"));
  auto o = run({"enable", "Roadmap", "7", "8", "99"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(! Workflow 7 (item_column_changed) of project "Roadmap" in o/r is already enabled)"));
  EXPECT_THAT(o.err, HasSubstr("workflow 99: workflow 99 not found in o/r"));
  auto sent = forge.Requests("PATCH", std::string(base) + "/workflows/8");
  ASSERT_EQ(sent.size(), 1u);
  // Nothing but the state is sent, so the filters and actions of the workflow cannot be
  // overwritten.
  EXPECT_EQ(sent[0].body, R"({"enabled":true})");
  EXPECT_TRUE(forge.Requests("PATCH", std::string(base) + "/workflows/7").empty());
}

// Each case must fail with the usage exit code 2 before the project is looked up. The column
// "Archive" does not exist on the board, yet the event error comes first because no name is
// resolved by then.
TEST_F(ProjectWorkflow, CreateChecksItsFlagsBeforeAnyRequest) {
  for (auto [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"create", "Roadmap", "--column", "Done"}, "workflow creation requires --event"},
           {{"create", "Roadmap", "--event", "item_closed", "--from-column", "Done", "--column", "Archive"},
            "--from-column and --to-column require --event item_column_changed"},
           {{"create", "Roadmap", "--event", "item_closed", "--issue-state", "none"},
            "workflow creation requires an action: --column, --add-label, --remove-label or --issue-state"},
           {{"create", "Roadmap", "--event", "item_closed", "--add-label", "a", "--remove-label", "A"},
            R"(--add-label "a" cannot be combined with --remove-label "A")"},
           {{"edit", "Roadmap", "7"}, "nothing to edit; pass a flag such as --column or --label (see --help)"},
           {{"view", "Roadmap", "abc"}, R"(invalid workflow number "abc")"},
           {{"delete", "Roadmap", "7", "7"}, "workflow 7 is selected more than once; supply unique numbers"}}) {
    forge.ClearRequests();
    auto o = run(args);
    EXPECT_EQ(o.code, 2) << message;
    EXPECT_THAT(o.err, HasSubstr(message));
    EXPECT_TRUE(forge.Requests("GET", "/api/v1/repos/o/r/projects").empty()) << message;
  }
}

TEST_F(ProjectWorkflow, CreateAndEditSendResolvedIDs) {
  forge.Route("POST", std::string(base) + "/workflows",
              Reply::Json(201, R"({"id":9,"event":"item_column_changed","enabled":true,"filters":{},"actions":{}})"));
  // One column is typed by title in lower case and the other by ID, so both ways of matching are
  // covered; they become 30 and 31.
  auto o = run({"create", "Roadmap", "--event", "item_column_changed", "--from-column", "doing", "--to-column", "31",
                "--issue-state", "close"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto sent = forge.Requests("POST", std::string(base) + "/workflows");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"event":"item_column_changed","enabled":true,)"
            R"("filters":{"source_column_id":30,"target_column_id":31},"actions":{"issue_state":"close"}})");

  // Only the action record travels, with the current members kept.
  forge.Route("GET", std::string(base) + "/workflows/7",
              Reply::Json(200, R"({"id":7,"event":"item_closed","enabled":true,"filters":{"issue_type":"issue"},)"
                               R"("actions":{"issue_state":"close","add_label_ids":[4]}})"));
  forge.Route("PATCH", std::string(base) + "/workflows/7",
              Reply::Json(200, R"({"id":7,"event":"item_closed","enabled":true,"filters":{},"actions":{}})"));
  o = run({"edit", "Roadmap", "7", "--column", "Done"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto edits = forge.Requests("PATCH", std::string(base) + "/workflows/7");
  ASSERT_EQ(edits.size(), 1u);
  // Column 31 comes from the flag, while label 4 and "close" come from the workflow as read. The
  // issue type filter is not sent, because no filter flag was given.
  EXPECT_EQ(edits[0].body, R"({"actions":{"column_id":31,"add_label_ids":[4],"issue_state":"close"}})");
}

// The version declared on the group stops the command with exit code 2 before the workflows are
// requested.
TEST_F(ProjectWorkflow, OlderServersAreRefused) {
  forge.Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"28.2"})"));
  auto o = run({"list", "Roadmap"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("project workflow list requires Vorna 29 or newer"));
  EXPECT_TRUE(forge.Requests("GET", std::string(base) + "/workflows").empty());
}

}  // namespace
}  // namespace vn::app

/*
 * Runs project commands end to end through a harness against a fake forge, checking exit code,
 * output and the requests that were sent. The fixture serves a repository with one open and one
 * closed project; a test adds or replaces routes before it runs a command. The fixture's own run
 * adds the repository flag, so tests of other scopes call the harness directly. Exit code 2 stands
 * for a usage error or a missing confirmation, and 1 for an operation that was refused or failed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// Three open issues and one closed produce the "1/4 (25%)" the list test expects. updated_at is
// left out on purpose of the null check there, and created_at carries a fraction of a second that
// the output drops.
constexpr const char* roadmap =
    R"({"id":3,"title":"Roadmap","state":"open","num_open_issues":3,"num_closed_issues":1,)"
    R"("html_url":"https://forge.test/o/r/projects/3","type":"repository","created_at":"2024-01-02T03:04:05.5Z"})";
// Closed, so it serves the already-closed warning, and its title serves as the collision target
// for a rename.
constexpr const char* backlog = R"({"id":5,"title":"Backlog","state":"closed","html_url":"u5"})";

struct Project : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  Project() {
    serveRepository(forge, h);
    // The default listing returns both projects whatever state is asked for; the fake does not
    // filter. A test that needs a filtered answer sets its own route.
    forge.Route("GET", "/api/v1/repos/o/r/projects", firstPage(std::string("[") + roadmap + "," + backlog + "]"));
  }
  // Takes the arguments by value, so the appended flag stays out of the caller's list. Not usable
  // with --org or --account, which clash with -R.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.end(), {"-R", "o/r"});
    return h.run(args);
  }
};

TEST_F(Project, ListSendsTheFirstOpenPageAndPrintsProgress) {
  // Replaces the fixture's route, so that the reply holds only the open project, as the open
  // filter implies.
  forge.Route("GET", "/api/v1/repos/o/r/projects", firstPage(std::string("[") + roadmap + "]"));
  auto o = run({"project", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Piped output has tabs and no header, and it keeps the state column even though the default
  // filter is open.
  EXPECT_EQ(o.out, "3\tRoadmap\topen\t1/4 (25%)\n");
  auto sent = forge.Requests("GET", "/api/v1/repos/o/r/projects");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("page"), "1");
  EXPECT_EQ(sent[0].Param("limit"), "30");
  EXPECT_EQ(sent[0].Param("state"), "open");

  o = run({"project", "list", "--json", "id,created_at,updated_at"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Keys come out in alphabetical order, not in the order requested, and a field absent from the
  // reply is printed as null.
  EXPECT_EQ(o.out, "[{\"created_at\":\"2024-01-02T03:04:05Z\",\"id\":3,\"updated_at\":null}]\n");
}

TEST_F(Project, ScopeFlagsThatCannotGoTogether) {
  for (auto [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"project", "list", "--account", "--org", "ORG"}, "--account cannot be combined with --org"},
           {{"project", "list", "--account", "-R", "o/r"}, "--account cannot be combined with --repo"},
           {{"project", "list", "--org", "ORG", "-R", "o/r"}, "--org cannot be combined with --repo"}}) {
    // Calls the harness directly so that each row carries exactly the flags it names; the
    // fixture's run would add -R to all of them.
    auto o = h.run(args);
    EXPECT_EQ(o.code, 2) << message;
    EXPECT_THAT(o.err, HasSubstr(message));
  }
  // The clash has to be found before the project list is requested, not merely reported
  // afterwards.
  EXPECT_TRUE(forge.Requests("GET", "/api/v1/repos/o/r/projects").empty());
}

TEST_F(Project, AccountAndOrganisationScopes) {
  forge.Route("GET", "/api/v1/user/projects", Reply::Json(200, "[]"));
  // Both streams act as terminals for the empty-list notice and are switched back before the next
  // case, because the harness keeps these settings between runs.
  h.errTTY = h.outTTY = true;
  auto o = h.run({"project", "list", "--account"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("no open projects in your account"));
  h.errTTY = h.outTTY = false;
  // The server only says "not found"; the command has to turn that into a message naming the
  // organization.
  forge.Route("GET", "/api/v1/orgs/ORG/projects", Reply::Json(404, R"({"message":"not found"})"));
  o = h.run({"project", "list", "--org", "ORG"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("organization \"ORG\" not found"));
}

TEST_F(Project, CreateRefusesAnExistingTitleUnlessForced) {
  // Typed in lower case to show that titles match regardless of case. The error quotes the stored
  // spelling, "Roadmap".
  auto o = run({"project", "create", "roadmap"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(project "Roadmap" already exists in o/r; pass --force to update it)"));
  EXPECT_TRUE(forge.Requests("POST", "/api/v1/repos/o/r/projects").empty());
  // Every state is read, since a closed board still holds its title.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/projects")[0].Param("state"), "all");

  forge.Route("PATCH", "/api/v1/repos/o/r/projects/3", Reply::Json(200, roadmap));
  o = run({"project", "create", "roadmap", "--force", "--description", "Planned"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "https://forge.test/o/r/projects/3\n");
  auto sent = forge.Requests("PATCH", "/api/v1/repos/o/r/projects/3");
  ASSERT_EQ(sent.size(), 1u);
  // Forcing with "roadmap" must not rename "Roadmap", so the update carries the description and no
  // title.
  EXPECT_THAT(sent[0].body, Not(HasSubstr("title")));
  EXPECT_THAT(sent[0].body, HasSubstr(R"("description":"Planned")"));
}

TEST_F(Project, CreateSendsANewBoard) {
  forge.Route("POST", "/api/v1/repos/o/r/projects", Reply::Json(201, R"({"id":9,"title":"12","html_url":"u9"})"));
  // A numeric title is a title, even where a board has that ID.
  auto o = run({"project", "create", " 3 ", "--template", "basic_kanban"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "u9\n");
  auto sent = forge.Requests("POST", "/api/v1/repos/o/r/projects");
  ASSERT_EQ(sent.size(), 1u);
  // The argument " 3 " is trimmed and sent as a title although a project with ID 3 exists.
  // Description and card type were not given, so the body has no keys for them.
  EXPECT_EQ(sent[0].body, R"({"title":"3","template_type":"basic_kanban"})");

  // Each row stops at a different check: two title sources, no title without a terminal to prompt
  // on, a title that trims to nothing, and an edit without changes.
  for (auto [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"project", "create", "A", "--title", "B"}, "a title argument cannot be combined with --title"},
           {{"project", "create"}, "project create requires --title"},
           {{"project", "create", "--title", "  "}, "project title cannot be empty"},
           {{"project", "edit", "Roadmap"}, "nothing to edit; pass a flag such as --title or --description"}}) {
    o = run(args);
    EXPECT_EQ(o.code, 2) << message;
    EXPECT_THAT(o.err, HasSubstr(message));
  }
}

TEST_F(Project, EditRefusesARenameOntoAnotherBoard) {
  // "backlog" differs from "Backlog" only in case, and that project is closed; neither makes the
  // title free.
  auto o = run({"project", "edit", "Roadmap", "--title", "backlog"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(project "Backlog" already exists in o/r)"));
  forge.Route("PATCH", "/api/v1/repos/o/r/projects/3", Reply::Json(200, roadmap));
  // The new title matches only the project being edited, so the rename goes through. The empty
  // description must reach the body, since it means clearing the text.
  o = run({"project", "edit", "3", "--title", "ROADMAP", "--description", ""});
  ASSERT_EQ(o.code, 0) << o.err;
  auto sent = forge.Requests("PATCH", "/api/v1/repos/o/r/projects/3");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"title":"ROADMAP","description":""})");
}

TEST_F(Project, CloseInADryRunSendsNothing) {
  auto o = run({"project", "close", "Roadmap", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The ID in the printed path shows that the title lookup still takes place in a dry run; just
  // the PATCH is held back. The body holds the state alone.
  EXPECT_THAT(o.out, HasSubstr("Dry run: would send PATCH " + forge.URL() +
                               R"(/api/v1/repos/o/r/projects/3 {"state":"closed"})"));
  EXPECT_TRUE(forge.Requests("PATCH", "/api/v1/repos/o/r/projects/3").empty());
}

TEST_F(Project, CloseWarnsAboutAClosedBoardAndGoesOn) {
  forge.Route("PATCH", "/api/v1/repos/o/r/projects/3",
              Reply::Json(200, R"({"id":3,"title":"Roadmap","state":"closed"})"));
  // Backlog has no PATCH route, so sending one for it would not succeed. It is skipped with a
  // warning, the exit code stays 0, and the JSON still lists both projects in argument order.
  auto o = run({"project", "close", "Backlog", "Roadmap", "--json", "id,state"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr(R"(! Project "Backlog" in o/r is already closed)"));
  EXPECT_EQ(o.out, "[{\"id\":5,\"state\":\"closed\"},{\"id\":3,\"state\":\"closed\"}]\n");
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/o/r/projects/3").size(), 1u);

  // An ID and a title that lead to the same project count as a repeat, which is a usage error.
  o = run({"project", "close", "3", "Roadmap"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("project Roadmap is selected more than once"));
}

TEST_F(Project, ReopenReportsAClosedRefusalAndAMissingBoard) {
  // The project is found in the listing but the PATCH answers 404, so the message gets the batch
  // label in front. An unknown title, tried next, already fails during selection and has no such
  // label.
  forge.Route("PATCH", "/api/v1/repos/o/r/projects/5", Reply::Json(404, R"({"message":"not found"})"));
  auto o = run({"project", "reopen", "Backlog"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(project "Backlog": project 5 not found in o/r)"));
  o = run({"project", "reopen", "Nothing"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(project "Nothing" not found in o/r)"));
}

TEST_F(Project, DeleteAsksOnceAndGoesOnAfterAFailure) {
  auto o = run({"project", "delete", "Roadmap"});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr(R"(confirmation required to delete project "Roadmap" from o/r; rerun with --yes)"));
  // The first deletion fails and the second must still be sent. One failure is enough for exit
  // code 1.
  forge.Route("DELETE", "/api/v1/repos/o/r/projects/3", Reply::Json(500, R"({"message":"boom"})"));
  forge.Route("DELETE", "/api/v1/repos/o/r/projects/5", Reply::Text(204, ""));
  o = run({"project", "delete", "Roadmap", "Backlog", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr(R"(project "Roadmap": )"));
  EXPECT_EQ(forge.Requests("DELETE", "/api/v1/repos/o/r/projects/5").size(), 1u);
}

}  // namespace
}  // namespace vn::app

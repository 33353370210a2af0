/*
 * Checks how project texts are resolved to boards and how items are added and removed, against a
 * fake HTTP forge. A test registers canned replies on the fixture's forge, then calls the service
 * through a client aimed at it. It then compares the returned IDs, messages and flags, and in
 * places the requests the forge recorded. Resolution errors are compared as whole messages, so a
 * change of wording in the service shows up here.
 */
#include "internal/services/projects.h"

#include <gtest/gtest.h>

#include "internal/services/helpers.h"
#include "internal/services/identity.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

struct BoardPlacement : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Projects svc{client, "o/r"};

  // The members above are new for each test, but what these two free functions reset lives outside
  // them, so it is cleared before a test registers its replies.
  void SetUp() override {
    resetPageSizes();
    resetAccounts();
  }
  // Open and closed projects of a place, one page each.
  void place(const std::string& path, const std::string& open, const std::string& closed = "[]") {
    // The first page is asked for without a page number, and the empty second page gives a listing
    // that reads on its end.
    forge.Route("GET", path + "?state=open", Reply::Json(200, open));
    forge.Route("GET", path + "?state=open&page=2", Reply::Json(200, "[]"));
    forge.Route("GET", path + "?state=closed", Reply::Json(200, closed));
    forge.Route("GET", path + "?state=closed&page=2", Reply::Json(200, "[]"));
  }
  // Takes the project's full API path, as the same ID could stand under a repository, an
  // organisation or the account.
  void columns(const std::string& project, const std::string& body) {
    forge.Route("GET", project + "/columns", Reply::Json(200, body));
    forge.Route("GET", project + "/columns?page=2", Reply::Json(200, "[]"));
  }
  // Gives the ID on success and the message on failure, so one string comparison covers both
  // outcomes.
  std::string resolved(const std::string& text) {
    auto b = svc.Boards(ctx, {text}, false);
    if (!b) return b.error().Message();
    return std::to_string(b->front().Project.ID);
  }
};

TEST_F(BoardPlacement, ResolvesByIDThenTitleAcrossPlaces) {
  // Project 3 is titled "12", which is also the ID of an organisation project; "Roadmap" exists in
  // both places; "Ideas" and "IDEAS" differ only in case.
  place("/api/v1/repos/o/r/projects", R"([{"id":3,"title":"12"},{"id":4,"title":"Roadmap"},
                                          {"id":5,"title":"Ideas"},{"id":6,"title":"IDEAS"}])");
  place("/api/v1/orgs/o/projects", R"([{"id":12,"title":"Org board"},{"id":13,"title":"Roadmap"}])",
        R"([{"id":20,"title":"Old"}])");
  for (const char* p : {"/api/v1/repos/o/r/projects/3", "/api/v1/repos/o/r/projects/4", "/api/v1/repos/o/r/projects/5",
                        "/api/v1/orgs/o/projects/12"})
    columns(p, "[]");

  // A title the repository has never reads the organisation's boards.
  EXPECT_EQ(resolved("Roadmap"), "4");
  // The count has to be taken before the next lookup, which does read the organisation's boards.
  EXPECT_EQ(forge.Count("GET", "/api/v1/orgs/o/projects"), 0u);
  EXPECT_EQ(resolved("12"), "12");  // the ID pass visits every place first
  // An exact title wins: "Ideas" is 5 although 6 also matches when case is ignored. "ideas" on the
  // next line matches neither exactly and both by folding, so it is refused.
  EXPECT_EQ(resolved("Ideas"), "5");
  EXPECT_EQ(resolved("ideas"), "project \"ideas\" is ambiguous in o/r (IDs 5, 6); pass an ID");
  EXPECT_EQ(resolved("old"), "project \"old\" is closed");
  EXPECT_EQ(resolved("Nope"), "project \"Nope\" not found in o/r");
}

TEST_F(BoardPlacement, AccountBoardsOnlyForTheAccountsOwnRepository) {
  place("/api/v1/repos/o/r/projects", "[]");
  // The owner is no organisation here, and the lookup has to go on past this 404.
  forge.Route("GET", "/api/v1/orgs/o/projects", Reply::Json(404, R"({"message":"not found"})"));
  place("/api/v1/user/projects", R"([{"id":7,"title":"Mine"}])");
  columns("/api/v1/user/projects/7", "[]");
  // The login differs from the owner "o", so "Mine" stays out of reach although its reply is
  // registered.
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"someone"})"));
  EXPECT_EQ(resolved("Mine"), "project \"Mine\" not found in o/r");
  // Makes the next lookup ask for the account again; "O" then matches the owner "o", ignoring
  // case.
  resetAccounts();
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"O"})"));
  EXPECT_EQ(resolved("Mine"), "7");
}

TEST_F(BoardPlacement, AddAndRemove) {
  place("/api/v1/repos/o/r/projects", R"([{"id":3,"title":"Empty"},{"id":4,"title":"Full"}])");
  columns("/api/v1/repos/o/r/projects/3", "[]");
  columns("/api/v1/repos/o/r/projects/4", R"([{"id":40,"title":"Todo"},{"id":41,"title":"Done"}])");
  forge.Route("GET", "/api/v1/repos/o/r/projects/4/columns/40/issues", Reply::Json(200, "[]"));
  // The issue's ID (112) and number (12) differ on purpose, so a mix-up of the two would miss the
  // routes below.
  forge.Route("GET", "/api/v1/repos/o/r/projects/4/columns/41/issues", Reply::Json(200, R"([{"id":112,"number":12}])"));
  forge.Route("GET", "/api/v1/repos/o/r/projects/4/columns/41/issues?page=2", Reply::Json(200, "[]"));
  // Adding to a board without columns takes three requests: create the column, make it the
  // default, put the issue into it.
  forge.Route("POST", "/api/v1/repos/o/r/projects/3/columns", Reply::Json(201, R"({"id":30,"title":"Uncategorized"})"));
  forge.Route("POST", "/api/v1/repos/o/r/projects/3/columns/30/default", Reply::Json(204, ""));
  forge.Route("POST", "/api/v1/repos/o/r/projects/3/columns/30/issues/112", Reply::Json(201, ""));
  forge.Route("DELETE", "/api/v1/repos/o/r/projects/4/columns/41/issues/112", Reply::Json(204, ""));
  forge.Route("POST", "/api/v1/repos/o/r/projects/4/columns/40/issues/113", Reply::Json(201, ""));

  auto boards = svc.Boards(ctx, {"Empty", "Full"}, true);
  ASSERT_TRUE(boards) << boards.error().Message();
  auto& empty = (*boards)[0];
  auto& full = (*boards)[1];
  EXPECT_EQ(full.state->defaultColumn, 40);  // no column is flagged: the first
  auto [sent, err] = svc.Add(ctx, empty, 112);
  EXPECT_TRUE(sent);
  EXPECT_FALSE(err) << err.Message();
  // Add records the column it created in the board it was handed.
  EXPECT_EQ(empty.state->defaultColumn, 30);
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/projects/3/columns")[0].body, R"({"title":"Uncategorized"})");
  EXPECT_EQ(forge.Count("POST", "/api/v1/repos/o/r/projects/3/columns/30/issues/112"), 1u);

  EXPECT_FALSE(svc.Add(ctx, full, 112).Value);  // already on the board
  EXPECT_TRUE(svc.Add(ctx, full, 113).Value);
  EXPECT_FALSE(svc.Remove(ctx, full, 113).Value);  // the map is not updated by Add
  auto [removed, rerr] = svc.Remove(ctx, full, 112);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(rerr);
  // Remove is given only the issue ID; column 41 in this path comes from the item map loaded with
  // the boards.
  EXPECT_EQ(forge.Count("DELETE", "/api/v1/repos/o/r/projects/4/columns/41/issues/112"), 1u);
}

}  // namespace
}  // namespace vn::services

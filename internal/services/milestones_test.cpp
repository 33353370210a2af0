/*
 * Drives the label and milestone services against a fake forge and checks the records, error
 * texts, queries and bodies that result. IssueFilters holds the forge and a client aimed at it;
 * MilestoneService builds on it with a service for o/r and a way to set the listed milestones. In
 * the list routes the bare path answers with an empty page and the one with page=1 holds the data,
 * so pages past the first come back empty.
 */
#include "internal/services/milestones.h"

#include <gtest/gtest.h>

#include "internal/services/helpers.h"
#include "internal/services/labels.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

struct IssueFilters : ::testing::Test {
  // Must stay ahead of client, whose initializer asks it for its URL; members are built in order
  // of declaration.
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  void SetUp() override { resetPageSizes(); }
};

TEST_F(IssueFilters, LabelNamesMustMatchExactly) {
  forge.Route("GET", "/api/v1/repos/o/r/labels", testing::Reply::Json(200, "[]"));
  forge.Route("GET", "/api/v1/repos/o/r/labels?page=1",
              testing::Reply::Json(200, R"([{"id":1,"name":"urgent"},null])"));
  Labels labels{client, "o/r", ""};
  EXPECT_FALSE(labels.RequireFilterNames(ctx, {"urgent"}));
  // Names match by case here, unlike milestone titles: "urgent" exists, yet "Urgent" is refused.
  EXPECT_EQ(labels.RequireFilterNames(ctx, {"urgent", "Urgent"}).Message(),
            "label \"Urgent\" does not exist in o/r; issue filters match repository labels only");
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/labels")[0].Param("limit"), "100");
  EXPECT_EQ((Labels{client, "o/gone", ""}).RequireFilterNames(ctx, {"x"}).Message(), "repository o/gone not found");
}

// want holds either the filter value or the whole error text. Each case sets the list anew, and
// the lookup goes through FilterIDs, so finding the milestone and choosing its value are tested
// together.
TEST_F(IssueFilters, MilestoneFilterValues) {
  struct Case {
    std::string name, milestones, text, want;
  } cases[] = {
      {"unique title", R"([{"id":12,"title":"v1"}])", "v1", "v1"},
      {"id of a unique title", R"([{"id":12,"title":"v1"}])", "12", "v1"},
      {"title with a comma", R"([{"id":4,"title":"a,b"}])", "a,b", "4"},
      {"another titled like the id", R"([{"id":12,"title":"v1"},{"id":13,"title":"12"}])", "v1", "v1"},
      {"shared title", R"([{"id":3,"title":"v1"},{"id":9,"title":"v1"}])", "9", "9"},
      {"shared title and a title like the id", R"([{"id":3,"title":"v1"},{"id":9,"title":"v1"},{"id":5,"title":"9"}])",
       "9", "milestone \"v1\" (ID 9) cannot filter issues: another milestone of o/r is titled \"9\""},
      {"unknown", R"([{"id":3,"title":"v1"}])", "v2", "milestone \"v2\" not found in o/r"},
  };
  forge.Route("GET", "/api/v1/repos/o/r/milestones", testing::Reply::Json(200, "[]"));
  for (const auto& c : cases) {
    forge.Route("GET", "/api/v1/repos/o/r/milestones?page=1", testing::Reply::Json(200, c.milestones));
    auto got = Milestones{client, "o/r"}.FilterIDs(ctx, {c.text});
    std::string text = got ? (got->empty() ? "" : got->front()) : got.error().Message();
    EXPECT_EQ(text, c.want) << c.name;
  }
  // state=all means that closed milestones take part in the uniqueness count.
  EXPECT_EQ(forge.Requests("GET", "/api/v1/repos/o/r/milestones")[0].raw_query, "limit=100&page=1&state=all");
}

struct MilestoneService : IssueFilters {
  Milestones ms{client, "o/r"};
  void all(const std::string& json) {
    forge.Route("GET", "/api/v1/repos/o/r/milestones", testing::Reply::Json(200, "[]"));
    forge.Route("GET", "/api/v1/repos/o/r/milestones?page=1", testing::Reply::Json(200, json));
  }
};

// "v1" matches two titles when case is ignored, but the exact pass finds only ID 1 and ends the
// search. "2024" is both the ID of "other" and the title of ID 3: the ID wins unless byName is
// set. "Rc" has no exact match and two folded ones, so the error lists IDs 4 and 5 instead of
// choosing.
TEST_F(MilestoneService, LooksUpByIDThenTitleThenIgnoringCase) {
  all(R"([{"id":1,"title":"v1"},{"id":2,"title":"V1"},{"id":3,"title":"2024"},{"id":4,"title":"rc"},)"
      R"({"id":5,"title":"RC"},{"id":2024,"title":"other"},null])");
  struct Case {
    std::string text;
    bool byName;
    std::string want;
  } cases[] = {
      {"v1", false, "1"},
      {"v1 ", false, "1"},
      {"V1", false, "2"},
      {"2024", false, "2024"},
      {"2024", true, "3"},
      {"Rc", false, "milestone \"Rc\" is ambiguous in o/r (IDs 4, 5); pass an ID"},
      {"9", false, "milestone 9 not found in o/r"},
      {"nosuch", false, "milestone \"nosuch\" not found in o/r"},
  };
  for (const auto& c : cases) {
    auto got = ms.FindOne(ctx, c.text, c.byName);
    EXPECT_EQ(got ? std::to_string(got->ID) : got.error().Message(), c.want) << c.text;
  }
  // The text in the middle fails, so the two good ones around it yield nothing.
  auto both = ms.Find(ctx, {"v1", "nosuch", "V1"}, false);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().Message(), "milestone \"nosuch\" not found in o/r");
}

TEST_F(MilestoneService, EditsAlwaysCarryADueDate) {
  forge.Route("GET", "/api/v1/repos/o/r/milestones/3",
              testing::Reply::Json(200, R"({"id":3,"title":"a","due_on":"2026-12-31T23:59:59Z"})"));
  forge.Route("GET", "/api/v1/repos/o/r/milestones/4", testing::Reply::Json(200, R"({"id":4,"title":"b"})"));
  forge.Route("PATCH", "/api/v1/repos/o/r/milestones/3", testing::Reply::Json(200, R"({"id":3,"title":"a"})"));
  forge.Route("PATCH", "/api/v1/repos/o/r/milestones/4", testing::Reply::Json(200, R"({"id":4,"title":"b"})"));
  // An empty description is present and goes out as ""; the third edit leaves it out and sends
  // null.
  ASSERT_TRUE(ms.Edit(ctx, 3, {.Description = ""}));
  ASSERT_TRUE(ms.Edit(ctx, 4, {.Description = "x"}));
  // This edit brings its own date, so it reads nothing first; the single GET counted for milestone
  // 4 belongs to the second edit.
  auto got = ms.Edit(ctx, 4, {.State = "closed", .Deadline = "2027-01-01T23:59:59Z"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->URL, forge.URL() + "/o/r/milestone/4");
  std::vector<testing::RecordedRequest> sent;
  for (auto& r : forge.Requests()) {
    if (r.method == "PATCH") sent.push_back(r);
  }
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].body, R"({"title":"","description":"","state":null,"due_on":"2026-12-31T23:59:59Z"})");
  EXPECT_EQ(sent[1].body, R"({"title":"","description":"x","state":null,"due_on":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(sent[2].body, R"({"title":"","description":null,"state":"closed","due_on":"2027-01-01T23:59:59Z"})");
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/milestones/4"), 1u);
  // Rejected while the options are parsed, before a request.
  EXPECT_EQ(ms.Edit(ctx, 4, {.Deadline = "tomorrow"}).error().Message(),
            R"(invalid milestone deadline "tomorrow": parsing time "tomorrow" as "2006-01-02T15:04:05Z07:00": )"
            R"(cannot parse "tomorrow" as "2006")");
}

TEST_F(MilestoneService, TitlesStayUniqueIgnoringCase) {
  all(R"([{"id":1,"title":"V1.0","state":"open"},{"id":2,"title":"release"},{"id":3,"title":"beta"}])");
  forge.Route("GET", "/api/v1/repos/o/r/milestones/1", testing::Reply::Json(200, R"({"id":1,"title":"V1.0"})"));
  forge.Route("PATCH", "/api/v1/repos/o/r/milestones/1", testing::Reply::Json(200, R"({"id":1,"title":"V1.0"})"));
  forge.Route("PATCH", "/api/v1/repos/o/r/milestones/3", testing::Reply::Json(200, R"({"id":3,"title":"Beta"})"));
  forge.Route("POST", "/api/v1/repos/o/r/milestones", testing::Reply::Json(201, R"({"id":9,"title":" v2 "})"));

  // Refused without a write: the one PATCH counted for milestone 1 comes from the forced call
  // after it.
  auto refused = ms.CreateUnique(ctx, {.Title = "v1.0"}, false);
  EXPECT_EQ(refused.Err.Message(), R"(milestone "V1.0" already exists in o/r)");
  // The lookup lands on "V1.0", so this becomes an edit of ID 1 with an empty title. As that
  // milestone has no due date, the zero instant is sent.
  auto forced = ms.CreateUnique(ctx, {.Title = "v1.0", .Description = "d"}, true);
  ASSERT_FALSE(forced.Err);
  EXPECT_TRUE(forced.Updated);
  // Trimmed for the lookup only; the POST body keeps both spaces.
  auto made = ms.CreateUnique(ctx, {.Title = " v2 "}, false);
  ASSERT_FALSE(made.Err);
  EXPECT_FALSE(made.Updated);
  EXPECT_EQ(made.Record.ID, 9);
  auto patches = forge.Requests("PATCH", "/api/v1/repos/o/r/milestones/1");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].body, R"({"title":"","description":"d","state":null,"due_on":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/milestones")[0].body,
            R"({"title":" v2 ","description":"","state":"","due_on":null})");

  auto listed = ms.AllIn(ctx, "all");
  ASSERT_TRUE(listed);
  const Milestone& beta = (*listed)[2];
  EXPECT_EQ(ms.EditUnique(ctx, *listed, beta, {.Title = "RELEASE"}).error().Message(),
            R"(milestone "release" already exists in o/r)");
  // With case ignored "Beta" matches only the record being edited, which the check skips. The zero
  // instant is sent directly, so no GET for milestone 3 is needed.
  ASSERT_TRUE(ms.EditUnique(ctx, *listed, beta, {.Title = " Beta ", .Deadline = std::string(zeroInstant)}));
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/o/r/milestones/3")[0].body,
            R"({"title":"Beta","description":null,"state":null,"due_on":"0001-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace vn::services

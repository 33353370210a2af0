/*
 * Runs vn issue timeline through the test harness against a fake forge, and calls timelineText
 * directly for its wording. The command tests set up their routes first, then point the
 * environment at the forge and give it a token, and only then run. They compare printed output
 * exactly, so a change in separators, quoting or the paging hint shows up here. The wording test
 * needs no forge, as it builds its events by hand.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/discussion/comments.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/paged.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

TEST(Timeline, OnePageOldestFirst) {
  vn::testing::FakeForge forge;
  Harness h;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  // In this answer the body "1" marks a label that was added. The JSON checked below turns it into
  // label_added true and leaves body null, so the marker does not pass for a comment's text.
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/timeline",
              Reply::Json(200, R"([{"id":1,"type":"label","body":"1","label":{"id":5,"name":"bug"},
                                    "user":{"login":"alice"},"created_at":"2024-01-02T03:04:05Z"}])"));
  h.env["VORNA_TOKEN"] = kFixtureToken;
  h.env["VORNA_CLI_HOST"] = forge.URL();
  auto o = h.run({"issue", "timeline", "12", "-R", "o/r"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "2024-01-02T03:04:05Z\talice\tadded label \"bug\"\n");
  o = h.run({"issue", "timeline", "12", "-R", "o/r", "--json", "type,label,label_added,body"});
  EXPECT_EQ(o.out, "[{\"body\":null,\"label\":\"bug\",\"label_added\":true,\"type\":\"label\"}]\n");
}

// An instance that cuts pages at 50 and whose settings cannot be read: the
// page asked for is whole, and the hint says when more follow.
TEST(Timeline, PagesWholeWhenTheInstanceMaximumIsUnknown) {
  vn::testing::FakeForge forge;
  Harness h;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"alice"})"));
  forge.Route("GET", "/api/v1/settings/api", Reply::Json(501, R"({"message":"not served"})"));
  // 132 events, at most 50 to an answer, so a page of 100 has to be put together from several
  // requests.
  forge.Route("GET", "/api/v1/repos/o/r/issues/12/timeline", vn::testing::CappedListing(132, 50, [](int id) {
                return fmt::format(R"({{"id":{},"type":"close"}})", id);
              }));
  h.env["VORNA_TOKEN"] = kFixtureToken;
  h.env["VORNA_CLI_HOST"] = forge.URL();
  struct Case {
    std::string page;
    std::string ids;
    // With 100 to a page, page 2 starts at 101 and ends at 132. It holds 32 events and nothing
    // follows, hence no hint.
    std::string hint;
  } cases[] = {{"1", "1..100", "more results available; use --page 2\n"}, {"2", "101..132", ""}};
  for (const auto& c : cases) {
    // The jq filter reduces the page to its first and last id, which is enough to see where it was
    // cut.
    auto o = h.run({"issue", "timeline", "12", "-R", "o/r", "--limit", "100", "--page", c.page, "--json", "id", "--jq",
                    R"jq([.[].id] | "\(first)..\(last)")jq"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, c.ids + "\n") << c.page;
    EXPECT_EQ(o.err, c.hint) << c.page;
  }
}

TEST(Timeline, EventTexts) {
  // Sets nothing but the type, so each case below shows just the fields its sentence depends on. A
  // bare event also covers the wording for missing details, as with "removed a dependency".
  auto ev = [](std::string type) {
    services::TimelineEvent e;
    e.Type = std::move(type);
    return e;
  };
  struct Case {
    services::TimelineEvent e;
    std::string text;
  } cases[] = {
      // clang-format off
      {ev("close"), "closed"},
      {[&] { auto e = ev("comment"); e.Body = "\n\n  First line \nsecond"; return e; }(), "commented: First line"},
      {[&] { auto e = ev("label"); e.Label = "bug"; e.LabelAdded = false; return e; }(), "removed label \"bug\""},
      {[&] { auto e = ev("milestone"); e.OldMilestone = "v1"; return e; }(), "removed milestone \"v1\""},
      {[&] { auto e = ev("review_request"); e.Assignee = "bob"; e.AssigneeTeam = "core"; e.RemovedAssignee = true; return e; }(),
       "removed the review request for team core"},
      {[&] { auto e = ev("change_title"); e.OldTitle = "a"; e.NewTitle = "b"; return e; }(), "renamed \"a\" to \"b\""},
      {[&] { auto e = ev("modified_deadline"); e.Deadline = "2026-05-01"; e.OldDeadline = ""; return e; }(),
       "changed the due date from  to 2026-05-01"},
      {[&] { auto e = ev("add_dependency"); e.DependentIssue = "o/r#4"; return e; }(), "added dependency #4"},
      {[&] { auto e = ev("add_dependency"); e.DependentIssue = "O/r#4"; return e; }(), "added dependency O/r#4"},
      {ev("remove_dependency"), "removed a dependency"},
      {ev("some_new_event"), "some new event"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(timelineText("o/r", c.e), c.text) << c.e.Type;
}

}  // namespace
}  // namespace vn::app

/*
 * Compares the texts of the pull view, and the outcomes, counts and listing of check results, with
 * literal strings. Pulls start from openPull and are altered by the test, while checks come from
 * checkOf. The field helper runs the view's deferred fields lambda and picks the value that a
 * terminal or a pipe would get. The extra lambda is not called, so no client or target is needed.
 */
#include "internal/app/pr/pull_view.h"

#include <gtest/gtest.h>

#include "internal/app/checks/checks.h"
#include "internal/clierr/clierr.h"

namespace vn::app {
namespace {

services::Check checkOf(std::string state) {
  services::Check c;
  // The name is copied before the state is moved; the other way round it would read a moved-from
  // string.
  c.Name = state;
  c.State = std::move(state);
  return c;
}

std::string field(const discussionView& v, const std::string& label, bool tty) {
  for (const auto& f : v.fields(data::Time{})) {
    if (f.Label == label && (tty ? !f.PipedOnly : !f.TTYOnly)) return f.Value;
  }
  return "<none>";
}

// Mergeable as it stands, so a case needs to set only what it is about.
services::Pull openPull() {
  services::Pull p;
  p.Number = 13;
  p.State = "open";
  p.Base = "main";
  p.Head = "fix";
  p.HeadRepo = "o/r";
  p.Mergeable = true;
  p.Author = "alice";
  return p;
}

TEST(PullView, Mergeability) {
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*set)(services::Pull&);
    std::vector<services::IssueReference> blockers;
    std::string want;
  };
  // clang-format off
  const Case cases[] = {
      {"plain", [](services::Pull&) {}, {}, "yes"},
      {"draft beats conflicts", [](services::Pull& p) { p.Draft = true; p.Mergeable = false; }, {},
       "no \u2014 draft; mark it ready with: vn pr ready 13"},
      {"closed", [](services::Pull& p) { p.State = "closed"; }, {}, ""},
      {"merged", [](services::Pull& p) { p.State = "merged"; p.Merged = true; }, {}, ""},
      {"deleted head beats blockers", [](services::Pull& p) { p.HeadRemoteDeleted = true; }, {{"o/r", 4}},
       "no \u2014 head branch deleted"},
      {"blockers", [](services::Pull&) {}, {{"o/r", 4}, {"x/y", 9}}, "no \u2014 blocked by #4, x/y#9"},
      {"conflicts", [](services::Pull& p) { p.Mergeable = false; }, {}, "no \u2014 conflicts with main"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A fresh pull for each case keeps one case's changes out of the next.
    auto p = openPull();
    c.set(p);
    EXPECT_EQ(field(pullView("o/r", p, {}, {}, c.blockers), "Mergeable", true), c.want) << c.name;
  }
}

TEST(PullView, MetaReviewersAndChecks) {
  auto p = openPull();
  p.Merged = true;
  p.State = "merged";
  auto v = pullView("o/r", p, {}, {}, {});
  // Neither MergedBy nor MergedAt is set, so the author is named as merger and no time follows.
  EXPECT_EQ(v.meta(data::Time{}), "alice merged into main from fix");
  EXPECT_EQ(field(v, "Checks", true), "");

  services::Review approved;
  approved.ID = 1;
  approved.Author = "Bob";
  approved.State = "APPROVED";
  services::Review dismissed = approved;
  dismissed.ID = 2;
  dismissed.Author = "carol";
  dismissed.Dismissed = true;
  auto q = openPull();
  // The lower-case bob must be matched with the review by Bob, leaving dave and core as the only
  // requests listed.
  q.Reviewers = {"bob", "dave"};
  q.ReviewerTeams = {"core"};
  EXPECT_EQ(reviewerSummary({approved, dismissed}, q),
            "Bob (Approved), carol (Approved (dismissed)), dave (Requested), core (Requested)");

  std::vector<services::Check> checks{checkOf("error"), checkOf("failure"), checkOf("success"), checkOf("pending"),
                                      checkOf("skipped")};
  // Error and failure make 2 failing, while success and skipped make 2 successful, so the five
  // checks are all counted.
  EXPECT_EQ(checkSummary(checks), "2 failing, 1 pending, 2 successful");
  auto w = pullView("o/r", openPull(), {}, checks, {});
  EXPECT_EQ(field(w, "Checks", true), "2 failing, 1 pending, 2 successful (vn pr checks 13)");
  EXPECT_EQ(field(w, "Checks", false), "2 failing, 1 pending, 2 successful");
}

TEST(ChecksText, OutcomesAndCounts) {
  // A failure outranks a pending check and exits with 1; pending without a failure exits with 8.
  // Skipped checks and an empty list give no error.
  EXPECT_EQ(clierr::ExitCode(checksOutcome({checkOf("failure"), checkOf("pending")})), 1);
  EXPECT_EQ(clierr::ExitCode(checksOutcome({checkOf("pending"), checkOf("success")})), 8);
  EXPECT_FALSE(checksOutcome({checkOf("success"), checkOf("skipped")}));
  EXPECT_FALSE(checksOutcome({}));
  // The noun follows the total: one check gives "check", and two give "checks" even with 1
  // pending. A warning counts as failing.
  EXPECT_EQ(checkCounts({checkOf("pending")}), "0 failing, 0 successful, and 1 pending check");
  EXPECT_EQ(checkCounts({checkOf("pending"), checkOf("warning")}), "1 failing, 0 successful, and 1 pending checks");

  terminal::Display tty;
  tty.TTY = true;
  tty.Links = true;
  auto c = checkOf("failure");
  c.URL = "https://ci/1";
  std::string text = checksText({c, checkOf("pending")}, tty);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rows after it open.
  EXPECT_EQ(text.rfind("Some checks were not successful\n1 failing, 0 successful, and 1 pending checks\n\n", 0), 0u)
      << text;
  EXPECT_EQ(text.find("LINK"), std::string::npos) << text;
  // A default Display is not a terminal, so the heading and counts go and one tab-separated row
  // remains, with its third column empty.
  std::string piped = checksText({c}, terminal::Display{});
  EXPECT_EQ(piped, "failure\tfailure\t\thttps://ci/1\n");
}

}  // namespace
}  // namespace vn::app

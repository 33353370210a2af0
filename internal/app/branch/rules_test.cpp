/*
 * Pins the exact wording of the rule texts, so a change of phrase, separator or order fails here.
 * Each test starts from a default-constructed rule and switches fields on step by step, so later
 * expectations depend on the values set earlier in the same test.
 */
#include "internal/app/branch/rules.h"

#include <gtest/gtest.h>

namespace vn::app {
namespace {

TEST(BranchRuleTexts, ProtectionRuleEscapesGlobCharactersOnly) {
  EXPECT_EQ(protectionRule("release/{a,b}"), "release/\\{a,b\\}");
  // Unescaped, the input is x*?[]\y: five special characters, each gaining one backslash, between
  // two plain letters.
  EXPECT_EQ(protectionRule("x*?[]\\y"), "x\\*\\?\\[\\]\\\\y");
  EXPECT_EQ(protectionRule("feature/login"), "feature/login");
}

TEST(BranchRuleTexts, Summary) {
  services::Protection p;
  p.RequiredApprovals = 1;
  EXPECT_EQ(protectionSummary(p), "1 approval required, no direct pushes");
  p.RequiredApprovals = 2;
  p.PushUsers = {"ann"};
  p.PushTeams = {"ops"};
  p.StatusChecks = {"ci"};
  EXPECT_EQ(protectionSummary(p), "2 approvals required, pushes by ann, ops, checks ci");
  // Resetting drops the users, teams and checks set above; the count of 0 then takes the plural,
  // as only exactly 1 is singular.
  p = {};
  EXPECT_EQ(protectionSummary(p), "0 approvals required, no direct pushes");
}

TEST(BranchRuleTexts, WhoMayPushMergeAndForcePush) {
  services::BranchRule r;
  EXPECT_EQ(rulePushers(r), "nobody");
  r.PushEnabled = true;
  EXPECT_EQ(rulePushers(r), "everyone with write access");
  r.PushRestricted = true;
  // A restriction with empty allowlists shuts everyone out rather than lifting the limit.
  EXPECT_EQ(rulePushers(r), "nobody");
  r.PushDeployKeys = true;
  EXPECT_EQ(rulePushers(r), "deploy keys");
  r.PushUsers = {"ann"};
  r.PushTeams = {"ops"};
  EXPECT_EQ(rulePushers(r), "ann, team ops, deploy keys");

  EXPECT_EQ(ruleForcePushers(r), "everyone who may push");
  r.ForcePushRestricted = true;
  // The push allowlist is still filled with ann and ops here, which shows that force push reads
  // its own lists.
  EXPECT_EQ(ruleForcePushers(r), "nobody");

  EXPECT_EQ(ruleMergers(r), "everyone with write access");
  r.MergeRestricted = true;
  EXPECT_EQ(ruleMergers(r), "nobody");
  r.MergeTeams = {"leads"};
  EXPECT_EQ(ruleMergers(r), "team leads");
}

TEST(BranchRuleTexts, ChecksAndNotes) {
  services::BranchRule r;
  EXPECT_EQ(ruleChecks(r), "");
  r.StatusCheckRequired = true;
  EXPECT_EQ(ruleChecks(r), "all reported checks");
  r.StatusChecks = {"ci", "lint"};
  EXPECT_EQ(ruleChecks(r), "ci, lint");

  EXPECT_EQ(ruleNotes(r), "");
  r.ForcePush = true;  // without push, force push is not allowed
  EXPECT_EQ(ruleNotes(r), "");
  // ForcePush is still set from above, so enabling push is what makes its note appear, first in
  // the list.
  r.PushEnabled = r.BlockOnRejected = r.BlockOnOfficialReviewRequests = r.BlockOnOutdatedBranch = true;
  r.DismissStaleApprovals = r.IgnoreStaleApprovals = r.RequireSignedCommits = r.BlockAdminMergeOverride = true;
  EXPECT_EQ(ruleNotes(r),
            "force push allowed, blocks on rejected reviews, blocks on official review requests, blocks outdated "
            "branches, dismisses stale approvals, ignores stale approvals, signed commits, no admin override");
}

}  // namespace
}  // namespace vn::app

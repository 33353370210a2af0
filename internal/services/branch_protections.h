// Branch protection rules: what the protect command asks for, the rule as
// the server reports it, and the error for pushers the server left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "sdk/branches.h"

namespace vn::services {

// The settings a protect command asks for (input only).
struct Protection {
  std::string Rule;
  std::int64_t RequiredApprovals = 0;
  std::vector<std::string> PushUsers;
  std::vector<std::string> PushTeams;
  std::vector<std::string> StatusChecks;
  bool BlockOnRejected = false;
  bool DismissStaleApprovals = false;
};

// Which settings of a Protection an edit changes.
struct ProtectionFields {
  bool RequiredApprovals = false;
  bool Pushers = false;
  bool StatusChecks = false;
  bool BlockOnRejected = false;
  bool DismissStaleApprovals = false;
};

// Pushers the server left out of a rule it created or updated: it keeps only
// those with write access, without saying so.
class DroppedPushersError : public ErrorNode {
 public:
  std::string Message() const override;

  std::string Repository;
  std::string Rule;
  std::vector<std::string> Users;
  std::vector<std::string> Teams;
  bool Nobody = false;
  bool Updated = false;
};

// One rule as the server applies it.
struct BranchRule {
  std::string Rule;
  std::int64_t RequiredApprovals = 0;
  bool PushEnabled = false;
  bool PushRestricted = false;
  std::vector<std::string> PushUsers;
  std::vector<std::string> PushTeams;
  bool PushDeployKeys = false;
  bool ForcePush = false;
  bool ForcePushRestricted = false;
  std::vector<std::string> ForcePushUsers;
  std::vector<std::string> ForcePushTeams;
  bool ForcePushDeployKeys = false;
  bool MergeRestricted = false;
  std::vector<std::string> MergeUsers;
  std::vector<std::string> MergeTeams;
  bool StatusCheckRequired = false;
  std::vector<std::string> StatusChecks;
  bool ApprovalsRestricted = false;
  std::vector<std::string> ApprovalUsers;
  std::vector<std::string> ApprovalTeams;
  bool BlockOnRejected = false;
  bool BlockOnOfficialReviewRequests = false;
  bool BlockOnOutdatedBranch = false;
  bool DismissStaleApprovals = false;
  bool IgnoreStaleApprovals = false;
  bool RequireSignedCommits = false;
  bool BlockAdminMergeOverride = false;
  std::string ProtectedFilePatterns;
  std::string UnprotectedFilePatterns;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
};
VN_RECORD(BranchRule, VN_FIELD(Rule, "rule"), VN_FIELD(RequiredApprovals, "required_approvals"),
          VN_FIELD(PushEnabled, "push_enabled"), VN_FIELD(PushRestricted, "push_restricted"),
          VN_FIELD(PushUsers, "push_users"), VN_FIELD(PushTeams, "push_teams"),
          VN_FIELD(PushDeployKeys, "push_deploy_keys"), VN_FIELD(ForcePush, "force_push"),
          VN_FIELD(ForcePushRestricted, "force_push_restricted"), VN_FIELD(ForcePushUsers, "force_push_users"),
          VN_FIELD(ForcePushTeams, "force_push_teams"), VN_FIELD(ForcePushDeployKeys, "force_push_deploy_keys"),
          VN_FIELD(MergeRestricted, "merge_restricted"), VN_FIELD(MergeUsers, "merge_users"),
          VN_FIELD(MergeTeams, "merge_teams"), VN_FIELD(StatusCheckRequired, "status_check_required"),
          VN_FIELD(StatusChecks, "status_checks"), VN_FIELD(ApprovalsRestricted, "approvals_restricted"),
          VN_FIELD(ApprovalUsers, "approval_users"), VN_FIELD(ApprovalTeams, "approval_teams"),
          VN_FIELD(BlockOnRejected, "block_on_rejected_reviews"),
          VN_FIELD(BlockOnOfficialReviewRequests, "block_on_official_review_requests"),
          VN_FIELD(BlockOnOutdatedBranch, "block_on_outdated_branch"),
          VN_FIELD(DismissStaleApprovals, "dismiss_stale_approvals"),
          VN_FIELD(IgnoreStaleApprovals, "ignore_stale_approvals"),
          VN_FIELD(RequireSignedCommits, "require_signed_commits"),
          VN_FIELD(BlockAdminMergeOverride, "block_admin_merge_override"),
          VN_FIELD(ProtectedFilePatterns, "protected_file_patterns"),
          VN_FIELD(UnprotectedFilePatterns, "unprotected_file_patterns"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"));

BranchRule branchRuleFrom(const sdk::BranchProtection& p);

// The wanted names without an equal (ignoring case) among `have`, in the
// wanted order.
std::vector<std::string> missingNames(const std::vector<std::string>& wanted, const std::vector<std::string>& have);

// A DroppedPushersError when the answer lacks requested pushers, else none.
Error droppedPushers(const std::string& repository, const sdk::BranchProtection& answer, bool updated,
                     const Protection& p);

}  // namespace vn::services

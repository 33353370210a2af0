// Branch, tag and protection-rule records and options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/commits.h"
#include "sdk/core.h"

namespace vn::sdk {

struct PayloadUser {
  std::string Name;
  std::string Email;
  std::string UserName;
};
// The first argument of VN_FIELD is the C++ member and the second its JSON key, so a member can be
// renamed along with its uses while the key has to keep the server's spelling. UserName is
// username here, with no underscore.
VN_RECORD(PayloadUser, VN_FIELD(Name, "name"), VN_FIELD(Email, "email"), VN_FIELD(UserName, "username"));

struct PayloadCommit {
  std::string ID;
  std::string Message;
  std::string URL;
  // Author, Committer and Verification can each be missing, so test them before dereferencing. A
  // PayloadUser with empty strings is a different state from no user at all.
  std::optional<PayloadUser> Author;
  std::optional<PayloadUser> Committer;
  std::optional<PayloadCommitVerification> Verification;
  Time Timestamp;
  std::vector<std::string> Added;
  std::vector<std::string> Removed;
  std::vector<std::string> Modified;
};
VN_RECORD(PayloadCommit, VN_FIELD(ID, "id"), VN_FIELD(Message, "message"), VN_FIELD(URL, "url"),
          VN_FIELD(Author, "author"), VN_FIELD(Committer, "committer"), VN_FIELD(Verification, "verification"),
          VN_FIELD(Timestamp, "timestamp"), VN_FIELD(Added, "added"), VN_FIELD(Removed, "removed"),
          VN_FIELD(Modified, "modified"));

// Result of the branch list, get and create calls. Commit is optional, so a reader has to test it
// before use.
struct Branch {
  std::string Name;
  std::optional<PayloadCommit> Commit;
  bool Protected = false;
  std::int64_t RequiredApprovals = 0;
  bool EnableStatusCheck = false;
  std::vector<std::string> StatusCheckContexts;
  bool UserCanPush = false;
  bool UserCanMerge = false;
  std::string EffectiveBranchProtectionName;
};
VN_RECORD(Branch, VN_FIELD(Name, "name"), VN_FIELD(Commit, "commit"), VN_FIELD(Protected, "protected"),
          VN_FIELD(RequiredApprovals, "required_approvals"), VN_FIELD(EnableStatusCheck, "enable_status_check"),
          VN_FIELD(StatusCheckContexts, "status_check_contexts"), VN_FIELD(UserCanPush, "user_can_push"),
          VN_FIELD(UserCanMerge, "user_can_merge"),
          VN_FIELD(EffectiveBranchProtectionName, "effective_branch_protection_name"));

// Result of ListRepoTags, GetTag and CreateTag. Commit is a CommitMeta here, not the PayloadCommit
// that Branch holds, so code reading one does not fit the other.
struct Tag {
  std::string Name;
  std::string Message;
  std::string ID;
  std::optional<CommitMeta> Commit;
  std::string ZipballURL;
  std::string TarballURL;
};
VN_RECORD(Tag, VN_FIELD(Name, "name"), VN_FIELD(Message, "message"), VN_FIELD(ID, "id"), VN_FIELD(Commit, "commit"),
          VN_FIELD(ZipballURL, "zipball_url"), VN_FIELD(TarballURL, "tarball_url"));

struct AnnotatedTagObject {
  std::string Type;
  std::string URL;
  std::string SHA;
};
VN_RECORD(AnnotatedTagObject, VN_FIELD(Type, "type"), VN_FIELD(URL, "url"), VN_FIELD(SHA, "sha"));

// Result of GetAnnotatedTag. There are two SHAs in it: the outer one belongs to this record,
// Object->SHA to the nested object, which may be absent.
struct AnnotatedTag {
  // Inside this struct the member hides the type Tag declared above, so the type would have to be
  // written vn::sdk::Tag here.
  std::string Tag;
  std::string SHA;
  std::string URL;
  std::string Message;
  std::optional<CommitUser> Tagger;
  std::optional<AnnotatedTagObject> Object;
  std::optional<PayloadCommitVerification> Verification;
};
VN_RECORD(AnnotatedTag, VN_FIELD(Tag, "tag"), VN_FIELD(SHA, "sha"), VN_FIELD(URL, "url"), VN_FIELD(Message, "message"),
          VN_FIELD(Tagger, "tagger"), VN_FIELD(Object, "object"), VN_FIELD(Verification, "verification"));

// BranchName is required, while OldBranchName and OldRefName may both be empty; each of the three
// is limited to 100 bytes. CreateBranch runs Validate itself, after its version gates.
struct CreateBranchOption {
  std::string BranchName;
  std::string OldBranchName;
  std::string OldRefName;
  Error Validate() const;
};
// omitempty leaves old_ref_name out when it is empty, whereas old_branch_name is written even as
// an empty string. That fits CreateBranch, which asks for the higher gate just when OldRefName is
// set.
VN_RECORD(CreateBranchOption, VN_FIELD(BranchName, "new_branch_name"), VN_FIELD(OldBranchName, "old_branch_name"),
          VN_FIELD(OldRefName, "old_ref_name,omitempty"));

// Name is the new name; the current one is passed to RenameRepoBranch as an argument and goes in
// the URL.
struct RenameRepoBranchOption {
  std::string Name;
  Error Validate() const;
};
VN_RECORD(RenameRepoBranchOption, VN_FIELD(Name, "name"));

// No key is marked omitempty, so untouched members go out as an empty old_commit_id and a false
// force. Validate demands just NewCommitID.
struct UpdateRepoBranchRefOption {
  std::string NewCommitID;
  std::string OldCommitID;
  bool Force = false;
  Error Validate() const;
};
VN_RECORD(UpdateRepoBranchRefOption, VN_FIELD(NewCommitID, "new_commit_id"), VN_FIELD(OldCommitID, "old_commit_id"),
          VN_FIELD(Force, "force"));

// TagName alone is required; Message and Target are still written when empty.
struct CreateTagOption {
  std::string TagName;
  std::string Message;
  std::string Target;
  Error Validate() const;
};
VN_RECORD(CreateTagOption, VN_FIELD(TagName, "tag_name"), VN_FIELD(Message, "message"), VN_FIELD(Target, "target"));

// ListRepoBranches takes this by value and fills in the page defaults in its own copy, so the
// caller's object keeps what it was given.
struct ListRepoBranchesOptions {
  ListOptions List;
};
struct ListRepoTagsOptions {
  ListOptions List;
};

// Protection rules. Lists of the options are written as null when absent
// and as [] when present and empty.
using StringList = std::optional<std::vector<std::string>>;

// One rule as the server reports it. Its lists are plain vectors, while the option structs use
// StringList. VN_SDK_PROTECTION_FIELDS reaches the members by name, so those from EnablePush to
// BlockAdminMergeOverride must exist under the same names in this struct and in both option
// structs.
struct BranchProtection {
  std::string BranchName;
  std::string RuleName;
  bool EnablePush = false;
  bool EnablePushWhitelist = false;
  std::vector<std::string> PushWhitelistUsernames;
  std::vector<std::string> PushWhitelistTeams;
  bool PushWhitelistDeployKeys = false;
  bool EnableForcePush = false;
  bool EnableForcePushAllowlist = false;
  std::vector<std::string> ForcePushAllowlistUsernames;
  std::vector<std::string> ForcePushAllowlistTeams;
  bool ForcePushAllowlistDeployKeys = false;
  bool EnableMergeWhitelist = false;
  std::vector<std::string> MergeWhitelistUsernames;
  std::vector<std::string> MergeWhitelistTeams;
  bool EnableStatusCheck = false;
  std::vector<std::string> StatusCheckContexts;
  std::int64_t RequiredApprovals = 0;
  bool EnableApprovalsWhitelist = false;
  // The JSON key is approvals_whitelist_username, singular, unlike the other username lists. It
  // stands in the shared macro, so it holds for the record and both option structs.
  std::vector<std::string> ApprovalsWhitelistUsernames;
  std::vector<std::string> ApprovalsWhitelistTeams;
  bool BlockOnRejectedReviews = false;
  bool BlockOnOfficialReviewRequests = false;
  bool BlockOnOutdatedBranch = false;
  bool DismissStaleApprovals = false;
  bool IgnoreStaleApprovals = false;
  bool RequireSignedCommits = false;
  std::string ProtectedFilePatterns;
  std::string UnprotectedFilePatterns;
  bool BlockAdminMergeOverride = false;
  Time Created;
  Time Updated;
};

// The rule fields shared by the protection record and its options, from
// enable_push on.
#define VN_SDK_PROTECTION_FIELDS                                                                                       \
  VN_FIELD(EnablePush, "enable_push"), VN_FIELD(EnablePushWhitelist, "enable_push_whitelist"),                         \
      VN_FIELD(PushWhitelistUsernames, "push_whitelist_usernames"),                                                    \
      VN_FIELD(PushWhitelistTeams, "push_whitelist_teams"),                                                            \
      VN_FIELD(PushWhitelistDeployKeys, "push_whitelist_deploy_keys"), VN_FIELD(EnableForcePush, "enable_force_push"), \
      VN_FIELD(EnableForcePushAllowlist, "enable_force_push_allowlist"),                                               \
      VN_FIELD(ForcePushAllowlistUsernames, "force_push_allowlist_usernames"),                                         \
      VN_FIELD(ForcePushAllowlistTeams, "force_push_allowlist_teams"),                                                 \
      VN_FIELD(ForcePushAllowlistDeployKeys, "force_push_allowlist_deploy_keys"),                                      \
      VN_FIELD(EnableMergeWhitelist, "enable_merge_whitelist"),                                                        \
      VN_FIELD(MergeWhitelistUsernames, "merge_whitelist_usernames"),                                                  \
      VN_FIELD(MergeWhitelistTeams, "merge_whitelist_teams"), VN_FIELD(EnableStatusCheck, "enable_status_check"),      \
      VN_FIELD(StatusCheckContexts, "status_check_contexts"), VN_FIELD(RequiredApprovals, "required_approvals"),       \
      VN_FIELD(EnableApprovalsWhitelist, "enable_approvals_whitelist"),                                                \
      VN_FIELD(ApprovalsWhitelistUsernames, "approvals_whitelist_username"),                                           \
      VN_FIELD(ApprovalsWhitelistTeams, "approvals_whitelist_teams"),                                                  \
      VN_FIELD(BlockOnRejectedReviews, "block_on_rejected_reviews"),                                                   \
      VN_FIELD(BlockOnOfficialReviewRequests, "block_on_official_review_requests"),                                    \
      VN_FIELD(BlockOnOutdatedBranch, "block_on_outdated_branch"),                                                     \
      VN_FIELD(DismissStaleApprovals, "dismiss_stale_approvals"),                                                      \
      VN_FIELD(IgnoreStaleApprovals, "ignore_stale_approvals"),                                                        \
      VN_FIELD(RequireSignedCommits, "require_signed_commits"),                                                        \
      VN_FIELD(ProtectedFilePatterns, "protected_file_patterns"),                                                      \
      VN_FIELD(UnprotectedFilePatterns, "unprotected_file_patterns"),                                                  \
      VN_FIELD(BlockAdminMergeOverride, "block_admin_merge_override")

// The macro fills the middle. The name keys and the timestamps stand outside it because
// EditBranchProtectionOption, which uses the same macro, has no such members.
VN_RECORD(BranchProtection, VN_FIELD(BranchName, "branch_name"), VN_FIELD(RuleName, "rule_name"),
          VN_SDK_PROTECTION_FIELDS, VN_FIELD(Created, "created_at"), VN_FIELD(Updated, "updated_at"));

// Flags and RequiredApprovals are plain values, so leaving one alone sends false or 0, not null;
// the StringList members are the ones that can be null. A new shared rule field needs a member
// here, in BranchProtection and in EditBranchProtectionOption, plus an entry in the macro.
struct CreateBranchProtectionOption {
  std::string BranchName;
  std::string RuleName;
  bool EnablePush = false;
  bool EnablePushWhitelist = false;
  // To send [] assign an empty vector explicitly: writing = {} leaves a std::optional unset, and
  // that goes out as null.
  StringList PushWhitelistUsernames;
  StringList PushWhitelistTeams;
  bool PushWhitelistDeployKeys = false;
  bool EnableForcePush = false;
  bool EnableForcePushAllowlist = false;
  StringList ForcePushAllowlistUsernames;
  StringList ForcePushAllowlistTeams;
  bool ForcePushAllowlistDeployKeys = false;
  bool EnableMergeWhitelist = false;
  StringList MergeWhitelistUsernames;
  StringList MergeWhitelistTeams;
  bool EnableStatusCheck = false;
  StringList StatusCheckContexts;
  std::int64_t RequiredApprovals = 0;
  bool EnableApprovalsWhitelist = false;
  StringList ApprovalsWhitelistUsernames;
  StringList ApprovalsWhitelistTeams;
  bool BlockOnRejectedReviews = false;
  bool BlockOnOfficialReviewRequests = false;
  bool BlockOnOutdatedBranch = false;
  bool DismissStaleApprovals = false;
  bool IgnoreStaleApprovals = false;
  bool RequireSignedCommits = false;
  std::string ProtectedFilePatterns;
  std::string UnprotectedFilePatterns;
  bool BlockAdminMergeOverride = false;
};
VN_RECORD(CreateBranchProtectionOption, VN_FIELD(BranchName, "branch_name"), VN_FIELD(RuleName, "rule_name"),
          VN_SDK_PROTECTION_FIELDS);

// Every key is written; whatever is not set is null.
struct EditBranchProtectionOption {
  // Three states: true, false and unset. With a plain bool, as in the create options, an untouched
  // flag could not be told from one switched off.
  std::optional<bool> EnablePush;
  std::optional<bool> EnablePushWhitelist;
  StringList PushWhitelistUsernames;
  StringList PushWhitelistTeams;
  std::optional<bool> PushWhitelistDeployKeys;
  std::optional<bool> EnableForcePush;
  std::optional<bool> EnableForcePushAllowlist;
  StringList ForcePushAllowlistUsernames;
  StringList ForcePushAllowlistTeams;
  std::optional<bool> ForcePushAllowlistDeployKeys;
  std::optional<bool> EnableMergeWhitelist;
  StringList MergeWhitelistUsernames;
  StringList MergeWhitelistTeams;
  std::optional<bool> EnableStatusCheck;
  StringList StatusCheckContexts;
  // Unset and 0 differ here: 0 is sent as the number, unset as null.
  std::optional<std::int64_t> RequiredApprovals;
  std::optional<bool> EnableApprovalsWhitelist;
  StringList ApprovalsWhitelistUsernames;
  StringList ApprovalsWhitelistTeams;
  std::optional<bool> BlockOnRejectedReviews;
  std::optional<bool> BlockOnOfficialReviewRequests;
  std::optional<bool> BlockOnOutdatedBranch;
  std::optional<bool> DismissStaleApprovals;
  std::optional<bool> IgnoreStaleApprovals;
  std::optional<bool> RequireSignedCommits;
  std::optional<std::string> ProtectedFilePatterns;
  std::optional<std::string> UnprotectedFilePatterns;
  std::optional<bool> BlockAdminMergeOverride;
};
// There is no branch_name or rule_name key: the rule is chosen by the name in the URL of
// EditBranchProtection.
VN_RECORD(EditBranchProtectionOption, VN_SDK_PROTECTION_FIELDS);

struct TagProtection {
  // This number, not the pattern, is what the get, edit and delete calls for tag rules take.
  std::int64_t ID = 0;
  std::string NamePattern;
  std::vector<std::string> WhitelistUsernames;
  std::vector<std::string> WhitelistTeams;
  Time Created;
  Time Updated;
};
VN_RECORD(TagProtection, VN_FIELD(ID, "id"), VN_FIELD(NamePattern, "name_pattern"),
          VN_FIELD(WhitelistUsernames, "whitelist_usernames"), VN_FIELD(WhitelistTeams, "whitelist_teams"),
          VN_FIELD(Created, "created_at"), VN_FIELD(Updated, "updated_at"));

// NamePattern is a plain string and is written even when empty, as CreateTagProtection does not
// check it; the two lists may be null.
struct CreateTagProtectionOption {
  std::string NamePattern;
  StringList WhitelistUsernames;
  StringList WhitelistTeams;
};
VN_RECORD(CreateTagProtectionOption, VN_FIELD(NamePattern, "name_pattern"),
          VN_FIELD(WhitelistUsernames, "whitelist_usernames"), VN_FIELD(WhitelistTeams, "whitelist_teams"));

// Has the same three keys as the create options, but here the pattern can be null too, so a caller
// can set one list and leave the rest unset.
struct EditTagProtectionOption {
  std::optional<std::string> NamePattern;
  StringList WhitelistUsernames;
  StringList WhitelistTeams;
};
VN_RECORD(EditTagProtectionOption, VN_FIELD(NamePattern, "name_pattern"),
          VN_FIELD(WhitelistUsernames, "whitelist_usernames"), VN_FIELD(WhitelistTeams, "whitelist_teams"));

struct ListBranchProtectionsOptions {
  ListOptions List;
};
// Used like ListBranchProtectionsOptions, without the page defaults that ListRepoBranches and
// ListRepoTags fill in.
struct ListRepoTagProtectionsOptions {
  ListOptions List;
};

}  // namespace vn::sdk

// The pull request record and the pull request service.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/checks.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/services/issues.h"
#include "internal/services/records/issue.h"
#include "internal/services/reviews.h"
#include "internal/transport/client.h"
#include "sdk/pulls.h"

namespace vn::services {

struct Pull {
  std::string Author;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;
  std::vector<std::string> Assignees;
  std::optional<IssueMilestone> Milestone;
  std::vector<Label> Labels;
  std::optional<std::string> Deadline;
  std::int64_t ID = 0;
  std::int64_t Number = 0;
  std::string Title;
  std::string Body;
  std::string URL;
  std::string State;  // "open", "closed" or "merged"
  bool Merged = false;
  std::optional<std::string> MergedAt;
  std::optional<std::string> MergedBy;
  std::optional<std::string> MergeCommitSHA;
  std::string MergeBase;
  bool Locked = false;
  bool Pinned = false;
  bool Mergeable = false;
  bool Draft = false;
  std::string ReviewDecision;
  std::string Base;
  std::string BaseSHA;
  std::string Head;
  std::string HeadSHA;
  std::string HeadRepo;
  bool HeadRemoteDeleted = false;
  bool HeadCanPush = false;
  std::string HeadCloneURL;
  std::string HeadSSHURL;
  bool AllowMaintainerEdit = false;
  bool BaseCanPush = false;
  std::vector<std::string> Reviewers;
  std::vector<std::string> ReviewerTeams;
  std::vector<Review> Reviews;
  std::int64_t Comments = 0;
};
VN_RECORD(Pull, VN_FIELD(Author, "author"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"), VN_FIELD(Assignees, "assignees"),
          VN_FIELD(Milestone, "milestone"), VN_FIELD(Labels, "labels"), VN_FIELD(Deadline, "due_date,date-time"),
          VN_FIELD(ID, "id"), VN_FIELD(Number, "number"), VN_FIELD(Title, "title"), VN_FIELD(Body, "body"),
          VN_FIELD(URL, "url"), VN_FIELD(State, "state"), VN_FIELD(Merged, "merged"),
          VN_FIELD(MergedAt, "merged_at,date-time"), VN_FIELD(MergedBy, "merged_by"),
          VN_FIELD(MergeCommitSHA, "merge_commit_sha"), VN_FIELD(Locked, "locked"), VN_FIELD(Pinned, "pinned"),
          VN_FIELD(Mergeable, "mergeable"), VN_FIELD(Draft, "draft"), VN_FIELD(ReviewDecision, "review_decision"),
          VN_FIELD(Base, "base"), VN_FIELD(Head, "head"), VN_FIELD(HeadSHA, "head_sha"),
          VN_FIELD(HeadRepo, "head_repo"), VN_FIELD(HeadRemoteDeleted, "head_remote_deleted"),
          VN_FIELD(Reviewers, "reviewers"), VN_FIELD(ReviewerTeams, "reviewer_teams"), VN_FIELD(Reviews, "reviews"),
          VN_FIELD(Comments, "comments"));

// What a listing asks for; Draft, NoAssignee, Head, Assignee, Search, a
// "merged" state and two or more labels are tested here, the rest by the
// server.
struct PullListOptions {
  std::string State;
  std::string Sort;
  std::string Author;
  std::string Base;
  std::int64_t Limit = 30;
  std::int64_t Page = 1;
  std::int64_t Milestone = 0;
  std::vector<std::int64_t> Labels;
  bool Draft = false;
  bool NoAssignee = false;
  std::string Head;  // "BRANCH" or "OWNER:BRANCH"
  std::string Assignee;
  std::string Search;
  // The keys of each Pull the caller reads; empty: every key.
  std::vector<std::string> Fields;

  bool matches(const Pull& p) const;
};

// A new pull request.
struct PullOptions {
  std::vector<std::string> Assignees;
  std::vector<std::int64_t> Labels;
  std::int64_t Milestone = 0;
  std::optional<data::Time> Deadline;
  std::string Title;
  std::string Body;
  std::string Base;
  std::string Head;  // "BRANCH" or "OWNER:BRANCH"
  std::optional<bool> AllowMaintainerEdit;
};

// The base repository's facts for creating a pull request.
struct PullRepository {
  std::string Repository;
  std::string DefaultBranch;
  bool PullsEnabled = false;
  bool CanPush = false;
};

// Everything the pull request form offers (pull_create_choices.h).
struct PullCreateChoices;

// "WIP: " before a title that does not already carry a draft marker.
std::string AddDraftPrefix(std::string_view title);

// The text after a YAML front matter block; the text unchanged when it has
// none, an empty one or one that is not a mapping.
std::string withoutFrontMatter(const std::string& text);

// Runs each key's loader once; concurrent callers of one key wait for it.
template <class V>
class onceByKey {
 public:
  V get(const std::string& key, const std::function<V()>& loader) {
    std::shared_ptr<slot> s;
    {
      std::lock_guard lock(mu_);
      auto& held = slots_[key];
      if (!held) held = std::make_shared<slot>();
      s = held;
    }
    std::call_once(s->once, [&] { s->value = loader(); });
    return s->value;
  }

 private:
  struct slot {
    std::once_flag once;
    V value{};
  };
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<slot>> slots_;
};

struct branchApprovals {
  std::int64_t required = 0;
  std::string rule;
  Error failure;  // a read that failed other than with 404
};

// The base branches' approval rules, shared by the pull requests of one
// command.
struct approvalRules {
  onceByKey<branchApprovals> branches;
  onceByKey<Partial<bool>> rules;
  // Warnings of failed reads, one per branch or rule ("" when none).
  std::function<void(const std::string&)> warn;
};

// Outcomes of a branch update that callers test for.
extern const errors::Sentinel ErrBranchUpToDate;
extern const errors::Sentinel ErrRebaseUpdateOff;
extern const errors::Sentinel ErrBranchConflicts;

// One merge request.
struct MergeOptions {
  std::string Method;
  std::string Title;
  std::string Message;
  bool DeleteBranch = false;
  bool Auto = false;
  bool Force = false;
  std::string HeadSHA;  // empty: the head as read before the merge
  std::string Commit;   // for "manually-merged"
};

// What a repository allows of merges.
struct MergeSettingsResult {
  std::vector<std::string> Allowed;
  std::string Default;
  bool DeleteBranch = false;
};

// What an edit of a pull request sets; absent fields stay as they are.
struct PullEdit {
  std::optional<std::vector<std::int64_t>> Labels;  // replaces all labels
  std::optional<std::string> Title;
  std::optional<std::string> Body;  // "" clears it
  std::optional<std::string> State;
  std::optional<std::string> Base;
  std::optional<bool> AllowMaintainerEdit;
  std::optional<std::vector<std::string>> Assignees;  // replaces all assignees
  std::optional<std::int64_t> Milestone;              // 0 removes it
  std::optional<ReviewRequestChanges> ReviewerChanges;
  std::optional<data::Time> Deadline;
  bool RemoveDeadline = false;
  std::optional<MetadataChanges> Changes;  // relative to the current labels and assignees
};

// Only part of an edit was stored: what was saved and what was not, field
// by field, with the failures.
class PartialEditError : public ErrorNode {
 public:
  std::string Message() const override;
  std::vector<Error> Causes() const override;

  std::vector<std::string> Saved;
  std::vector<std::string> Failed;
  std::vector<Error> Errs;
  std::int64_t Number = 0;
  Error ReadErr;
};

// The names of the fields an edit sets, in the fixed reporting order, then
// "the labels".
std::vector<std::string> editFieldNames(const PullEdit& edit);
// What of `sent` the read-back shows stored that `before` did not hold.
std::pair<std::vector<std::string>, std::vector<std::string>> editOutcome(const PullEdit& sent, const Pull& before,
                                                                          const Pull& after);
// "a", "a and b", "a, b and c".
std::string joinWords(const std::vector<std::string>& names);

// The pull request service of one repository.
struct Pulls {
  transport::Client Client;
  std::string Repository;  // "owner/name"

  Result<std::pair<std::vector<Pull>, bool>> List(const Ctx& ctx, const PullListOptions& opts) const;
  Result<Page<Pull>> ListPage(const Ctx& ctx, const PullListOptions& opts) const;
  Result<std::vector<Pull>> ListOpen(const Ctx& ctx) const;
  Result<std::optional<Pull>> NewestClosed(const Ctx& ctx, const std::function<bool(const Pull&)>& test) const;
  Result<std::vector<Pull>> ClosedSince(const Ctx& ctx, std::chrono::system_clock::time_point since) const;

  Result<Pull> View(const Ctx& ctx, std::int64_t number) const;
  Result<std::pair<Pull, std::vector<Review>>> ViewWithReviews(const Ctx& ctx, std::int64_t number) const;
  Result<std::vector<Pull>> Detail(const Ctx& ctx, const std::vector<Pull>& pulls, bool reload, bool reviews,
                                   const std::function<void(const std::string&)>& warn = {}) const;
  Pull withReviews(const Ctx& ctx, Pull pull, const std::vector<Review>& reviews, approvalRules& rules) const;
  Result<sdk::PullRequest> get(const Ctx& ctx, std::int64_t number) const;

  Result<PullRepository> Base(const Ctx& ctx) const;
  // The users of both lists exist (names with "@" of the second are not
  // looked up; a 403 answer lets a name pass).
  Error CheckUsers(const Ctx& ctx, const std::vector<std::string>& first, const std::vector<std::string>& second) const;
  // Opens a pull request; refusals name the fork, owner or branch at fault
  // and point to one that exists already.
  Result<Pull> Create(const Ctx& ctx, const PullOptions& opts) const;
  // The pull request template at a branch without its front matter; empty
  // when the repository has none.
  Result<std::string> Template(const Ctx& ctx, const std::string& ref) const;
  Result<PullCreateChoices> CreateChoices(const Ctx& ctx) const;
  Result<bool> PushableFork(const Ctx& ctx, const std::string& fork) const;
  // The unified diff as it arrives; the caller closes it.
  Result<transport::BodyPtr> Diff(const Ctx& ctx, std::int64_t number) const;
  Result<std::vector<std::string>> Files(const Ctx& ctx, std::int64_t number) const;
  Error DeleteHead(const Ctx& ctx, const Pull& pull) const;
  Result<std::optional<Pull>> OtherOpenWithHead(const Ctx& ctx, const Pull& pull) const;
  Result<bool> HeadMoved(const Ctx& ctx, const Pull& pull) const;

  // Status checks of the head commit.
  Result<std::vector<Check>> Checks(const Ctx& ctx, std::int64_t number, bool required) const;
  // Polls until a check failed or all finished for the current head; onChange
  // sees each new list and may end the watch with its error.
  Result<std::vector<Check>> WatchChecks(const Ctx& ctx, std::int64_t number, Clock::duration interval, bool required,
                                         const std::function<Error(const std::vector<Check>&)>& onChange) const;
  Result<std::vector<Check>> checksForCommit(const Ctx& ctx, const std::string& sha) const;
  Result<sdk::PullRequest> checkPull(const Ctx& ctx, std::int64_t number) const;
  Result<requiredChecks> requiredChecksOf(const Ctx& ctx, const sdk::PullRequest& pull) const;

  Error pullError(const Ctx& ctx, const Error& err, std::int64_t number) const;
  Error pullReadError(const Ctx& ctx, const Error& err, std::int64_t number) const;
  branchApprovals branch(const Ctx& ctx, approvalRules& rules, const std::string& base) const;
  // Whether the rule ignores stale approvals; a failed read other than 404
  // is an error.
  Result<bool> ignoresStale(const Ctx& ctx, approvalRules& rules, const std::string& rule) const;

  // Updates the pull request's branch by rebase (raw.cpp); the refusal's
  // APIError comes back unchanged for the caller to word.
  Error rebaseBranch(const Ctx& ctx, std::int64_t number) const;

  Result<MergeSettingsResult> MergeSettings(const Ctx& ctx) const;
  Error Merge(const Ctx& ctx, std::int64_t number, const MergeOptions& opts) const;
  Result<bool> CancelAutoMerge(const Ctx& ctx, std::int64_t number) const;
  // Brings the head branch up to date with its base by merge or rebase.
  Error UpdateBranch(const Ctx& ctx, bool rebase, const Pull& pull) const;
  bool upToDate(const Ctx& ctx, std::int64_t number) const;
  // Changes any combination of fields, in a fixed order with the labels
  // last. `before` is the pull request as the caller read it. On failure
  // the pull request is the one read back (number 0 when none can be
  // trusted), and a partly stored edit is a PartialEditError.
  Partial<Pull> EditFrom(const Ctx& ctx, std::int64_t number, const std::optional<Pull>& before, PullEdit edit) const;
  Partial<Pull> edit(const Ctx& ctx, std::int64_t number, std::optional<Pull> before, PullEdit edit,
                     std::vector<std::string> alreadySaved) const;
  Result<Pull> editPull(const Ctx& ctx, std::int64_t number, const PullEdit& edit) const;

 private:
  Error createError(const Ctx& ctx, const Error& err, const std::string& head) const;
  Error existingPullError(const Ctx& ctx, const Error& err, const PullOptions& opts) const;
  Result<Page<Pull>> listPage(const Ctx& ctx, const PullListOptions& opts) const;
};

// Fails where a branch's repository record does not read as one.
Result<Pull> pullFrom(sdk::PullRequest r);
// The keys of the API's pull request that a listing reads for the named
// keys of ours (the number always); empty (every key) when one of them is
// not ours.
std::vector<std::string> pullSources(const std::vector<std::string>& keys);
// The head branch and whether it was deleted, from the head's ref and label.
std::pair<std::string, bool> pullHeadBranch(std::int64_t number, const std::string& ref, const std::string& label);

}  // namespace vn::services

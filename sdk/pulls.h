// Pull requests: the PullRequest record, its options, and the pull request
// area's service with the pull request and review endpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/commits.h"
#include "sdk/core.h"
#include "sdk/issues.h"
#include "sdk/repository.h"
#include "sdk/reviews.h"
#include "sdk/users.h"

namespace vn::sdk {

class Client;

// One side of a pull request, base or head.
struct PRBranchInfo {
  std::string Name;
  std::string Ref;
  std::string Sha;
  std::int64_t RepoID = 0;
  // Kept as text: lists of pull requests need little of it.
  data::Lazy<sdk::Repository> Repository;
};
VN_RECORD(PRBranchInfo, VN_FIELD(Name, "label"), VN_FIELD(Ref, "ref"), VN_FIELD(Sha, "sha"),
          VN_FIELD(RepoID, "repo_id"), VN_FIELD(Repository, "repo"));

struct PullRequest {
  std::int64_t ID = 0;
  std::string URL;
  std::int64_t Index = 0;
  std::optional<User> Poster;
  std::string Title;
  std::string Body;
  std::vector<std::optional<Label>> Labels;
  std::optional<::vn::sdk::Milestone> Milestone;
  std::optional<User> Assignee;
  std::vector<std::optional<User>> Assignees;
  std::vector<std::optional<User>> RequestedReviewers;
  std::vector<std::optional<Team>> RequestedReviewersTeams;
  StateType State;
  bool Draft = false;
  bool IsLocked = false;
  std::int64_t Comments = 0;
  std::int64_t ReviewComments = 0;
  std::string HTMLURL;
  std::string DiffURL;
  std::string PatchURL;
  bool Mergeable = false;
  bool HasMerged = false;
  std::optional<Time> Merged;
  std::optional<std::string> MergedCommitID;
  std::optional<User> MergedBy;
  bool AllowMaintainerEdit = false;
  std::optional<PRBranchInfo> Base;
  std::optional<PRBranchInfo> Head;
  std::string MergeBase;
  std::optional<Time> Deadline;
  std::optional<Time> Created;
  std::optional<Time> Updated;
  std::optional<Time> Closed;
  std::optional<std::int64_t> Additions;
  std::optional<std::int64_t> Deletions;
  std::optional<std::int64_t> ChangedFiles;
  std::int64_t PinOrder = 0;
};
VN_RECORD(PullRequest, VN_FIELD(ID, "id"), VN_FIELD(URL, "url"), VN_FIELD(Index, "number"), VN_FIELD(Poster, "user"),
          VN_FIELD(Title, "title"), VN_FIELD(Body, "body"), VN_FIELD(Labels, "labels"),
          VN_FIELD(Milestone, "milestone"), VN_FIELD(Assignee, "assignee"), VN_FIELD(Assignees, "assignees"),
          VN_FIELD(RequestedReviewers, "requested_reviewers"),
          VN_FIELD(RequestedReviewersTeams, "requested_reviewers_teams"), VN_FIELD(State, "state"),
          VN_FIELD(Draft, "draft"), VN_FIELD(IsLocked, "is_locked"), VN_FIELD(Comments, "comments"),
          VN_FIELD(ReviewComments, "review_comments,omitempty"), VN_FIELD(HTMLURL, "html_url"),
          VN_FIELD(DiffURL, "diff_url"), VN_FIELD(PatchURL, "patch_url"), VN_FIELD(Mergeable, "mergeable"),
          VN_FIELD(HasMerged, "merged"), VN_FIELD(Merged, "merged_at"), VN_FIELD(MergedCommitID, "merge_commit_sha"),
          VN_FIELD(MergedBy, "merged_by"), VN_FIELD(AllowMaintainerEdit, "allow_maintainer_edit"),
          VN_FIELD(Base, "base"), VN_FIELD(Head, "head"), VN_FIELD(MergeBase, "merge_base"),
          VN_FIELD(Deadline, "due_date"), VN_FIELD(Created, "created_at"), VN_FIELD(Updated, "updated_at"),
          VN_FIELD(Closed, "closed_at"), VN_FIELD(Additions, "additions,omitempty"),
          VN_FIELD(Deletions, "deletions,omitempty"), VN_FIELD(ChangedFiles, "changed_files,omitempty"),
          VN_FIELD(PinOrder, "pin_order"));

// One file a pull request changes; Status is the server's text.
struct ChangedFile {
  std::string Filename;
  std::string PreviousFilename;
  std::string Status;
  std::int64_t Additions = 0;
  std::int64_t Deletions = 0;
  std::int64_t Changes = 0;
  std::string HTMLURL;
  std::string ContentsURL;
  std::string RawURL;
};
VN_RECORD(ChangedFile, VN_FIELD(Filename, "filename"), VN_FIELD(PreviousFilename, "previous_filename"),
          VN_FIELD(Status, "status"), VN_FIELD(Additions, "additions"), VN_FIELD(Deletions, "deletions"),
          VN_FIELD(Changes, "changes"), VN_FIELD(HTMLURL, "html_url"), VN_FIELD(ContentsURL, "contents_url"),
          VN_FIELD(RawURL, "raw_url"));

// Filters of a pull request listing (query only).
struct ListPullRequestsOptions {
  ListOptions List;
  StateType State;
  std::string Sort;
  std::int64_t Milestone = 0;  // sent when above 0
  std::string Poster;
  std::string BaseBranch;
  std::vector<std::int64_t> Labels;  // one "labels" value each
  // The keys of each listed record the caller reads; the others are checked
  // but not decoded. Empty: every key. Never sent.
  std::vector<std::string> Keys;

  std::string QueryEncode() const;
};

struct ListPullRequestCommitsOptions {
  ListOptions List;
};
struct ListPullRequestFilesOptions {
  ListOptions List;
};

struct CreatePullRequestOption {
  std::string Head;
  std::string Base;
  std::string Title;
  std::string Body;
  std::string Assignee;
  std::vector<std::string> Assignees;
  std::vector<std::string> Reviewers;
  std::vector<std::string> TeamReviewers;
  std::int64_t Milestone = 0;
  std::vector<std::int64_t> Labels;
  std::optional<Time> Deadline;
  std::optional<bool> AllowMaintainerEdit;
};
VN_RECORD(CreatePullRequestOption, VN_FIELD(Head, "head"), VN_FIELD(Base, "base"), VN_FIELD(Title, "title"),
          VN_FIELD(Body, "body"), VN_FIELD(Assignee, "assignee"), VN_FIELD(Assignees, "assignees"),
          VN_FIELD(Reviewers, "reviewers"), VN_FIELD(TeamReviewers, "team_reviewers"), VN_FIELD(Milestone, "milestone"),
          VN_FIELD(Labels, "labels"), VN_FIELD(Deadline, "due_date"),
          VN_FIELD(AllowMaintainerEdit, "allow_maintainer_edit"));

// An absent list is sent as null and leaves the pull request's list as it
// is; an empty one clears it.
struct EditPullRequestOption {
  std::string Title;  // "" is sent as ""
  std::optional<std::string> Body;
  std::string Base;
  std::string Assignee;
  std::optional<std::vector<std::string>> Assignees;
  std::int64_t Milestone = 0;
  std::optional<std::vector<std::int64_t>> Labels;
  std::optional<StateType> State;
  std::optional<Time> Deadline;
  std::optional<bool> RemoveDeadline;
  std::optional<bool> AllowMaintainerEdit;

  // A title of white space alone is refused; an empty one passes.
  Error Validate(const Context& ctx, Client& c) const;
};
VN_RECORD(EditPullRequestOption, VN_FIELD(Title, "title"), VN_FIELD(Body, "body"), VN_FIELD(Base, "base"),
          VN_FIELD(Assignee, "assignee"), VN_FIELD(Assignees, "assignees"), VN_FIELD(Milestone, "milestone"),
          VN_FIELD(Labels, "labels"), VN_FIELD(State, "state"), VN_FIELD(Deadline, "due_date"),
          VN_FIELD(RemoveDeadline, "unset_due_date"), VN_FIELD(AllowMaintainerEdit, "allow_maintainer_edit"));

// The merge request. HeadCommitId is the head the caller showed the user:
// the server refuses the merge when the branch has moved on since, so
// commits pushed in between are never merged unseen. MergeCommitID names the
// base commit that merged the pull request outside the forge (style
// "manually-merged").
struct MergePullRequestOption {
  MergeStyle Style;
  std::string MergeCommitID;
  std::string Title;
  std::string Message;
  std::optional<bool> DeleteBranchAfterMerge;
  bool ForceMerge = false;
  std::string HeadCommitId;
  bool MergeWhenChecksSucceed = false;

  // Accepts every option.
  Error Validate(const Context& ctx, Client& c) const;
};
VN_RECORD(MergePullRequestOption, VN_FIELD(Style, "Do"), VN_FIELD(MergeCommitID, "MergeCommitID"),
          VN_FIELD(Title, "MergeTitleField"), VN_FIELD(Message, "MergeMessageField"),
          VN_FIELD(DeleteBranchAfterMerge, "delete_branch_after_merge,omitempty"), VN_FIELD(ForceMerge, "force_merge"),
          VN_FIELD(HeadCommitId, "head_commit_id"), VN_FIELD(MergeWhenChecksSucceed, "merge_when_checks_succeed"));

// Accepted by GetPullRequestDiff; the request does not carry it.
struct PullRequestDiffOptions {
  bool Binary = false;

  std::string QueryEncode() const;
};

// "diff" or "patch".
using pullRequestDiffType = std::string_view;

class PullRequestsService {
 public:
  explicit PullRequestsService(Client* c) : client(c) {}
  Client* client;

  Answer<std::vector<PullRequest>> ListRepoPullRequests(const Context& ctx, std::string owner, std::string repo,
                                                        ListPullRequestsOptions opt);
  Answer<PullRequest> GetPullRequest(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  // `head` may hold slashes ("owner:feature/x"); each piece is escaped alone.
  Answer<PullRequest> GetPullRequestByBaseHead(const Context& ctx, std::string owner, std::string repo,
                                               std::string base, std::string_view head);
  Answer<PullRequest> CreatePullRequest(const Context& ctx, std::string owner, std::string repo,
                                        const CreatePullRequestOption& opt);
  Answer<PullRequest> EditPullRequest(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                      const EditPullRequestOption& opt);
  // Sends the option as given: an empty HeadCommitId is sent empty, never
  // filled in from a fresh read. True when the server accepted the merge.
  Answer<bool> MergePullRequest(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                const MergePullRequestOption& opt);
  // 204 is true; any other answer is false without an error.
  Answer<bool> IsPullRequestMerged(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<std::string> GetPullRequestDiff(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                         PullRequestDiffOptions opt);
  Answer<std::string> GetPullRequestPatch(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  // The diff as it arrives, for diffs too large to hold.
  Answer<transport::BodyPtr> GetPullRequestDiffReader(const Context& ctx, std::string owner, std::string repo,
                                                      std::int64_t index);
  Answer<> CancelScheduledAutoMerge(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<std::vector<Commit>> ListPullRequestCommits(const Context& ctx, std::string owner, std::string repo,
                                                     std::int64_t index, ListPullRequestCommitsOptions opt);
  Answer<std::vector<ChangedFile>> ListPullRequestFiles(const Context& ctx, std::string owner, std::string repo,
                                                        std::int64_t index, ListPullRequestFilesOptions opt);
  Answer<std::vector<PullRequest>> ListRepoPinnedPullRequests(const Context& ctx, std::string owner, std::string repo);
  // Absent when the server answers null.
  Answer<std::optional<PullRequest>> GetCommitPullRequest(const Context& ctx, std::string owner, std::string repo,
                                                          std::string sha);
  // Brings the head branch up to date with its base; 200 is the only success.
  Answer<> UpdatePullRequest(const Context& ctx, std::string owner, std::string repo, std::int64_t index);

  // Reviews.
  Answer<std::vector<PullReview>> ListPullReviews(const Context& ctx, std::string owner, std::string repo,
                                                  std::int64_t index, ListPullReviewsOptions opt);
  // Absent when the server answers null.
  Answer<std::optional<PullReview>> GetPullReview(const Context& ctx, std::string owner, std::string repo,
                                                  std::int64_t index, std::int64_t review);
  Answer<std::vector<PullReviewComment>> ListPullReviewComments(const Context& ctx, std::string owner, std::string repo,
                                                                std::int64_t index, std::int64_t review);
  Answer<> DeletePullReview(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                            std::int64_t review);
  Answer<PullReview> CreatePullReview(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                      const CreatePullReviewOptions& opt);
  Answer<PullReview> SubmitPullReview(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                      std::int64_t review, const SubmitPullReviewOptions& opt);
  Answer<> DismissPullReview(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                             std::int64_t review, const DismissPullReviewOptions& opt);
  Answer<> UnDismissPullReview(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                               std::int64_t review);
  Answer<> CreateReviewRequests(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                const PullReviewRequestOptions& opt);
  Answer<> DeleteReviewRequests(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                const PullReviewRequestOptions& opt);
  Answer<PullReviewComment> CreatePullReviewCommentReply(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t index, std::int64_t comment,
                                                         const CreatePullReviewCommentReplyOptions& opt);
  Answer<> ResolvePullReviewComment(const Context& ctx, std::string owner, std::string repo, std::int64_t comment);
  Answer<> UnresolvePullReviewComment(const Context& ctx, std::string owner, std::string repo, std::int64_t comment);

 private:
  Answer<std::string> getPullRequestDiffOrPatch(const Context& ctx, std::string owner, std::string repo,
                                                pullRequestDiffType kind, std::int64_t index, bool binary);
  // POST or DELETE of the review requests.
  Answer<> changeReviewRequests(const Context& ctx, std::string_view method, std::string owner, std::string repo,
                                std::int64_t index, const PullReviewRequestOptions& opt);
};

}  // namespace vn::sdk

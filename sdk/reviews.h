// The records of pull request reviews: reviews, their line comments and the
// options of the review endpoints (the endpoints are on PullRequestsService).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/repository.h"
#include "sdk/users.h"

namespace vn::sdk {

// A review's state in answers and the event that creates or submits one
// ("APPROVED", "PENDING", "COMMENT", "REQUEST_CHANGES", "REQUEST_REVIEW");
// sent and kept as given.
using ReviewStateType = std::string;

struct PullReview {
  std::int64_t ID = 0;
  std::optional<User> Reviewer;
  std::optional<Team> ReviewerTeam;
  ReviewStateType State;
  std::string Body;
  std::string CommitID;
  bool Stale = false;
  bool Official = false;
  bool Dismissed = false;
  std::int64_t CodeCommentsCount = 0;
  Time Submitted;
  std::string HTMLURL;
  std::string HTMLPullURL;
};
VN_RECORD(PullReview, VN_FIELD(ID, "id"), VN_FIELD(Reviewer, "user"), VN_FIELD(ReviewerTeam, "team"),
          VN_FIELD(State, "state"), VN_FIELD(Body, "body"), VN_FIELD(CommitID, "commit_id"), VN_FIELD(Stale, "stale"),
          VN_FIELD(Official, "official"), VN_FIELD(Dismissed, "dismissed"),
          VN_FIELD(CodeCommentsCount, "comments_count"), VN_FIELD(Submitted, "submitted_at"),
          VN_FIELD(HTMLURL, "html_url"), VN_FIELD(HTMLPullURL, "pull_request_url"));

// One line comment of a review; LineNum counts lines of the new version of
// the file, OldLineNum of the old one.
struct PullReviewComment {
  std::int64_t ID = 0;
  std::string Body;
  std::optional<User> Reviewer;
  std::int64_t ReviewID = 0;
  std::optional<User> Resolver;
  Time Created;
  Time Updated;
  std::string Path;
  std::string CommitID;
  std::string OrigCommitID;
  std::string DiffHunk;
  std::uint64_t LineNum = 0;
  std::uint64_t OldLineNum = 0;
  std::string HTMLURL;
  std::string HTMLPullURL;
};
VN_RECORD(PullReviewComment, VN_FIELD(ID, "id"), VN_FIELD(Body, "body"), VN_FIELD(Reviewer, "user"),
          VN_FIELD(ReviewID, "pull_request_review_id"), VN_FIELD(Resolver, "resolver"), VN_FIELD(Created, "created_at"),
          VN_FIELD(Updated, "updated_at"), VN_FIELD(Path, "path"), VN_FIELD(CommitID, "commit_id"),
          VN_FIELD(OrigCommitID, "original_commit_id"), VN_FIELD(DiffHunk, "diff_hunk"), VN_FIELD(LineNum, "position"),
          VN_FIELD(OldLineNum, "original_position"), VN_FIELD(HTMLURL, "html_url"),
          VN_FIELD(HTMLPullURL, "pull_request_url"));

struct ListPullReviewsOptions {
  ListOptions List;
};

// A line comment of a new review names its line by one number: NewLineNum
// for the new version, OldLineNum for the old one; the other stays 0.
struct CreatePullReviewComment {
  std::string Path;
  std::string Body;
  std::int64_t OldLineNum = 0;
  std::int64_t NewLineNum = 0;

  Error Validate() const;
};
VN_RECORD(CreatePullReviewComment, VN_FIELD(Path, "path"), VN_FIELD(Body, "body"), VN_FIELD(OldLineNum, "old_position"),
          VN_FIELD(NewLineNum, "new_position"));

// An approval may go without a body; any other review needs a body or a
// line comment, and every line comment a body of its own.
struct CreatePullReviewOptions {
  ReviewStateType State;
  std::string Body;
  std::string CommitID;                                          // empty: the head
  std::optional<std::vector<CreatePullReviewComment>> Comments;  // absent: sent as null

  Error Validate() const;
};
VN_RECORD(CreatePullReviewOptions, VN_FIELD(State, "event"), VN_FIELD(Body, "body"), VN_FIELD(CommitID, "commit_id"),
          VN_FIELD(Comments, "comments"));

// Submits a pending review; any state and body are sent unchecked.
struct SubmitPullReviewOptions {
  ReviewStateType State;
  std::string Body;
};
VN_RECORD(SubmitPullReviewOptions, VN_FIELD(State, "event"), VN_FIELD(Body, "body"));

struct DismissPullReviewOptions {
  std::string Message;
};
VN_RECORD(DismissPullReviewOptions, VN_FIELD(Message, "message"));

// User and team names asked for a review (or no longer asked); an absent
// list is sent as null, an empty one as [].
struct PullReviewRequestOptions {
  std::optional<std::vector<std::string>> Reviewers;
  std::optional<std::vector<std::string>> TeamReviewers;
};
VN_RECORD(PullReviewRequestOptions, VN_FIELD(Reviewers, "reviewers"), VN_FIELD(TeamReviewers, "team_reviewers"));

struct CreatePullReviewCommentReplyOptions {
  std::string Body;

  Error Validate() const;
};
VN_RECORD(CreatePullReviewCommentReplyOptions, VN_FIELD(Body, "body"));

}  // namespace vn::sdk

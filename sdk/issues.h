// Issues (and pull requests in their issue form): the Issue record, its
// listing filters and the issue endpoints of the issues area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/comments.h"
#include "sdk/core.h"
#include "sdk/users.h"

namespace vn::sdk {

class Client;

// "open" or "closed"; as a list filter also "all".
using StateType = std::string;
// "issues", "pulls" or "all".
using IssueType = std::string;

// The label and milestone records an issue carries (shared with the label
// and milestone areas).
struct Label {
  std::int64_t ID = 0;
  std::string Name;
  std::string Color;
  std::string Description;
  bool Exclusive = false;
  bool IsArchived = false;
  std::string URL;
};
VN_RECORD(Label, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Color, "color"),
          VN_FIELD(Description, "description"), VN_FIELD(Exclusive, "exclusive"), VN_FIELD(IsArchived, "is_archived"),
          VN_FIELD(URL, "url"));

struct Milestone {
  std::int64_t ID = 0;
  std::string Title;
  std::string Description;
  StateType State;
  int OpenIssues = 0;
  int ClosedIssues = 0;
  Time Created;
  std::optional<Time> Updated;
  std::optional<Time> Closed;
  std::optional<Time> Deadline;
};
VN_RECORD(Milestone, VN_FIELD(ID, "id"), VN_FIELD(Title, "title"), VN_FIELD(Description, "description"),
          VN_FIELD(State, "state"), VN_FIELD(OpenIssues, "open_issues"), VN_FIELD(ClosedIssues, "closed_issues"),
          VN_FIELD(Created, "created_at"), VN_FIELD(Updated, "updated_at"), VN_FIELD(Closed, "closed_at"),
          VN_FIELD(Deadline, "due_on"));

// The short repository record inside an issue.
struct RepositoryMeta {
  std::int64_t ID = 0;
  std::string Name;
  std::string Owner;
  std::string FullName;
};
VN_RECORD(RepositoryMeta, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Owner, "owner"),
          VN_FIELD(FullName, "full_name"));

// Present in an Issue that is a pull request.
struct PullRequestMeta {
  bool HasMerged = false;
  std::optional<Time> Merged;
};
VN_RECORD(PullRequestMeta, VN_FIELD(HasMerged, "merged"), VN_FIELD(Merged, "merged_at"));

struct Issue {
  std::int64_t ID = 0;
  std::string URL;
  std::string HTMLURL;
  std::int64_t Index = 0;
  std::optional<User> Poster;
  std::string OriginalAuthor;
  std::int64_t OriginalAuthorID = 0;
  std::string Title;
  std::string Body;
  std::string Ref;
  std::vector<Label> Labels;
  std::optional<::vn::sdk::Milestone> Milestone;
  std::vector<User> Assignees;
  StateType State;
  bool IsLocked = false;
  int Comments = 0;
  Time Created;
  Time Updated;
  std::optional<Time> Closed;
  std::optional<Time> Deadline;
  std::optional<PullRequestMeta> PullRequest;
  std::optional<RepositoryMeta> Repository;
};
VN_RECORD(Issue, VN_FIELD(ID, "id"), VN_FIELD(URL, "url"), VN_FIELD(HTMLURL, "html_url"), VN_FIELD(Index, "number"),
          VN_FIELD(Poster, "user"), VN_FIELD(OriginalAuthor, "original_author"),
          VN_FIELD(OriginalAuthorID, "original_author_id"), VN_FIELD(Title, "title"), VN_FIELD(Body, "body"),
          VN_FIELD(Ref, "ref"), VN_FIELD(Labels, "labels"), VN_FIELD(Milestone, "milestone"),
          VN_FIELD(Assignees, "assignees"), VN_FIELD(State, "state"), VN_FIELD(IsLocked, "is_locked"),
          VN_FIELD(Comments, "comments"), VN_FIELD(Created, "created_at"), VN_FIELD(Updated, "updated_at"),
          VN_FIELD(Closed, "closed_at"), VN_FIELD(Deadline, "due_date"), VN_FIELD(PullRequest, "pull_request"),
          VN_FIELD(Repository, "repository"));

// Names another issue, possibly in another repository.
struct IssueMeta {
  std::int64_t Index = 0;
  std::string Owner;
  std::string Name;
};
VN_RECORD(IssueMeta, VN_FIELD(Index, "index"), VN_FIELD(Owner, "owner"), VN_FIELD(Name, "repo"));

// Filters of an issue listing (query only).
struct ListIssueOption {
  ListOptions List;
  StateType State;
  IssueType Type;
  std::vector<std::string> Labels;
  std::vector<std::string> Milestones;
  std::string KeyWord;
  Time Since;
  Time Before;
  std::string CreatedBy;
  std::string AssignedBy;
  std::string MentionedBy;
  std::string Owner;
  std::string Team;
  bool Assigned = false;
  bool Created = false;
  bool Mentioned = false;
  bool ReviewRequested = false;
  bool Reviewed = false;

  std::string QueryEncode() const;
};

struct CreateIssueOption {
  std::string Title;
  std::string Body;
  std::string Ref;
  std::vector<std::string> Assignees;
  std::optional<Time> Deadline;
  std::int64_t Milestone = 0;
  std::vector<std::int64_t> Labels;
  bool Closed = false;

  Error Validate() const;
};
VN_RECORD(CreateIssueOption, VN_FIELD(Title, "title"), VN_FIELD(Body, "body"), VN_FIELD(Ref, "ref"),
          VN_FIELD(Assignees, "assignees"), VN_FIELD(Deadline, "due_date"), VN_FIELD(Milestone, "milestone"),
          VN_FIELD(Labels, "labels"), VN_FIELD(Closed, "closed"));

// Absent values are sent as null and leave the issue unchanged.
struct EditIssueOption {
  std::string Title;
  std::optional<std::string> Body;
  std::optional<std::string> Ref;
  std::optional<std::vector<std::string>> Assignees;  // absent: sent as null
  std::optional<std::int64_t> Milestone;
  std::optional<StateType> State;
  std::optional<Time> Deadline;
  std::optional<bool> RemoveDeadline;

  Error Validate() const;
};
VN_RECORD(EditIssueOption, VN_FIELD(Title, "title"), VN_FIELD(Body, "body"), VN_FIELD(Ref, "ref"),
          VN_FIELD(Assignees, "assignees"), VN_FIELD(Milestone, "milestone"), VN_FIELD(State, "state"),
          VN_FIELD(Deadline, "due_date"), VN_FIELD(RemoveDeadline, "unset_due_date"));

struct LockIssueOption {
  std::string LockReason;
};
VN_RECORD(LockIssueOption, VN_FIELD(LockReason, "lock_reason"));

struct EditDeadlineOption {
  std::optional<Time> Deadline;
};
VN_RECORD(EditDeadlineOption, VN_FIELD(Deadline, "due_date"));

struct ListIssueBlocksOptions {
  ListOptions List;
};
struct ListIssueDependenciesOptions {
  ListOptions List;
};

// Tracked time and stopwatches (sdk/times.h).
struct TrackedTime;
struct StopWatch;
struct AddTimeOption;
struct ListTrackedTimesOptions;
struct ListStopwatchesOptions;

class IssuesService {
 public:
  explicit IssuesService(Client* c) : client(c) {}
  Client* client;

  Answer<std::vector<Issue>> ListIssues(const Context& ctx, ListIssueOption opt);
  Answer<std::vector<Issue>> ListRepoIssues(const Context& ctx, std::string owner, std::string repo,
                                            ListIssueOption opt);
  Answer<Issue> GetIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<Issue> CreateIssue(const Context& ctx, std::string owner, std::string repo, const CreateIssueOption& opt);
  Answer<Issue> EditIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                          const EditIssueOption& opt);
  Answer<> DeleteIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index);

  Answer<std::vector<Issue>> ListIssueBlocks(const Context& ctx, std::string owner, std::string repo,
                                             std::int64_t index, ListIssueBlocksOptions opt);
  Answer<std::optional<Issue>> CreateIssueBlocking(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t index, IssueMeta other);
  Answer<std::optional<Issue>> RemoveIssueBlocking(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t index, IssueMeta other);
  Answer<std::vector<Issue>> ListIssueDependencies(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t index, ListIssueDependenciesOptions opt);
  Answer<std::optional<Issue>> CreateIssueDependency(const Context& ctx, std::string owner, std::string repo,
                                                     std::int64_t index, IssueMeta other);
  Answer<std::optional<Issue>> RemoveIssueDependency(const Context& ctx, std::string owner, std::string repo,
                                                     std::int64_t index, IssueMeta other);

  // 204 is the only success.
  Answer<> LockIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                     const LockIssueOption& opt);
  Answer<> UnlockIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<std::optional<Issue>> UpdateIssueDeadline(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t index, const EditDeadlineOption& opt);

  // Comments.
  Answer<std::vector<Comment>> ListIssueComments(const Context& ctx, std::string owner, std::string repo,
                                                 std::int64_t index, ListIssueCommentOptions opt);
  Answer<std::vector<Comment>> ListRepoIssueComments(const Context& ctx, std::string owner, std::string repo,
                                                     ListIssueCommentOptions opt);
  Answer<std::optional<Comment>> GetIssueComment(const Context& ctx, std::string owner, std::string repo,
                                                 std::int64_t comment);
  Answer<Comment> CreateIssueComment(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                     const CreateIssueCommentOption& opt);
  Answer<Comment> EditIssueComment(const Context& ctx, std::string owner, std::string repo, std::int64_t comment,
                                   const EditIssueCommentOption& opt);
  Answer<> DeleteIssueComment(const Context& ctx, std::string owner, std::string repo, std::int64_t comment);

  // Tracked time; `index` is the issue's number, `id` a TrackedTime's ID.
  Answer<std::vector<TrackedTime>> ListRepoTrackedTimes(const Context& ctx, std::string owner, std::string repo,
                                                        ListTrackedTimesOptions opt);
  Answer<std::vector<TrackedTime>> ListMyTrackedTimes(const Context& ctx, ListTrackedTimesOptions opt);
  Answer<std::vector<TrackedTime>> ListIssueTrackedTimes(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t index, ListTrackedTimesOptions opt);
  Answer<std::vector<TrackedTime>> GetUserTrackedTimes(const Context& ctx, std::string owner, std::string repo,
                                                       std::string user);
  Answer<TrackedTime> AddTime(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                              const AddTimeOption& opt);
  Answer<> ResetIssueTime(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<> DeleteTime(const Context& ctx, std::string owner, std::string repo, std::int64_t index, std::int64_t id);
  // Stopwatches of the signed-in account.
  Answer<std::vector<StopWatch>> ListMyStopwatches(const Context& ctx, ListStopwatchesOptions opt);
  Answer<> StartIssueStopWatch(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<> StopIssueStopWatch(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<> DeleteIssueStopwatch(const Context& ctx, std::string owner, std::string repo, std::int64_t index);

 private:
  Answer<std::optional<Issue>> changeIssueRelation(const Context& ctx, std::string_view method, std::string owner,
                                                   std::string repo, std::int64_t index, std::string_view relation,
                                                   IssueMeta other);
};

}  // namespace vn::sdk

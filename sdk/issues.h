// Issues (and pull requests in their issue form): the Issue record, its
// listing filters and the issue endpoints of the issues area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/attachment.h"
#include "sdk/comments.h"
#include "sdk/core.h"
#include "sdk/repository.h"
#include "sdk/teams.h"
#include "sdk/users.h"

namespace vn::sdk {

class Client;
// May stay incomplete even though GetIssueLabels takes it by value, because a mere declaration
// needs no size. Whoever calls or defines that method needs the full type.
struct ListLabelsOptions;

// "open" or "closed"; as a list filter also "all".
using StateType = std::string;
// "issues", "pulls" or "all".
using IssueType = std::string;

// The label and milestone records an issue carries (shared with the label
// and milestone areas).
struct Label {
  // The number by which IssueLabelsOption and CreateIssueOption refer to a label. Listing filters
  // use strings instead.
  std::int64_t ID = 0;
  std::string Name;
  std::string Color;
  std::string Description;
  bool Exclusive = false;
  bool IsArchived = false;
  std::string URL;
};
// Each VN_FIELD ties a member to its JSON key. Renaming a member leaves the exchanged data alone,
// while changing the quoted key breaks the match with the server.
VN_RECORD(Label, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Color, "color"),
          VN_FIELD(Description, "description"), VN_FIELD(Exclusive, "exclusive"), VN_FIELD(IsArchived, "is_archived"),
          VN_FIELD(URL, "url"));

struct Milestone {
  std::int64_t ID = 0;
  std::string Title;
  std::string Description;
  StateType State;
  std::int64_t OpenIssues = 0;
  std::int64_t ClosedIssues = 0;
  Time Created;
  // These three times may be missing, so test them before use. Created is a plain Time and has no
  // "missing" state apart from the zero time.
  std::optional<Time> Updated;
  std::optional<Time> Closed;
  std::optional<Time> Deadline;
};
// The deadline's key is "due_on" here but "due_date" in Issue and the edit options, so these field
// lists cannot be copied from one record to another.
VN_RECORD(Milestone, VN_FIELD(ID, "id"), VN_FIELD(Title, "title"), VN_FIELD(Description, "description"),
          VN_FIELD(State, "state"), VN_FIELD(OpenIssues, "open_issues"), VN_FIELD(ClosedIssues, "closed_issues"),
          VN_FIELD(Created, "created_at"), VN_FIELD(Updated, "updated_at"), VN_FIELD(Closed, "closed_at"),
          VN_FIELD(Deadline, "due_on"));

// The short repository record inside an issue.
struct RepositoryMeta {
  std::int64_t ID = 0;
  std::string Name;
  // A plain string here, unlike the people in Issue, which are full User records.
  std::string Owner;
  std::string FullName;
};
VN_RECORD(RepositoryMeta, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Owner, "owner"),
          VN_FIELD(FullName, "full_name"));

// Present in an Issue that is a pull request.
struct PullRequestMeta {
  // Kept apart from the merge time, so the merged state can be read without looking at the
  // optional Merged.
  bool HasMerged = false;
  std::optional<Time> Merged;
};
VN_RECORD(PullRequestMeta, VN_FIELD(HasMerged, "merged"), VN_FIELD(Merged, "merged_at"));

// The record that most issue calls return, also used for the other issue in a timeline event.
// Optional members may be missing from an answer and must be tested before they are dereferenced.
struct Issue {
  std::int64_t ID = 0;
  std::string URL;
  std::string HTMLURL;
  // The issue's number within its repository, and the value to pass as `index` to the service
  // methods. It is not ID: an issue with ID 5012 and number 3 is reached at ".../issues/3".
  std::int64_t Index = 0;
  // Can be missing, so code that shows an author has to cope with no User.
  std::optional<User> Poster;
  std::string OriginalAuthor;
  std::int64_t OriginalAuthorID = 0;
  std::string Title;
  std::string Body;
  std::string Ref;
  std::vector<Label> Labels;
  // The type is fully qualified because the member has the same name. A bare Milestone would
  // change its meaning inside the struct, which compilers may reject.
  std::optional<::vn::sdk::Milestone> Milestone;
  std::vector<User> Assignees;
  StateType State;
  bool IsLocked = false;
  // A count, not the comments themselves; those come from ListIssueComments.
  std::int64_t Comments = 0;
  Time Created;
  Time Updated;
  std::optional<Time> Closed;
  std::optional<Time> Deadline;
  // Having a value is what marks this record as a pull request, so test it before treating the
  // entry as an ordinary issue.
  std::optional<PullRequestMeta> PullRequest;
  std::optional<RepositoryMeta> Repository;
};
// Watch the keys that differ from their members: Index is "number", Poster is "user" and Deadline
// is "due_date".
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
  // The other issue's number in its repository, as in Issue::Index, not its ID.
  std::int64_t Index = 0;
  // Leave both Owner and Name empty to mean the repository of the call; changeIssueRelation then
  // fills them in. Setting just one of them turns that default off, so set both or neither.
  std::string Owner;
  std::string Name;
};
// Name is sent as "repo", unlike RepositoryMeta, where the same member name goes with "name".
VN_RECORD(IssueMeta, VN_FIELD(Index, "index"), VN_FIELD(Owner, "owner"), VN_FIELD(Name, "repo"));

// One event of an issue's timeline: a comment, or a change of labels,
// milestone, title, assignees or dependencies.
struct TimelineComment {
  // Most members matter only for some kinds of event, so read Type first and test the optional
  // ones. A plain comment, for instance, has no use for the title or milestone pairs.
  std::int64_t ID = 0;
  std::string HTMLURL;
  std::string PRURL;
  std::string IssueURL;
  std::optional<User> Poster;
  std::string OriginalAuthor;
  std::int64_t OriginalAuthorID = 0;
  std::string Body;
  Time Created;
  Time Updated;
  std::string Type;
  // Qualified for the same reason as Issue::Milestone: the member shares its type's name. The two
  // milestones below can use the short name, as no member here is called Milestone.
  std::optional<::vn::sdk::Label> Label;
  std::optional<Milestone> NewMilestone;
  std::optional<Milestone> OldMilestone;
  std::string NewTitle;
  std::string OldTitle;
  // An assignee can be a person or a team, each with its own member, so a reader has to look at
  // both.
  std::optional<User> Assignee;
  std::optional<Team> AssigneeTeam;
  // Tells a removal from an addition; the assignee members alone do not show which of the two took
  // place.
  bool RemovedAssignee = false;
  std::optional<User> ResolveDoer;
  // Holds an Issue by value, so Issue must be complete at this point and this struct has to stay
  // below it.
  std::optional<Issue> DependentIssue;
};
// The new milestone's key is "milestone", with no prefix, while the new title's key is
// "new_title".
VN_RECORD(TimelineComment, VN_FIELD(ID, "id"), VN_FIELD(HTMLURL, "html_url"), VN_FIELD(PRURL, "pull_request_url"),
          VN_FIELD(IssueURL, "issue_url"), VN_FIELD(Poster, "user"), VN_FIELD(OriginalAuthor, "original_author"),
          VN_FIELD(OriginalAuthorID, "original_author_id"), VN_FIELD(Body, "body"), VN_FIELD(Created, "created_at"),
          VN_FIELD(Updated, "updated_at"), VN_FIELD(Type, "type"), VN_FIELD(Label, "label"),
          VN_FIELD(NewMilestone, "milestone"), VN_FIELD(OldMilestone, "old_milestone"), VN_FIELD(NewTitle, "new_title"),
          VN_FIELD(OldTitle, "old_title"), VN_FIELD(Assignee, "assignee"), VN_FIELD(AssigneeTeam, "assignee_team"),
          VN_FIELD(RemovedAssignee, "removed_assignee"), VN_FIELD(ResolveDoer, "resolve_doer"),
          VN_FIELD(DependentIssue, "dependent_issue"));

// Labels are given by ID, not by name. The optional keeps two cases apart: no value is sent as
// null, while a list without elements is still a list.
struct IssueLabelsOption {
  std::optional<std::vector<std::int64_t>> Labels;  // absent: sent as null
};
VN_RECORD(IssueLabelsOption, VN_FIELD(Labels, "labels"));

// Assignees are given as strings, where labels use numbers. As there, a missing list and an empty
// one are different requests.
struct IssueAssigneesOption {
  std::optional<std::vector<std::string>> Assignees;  // absent: sent as null
};
VN_RECORD(IssueAssigneesOption, VN_FIELD(Assignees, "assignees"));

// Holds nothing but paging, like the other list options that have List as their single member. It
// has no VN_RECORD, since it is not a JSON record.
struct ListIssueReactionsOptions {
  ListOptions List;
};
struct ListIssueSubscribersOptions {
  ListOptions List;
};

// One user's reaction to an issue or a comment. User may be missing, so test it first.
struct Reaction {
  std::optional<::vn::sdk::User> User;
  // A member may share the name of its class only while the class declares no constructor, so
  // adding one to this struct would stop it compiling. The JSON key is "content".
  std::string Reaction;
  Time Created;
};
VN_RECORD(Reaction, VN_FIELD(User, "user"), VN_FIELD(Reaction, "content"), VN_FIELD(Created, "created_at"));

// The choices of a drop-down or check-box element. The server sends each
// either as a text or as an object with a "label".
struct IssueFormElementOptions : std::vector<std::string> {
  using std::vector<std::string>::vector;
};

// The kind of a form element, as the server names it.
using IssueFormElementType = std::string;

// Its VN_RECORD stands further down, after the Codec for Options, rather than directly below the
// struct as with most records.
struct IssueFormElementAttributes {
  std::string Label;
  IssueFormElementOptions Options;
  std::string Value;
  std::string Description;
  std::string Placeholder;
  // Travels under the key "render", which does not resemble the member's name.
  std::string SyntaxHighlighting;
  bool Multiple = false;
};

// The checks an element asks for on its input. The defaults ask for none: not required, not
// numeric, and an empty Regex.
struct IssueFormElementValidations {
  bool Required = false;
  bool IsNumber = false;
  std::string Regex;
};

// One entry of a form. Attributes and Validations are held by value, so they are present with
// their defaults even when the server sends neither.
struct IssueFormElement {
  std::string ID;
  IssueFormElementType Type;
  IssueFormElementAttributes Attributes;
  IssueFormElementValidations Validations;
};

// A markdown template, or a form when the server sent a "body" list.
struct IssueTemplate {
  std::string Name;
  std::string About;
  std::string Filename;
  std::string IssueTitle;
  std::vector<std::string> IssueLabels;
  std::string IssueRef;
  // Read from the key "body". No value means a markdown template, whose text is in
  // MarkdownContent.
  std::optional<std::vector<IssueFormElement>> Form;
  std::string MarkdownContent;

  // Tests presence, not length: a Form that holds a list of zero elements still counts as a form.
  bool IsForm() const { return Form.has_value(); }
};

}  // namespace vn::sdk

namespace vn::data {
// Needed because a specialization for std::vector<std::string> does not match a class derived from
// it. It must be declared before anything uses this Codec, and it belongs to the vn::data
// namespace, hence the break in vn::sdk.
template <>
struct Codec<vn::sdk::IssueFormElementOptions> {
  // Describes the plain shape, an array of strings. The object form of a choice is a matter for
  // Decode alone.
  static TypeInfo Info() { return {JSONType::Array, JSONType::String}; }
  // Passes the object on as its base vector, without a copy. Writing is therefore simpler than
  // reading: choices that arrived as [{"label": "A"}, "B"] are written back as ["A", "B"].
  static vn::Error Encode(const vn::sdk::IssueFormElementOptions& v, Value& out) {
    return Codec<std::vector<std::string>>::Encode(v, out);
  }
  static bool Empty(const vn::sdk::IssueFormElementOptions& v) { return v.empty(); }
  static vn::Error Decode(const Value& in, vn::sdk::IssueFormElementOptions& out);
};
}  // namespace vn::data

namespace vn::sdk {

// Has to follow the Codec specialization above, because handling Options needs it. Moved up beside
// its struct, the record could pick the general template first, which the language does not allow.
VN_RECORD(IssueFormElementAttributes, VN_FIELD(Label, "label"), VN_FIELD(Options, "options"), VN_FIELD(Value, "value"),
          VN_FIELD(Description, "description"), VN_FIELD(Placeholder, "placeholder"),
          VN_FIELD(SyntaxHighlighting, "render"), VN_FIELD(Multiple, "multiple"));
VN_RECORD(IssueFormElementValidations, VN_FIELD(Required, "required"), VN_FIELD(IsNumber, "is_number"),
          VN_FIELD(Regex, "regex"));
VN_RECORD(IssueFormElement, VN_FIELD(ID, "id"), VN_FIELD(Type, "type"), VN_FIELD(Attributes, "attributes"),
          VN_FIELD(Validations, "validations"));
// Four members differ from their keys: IssueTitle is "title", IssueLabels is "labels", IssueRef is
// "ref" and Form is "body". The markdown text is under "content", not "body".
VN_RECORD(IssueTemplate, VN_FIELD(Name, "name"), VN_FIELD(About, "about"), VN_FIELD(Filename, "file_name"),
          VN_FIELD(IssueTitle, "title"), VN_FIELD(IssueLabels, "labels"), VN_FIELD(IssueRef, "ref"),
          VN_FIELD(Form, "body"), VN_FIELD(MarkdownContent, "content"));

// Filters of an issue listing (query only).
struct ListIssueOption {
  ListOptions List;
  StateType State;
  // Goes into the query even when empty, unlike State and the other filters.
  IssueType Type;
  // Label names here, not the IDs used when creating an issue. QueryEncode joins them, and
  // likewise Milestones, with commas into one value.
  std::vector<std::string> Labels;
  std::vector<std::string> Milestones;
  std::string KeyWord;
  // Since and Before are each left out when zero, so either can be used alone for a range open at
  // one end.
  Time Since;
  Time Before;
  std::string CreatedBy;
  std::string AssignedBy;
  std::string MentionedBy;
  std::string Owner;
  std::string Team;
  // From here to Reviewed, true adds a filter and false leaves it out; "false" itself is not sent.
  bool Assigned = false;
  bool Created = false;
  bool Mentioned = false;
  bool ReviewRequested = false;
  bool Reviewed = false;
  // The keys of each listed record the caller reads; the others are checked
  // but not decoded. Empty: every key. Never sent.
  std::vector<std::string> Keys;

  // Reads List as it stands and fills in no defaults, so call List.setDefaults() first.
  std::string QueryEncode() const;
};

// The body of a new issue. Title is the one member that is checked before sending.
struct CreateIssueOption {
  std::string Title;
  std::string Body;
  std::string Ref;
  std::vector<std::string> Assignees;
  std::optional<Time> Deadline;
  // Not optional, so an unset milestone is the number 0 rather than null as in EditIssueOption.
  std::int64_t Milestone = 0;
  std::vector<std::int64_t> Labels;
  bool Closed = false;

  // CreateIssue calls this before it builds the body, so callers need not do so themselves.
  Error Validate() const;
};
VN_RECORD(CreateIssueOption, VN_FIELD(Title, "title"), VN_FIELD(Body, "body"), VN_FIELD(Ref, "ref"),
          VN_FIELD(Assignees, "assignees"), VN_FIELD(Deadline, "due_date"), VN_FIELD(Milestone, "milestone"),
          VN_FIELD(Labels, "labels"), VN_FIELD(Closed, "closed"));

// Absent values are sent as null and leave the issue unchanged.
struct EditIssueOption {
  // Not optional, unlike the members below, so an empty string takes the place of "no value" and
  // passes Validate.
  std::string Title;
  // No value and an empty string differ here: the first leaves the text alone, the second is sent
  // as the new text.
  std::optional<std::string> Body;
  std::optional<std::string> Ref;
  std::optional<std::vector<std::string>> Assignees;  // absent: sent as null
  std::optional<std::int64_t> Milestone;
  std::optional<StateType> State;
  std::optional<Time> Deadline;
  // Needed because a missing Deadline already means "unchanged" and so cannot also ask for
  // removal. Set this to true to drop the date.
  std::optional<bool> RemoveDeadline;

  // Refuses only a title of pure whitespace; EditIssue calls it before the body is built.
  Error Validate() const;
};
VN_RECORD(EditIssueOption, VN_FIELD(Title, "title"), VN_FIELD(Body, "body"), VN_FIELD(Ref, "ref"),
          VN_FIELD(Assignees, "assignees"), VN_FIELD(Milestone, "milestone"), VN_FIELD(State, "state"),
          VN_FIELD(Deadline, "due_date"), VN_FIELD(RemoveDeadline, "unset_due_date"));

struct LockIssueOption {
  std::string LockReason;
};
VN_RECORD(LockIssueOption, VN_FIELD(LockReason, "lock_reason"));

// Used by UpdateIssueDeadline, which changes nothing but the date. EditIssueOption can set the
// same key along with other values.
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
// Declarations suffice for the signatures below, even inside Answer<std::vector<...>>. Code that
// calls or defines those methods needs the full types from that header.
struct StopWatch;
struct AddTimeOption;
struct ListTrackedTimesOptions;
struct ListStopwatchesOptions;

// Groups the issue endpoints over one Client and keeps no other state, so calls do not depend on
// earlier ones through this object. Owner and repository names come by value because they are
// escaped in place before use; pass them plain, not already escaped.
class IssuesService {
 public:
  // Stores the pointer without taking ownership or sending anything. The Client must not be null
  // when a request is made and must outlive this object.
  explicit IssuesService(Client* c) : client(c) {}
  Client* client;

  // Searches without a fixed repository, while ListRepoIssues stays within one. Both take opt by
  // value, so the paging defaults they fill in do not reach the caller's object.
  Answer<std::vector<Issue>> ListIssues(const Context& ctx, ListIssueOption opt);
  Answer<std::vector<Issue>> ListRepoIssues(const Context& ctx, std::string owner, std::string repo,
                                            ListIssueOption opt);
  // `index` is Issue::Index, the number in the repository. Passing Issue::ID compiles, but names
  // another issue or none.
  Answer<Issue> GetIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<Issue> CreateIssue(const Context& ctx, std::string owner, std::string repo, const CreateIssueOption& opt);
  // Sends the whole option, with missing values as null, so the caller sets only what should
  // change.
  Answer<Issue> EditIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                          const EditIssueOption& opt);
  Answer<> DeleteIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index);

  Answer<std::vector<Issue>> ListIssueBlocks(const Context& ctx, std::string owner, std::string repo,
                                             std::int64_t index, ListIssueBlocksOptions opt);
  // `index` is the issue in the path and `other` the one in the body. An `other` without Owner and
  // Name is looked for in the same repository.
  Answer<std::optional<Issue>> CreateIssueBlocking(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t index, IssueMeta other);
  // Sends `other` in the body of a DELETE, so the client has to allow bodies with that method.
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
  // The result can hold no issue even when the call succeeds, so test the optional as well as the
  // Answer.
  Answer<std::optional<Issue>> UpdateIssueDeadline(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t index, const EditDeadlineOption& opt);

  // Comments.
  Answer<std::vector<Comment>> ListIssueComments(const Context& ctx, std::string owner, std::string repo,
                                                 std::int64_t index, ListIssueCommentOptions opt);
  Answer<std::vector<Comment>> ListRepoIssueComments(const Context& ctx, std::string owner, std::string repo,
                                                     ListIssueCommentOptions opt);
  // Takes the comment's own number, without an issue index, as editing and deleting a comment do.
  // Creating one takes the issue's index instead.
  Answer<std::optional<Comment>> GetIssueComment(const Context& ctx, std::string owner, std::string repo,
                                                 std::int64_t comment);
  Answer<Comment> CreateIssueComment(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                     const CreateIssueCommentOption& opt);
  Answer<Comment> EditIssueComment(const Context& ctx, std::string owner, std::string repo, std::int64_t comment,
                                   const EditIssueCommentOption& opt);
  Answer<> DeleteIssueComment(const Context& ctx, std::string owner, std::string repo, std::int64_t comment);

  // Takes the same options as the comment listings, but returns events of which comments are only
  // one kind.
  Answer<std::vector<TimelineComment>> ListIssueTimeline(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t index, ListIssueCommentOptions opt);

  // Labels of one issue. The label listing sends its page numbers as given.
  Answer<std::vector<Label>> GetIssueLabels(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                            ListLabelsOptions opt);
  // Takes the same option type as ReplaceIssueLabels, so the compiler will not notice if one is
  // called in place of the other.
  Answer<std::vector<Label>> AddIssueLabels(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                            const IssueLabelsOption& opt);
  Answer<std::vector<Label>> ReplaceIssueLabels(const Context& ctx, std::string owner, std::string repo,
                                                std::int64_t index, const IssueLabelsOption& opt);
  Answer<> DeleteIssueLabel(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                            std::int64_t label);
  Answer<> ClearIssueLabels(const Context& ctx, std::string owner, std::string repo, std::int64_t index);

  // Assignees. The check is true for 204 and false for 404; other answers
  // are errors.
  Answer<Issue> AddIssueAssignees(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                  const IssueAssigneesOption& opt);
  Answer<Issue> DeleteIssueAssignees(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                     const IssueAssigneesOption& opt);
  // `assignee` comes before `index` here, whereas the other methods put the issue's number right
  // after the repository.
  Answer<bool> CheckIssueAssignee(const Context& ctx, std::string owner, std::string repo, std::string assignee,
                                  std::int64_t index);

  // Pinned issues; 204 is the only success of the changes.
  Answer<std::vector<Issue>> ListRepoPinnedIssues(const Context& ctx, std::string owner, std::string repo);
  Answer<> PinIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<> UnpinIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  // Both trailing arguments are 64-bit integers, so swapped values compile: first the issue's
  // number, then the position.
  Answer<> MoveIssuePin(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                        std::int64_t position);

  // Subscriptions: 201 changed one, 200 means it already was so.
  Answer<std::vector<User>> ListIssueSubscribers(const Context& ctx, std::string owner, std::string repo,
                                                 std::int64_t index, ListIssueSubscribersOptions opt);
  Answer<> AddIssueSubscription(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                std::string user);
  Answer<> DeleteIssueSubscription(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                   std::string user);
  Answer<WatchInfo> CheckIssueSubscription(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  // The acting account's own subscription, read from the server first.
  Answer<> IssueSubscribe(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<> IssueUnSubscribe(const Context& ctx, std::string owner, std::string repo, std::int64_t index);

  // Reactions, named as the server knows them.
  Answer<std::vector<Reaction>> ListIssueReactions(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t index, ListIssueReactionsOptions opt);
  // Takes no list options, so unlike ListIssueReactions it gives the caller no control over
  // paging.
  Answer<std::vector<Reaction>> GetIssueCommentReactions(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t comment);
  Answer<Reaction> PostIssueReaction(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                     std::string reaction);
  // The reaction to remove is named by its text, the value found in Reaction::Reaction, as the
  // record carries no ID.
  Answer<> DeleteIssueReaction(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                               std::string reaction);
  Answer<Reaction> PostIssueCommentReaction(const Context& ctx, std::string owner, std::string repo,
                                            std::int64_t comment, std::string reaction);
  Answer<> DeleteIssueCommentReaction(const Context& ctx, std::string owner, std::string repo, std::int64_t comment,
                                      std::string reaction);

  // Ask IsForm() on each entry to decide whether to read Form or MarkdownContent.
  Answer<std::vector<IssueTemplate>> GetIssueTemplates(const Context& ctx, std::string owner, std::string repo);

  // Attachments of issues and comments; uploads stream `file` and close it.
  Answer<std::vector<Attachment>> ListIssueAttachments(const Context& ctx, std::string owner, std::string repo,
                                                       std::int64_t index);
  // The issue's number comes first, then the attachment's. Both are 64-bit integers, so the
  // compiler does not catch a swap.
  Answer<Attachment> GetIssueAttachment(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                        std::int64_t attachment);
  Answer<Attachment> CreateIssueAttachment(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                           transport::BodyPtr file, std::string_view filename);
  Answer<Attachment> EditIssueAttachment(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                         std::int64_t attachment, const EditAttachmentOptions& opt);
  Answer<> DeleteIssueAttachment(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                 std::int64_t attachment);
  Answer<std::vector<Attachment>> ListIssueCommentAttachments(const Context& ctx, std::string owner, std::string repo,
                                                              std::int64_t comment);
  // Returns an optional, unlike GetIssueAttachment, so callers have one more case to test.
  Answer<std::optional<Attachment>> GetIssueCommentAttachment(const Context& ctx, std::string owner, std::string repo,
                                                              std::int64_t comment, std::int64_t attachment);
  Answer<Attachment> CreateIssueCommentAttachment(const Context& ctx, std::string owner, std::string repo,
                                                  std::int64_t comment, transport::BodyPtr file,
                                                  std::string_view filename);
  Answer<Attachment> EditIssueCommentAttachment(const Context& ctx, std::string owner, std::string repo,
                                                std::int64_t comment, std::int64_t attachment,
                                                const EditAttachmentOptions& opt);
  Answer<> DeleteIssueCommentAttachment(const Context& ctx, std::string owner, std::string repo, std::int64_t comment,
                                        std::int64_t attachment);
  // Tracked time; `index` is the issue's number, `id` a TrackedTime's ID.
  Answer<std::vector<TrackedTime>> ListRepoTrackedTimes(const Context& ctx, std::string owner, std::string repo,
                                                        ListTrackedTimesOptions opt);
  // Names no repository, while GetUserTrackedTimes needs both a repository and a user.
  Answer<std::vector<TrackedTime>> ListMyTrackedTimes(const Context& ctx, ListTrackedTimesOptions opt);
  Answer<std::vector<TrackedTime>> ListIssueTrackedTimes(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t index, ListTrackedTimesOptions opt);
  Answer<std::vector<TrackedTime>> GetUserTrackedTimes(const Context& ctx, std::string owner, std::string repo,
                                                       std::string user);
  Answer<TrackedTime> AddTime(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                              const AddTimeOption& opt);
  Answer<> ResetIssueTime(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  // Needs both the issue's number and the ID of one record. ResetIssueTime above takes no record
  // ID, since it concerns the issue as a whole.
  Answer<> DeleteTime(const Context& ctx, std::string owner, std::string repo, std::int64_t index, std::int64_t id);
  // Stopwatches of the signed-in account.
  Answer<std::vector<StopWatch>> ListMyStopwatches(const Context& ctx, ListStopwatchesOptions opt);
  Answer<> StartIssueStopWatch(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<> StopIssueStopWatch(const Context& ctx, std::string owner, std::string repo, std::int64_t index);
  Answer<> DeleteIssueStopwatch(const Context& ctx, std::string owner, std::string repo, std::int64_t index);

 private:
  // Shared by the four methods that add or remove a block or a dependency. Owner and repository
  // must arrive plain: they may be copied into the body before being escaped for the path.
  Answer<std::optional<Issue>> changeIssueRelation(const Context& ctx, std::string_view method, std::string owner,
                                                   std::string repo, std::int64_t index, std::string_view relation,
                                                   IssueMeta other);
};

}  // namespace vn::sdk

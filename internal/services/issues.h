// The issue service value: issues (and pull requests in their issue form)
// of one repository, and the dependencies between them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/helpers.h"
#include "internal/services/milestones.h"
#include "internal/services/raw.h"
#include "internal/services/records/attachment.h"
#include "internal/services/records/issue.h"
#include "internal/services/search.h"
#include "internal/services/timeline.h"
#include "internal/services/context.h"
#include "internal/transport/client.h"
#include "sdk/issues.h"

namespace vn::services {

// The item that should leave a milestone is not in it.
class NotInMilestoneError : public ErrorNode {
 public:
  NotInMilestoneError(std::int64_t number, std::string milestone) : Number(number), Milestone(std::move(milestone)) {}
  std::string Message() const override;

  std::int64_t Number = 0;
  std::string Milestone;
};

// The filters of an issue listing.
struct ListOptions {
  std::string State;  // "open", "closed", "all"; empty: the server's default
  std::int64_t Limit = 0;
  std::int64_t Page = 0;
  std::string Search;
  std::string Assignee;
  std::string Labels;      // names joined by ","
  std::string Milestones;  // titles or IDs joined by ","
  std::string Kind;        // "issues", "pulls", "all"; empty: "issues"
  std::string Author;
  std::string Mentions;
  std::optional<data::Time> Since;
  std::optional<data::Time> Before;
  bool NoAssignee = false;  // filtered here: the server has no such filter
  // The keys of each Issue the caller reads; empty: every key.
  std::vector<std::string> Fields;
};

// A new issue.
struct IssueOptions {
  std::string Ref;
  std::string Title;
  std::string Body;
  std::vector<std::string> Assignees;
  std::vector<std::int64_t> Labels;
  std::int64_t Milestone = 0;
  std::optional<data::Time> Deadline;
};

// Incremental label and assignee changes, relative to the item's current
// values. Labels compare by ID, logins ignoring case.
struct MetadataChanges {
  std::vector<std::int64_t> AddLabels;
  std::vector<std::int64_t> RemoveLabels;
  std::vector<std::string> AddAssignees;
  std::vector<std::string> RemoveAssignees;
};

// The changes of one edit; an absent field stays as it is on the server.
struct IssueEdit {
  std::optional<std::vector<std::int64_t>> Labels;  // the whole new set; sent in a request of its own
  std::optional<std::string> Ref;
  std::optional<std::string> Title;
  std::optional<std::string> Body;
  std::optional<std::vector<std::string>> Assignees;  // the whole new list
  std::optional<std::int64_t> Milestone;              // 0 takes the item out of its milestone
  std::optional<data::Time> Deadline;
  bool RemoveDeadline = false;
  std::optional<MetadataChanges> Changes;  // turned into Labels and Assignees before sending

  // Whether any field besides the labels is present.
  bool hasFields() const;
};

// Current followed by added, without the removed ones and without repeats;
// of equal values the first stays, as it came.
template <class T, class Eq>
std::vector<T> mergeUnique(const std::vector<T>& current, const std::vector<T>& added, Eq equal,
                           const std::vector<T>& removed) {
  std::vector<T> out;
  auto in = [&](const std::vector<T>& list, const T& v) {
    for (const auto& x : list)
      if (equal(x, v)) return true;
    return false;
  };
  for (const auto* list : {&current, &added})
    for (const auto& v : *list)
      if (!in(removed, v) && !in(out, v)) out.push_back(v);
  return out;
}

// Starts the download of an attachment; the caller closes the stream.
using AttachmentOpener = std::function<Result<transport::BodyPtr>()>;

// Page `page` of size `limit` cut out of an attachment list read whole.
Result<Page<IssueAttachment>> attachmentPage(const std::vector<IssueAttachment>& all, std::int64_t limit,
                                             std::int64_t page);

// One issue template of a repository.
struct IssueTemplate {
  std::string Name;
  std::string About;
  std::string Title;    // a prefix to complete
  std::string Content;  // empty for a form template
  std::vector<std::string> Labels;
  bool Form = false;  // written as a form on the server
  std::string Ref;    // empty for a bare "refs/heads/" or "refs/tags/"
  std::string FileName;
};

// What a create or edit form offers; a load that failed or found nothing
// leaves its list empty.
struct CreateSelectables {
  bool CanPush = false;  // set by the pull request create path only
  std::vector<std::string> Assignees;
  std::vector<Milestone> Milestones;  // open ones
  std::vector<Label> Labels;          // the repository's, then its organisation's
};

struct IssueCreateSelectables : CreateSelectables {
  std::vector<IssueTemplate> Templates;
};

// The assignee, milestone and label choices of OWNER/REPO, loaded side by
// side; what loaded stays in the result beside the joined failures
// (assignees, milestones, labels).
Partial<CreateSelectables> loadMetadataChoices(const Ctx& ctx, const transport::Client& client,
                                               const std::string& repository);

// One issue on the other side of a dependency.
struct IssueReference {
  std::string Repository;  // "owner/name"; empty when the server named none
  std::int64_t Number = 0;

  bool operator==(const IssueReference&) const = default;
};
VN_RECORD(IssueReference, VN_FIELD(Repository, "repository"), VN_FIELD(Number, "number"));

struct IssueDependencies {
  std::vector<IssueReference> BlockedBy;  // the issues that block the item
  std::vector<IssueReference> Blocks;     // the issues the item blocks
};

struct Issues {
  transport::Client Client;
  std::string Repository;  // "owner/name"
  bool Pulls = false;      // the items are meant as pull requests (wording only)

  Result<std::vector<Issue>> List(const Ctx& ctx, const ListOptions& opt) const;
  Result<Page<Issue>> ListPage(const Ctx& ctx, const ListOptions& opt) const;
  Result<Issue> View(const Ctx& ctx, std::int64_t number) const;
  // "pull", "issue", or "" when the number does not exist.
  Result<std::string> Kind(const Ctx& ctx, std::int64_t number) const;
  // Kind, with a missing number explained (tolerated only where an external
  // tracker serves the repository's issues).
  Result<std::string> Find(const Ctx& ctx, std::int64_t number) const;
  // The error of a failed listing of `kind` ("issues", "pulls", "all").
  Error listError(const Ctx& ctx, const Error& err, const std::string& kind) const;

  Result<Issue> Create(const Ctx& ctx, const IssueOptions& opt) const;
  Result<Issue> SetState(const Ctx& ctx, std::int64_t number, const std::string& state) const;
  // Absent fields are sent as null and stay as they are; an empty title
  // means no change of title.
  Result<Issue> edit(const Ctx& ctx, std::int64_t number, const sdk::EditIssueOption& fields) const;
  // Sends the fields first and the labels last, in a request of their own,
  // so that a refused label change leaves the rest made. On failure the
  // record is the item as the field request left it when only the labels
  // failed, else empty (number 0).
  Partial<Issue> Edit(const Ctx& ctx, std::int64_t number, IssueEdit edit) const;
  // Takes the item out of the milestone; an item that is not in it comes
  // back as read, with a NotInMilestoneError, and nothing is sent.
  Partial<Issue> RemoveMilestone(const Ctx& ctx, std::int64_t number, const Milestone& milestone) const;
  // The edit with its Changes turned into whole lists, from the item as read.
  Result<IssueEdit> applyChanges(const Ctx& ctx, std::int64_t number, IssueEdit edit) const;
  // The same from known current values; no request unless an exclusive
  // label scope must be looked up.
  Result<IssueEdit> applyChangesTo(const Ctx& ctx, const std::vector<Label>& labels,
                                   const std::vector<std::string>& assignees, IssueEdit edit) const;
  // The current labels without those whose exclusive scope an added label
  // takes over.
  Result<std::vector<Label>> withoutReplacedExclusive(const Ctx& ctx, const std::vector<Label>& current,
                                                      const std::vector<std::int64_t>& added) const;
  // Replaces the whole label set; the labels the server reports afterwards.
  Result<std::vector<Label>> replaceLabels(const Ctx& ctx, std::int64_t number,
                                           const std::vector<std::int64_t>& ids) const;
  // The error of a failed label replacement; `done` says what was already
  // changed ("" for nothing); `kind` "pull" or "issue" ("" reads the item).
  Error labelsError(const Ctx& ctx, std::int64_t number, const std::string& kind, const std::string& done,
                    const Error& err) const;
  // Why the label change was refused, or "" when err is no such refusal.
  std::string labelsRefusal(const Ctx& ctx, std::int64_t number, const std::string& kind, const Error& err) const;

  // Search (search.cpp); an empty Repository searches the whole instance.
  Result<Page<SearchItem>> SearchPage(const Ctx& ctx, const DiscussionSearchOptions& opt) const;
  Result<std::vector<SearchItem>> Search(const Ctx& ctx, const DiscussionSearchOptions& opt) const;

  // One page of the item's history, oldest first (timeline.cpp).
  Result<Page<TimelineEvent>> Timeline(const Ctx& ctx, std::int64_t number, std::int64_t size, std::int64_t page) const;
  // Drops dependent issues of other repositories that cannot be read.
  Error hideInvisibleDependencies(const Ctx& ctx, std::vector<TimelineEvent>& events) const;

  // Templates and form choices (issue_create_selectables.cpp).
  Result<std::vector<IssueTemplate>> IssueTemplates(const Ctx& ctx) const;
  // The create form's choices with the templates; nothing on any failure.
  Result<IssueCreateSelectables> CreateSelectables(const Ctx& ctx) const;
  // The edit form's choices; partial beside the error.
  Partial<struct CreateSelectables> EditSelectables(const Ctx& ctx) const;

  // Attachments of issues and pull requests (issue_attachments.cpp).
  Result<IssueAttachment> Attachment(const Ctx& ctx, std::int64_t number, std::int64_t id) const;
  Result<Page<IssueAttachment>> Attachments(const Ctx& ctx, std::int64_t number, std::int64_t limit,
                                            std::int64_t page) const;
  Error DeleteAttachment(const Ctx& ctx, std::int64_t number, std::int64_t id) const;
  // The record, and the opener that starts the transfer when called.
  Result<std::pair<IssueAttachment, AttachmentOpener>> DownloadAttachment(const Ctx& ctx, std::int64_t number,
                                                                          std::int64_t id) const;
  Result<IssueAttachment> RenameAttachment(const Ctx& ctx, std::int64_t number, std::int64_t id,
                                           const std::string& name) const;
  Result<IssueAttachment> UploadAttachment(const Ctx& ctx, std::int64_t number, const std::string& name,
                                           transport::BodyPtr reader) const;

  Error SetLocked(const Ctx& ctx, std::int64_t number, bool locked, const std::string& reason) const;
  Error SetPinned(const Ctx& ctx, std::int64_t number, bool pinned) const;
  Error Delete(const Ctx& ctx, std::int64_t number) const;

  // Dependencies (issue_dependencies.cpp).
  Result<IssueDependencies> Dependencies(const Ctx& ctx, std::int64_t number) const;
  Result<std::vector<IssueReference>> OpenBlockers(const Ctx& ctx, std::int64_t number) const;
  Error SetBlockedBy(const Ctx& ctx, std::int64_t number, bool add, const IssueReference& other) const;
  Error SetBlocks(const Ctx& ctx, std::int64_t number, bool add, const IssueReference& other) const;

  // Reads without the API client's decoding (raw.cpp).
  // One GET of the issue with the keys the API client does not decode; a
  // failure is explained by issueError.
  Result<rawIssue> viewRaw(const Ctx& ctx, std::int64_t number) const;
  // The IDs of the open projects the issue is on, in the answer's order.
  Result<std::pair<std::vector<std::int64_t>, Issue>> viewOnProjects(const Ctx& ctx, std::int64_t number) const;
  // The issue with its Pinned flag.
  Result<Issue> ViewPinned(const Ctx& ctx, std::int64_t number) const;

 private:
  enum class relation { dependencies, blocks };
  Error changeDependency(const Ctx& ctx, std::int64_t number, relation rel, bool add,
                         const IssueReference& other) const;
  Error dependencyRefusal(const Ctx& ctx, std::int64_t number, const Error& notFound) const;
};

TimelineEvent timelineEventFrom(const sdk::TimelineComment& c);

// The reference of an API issue record in a dependency list.
IssueReference referenceFrom(const sdk::Issue& i);

}  // namespace vn::services

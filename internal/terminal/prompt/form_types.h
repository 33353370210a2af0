// The forms commands fill in before they send something: issues, pull
// requests, reviews, merges, labels, milestones, releases and repositories.
// Each form takes what it may offer and returns what the person chose; texts
// the person did not change come back exactly as they were given.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/prompt/editor.h"

namespace vn::terminal {

using Date = std::chrono::sys_days;

struct IssueTemplateChoice {
  std::string Name, About, Title, Body, Ref;
  std::vector<std::string> Labels;
};

struct IssueMilestoneChoice {
  std::string Title;
  std::int64_t ID = 0;
};

struct IssueLabelChoice {
  std::string Name;
  std::int64_t ID = 0;
};

struct IssueFormChoices {
  std::vector<IssueTemplateChoice> Templates;
  // Not owned, and null by default. If it points into Templates, growing that vector invalidates
  // it, and a copy of this struct still points into the original's vector.
  const IssueTemplateChoice* Template = nullptr;
  std::vector<std::string> Assignees;
  std::vector<IssueMilestoneChoice> Milestones;
  std::vector<IssueLabelChoice> Labels;
  BodyEditor EditBody;
  bool AskNext = false;
};

struct IssueFormValues {
  std::string Title, Body;
  std::vector<std::string> Assignees;
  std::int64_t Milestone = 0;
  std::vector<std::int64_t> Labels;
  // A whole day with no time of day; no value means no date was given.
  std::optional<Date> Deadline;
  // The type is written as terminal::Draft because the member has the same name and hides it
  // inside the struct.
  terminal::Draft Draft;
  std::vector<std::string> TemplateLabels;
  std::string TemplateRef;
};

// Holds the issue's present values next to the lists to choose from: Assignees and Labels are what
// it has now, AvailableAssignees and AvailableLabels what can be picked.
struct IssueEditFormChoices {
  std::string Heading;
  std::string Title, Body;
  std::string Base;
  std::vector<std::string> Assignees;
  std::optional<IssueMilestoneChoice> Milestone;
  std::vector<IssueLabelChoice> Labels;
  // A point in time, while the form returns a Date. A deadline of 15:30 therefore cannot come back
  // with its time, only as a day.
  std::optional<std::chrono::system_clock::time_point> Deadline;
  std::vector<std::string> AvailableAssignees;
  std::vector<IssueMilestoneChoice> Milestones;
  std::vector<IssueLabelChoice> AvailableLabels;
  BodyEditor EditBody;
};

struct IssueEditFormValues {
  std::string Title, Body, Base;
  std::vector<std::string> Assignees;
  std::int64_t Milestone = 0;
  // Needed because a Milestone of 0 is also the default and cannot by itself say that the
  // milestone is to be removed. ClearDeadline does the same for an empty Deadline.
  bool ClearMilestone = false;
  std::vector<std::int64_t> Labels;
  std::optional<Date> Deadline;
  bool ClearDeadline = false;
  terminal::Draft Draft;
};

// The form interfaces whose values carry a terminal::Draft return Partial; the others return a
// plain Result. The virtual destructor lets an implementation be deleted through this base.
class IssueForm {
 public:
  virtual ~IssueForm() = default;
  virtual Partial<IssueFormValues> CreateIssue(const Context& ctx, const IssueFormChoices& c) = 0;
};

class IssueEditForm {
 public:
  virtual ~IssueEditForm() = default;
  virtual Partial<IssueEditFormValues> EditIssue(const Context& ctx, const IssueEditFormChoices& c) = 0;
};

// Serves as both the starting values and the result of EditLabel. The milestone and release values
// are used the same way, so a new field in one of them affects both directions.
struct LabelFormValues {
  std::string Name, Color, Description;
};

struct MilestoneFormValues {
  std::string Title, Description;
  std::optional<Date> Deadline;
  std::string Editor;
};

struct ReleaseFormValues {
  std::string Tag, Title, Notes, Target;
  // Draft is a plain flag here, unlike the terminal::Draft member of the issue and review values.
  // Code that handles both must not mix them up.
  bool Draft = false, Prerelease = false;
  std::string Editor;
};

using TextValidator = std::function<vn::Error(const std::string&)>;

class LabelForm {
 public:
  virtual ~LabelForm() = default;
  // The caller supplies the color check, so the rule for a valid color stays outside the form. The
  // check accepts a text by returning an empty vn::Error. An empty function throws
  // std::bad_function_call if it is called.
  virtual vn::Result<LabelFormValues> EditLabel(const Context& ctx, const std::string& heading,
                                                const LabelFormValues& v, const TextValidator& color) = 0;
};

class MilestoneForm {
 public:
  virtual ~MilestoneForm() = default;
  virtual vn::Result<MilestoneFormValues> EditMilestone(const Context& ctx, const std::string& heading,
                                                        const MilestoneFormValues& v) = 0;
};

class ReleaseForm {
 public:
  virtual ~ReleaseForm() = default;
  virtual vn::Result<ReleaseFormValues> EditRelease(const Context& ctx, const std::string& heading,
                                                    const ReleaseFormValues& v) = 0;
};

struct RepoFormChoices {
  std::vector<std::string> Owners, Licenses, Gitignores;
  // Both checks come from the caller and follow the same convention as the color check; either can
  // be an empty function, so test it before calling.
  TextValidator ValidateName, ValidateDescription;
};

struct RepoFormValues {
  std::string Owner, Name, Description;
  bool Private = false, AutoInit = false;
  std::string License;
  std::vector<std::string> Gitignores;
  bool Clone = false;
};

class RepoForm {
 public:
  virtual ~RepoForm() = default;
  virtual vn::Result<RepoFormValues> CreateRepo(const Context& ctx, const RepoFormChoices& c) = 0;
};

struct PullFormChoices {
  std::string Repo, BaseOwner, Base, HeadOwner, HeadBranch, Title, Body;
  bool AllowMaintainerEdits = false;
  std::vector<std::string> Assignees;
  std::vector<IssueMilestoneChoice> Milestones;
  std::vector<IssueLabelChoice> Labels;
  bool CanPush = false;
  BodyEditor EditBody;
  // Takes the base and head as arguments, so the proposed body can depend on branches that are
  // settled only while the form runs. It can fail, and it is empty unless the caller sets it.
  std::function<vn::Result<std::string>(const Context&, const std::string& base, const std::string& head)> SeedBody;
};

// Extends the issue values, so code that fills or reads those works on a pull request too. Pass it
// by reference or pointer: copying it into an IssueFormValues drops the fields added here.
struct PullFormValues : IssueFormValues {
  bool Agit = false;
  std::string Base, Head, Topic;
  bool AllowMaintainerEdits = false, AsDraft = false;
};

struct ReviewCommentDraft {
  std::string Path, Body;
  int OldLine = 0, NewLine = 0;
};

struct ReviewFormChoices {
  std::string Header;
  bool Author = false;
  std::string Body, Editor;
  // Produces the line comments on demand rather than up front. The context is passed in with each
  // call, and a failure comes back as an error instead of an empty list.
  std::function<vn::Result<std::vector<ReviewCommentDraft>>(const Context&)> ReviewDiff;
  bool Pending = false;
};

struct ReviewFormValues {
  std::string Event, Body;
  // Same element type as the result of ReviewDiff, so its comments can be passed on without
  // conversion.
  std::vector<ReviewCommentDraft> Comments;
  // The draft that keeps the typed body; no path when none does.
  terminal::Draft Draft;
};

struct MergeFormChoices {
  std::string Header;
  std::vector<std::string> Methods;
  std::string Method;
  bool DeleteBranch = false;
  std::string Branch;
};

struct MergeFormValues {
  std::string Method;
  bool DeleteBranch = false;
};

struct MergePullChoice {
  std::int64_t Number = 0;
  std::string Title, Head;
};

class PullForm {
 public:
  virtual ~PullForm() = default;
  virtual Partial<PullFormValues> CreatePull(const Context& ctx, const PullFormChoices& c) = 0;
};

class ReviewForm {
 public:
  virtual ~ReviewForm() = default;
  virtual Partial<ReviewFormValues> CreateReview(const Context& ctx, const ReviewFormChoices& c) = 0;
};

// Two independent questions: SelectPull gives only a number, and MergeOptions takes no number, so
// the caller has to link the two and build the choices for the pull request picked.
class MergeForm {
 public:
  virtual ~MergeForm() = default;
  virtual vn::Result<MergeFormValues> MergeOptions(const Context& ctx, const MergeFormChoices& c) = 0;
  virtual vn::Result<std::int64_t> SelectPull(const Context& ctx, const std::vector<MergePullChoice>& choices) = 0;
};

// The labels shown for merge method names.
extern const std::span<const std::pair<std::string_view, std::string_view>> mergeMethodLabels;

// A title proposed from a branch name: "someone:fix/login-page_error" gives
// "Fix/login Page Error".
std::string DefaultPullTitle(const std::string& branch);

}  // namespace vn::terminal

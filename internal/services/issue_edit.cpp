// One edit of an issue's or pull request's fields through the issues API:
// the other fields first, the labels last in a request of their own, since
// the forge refuses label changes from people who cannot write to the issues
// while it takes their other changes.
#include <fmt/format.h>

#include <set>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/issues.h"
#include "internal/services/labels.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"

namespace vn::services {
namespace {

// The two notions of equality for mergeUnique: logins ignore case, label IDs compare exactly.
bool sameLogin(const std::string& a, const std::string& b) { return text::EqualFold(a, b); }
bool sameID(std::int64_t a, std::int64_t b) { return a == b; }

// The scope of an exclusive label: its name up to the last "/", unless that
// "/" is the first character.
std::string exclusiveScope(const Label& l) {
  // An empty result means "no scope". An exclusive "priority/low" gives "priority" and "a/b/c"
  // gives "a/b", while "/x" and "x" give nothing.
  if (!l.Exclusive) return {};
  auto at = l.Name.rfind('/');
  if (at == std::string::npos || at == 0) return {};
  return l.Name.substr(0, at);
}

// Leaves the labels out, as they travel in their own request, and expects Changes to be turned
// into whole lists already.
sdk::EditIssueOption fieldRequest(const IssueEdit& e) {
  sdk::EditIssueOption o;
  if (e.Title) o.Title = *e.Title;
  o.Body = e.Body;
  o.Ref = e.Ref;
  o.Assignees = e.Assignees;
  o.Milestone = e.Milestone;
  if (e.Deadline) o.Deadline = sdk::Time(*e.Deadline);
  if (e.RemoveDeadline) o.RemoveDeadline = true;
  return o;
}

}  // namespace

// Looks at presence, not content: a milestone of 0 or an empty assignee list counts as a field to
// send. Changes is not looked at, so it has to be applied first.
bool IssueEdit::hasFields() const {
  return Title || Body || Ref || Assignees || Milestone || Deadline || RemoveDeadline;
}

Result<std::vector<Label>> Issues::withoutReplacedExclusive(const Ctx& ctx, const std::vector<Label>& current,
                                                            const std::vector<std::int64_t>& added) const {
  bool anyExclusive = false;
  for (const auto& l : current) anyExclusive = anyExclusive || l.Exclusive;
  // Nothing can be replaced when nothing is added or no current label is exclusive, which spares
  // the catalog requests.
  if (added.empty() || !anyExclusive) return current;
  // The added labels are bare IDs, so their names and scopes have to come from the labels of the
  // repository and, where the owner is an organisation, from its labels too.
  auto catalog = Labels{Client, Repository, ""}.All(ctx);
  if (!catalog) return Fail(catalog.error());
  const std::string owner = Repository.substr(0, Repository.find('/'));
  auto org = organization(ctx, Client, owner);
  if (!org) return Fail(org.error());
  if (org->Found) {
    auto more = foundOrganizationLabels(ctx, Client, owner);
    if (!more) return Fail(more.error());
    catalog->insert(catalog->end(), more->begin(), more->end());
  }
  // The scopes the added labels claim. With "priority/low" (1) and "docs" (2) on the item, adding
  // "priority/high" (3) claims "priority": 1 goes and 2 stays.
  std::set<std::string> taken;
  for (const auto& l : *catalog) {
    auto scope = exclusiveScope(l);
    if (scope.empty()) continue;
    for (auto id : added)
      if (id == l.ID) taken.insert(scope);
  }
  std::vector<Label> out;
  for (const auto& l : current) {
    auto scope = exclusiveScope(l);
    // An exclusive label that is added again while on the item is dropped here as well; the merge
    // in applyChangesTo puts it back from the added IDs.
    if (scope.empty() || !taken.contains(scope)) out.push_back(l);
  }
  return out;
}

Result<IssueEdit> Issues::applyChangesTo(const Ctx& ctx, const std::vector<Label>& labels,
                                         const std::vector<std::string>& assignees, IssueEdit edit) const {
  auto changes = std::move(edit.Changes);
  // The returned edit carries no Changes, so applying it a second time alters nothing.
  edit.Changes.reset();
  if (!changes) return edit;
  // Labels is set only when the changes touch labels; otherwise an assignee change alone would
  // also cause a label request.
  if (!changes->AddLabels.empty() || !changes->RemoveLabels.empty()) {
    auto kept = withoutReplacedExclusive(ctx, labels, changes->AddLabels);
    if (!kept) return Fail(kept.error());
    std::vector<std::int64_t> ids;
    for (const auto& l : *kept) ids.push_back(l.ID);
    // Removal wins: an ID that is both added and removed is left out of the new set.
    edit.Labels = mergeUnique(ids, changes->AddLabels, sameID, changes->RemoveLabels);
  }
  if (!changes->AddAssignees.empty() || !changes->RemoveAssignees.empty()) {
    edit.Assignees = mergeUnique(assignees, changes->AddAssignees, sameLogin, changes->RemoveAssignees);
  }
  return edit;
}

Result<IssueEdit> Issues::applyChanges(const Ctx& ctx, std::int64_t number, IssueEdit edit) const {
  auto item = View(ctx, number);
  if (!item) return Fail(item.error());
  return applyChangesTo(ctx, item->Labels, item->Assignees, std::move(edit));
}

Result<std::vector<Label>> Issues::replaceLabels(const Ctx& ctx, std::int64_t number,
                                                 const std::vector<std::int64_t>& ids) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Issues.ReplaceIssueLabels(c, owner, name, number, sdk::IssueLabelsOption{ids});
                    });
  if (!r) return Fail(r.error());
  std::vector<Label> out;
  for (const auto& l : *r) out.push_back({l.ID, l.Name, l.Color, l.Description, l.Exclusive, l.IsArchived});
  return out;
}

std::string Issues::labelsRefusal(const Ctx& ctx, std::int64_t number, const std::string& kind,
                                  const Error& err) const {
  // A token without the needed scope also gets a 403, but that says nothing about the person's
  // rights, so it is not called a refusal.
  if (!hasStatus(err, 403) || IsMissingScope(err)) return {};
  std::string k = kind;
  // Reads the item only when the caller does not know its kind; if that read fails, the text
  // speaks of issues.
  if (k.empty()) {
    if (auto item = View(ctx, number)) k = item->Kind;
  }
  return fmt::format("Vorna refuses label changes from people who cannot write to the {} of {}",
                     k == "pull" ? "pull requests" : "issues", Repository);
}

Error Issues::labelsError(const Ctx& ctx, std::int64_t number, const std::string& kind, const std::string& done,
                          const Error& err) const {
  auto refusal = labelsRefusal(ctx, number, kind, err);
  if (!refusal.empty()) {
    auto text = done.empty() ? refusal + "; nothing was changed"
                             : done + ", but the labels were left unchanged: " + refusal;
    return Error::Make<RefusedError>(std::move(text), err);
  }
  // Nothing was sent before, so the error already tells the whole story.
  if (done.empty()) return err;
  return errors::Wrapf(err, "{}, but changing the labels failed", done);
}

Partial<Issue> Issues::Edit(const Ctx& ctx, std::int64_t number, IssueEdit edit) const {
  if (edit.Changes) {
    auto applied = applyChanges(ctx, number, std::move(edit));
    if (!applied) return {Issue{}, applied.error()};
    // The edit was moved into applyChanges, so it must be filled from the result before it is used
    // again.
    edit = std::move(*applied);
  }
  // Merging with two empty lists just drops repeats: {"Rowan", "rowan"} becomes {"Rowan"}.
  if (edit.Assignees) edit.Assignees = mergeUnique(*edit.Assignees, {}, sameLogin, {});
  // Absent labels mean one request for the fields; a present but empty list goes on below and
  // clears the set.
  if (!edit.Labels) {
    auto r = this->edit(ctx, number, fieldRequest(edit));
    if (!r) return {Issue{}, r.error()};
    return {std::move(*r), Error()};
  }
  const std::vector<std::int64_t> labels = std::move(*edit.Labels);
  edit.Labels.reset();
  std::optional<Issue> fields;
  if (edit.hasFields()) {
    auto r = this->edit(ctx, number, fieldRequest(edit));
    if (!r) return {Issue{}, r.error()};
    fields = std::move(*r);
  }
  auto replaced = replaceLabels(ctx, number, labels);
  if (!replaced) {
    // Without a field request the kind is unknown, and "" lets the refusal text look it up.
    Error err = labelsError(ctx, number, fields ? fields->Kind : "", fields ? "the other changes were sent" : "",
                            replaced.error());
    return {fields ? *fields : Issue{}, err};
  }
  if (fields) {
    // The field answer dates from before the label change, so its labels are replaced by those the
    // label request reported.
    fields->Labels = std::move(*replaced);
    return {std::move(*fields), Error()};
  }
  // The label request returns labels and no item, so the item is read again; an error here comes
  // after the labels were replaced.
  auto again = View(ctx, number);
  if (!again) return {Issue{}, again.error()};
  return {std::move(*again), Error()};
}

}  // namespace vn::services

// Editing a pull request: the fields go out in a fixed order through the
// issue and pull request endpoints, the labels last; when only part is
// stored, the read-back tells field by field what was saved.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/pulls.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

// Compares as sets, ignoring case: {"Bob", "bob"} equals {"BOB"}. Both directions are needed,
// since {"bob"} is covered by {"bob", "al"} but not the other way round.
bool sameFold(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto covered = [](const std::vector<std::string>& from, const std::vector<std::string>& in) {
    return std::all_of(from.begin(), from.end(), [&](const std::string& x) {
      return std::any_of(in.begin(), in.end(), [&](const std::string& y) { return text::EqualFold(x, y); });
    });
  };
  return covered(a, b) && covered(b, a);
}

// Order and repeats do not count: the IDs 3, 1, 3 equal labels 1 and 3.
bool sameLabels(const std::vector<Label>& labels, const std::vector<std::int64_t>& ids) {
  std::vector<std::int64_t> have;
  for (const auto& l : labels) have.push_back(l.ID);
  std::vector<std::int64_t> want = ids;
  std::sort(have.begin(), have.end());
  have.erase(std::unique(have.begin(), have.end()), have.end());
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());
  return have == want;
}

// The calendar day at the given offset: 23:30 UTC with an offset of 3600 falls on the following
// day.
std::chrono::sys_days dayOf(const data::Time& t, int offsetSeconds) {
  return std::chrono::floor<std::chrono::days>(t.At() + std::chrono::seconds(offsetSeconds));
}

// One editable field: its name as messages show it, whether an edit touches it, and whether a pull
// request holds the value asked for. The last test may dereference the edit's optional value, so
// it must run only after the second has said yes.
struct editField {
  const char* name;
  std::function<bool(const PullEdit&)> set;
  std::function<bool(const PullEdit&, const Pull&)> stored;
};

// The order here is the order in which messages list the fields. Labels are not in the table, as
// they are sent and judged on their own.
const std::vector<editField>& editFields() {
  static const std::vector<editField> fields = {
      {"the title", [](const PullEdit& e) { return e.Title.has_value(); },
       [](const PullEdit& e, const Pull& p) { return text::TrimSpace(p.Title) == text::TrimSpace(*e.Title); }},
      {"the body", [](const PullEdit& e) { return e.Body.has_value(); },
       [](const PullEdit& e, const Pull& p) { return p.Body == *e.Body; }},
      {"the assignees", [](const PullEdit& e) { return e.Assignees.has_value(); },
       [](const PullEdit& e, const Pull& p) { return sameFold(p.Assignees, *e.Assignees); }},
      {"the milestone", [](const PullEdit& e) { return e.Milestone.has_value(); },
       [](const PullEdit& e, const Pull& p) { return (p.Milestone ? p.Milestone->ID : 0) == *e.Milestone; }},
      {"the due date", [](const PullEdit& e) { return e.Deadline.has_value() || e.RemoveDeadline; },
       [](const PullEdit& e, const Pull& p) {
         // With no new date, the field counts as stored once the removal has left no due date.
         if (!e.Deadline) return !e.RemoveDeadline || !p.Deadline;
         if (!p.Deadline) return false;
         auto t = data::ParseTime(*p.Deadline);
         if (t.IsZero()) return false;
         // The same calendar day is enough: a stored 23:59:59, read at its own offset, matches a
         // requested midnight UTC of that day.
         return t.Equal(*e.Deadline) || dayOf(t, t.Offset) == dayOf(*e.Deadline, 0);
       }},
      {"the state", [](const PullEdit& e) { return e.State.has_value(); },
       [](const PullEdit& e, const Pull& p) { return p.State == *e.State; }},
      {"the base branch", [](const PullEdit& e) { return e.Base.has_value(); },
       [](const PullEdit& e, const Pull& p) { return p.Base == *e.Base; }},
      {"whether maintainers can edit", [](const PullEdit& e) { return e.AllowMaintainerEdit.has_value(); },
       [](const PullEdit& e, const Pull& p) { return p.AllowMaintainerEdit == *e.AllowMaintainerEdit; }},
  };
  return fields;
}

// Counts label and assignee changes not yet resolved into full lists, but not twice when the list
// is also given. A title plus one added label gives 2, which makes the edit read the pull request
// first.
std::size_t editFieldCount(const PullEdit& e) {
  std::size_t n = editFieldNames(e).size();
  if (e.Changes) {
    if ((!e.Changes->AddLabels.empty() || !e.Changes->RemoveLabels.empty()) && !e.Labels) ++n;
    if ((!e.Changes->AddAssignees.empty() || !e.Changes->RemoveAssignees.empty()) && !e.Assignees) ++n;
  }
  return n;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Whether the changes would change any review request.
bool changesRequests(const std::vector<Review>& reviews, const ReviewRequestChanges& c) {
  auto [users, teams] = RequestedReviewers(reviews);
  auto requested = [](const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& x) { return text::EqualFold(x, name); });
  };
  // The first pass compares users, the second teams. Adding someone already requested or removing
  // someone who is not leaves things as they are.
  for (int k = 0; k < 2; ++k) {
    const auto& have = k == 0 ? users : teams;
    const auto& add = k == 0 ? c.Add.Users : c.Add.Teams;
    const auto& remove = k == 0 ? c.Remove.Users : c.Remove.Teams;
    for (const auto& n : add) {
      // A name with "@" is not looked up among the requested names and counts as a change in any
      // case.
      if (n.find('@') != std::string::npos || !requested(have, n)) return true;
    }
    for (const auto& n : remove) {
      if (n.find('@') != std::string::npos || requested(have, n)) return true;
    }
  }
  return false;
}

// Picks the verb: "the title was saved", but "the labels were saved" for a single name ending in
// "s", and "were" for several names.
std::string changesClause(const std::vector<std::string>& names, const std::string& word) {
  const bool one = names.size() == 1 && !names.front().ends_with("s");
  return joinWords(names) + (one ? " was " : " were ") + word;
}

// A part of the edit with the pull request as the server's answer described it.
struct answeredEdit {
  PullEdit sent;
  Pull item;
};
// A part of the edit with the error that its request met.
struct editFailure {
  PullEdit sent;
  Error err;
};

// One edit in progress.
class editRun {
 public:
  editRun(const Pulls& pulls, std::int64_t number, PullEdit edit, std::optional<Pull> before,
          std::vector<std::string> alreadySaved)
      : pulls_(pulls),
        number_(number),
        edit_(std::move(edit)),
        before_(std::move(before)),
        alreadySaved_(std::move(alreadySaved)) {}

  // Sends up to three requests: the issue fields, the fields only a pull request has, then the
  // labels. What became of each is kept in the members, from which failed() builds its report.
  Partial<Pull> throughIssue(const Ctx& ctx) {
    PullEdit issuePart, pullPart;
    issuePart.Title = edit_.Title;
    issuePart.Body = edit_.Body;
    issuePart.Assignees = edit_.Assignees;
    issuePart.Milestone = edit_.Milestone;
    issuePart.Deadline = edit_.Deadline;
    issuePart.RemoveDeadline = edit_.RemoveDeadline;
    pullPart.State = edit_.State;
    pullPart.Base = edit_.Base;
    pullPart.AllowMaintainerEdit = edit_.AllowMaintainerEdit;
    const Issues issues{pulls_.Client, pulls_.Repository, true};
    std::optional<Pull> result;
    if (!editFieldNames(issuePart).empty()) {
      IssueEdit ie;
      ie.Title = issuePart.Title;
      ie.Body = issuePart.Body;
      ie.Assignees = issuePart.Assignees;
      ie.Milestone = issuePart.Milestone;
      ie.Deadline = issuePart.Deadline;
      ie.RemoveDeadline = issuePart.RemoveDeadline;
      auto [issue, err] = issues.Edit(ctx, number_, ie);
      if (err) {
        failures_.push_back({issuePart, err});
        // A failure here ends the run before the pull request fields and the labels go out. The
        // flag makes failed() return an empty pull request beside a partial error.
        skipped_ = true;
        return failed(ctx);
      }
      // Carries only the fields an issue has, which is enough for judging the issue part against
      // it.
      Pull item;
      item.Number = issue.Number;
      item.Title = issue.Title;
      item.Body = issue.Body;
      item.State = issue.State;
      item.Assignees = issue.Assignees;
      item.Milestone = issue.Milestone;
      item.Deadline = issue.Deadline;
      item.Labels = issue.Labels;
      answered_.push_back({issuePart, item});
    }
    bool pullAnswered = false;
    if (!editFieldNames(pullPart).empty()) {
      auto r = pulls_.editPull(ctx, number_, pullPart);
      if (!r) {
        // Unlike a failed issue part, this does not end the run: the labels may still be sent.
        failures_.push_back({pullPart, r.error()});
      } else {
        answered_.push_back({pullPart, *r});
        result = *r;
        pullAnswered = true;
      }
    }
    if (edit_.Labels) {
      // Labels go out if nothing has failed or something is already stored. Otherwise they are
      // held back, so that an edit that changed nothing fails as a whole. The last test comes last
      // because it may cost a read.
      const bool send = failures_.empty() || !answered_.empty() || !alreadySaved_.empty() || savedSome(ctx);
      if (send) {
        labelsSent_ = true;
        auto replaced = issues.replaceLabels(ctx, number_, *edit_.Labels);
        if (replaced) {
          labelsAnswer_ = *replaced;
          // The pull request's answer is older than the label change, so its labels are replaced.
          if (result) result->Labels = *replaced;
        } else {
          labelsErr_ = replaced.error();
        }
      } else {
        skipped_ = true;
      }
    }
    if (failures_.empty() && !labelsErr_) {
      if (pullAnswered) return {*result, Error()};
      // An answer from the issue endpoint lacks the base and other pull request fields, so the
      // whole record is read. Failing here must not look like a failed edit, hence the wording.
      auto read = pulls_.View(ctx, number_);
      if (!read) {
        return {Pull{},
                errors::Wrapf(read.error(), "pull request #{} was edited, but reading it back failed", number_)};
      }
      return {*read, Error()};
    }
    return failed(ctx);
  }

  // For an edit sent as one request without throughIssue: the error then covers all of its fields.
  void recordFailure(Error err) { failures_.push_back({edit_, std::move(err)}); }

  // Sorts the fields into saved and not saved by comparing the state before the edit with what is
  // known now, then words the errors to match. Fields that already had their value appear in
  // neither list.
  Partial<Pull> failed(const Ctx& ctx) {
    if (!before_) return failedWithoutBefore(ctx);
    const Pull& before = *before_;
    readBack(ctx);
    std::vector<std::string> saved = alreadySaved_, notSaved;
    PullEdit sent = edit_;
    sent.Labels.reset();
    if (readPull_) {
      auto [s, n] = editOutcome(sent, before, *readPull_);
      saved.insert(saved.end(), s.begin(), s.end());
      notSaved = n;
    } else {
      std::vector<std::string> handled;
      // Without a read-back, the answers are the only evidence for the parts that went through.
      for (const auto& a : answered_) {
        auto s = editOutcome(a.sent, before, a.item).first;
        saved.insert(saved.end(), s.begin(), s.end());
        for (auto& n : editFieldNames(a.sent)) handled.push_back(n);
      }
      // Fields of a failed request may or may not be stored, so they are marked as handled and
      // listed on neither side.
      for (const auto& f : failures_) {
        for (auto& n : editFieldNames(f.sent)) handled.push_back(n);
      }
      // Comparing the earlier state with itself gives every field the edit would have changed;
      // those in no request were certainly not changed.
      for (auto& n : editOutcome(sent, before, before).second) {
        if (!contains(handled, n)) notSaved.push_back(n);
      }
    }
    // After a failed label request, only a read made later than that request can tell what became
    // of the labels.
    const bool labelsKnown = !labelsErr_ || (readPull_ && readAfterLabels_);
    const bool labelsAlready = !edit_.Labels || sameLabels(before.Labels, *edit_.Labels);
    bool labelsSavedAnyway = false;
    if (!labelsAlready) {
      if (!labelsSent_) {
        notSaved.push_back("the labels");
      } else if (!labelsErr_) {
        saved.push_back("the labels");
      } else if (labelsKnown && readPull_ && sameLabels(readPull_->Labels, *edit_.Labels)) {
        // The request reported an error, yet the labels are in place.
        labelsSavedAnyway = true;
        saved.push_back("the labels");
      }
    }
    std::vector<Error> raw, errs;
    for (const auto& f : failures_) {
      raw.push_back(f.err);
      auto names = editFieldNames(f.sent);
      // A request for one field gets its own sentence, such as "changing the base branch failed",
      // and the field leaves the list so that it is not reported twice. Requests for several
      // fields keep their names in the list.
      if (readPull_ && names.size() == 1 && contains(notSaved, names.front())) {
        notSaved.erase(std::find(notSaved.begin(), notSaved.end(), names.front()));
        errs.push_back(errors::Wrapf(f.err, "changing {} failed", names.front()));
      } else {
        errs.push_back(errors::Wrap(f.err, "the edit failed"));
      }
    }
    if (labelsErr_) {
      raw.push_back(Issues{pulls_.Client, pulls_.Repository, true}.labelsError(ctx, number_, "pull", "", labelsErr_));
      if (labelsAlready || labelsSavedAnyway) {
        errs.push_back(errors::Wrap(labelsErr_, "the edit failed"));
      } else {
        errs.push_back(labelsFailure(ctx, !labelsKnown));
      }
    }
    // A partial error is needed when something was saved or when nobody can tell. If the read-back
    // shows that nothing was, the plain errors joined below say enough.
    if (!saved.empty() || !readPull_) {
      auto partial = std::make_shared<PartialEditError>();
      partial->Saved = saved;
      partial->Failed = notSaved;
      partial->Errs = errs;
      partial->Number = number_;
      partial->ReadErr = readErr_;
      Pull shown;
      if (readPull_ && !skipped_) {
        shown = *readPull_;
        // The read-back may have been made before the labels were sent, so the answer to that
        // request takes precedence.
        if (labelsSent_ && !labelsErr_) shown.Labels = labelsAnswer_;
      }
      return {shown, Error(partial)};
    }
    return {Pull{}, errors::Join(raw)};
  }

 private:
  // The edit reads the earlier state whenever it touches more than one field, so without that
  // state there is at most one failed request to report.
  Partial<Pull> failedWithoutBefore(const Ctx& ctx) {
    Error err = failures_.empty() ? Error() : failures_.front().err;
    if (!labelsErr_) {
      if (alreadySaved_.empty()) return {Pull{}, err};
      return {Pull{}, partialOf(alreadySaved_, {errors::Wrap(err, "the edit failed")})};
    }
    if (alreadySaved_.empty()) {
      return {Pull{}, Issues{pulls_.Client, pulls_.Repository, true}.labelsError(ctx, number_, "pull", "", labelsErr_)};
    }
    return {Pull{}, partialOf(alreadySaved_, {labelsFailure(ctx, false)})};
  }

  // The lists of unsaved fields and the read error stay empty, so the message has only what was
  // saved and the errors.
  Error partialOf(std::vector<std::string> saved, std::vector<Error> errs) const {
    auto partial = std::make_shared<PartialEditError>();
    partial->Saved = std::move(saved);
    partial->Errs = std::move(errs);
    partial->Number = number_;
    return Error(partial);
  }

  // Reads at most once per run, and a failed read is not repeated. The read may come from
  // savedSome, before the labels are sent, so its place relative to them is noted.
  void readBack(const Ctx& ctx) {
    if (readDone_) return;
    readDone_ = true;
    readAfterLabels_ = labelsSent_;
    auto r = pulls_.View(ctx, number_);
    if (r) {
      readPull_ = *r;
    } else {
      readErr_ = r.error();
    }
  }

  // Looks for fields stored despite an error. Without an earlier state or a read-back nothing can
  // be shown, and the answer is no.
  bool savedSome(const Ctx& ctx) {
    if (!before_) return false;
    readBack(ctx);
    if (!readPull_) return false;
    return !editOutcome(edit_, *before_, *readPull_).first.empty();
  }

  // A refusal the service can explain comes first, as the labels are then known to be unchanged.
  // The second argument tells whether the outcome is uncertain.
  Error labelsFailure(const Ctx& ctx, bool mayBeSaved) {
    const Issues issues{pulls_.Client, pulls_.Repository, true};
    if (auto refusal = issues.labelsRefusal(ctx, number_, "pull", labelsErr_); !refusal.empty()) {
      return Error::Make<RefusedError>("the labels were left unchanged: " + refusal, labelsErr_);
    }
    if (!mayBeSaved) return errors::Wrap(labelsErr_, "changing the labels failed");
    // Kept short, because the partial error's message already explains the failed read and names
    // the command that shows the current state.
    if (readErr_) return errors::Wrap(labelsErr_, "the labels may or may not have been saved");
    return errors::WithCause(fmt::format("the labels may or may not have been saved: {}; vn pr view {} shows the "
                                         "current state",
                                         labelsErr_.Message(), number_),
                             labelsErr_);
  }

  // A reference, so a run must not outlive the service that made it; edit keeps the run as a
  // local.
  const Pulls& pulls_;
  std::int64_t number_;
  PullEdit edit_;
  std::optional<Pull> before_;
  std::vector<std::string> alreadySaved_;
  std::vector<answeredEdit> answered_;
  std::vector<editFailure> failures_;
  // Set when a failure kept later steps from being sent.
  bool skipped_ = false;
  bool labelsSent_ = false;
  std::vector<Label> labelsAnswer_;
  Error labelsErr_;
  std::optional<Pull> readPull_;
  Error readErr_;
  bool readDone_ = false;
  // Whether the read-back was made after the label request.
  bool readAfterLabels_ = false;
};

}  // namespace

// Three names give "a, b and c", two give "a and b", none an empty text.
std::string joinWords(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return names.front();
  std::vector<std::string> head(names.begin(), names.end() - 1);
  return text::Join(head, ", ") + " and " + names.back();
}

std::vector<std::string> editFieldNames(const PullEdit& edit) {
  std::vector<std::string> out;
  for (const auto& f : editFields()) {
    if (f.set(edit)) out.emplace_back(f.name);
  }
  // Changes not yet resolved into a full label list are not named here; editFieldCount adds them.
  if (edit.Labels) out.emplace_back("the labels");
  return out;
}

std::pair<std::vector<std::string>, std::vector<std::string>> editOutcome(const PullEdit& sent, const Pull& before,
                                                                          const Pull& after) {
  std::vector<std::string> saved, notSaved;
  for (const auto& f : editFields()) {
    // A field that already held the requested value is skipped, since neither "saved" nor "not
    // changed" would tell the user anything about this edit.
    if (!f.set(sent) || f.stored(sent, before)) continue;
    (f.stored(sent, after) ? saved : notSaved).emplace_back(f.name);
  }
  return {saved, notSaved};
}

// With the title saved and the state not, this gives "the title was saved, but the state was not
// changed". With nothing saved, the part before "but" is dropped.
std::string PartialEditError::Message() const {
  std::vector<std::string> parts;
  if (!Failed.empty()) parts.push_back(changesClause(Failed, "not changed"));
  for (const auto& e : Errs) parts.push_back(e.Message());
  if (ReadErr) {
    parts.push_back(
        fmt::format("{} may or may not have been saved, as reading the pull request back failed: {}; vn "
                    "pr view {} shows the current state",
                    Saved.empty() && Failed.empty() ? "the changes" : "the other changes", ReadErr.Message(), Number));
  }
  const std::string joined = text::Join(parts, "; ");
  if (Saved.empty()) return joined;
  return changesClause(Saved, "saved") + ", but " + joined;
}

// Lists the read error as well, so a search through the causes can find it.
std::vector<Error> PartialEditError::Causes() const {
  std::vector<Error> out = Errs;
  if (ReadErr) out.push_back(ReadErr);
  return out;
}

// Sends the edit as one request. Milestone and labels are not copied into it, which is why edit
// routes any change of those through throughIssue.
Result<Pull> Pulls::editPull(const Ctx& ctx, std::int64_t number, const PullEdit& edit) const {
  sdk::EditPullRequestOption o;
  if (edit.Title) o.Title = *edit.Title;
  if (edit.Body) o.Body = *edit.Body;
  if (edit.Base) o.Base = *edit.Base;
  if (edit.Assignees) o.Assignees = *edit.Assignees;
  if (edit.State) o.State = *edit.State;
  if (edit.Deadline) o.Deadline = sdk::Time{*edit.Deadline};
  if (edit.RemoveDeadline) o.RemoveDeadline = true;
  o.AllowMaintainerEdit = edit.AllowMaintainerEdit;
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.EditPullRequest(c, owner, name, number, o);
                    });
  if (!r) return Fail(pullError(ctx, r.error(), number));
  return pullFrom(*r);
}

Partial<Pull> Pulls::edit(const Ctx& ctx, std::int64_t number, std::optional<Pull> before, PullEdit e,
                          std::vector<std::string> alreadySaved) const {
  // The earlier state is needed to tell saved fields from unsaved ones if only part of the edit
  // goes through. An edit of one field does without the extra read.
  if (!before && editFieldCount(e) > 1) {
    auto read = View(ctx, number);
    if (!read) return {Pull{}, read.error()};
    before = *read;
  }
  // Turns additions and removals into full lists, since the requests below replace labels and
  // assignees as a whole. An earlier state already at hand is used as the starting point.
  if (e.Changes) {
    const Issues issues{Client, Repository, true};
    IssueEdit ie;
    ie.Changes = *e.Changes;
    auto applied = before ? issues.applyChangesTo(ctx, before->Labels, before->Assignees, ie)
                          : issues.applyChanges(ctx, number, ie);
    if (!applied) return {Pull{}, applied.error()};
    if (applied->Labels) e.Labels = applied->Labels;
    if (applied->Assignees) e.Assignees = applied->Assignees;
    e.Changes.reset();
  }
  editRun run(*this, number, e, before, std::move(alreadySaved));
  if (e.Milestone || e.Labels) return run.throughIssue(ctx);
  auto r = editPull(ctx, number, e);
  if (r) return {*r, Error()};
  run.recordFailure(r.error());
  return run.failed(ctx);
}

// Review requests go first and the other fields after them. What the first step changed is passed
// on as already saved, so that a later failure still reports it.
Partial<Pull> Pulls::EditFrom(const Ctx& ctx, std::int64_t number, const std::optional<Pull>& before,
                              PullEdit e) const {
  if (!e.ReviewerChanges) return edit(ctx, number, before, std::move(e), {});
  const ReviewRequestChanges changes = *e.ReviewerChanges;
  e.ReviewerChanges.reset();
  const Reviews reviews{Client, Repository};
  // With nothing else to edit, the review service does the whole job and returns the pull request.
  if (editFieldCount(e) == 0) {
    auto r = reviews.ChangeRequests(ctx, number, changes);
    if (!r) return {Pull{}, r.error()};
    return {*r, Error()};
  }
  if (Error err = changes.Validate()) return {Pull{}, err};
  // The reviews have to be read before the change: afterwards it could no longer be told whether
  // the change made a difference, and so whether to report it as saved.
  auto current = reviews.All(ctx, number);
  if (!current) return {Pull{}, current.error()};
  if (Error err = reviews.changeRequests(ctx, number, changes)) return {Pull{}, err};
  std::vector<std::string> names;
  if (changesRequests(*current, changes)) names.emplace_back("the review requests");
  auto [pull, err] = edit(ctx, number, before, std::move(e), names);
  // A partial error already lists the review requests among the saved changes. Other errors, such
  // as a failed first read in edit, do not mention them, so the wrapping does.
  if (err && errors::As<PartialEditError>(err) == nullptr && !names.empty()) {
    return {Pull{}, errors::Wrap(err, "review requests were updated, but editing other pull request fields failed")};
  }
  return {pull, err};
}

}  // namespace vn::services

// vn issue edit: one set of changes for each issue named, or a form per
// issue on a terminal; after each edit the answer is compared with what was
// asked, since the forge quietly keeps restricted fields for some authors.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/completion.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/flags.h"
#include "internal/app/issue/issue.h"
#include "internal/app/discussion/issue_common.h"
#include "internal/app/discussion/issue_projects.h"
#include "internal/app/frame/references.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/settings/snapshot.h"

namespace vn::app {
namespace {

const char* nothingToEdit = "nothing to edit; pass a flag such as --title (see --help)";
// The form path reports left out fields by these names; the flag path uses the flags that were
// given, from issueEditFlags.
const leftOutNames editFormNames{"labels", "milestone", "assignees", "due date"};

// Compares two lists without regard to order. Both directions are needed: for [a, a] and [a, b]
// the sizes match and the first pass succeeds, and it takes the second to find that b is missing.
template <class T, class Eq>
bool sameElements(const std::vector<T>& a, const std::vector<T>& b, Eq equal) {
  if (a.size() != b.size()) return false;
  auto within = [&](const T& v, const std::vector<T>& list) {
    return std::any_of(list.begin(), list.end(), [&](const T& x) { return equal(v, x); });
  };
  return std::all_of(a.begin(), a.end(), [&](const T& v) { return within(v, b); }) &&
         std::all_of(b.begin(), b.end(), [&](const T& v) { return within(v, a); });
}

// Logins match regardless of case, so "Bob" typed in a flag is the "bob" the forge returns.
bool sameLogin(const std::string& a, const std::string& b) { return text::EqualFold(a, b); }

bool hasLogin(const std::vector<std::string>& list, const std::string& login) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& x) { return sameLogin(x, login); });
}

// Gives nullopt both for an issue without a deadline and for one whose deadline parses to the zero
// time. A caller that must tell the two apart has to look at item.Deadline itself, as editLeftOut
// does.
std::optional<data::Time> dueDate(const services::Issue& item) {
  if (!item.Deadline) return std::nullopt;
  auto t = data::ParseTime(*item.Deadline);
  if (t.IsZero()) return std::nullopt;
  return t;
}

}  // namespace

std::string editedIssue(const target& t, const services::Issue& item) {
  return "Edited " + discussionNoun(item.Kind) + " " + refLabel(t.Repo, item.Number, item.Title);
}

// Names the flags to blame for each field in editLeftOut. The milestone name is right only when
// one of its two flags was given, which holds where it is used, since edit.Milestone is set from
// those flags alone. Labels get no name because editLeftOut does not compare them.
leftOutNames issueEditFlags(const givenFlags& given, const metadataFlags&) {
  leftOutNames names;
  names.milestone = given("milestone") ? "--milestone" : "--remove-milestone";
  std::vector<std::string> assignees;
  for (const char* flag : {"set-assignees", "add-assignee", "remove-assignee"})
    if (given(flag)) assignees.push_back(std::string("--") + flag);
  names.assignees = text::Join(assignees, ", ");
  names.deadline = "--deadline";
  return names;
}

// Compares the item the forge returned with the edit that was sent, and gives an error naming the
// fields that do not match. An empty error means that nothing was found missing. The edit itself
// has been made by then, so the error reports a partial result and undoes nothing.
Error editLeftOut(commandEnv& env, const std::string& repository, const services::IssueEdit& edit,
                  const services::Issue& item, const leftOutNames& names) {
  if (env.global().dryRun) return {};
  std::vector<std::string> missing;
  // Zero stands for no milestone here and in edit.Milestone, so one comparison covers both setting
  // and clearing: after a request to clear, a returned ID of 3 differs from 0 and is reported.
  const std::int64_t milestone = item.Milestone ? item.Milestone->ID : 0;
  if (edit.Milestone && *edit.Milestone != milestone) missing.push_back(names.milestone);
  bool assigneesLeft = false;
  if (edit.Changes) {
    // A login that is both added and removed is expected to end up absent, so this loop skips it
    // and the next one reports it if it is still there.
    for (const auto& login : edit.Changes->AddAssignees)
      if (!hasLogin(edit.Changes->RemoveAssignees, login) && !hasLogin(item.Assignees, login)) assigneesLeft = true;
    for (const auto& login : edit.Changes->RemoveAssignees)
      if (hasLogin(item.Assignees, login)) assigneesLeft = true;
  } else if (edit.Assignees) {
    // A full replacement has to match the returned list exactly, apart from order and case.
    assigneesLeft = !sameElements(*edit.Assignees, item.Assignees, sameLogin);
  }
  if (assigneesLeft) missing.push_back(names.assignees);
  const auto due = dueDate(item);
  if (edit.RemoveDeadline) {
    if (item.Deadline) missing.push_back(names.deadline);
  } else if (edit.Deadline) {
    // A deadline that is present but cannot be read leaves due empty. There is then nothing to
    // compare, and the field is not reported.
    if (!item.Deadline || (due && !due->Equal(*edit.Deadline))) missing.push_back(names.deadline);
  }
  if (missing.empty()) return {};
  const std::string noun = discussionNoun(item.Kind);
  const std::string joined = text::Join(missing, ", ");
  // The pronoun depends on a comma in the joined text, not on the number of fields:
  // "--add-assignee, --remove-assignee" is one entry in missing but still reads as "them".
  return errors::Format(
      "{} #{} was edited without {}: Vorna leaves {} out for people who cannot write to the "
      "{}s of {}",
      noun, item.Number, joined, joined.find(',') == std::string::npos ? "it" : "them", noun, repository);
}

// Turns an item into the output record. The dependencies take a further request for each issue, so
// they are fetched only when the JSON output selects one of their fields. If that request fails
// the caller's step fails too, although an edit made before it stands.
Result<issueDetails> detailsOf(commandEnv& env, const services::Client& client, const std::string& repository,
                               bool pulls, const services::Issue& item) {
  issueDetails out;
  static_cast<services::Issue&>(out) = item;
  if (env.global().json.empty() || !env.jsonSelects({"blocked_by", "blocks"})) return out;
  auto deps = services::Issues{client, repository, pulls}.Dependencies(env.ctx(), item.Number);
  if (!deps) return Fail(deps.error());
  out.BlockedBy = deps->BlockedBy;
  out.Blocks = deps->Blocks;
  return out;
}

// Fills the form with the issue's current values next to the repository's available choices.
// changedIssueFields later needs the same choices object, because it compares the returned
// deadline with the one offered here.
terminal::IssueEditFormChoices issueEditChoices(commandEnv& env, const std::vector<std::string>& assignable,
                                                const std::vector<terminal::IssueMilestoneChoice>& milestones,
                                                const target& t, const services::Issue& item,
                                                const std::vector<terminal::IssueLabelChoice>& labels) {
  terminal::IssueEditFormChoices c;
  c.Heading = "Editing " + refLabel(t.Repo, item.Number, item.Title);
  c.Title = item.Title;
  c.Body = item.Body;
  c.Assignees = item.Assignees;
  if (item.Milestone) c.Milestone = terminal::IssueMilestoneChoice{item.Milestone->Title, item.Milestone->ID};
  for (const auto& l : item.Labels) c.Labels.push_back({l.Name, l.ID});
  // A deadline that cannot be read is offered as none, so the form starts without a date.
  if (auto due = dueDate(item))
    c.Deadline = std::chrono::time_point_cast<std::chrono::system_clock::duration>(due->At());
  c.AvailableAssignees = assignable;
  c.Milestones = milestones;
  c.AvailableLabels = labels;
  c.EditBody = env.bodyEditor("Body (markdown):");
  return c;
}

// Reduces the form's values to the fields that differ from the item. A field left unset in the
// result means "do not touch", so an untouched form gives an edit for which editsNothing is true.
services::IssueEdit changedIssueFields(const services::Issue& item, const terminal::IssueEditFormChoices& choices,
                                       const terminal::IssueEditFormValues& values) {
  services::IssueEdit e;
  if (values.Title != item.Title) e.Title = values.Title;
  if (values.Body != item.Body) e.Body = values.Body;
  if (!sameElements(values.Assignees, item.Assignees, sameLogin)) e.Assignees = values.Assignees;
  std::vector<std::int64_t> current;
  for (const auto& l : item.Labels) current.push_back(l.ID);
  if (!sameElements(values.Labels, current, [](std::int64_t a, std::int64_t b) { return a == b; }))
    e.Labels = values.Labels;
  const std::int64_t had = item.Milestone ? item.Milestone->ID : 0;
  // A zero in values.Milestone without ClearMilestone means no choice was made. With milestone 3
  // on the issue, choosing 5 sends 5, clearing sends 0, and choosing 3 again or nothing sends no
  // milestone.
  if ((values.ClearMilestone && had != 0) || (values.Milestone != 0 && values.Milestone != had))
    e.Milestone = values.ClearMilestone ? 0 : values.Milestone;
  if (values.ClearDeadline) {
    // Clearing a deadline that the form never showed is no change.
    if (choices.Deadline) e.RemoveDeadline = true;
  } else if (values.Deadline) {
    const auto date = *values.Deadline;
    // The form works in whole days, so the old deadline is cut down to its day first:
    // 2026-05-01T23:59:59Z and a form value of 2026-05-01 count as equal. A new date is sent as
    // the end of that day.
    if (!choices.Deadline || std::chrono::floor<std::chrono::days>(*choices.Deadline) != date)
      e.Deadline = endOfDay(data::Time::From(std::chrono::sys_seconds(date)));
  }
  return e;
}

namespace {

// Labels and Changes are asked about separately; an edit of labels alone must still be sent.
bool editsNothing(const services::IssueEdit& e) { return !e.hasFields() && !e.Labels && !e.Changes; }

// Runs one form for each issue, in the order given. The selectable labels, milestones and
// assignees are loaded once and shared, while each item is read just before its own form so that
// the form starts from current values.
Error editIssuesInteractively(commandEnv& env, terminal::IssueEditForm& form, const std::vector<std::int64_t>& numbers,
                              const target& t) {
  const Context& rctx = env.ctx();
  const services::Issues svc{*t.client, t.Repo, false};
  auto [loaded, loadErr] = svc.EditSelectables(rctx);
  if (loadErr) return loadErr;
  std::vector<terminal::IssueMilestoneChoice> milestones;
  for (const auto& m : loaded.Milestones) milestones.push_back({m.Title, m.ID});
  std::vector<terminal::IssueLabelChoice> labels;
  for (const auto& l : loaded.Labels) labels.push_back({l.Name, l.ID});
  // Fields the forge kept are collected here instead of failing the step. The issue was edited, so
  // it still belongs in the JSON results, and the errors make the command fail at the end.
  std::vector<Error> leftOut;
  auto step = [&](std::int64_t number) -> Result<issueDetails> {
    auto item = svc.View(rctx, number);
    if (!item) return Fail(itemError(item.error(), t.Repo));
    auto choices = issueEditChoices(env, loaded.Assignees, milestones, t, *item, labels);
    auto [values, formErr] = form.EditIssue(env.ctx(), choices);
    // A placeholder, since a Result must hold something; both branches below replace it.
    Result<issueDetails> out = Fail(Error());
    // A cancelled or failed form ends the batch; its draft stays.
    if (formErr) return Fail(abortBatchError(formErr));
    auto edit = changedIssueFields(*item, choices, values);
    if (editsNothing(edit)) {
      env.warn(
          fmt::format("No changes to {} {}", discussionNoun(item->Kind), refLabel(t.Repo, item->Number, item->Title)));
      out = detailsOf(env, *t.client, t.Repo, false, *item);
    } else {
      auto [edited, editErr] = svc.Edit(rctx, number, edit);
      if (editErr) {
        // A filled-in item beside an error is an edit that went through in part, for example
        // fields sent and labels refused. What was sent is still compared, so both problems are
        // reported.
        if (edited.Number != 0) leftOut.push_back(editLeftOut(env, t.Repo, edit, edited, editFormNames));
        out = Fail(itemError(editErr, t.Repo));
      } else {
        leftOut.push_back(editLeftOut(env, t.Repo, edit, edited, editFormNames));
        out = detailsOf(env, *t.client, t.Repo, false, edited);
        if (out) env.done(editedIssue(t, edited));
      }
    }
    return out;
  };
  auto outcome = applyBatch(env, numbers, issueLabel, step);
  auto errs = std::move(outcome.errors);
  errs.insert(errs.end(), leftOut.begin(), leftOut.end());
  // JSON is written even after failures, so a script still gets the issues that succeeded. The
  // entries of leftOut may be empty errors, and a join of nothing but empty errors counts as
  // success.
  errs.push_back(writeBatchJSON(env, numbers.size(), outcome.results));
  return errors::Join(std::move(errs));
}

// Checks the flags in full before any request, so a usage mistake costs nothing and changes
// nothing. Then it resolves references, milestone, labels, assignees and projects, and only then
// edits issue by issue. Keep new lookups above the batch: a name that does not resolve must stop
// the command before the first issue is changed.
Error editIssues(commandEnv& env, issueEditOptions& o) {
  const auto& given = o.given;
  const terminal::TextSource src{"body", "body-file", given("body"), given("body-file"),
                                 o.body, o.bodyFile,  true,          o.editor};
  if (auto err = terminal::validateTextSources(src)) return err;
  // With no flag of its own the command means the form. Where no form can be shown, that same
  // situation is a usage error.
  if (!o.given.ownBesides({})) {
    auto* form = env.form<terminal::IssueEditForm>();
    if (!form || !env.canPrompt()) return clierr::Usage(nothingToEdit);
    target t;
    auto [numbers, err] = env.resolveRefs(o.args, refKind::issueRef, t);
    if (err) return err;
    return editIssuesInteractively(env, *form, numbers, t);
  }
  // The editor starts from one issue's current body, and the same edit goes to each issue, so
  // several would all receive that one text.
  if (o.editor && o.args.size() != 1) return clierr::Usage("--editor requires one issue");
  services::IssueEdit edit;
  auto milestone = milestoneFlag(given, true, o.removeMilestone, o.milestone);
  if (!milestone) return milestone.error();
  // Clearing needs no lookup and is set now. A title or ID waits in milestone->text until the
  // repository is known.
  if (milestone->clear) edit.Milestone = 0;
  if (given("ref")) edit.Ref = o.ref;
  auto deadline = editDeadline(o.given("deadline"), o.deadline);
  if (!deadline) return deadline.error();
  edit.Deadline = deadline->deadline;
  edit.RemoveDeadline = deadline->clear;
  if (given("title")) {
    // Trimming serves the check alone; a title with other text in it is sent as typed.
    if (text::TrimSpace(o.title).empty()) return clierr::Usage("issue title cannot be empty");
    edit.Title = o.title;
  }
  if (given("body") || given("body-file")) {
    // The source is read once, ahead of the batch, because standard input cannot be read again for
    // a second issue.
    auto body = terminal::readTextSource(src, *env.streams().In);
    if (!body) return body.error();
    edit.Body = std::move(*body);
  }
  if (auto err = o.metadata.validate(given)) return err;
  auto changes = o.dependencies.changes();
  if (!changes) return changes.error();
  if (auto err = validateProjectChanges(o.addProjects, o.removeProjects)) return err;
  // Decides between sending an edit and merely reading the issue in the step below. The pending
  // milestone text has to be counted here because edit.Milestone is not filled in yet.
  // Dependencies and projects are left out since they travel in requests of their own.
  const bool editFields = edit.hasFields() || o.editor || o.metadata.changed(given) || !milestone->text.empty();
  if (!editFields && changes->empty() && o.addProjects.empty() && o.removeProjects.empty())
    return clierr::Usage(nothingToEdit);

  target t;
  auto [numbers, refErr] = env.resolveRefs(o.args, refKind::issueRef, t);
  if (refErr) return refErr;
  auto deps = resolveDependencies(numbers, *changes, t, env.loadSettings().Value.Hosts.Hosts);
  if (!deps) return deps.error();
  if (!milestone->text.empty()) {
    auto id = milestoneID(env.ctx(), milestone->text, t);
    if (!id) return id.error();
    edit.Milestone = *id;
  }
  auto metadata = o.metadata.resolve(env.ctx(), given, t);
  if (!metadata) return metadata.error();
  edit.Labels = metadata->labels;
  edit.Assignees = metadata->assignees;
  edit.Changes = metadata->changes;
  const Context& rctx = env.ctx();
  const services::Issues svc{*t.client, t.Repo, false};
  if (o.editor) {
    auto item = svc.View(rctx, numbers.front());
    if (!item) return itemError(item.error(), t.Repo);
    // An editor that fails or leaves no usable draft returns here, before anything has been sent.
    auto [edited, err] = env.editDraft(item->Body);
    if (err) return err;
    edit.Body = edited.Body;
  }
  auto boards = loadProjectChanges(env.ctx(), o.addProjects, o.removeProjects, true, t);
  if (!boards) return boards.error();
  const leftOutNames names = issueEditFlags(given, o.metadata);

  std::vector<Error> leftOut;
  auto step = [&](std::int64_t number) -> Result<issueDetails> {
    // Dependencies go first, then fields, then projects. A failure ends the step for this issue
    // and skips what follows, but does not take back what was already sent.
    if (auto err = applyDependencies(env.ctx(), *t.client, t.Repo, false, number, *deps)) return Fail(err);
    services::Issue item;
    if (editFields) {
      auto [edited, err] = svc.Edit(rctx, number, edit);
      if (err) {
        if (edited.Number != 0) leftOut.push_back(editLeftOut(env, t.Repo, edit, edited, names));
        return Fail(itemError(err, t.Repo));
      }
      leftOut.push_back(editLeftOut(env, t.Repo, edit, edited, names));
      item = std::move(edited);
    } else {
      // Without an edit there is no returned item, yet the project change needs its ID and the
      // output needs its fields.
      auto read = svc.View(rctx, number);
      if (!read) return Fail(itemError(read.error(), t.Repo));
      item = std::move(*read);
    }
    // Projects take the issue's ID, which is not the number used in the other calls.
    if (auto [sent, err] = boards->apply(env.ctx(), item.ID); err) return Fail(err);
    return detailsOf(env, *t.client, t.Repo, false, item);
  };
  Error batch = batchDone(env, numbers, issueLabel, step, [&](const issueDetails& d) { return editedIssue(t, d); });
  // The batch's own errors are printed ahead of the kept fields.
  leftOut.insert(leftOut.begin(), batch);
  return errors::Join(std::move(leftOut));
}

}  // namespace

Error runIssueEdit(commandEnv& env, issueEditOptions& o) { return editIssues(env, o); }

std::unique_ptr<cli::Command> issueEditCommand(application& app, runFunc<issueEditOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared because the flags below write into this object through pointers and the run function
  // reads it later; it has to live as long as the command does.
  auto o = std::make_shared<issueEditOptions>();
  cmd->Use = "edit {<number> | <url>}...";
  cmd->Long =
      "Edit one or more issues. Without flags on a terminal, a form edits one issue at a time,\n"
      "starting from its current values. Label and assignee flags add to or remove from each issue's\n"
      "current values; the --set flags replace them. The blocked_by and blocks JSON fields cost extra\n"
      "requests, made only when the output includes them (see vn help formatting).\n"
      "\n"
      "Vorna changes the milestone, assignees and due date only for people who can write to the issues\n"
      "of the repository, and leaves them as they were for the author of an issue who cannot: vn then\n"
      "names the flags or form fields it left out and fails. Vorna refuses their label changes outright,\n"
      "so vn sends the other changes first.";
  cmd->Example =
      "$ vn issue edit 12 --title \"Crash on start\" --add-label bug\n"
      "$ vn issue edit 12 13 --add-assignee @me --milestone v1.0\n"
      "$ vn issue edit 12 --remove-label wontfix --remove-milestone\n"
      "$ vn issue edit 12 --add-blocked-by 9\n"
      "$ vn issue edit 9 --add-blocking 12";
  cmd->Args = usageArgs(cli::MinimumNArgs(1));
  auto& f = cmd->Flags();
  f.StringVar(&o->title, "title", "t", "", "New title");
  f.StringVar(&o->body, "body", "b", "", "New body; empty clears it");
  f.StringVar(&o->bodyFile, "body-file", "F", "", "Read the body from `file`, or - for stdin");
  f.BoolVar(&o->editor, "editor", "e", false, "Edit the current body in the configured editor");
  o->metadata.registerFlags(*cmd);
  f.StringVar(&o->milestone, "milestone", "m", "",
              "Move the issue to a milestone by `title` or ID, a number being an ID first");
  f.BoolVar(&o->removeMilestone, "remove-milestone", "", false, "Remove the issue from its milestone");
  f.StringVar(&o->ref, "ref", "", "", "Branch or tag the issue refers to; empty clears it");
  f.StringVar(&o->deadline, "deadline", "", "",
              "Due `date`: YYYY-MM-DD, RFC3339 or Unix timestamp; only the date counts, as the end of that day in "
              "UTC; empty clears it");
  f.StringArrayVar(&o->addProjects, "add-project", "", {},
                   "Add the issue to the project with this ID or `title`, a number being an ID first (repeatable)");
  f.StringArrayVar(&o->removeProjects, "remove-project", "", {},
                   "Take the issue off the project with this ID or `title`, a number being an ID first (repeatable)");
  o->dependencies.registerFlags(*cmd, "issue");
  // Completion offers open issues, though a closed one can still be named by hand.
  cmd->ValidArgsFunction = completeIssues(app, "open");
  completeMetadataFlags(app, *cmd);
  cmd->RegisterFlagCompletionFunc("milestone", completeMilestones(app));
  cmd->RegisterFlagCompletionFunc("ref", completeBranches(app));
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<issueDetails>(),
                 .writes = true,
                 .arguments = refArguments(refKind::issueRef)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

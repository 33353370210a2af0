// vn pr edit: a pull request changed from flags, the editor, or the edit
// form shared with issues.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/deadline/deadline.h"
#include "internal/app/frame/flags.h"
#include "internal/app/discussion/follow_up.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/issue/issue.h"
#include "internal/app/discussion/issue_projects.h"
#include "internal/app/pr/pr.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// Words for the form's fields, given to editLeftOut when the edit came from the form; the flag
// path passes issueEditFlags instead, so each user reads the names they actually dealt with. The
// values are matched by position.
const leftOutNames pullFormNames{"labels", "milestone", "assignees", "due date"};

// The pull request as the issue helpers see it.
services::Issue issueOf(const services::Pull& p) {
  // Only the fields listed here cross over. Base branch, draft flag and reviewers have no place in
  // this copy, so editPullInteractively handles the base and the draft marker itself. Kind marks
  // the copy as a pull request.
  services::Issue i;
  i.Kind = "pull";
  i.Number = p.Number;
  i.Title = p.Title;
  i.Body = p.Body;
  i.State = p.State;
  i.Assignees = p.Assignees;
  i.Milestone = p.Milestone;
  i.Deadline = p.Deadline;
  i.Labels = p.Labels;
  return i;
}

// Names the fields the forge silently kept as they were.
Error pullEditLeftOut(commandEnv& env, const std::string& repository, const services::PullEdit& edit,
                      const services::Pull& result, const leftOutNames& names) {
  // Only assignees, milestone, deadline and the Changes part are handed on, so nothing else in the
  // edit can be reported as left out here. The comparison is between what was asked and the pull
  // request the forge returned.
  services::IssueEdit asked;
  asked.Assignees = edit.Assignees;
  asked.Milestone = edit.Milestone;
  asked.Deadline = edit.Deadline;
  asked.RemoveDeadline = edit.RemoveDeadline;
  asked.Changes = edit.Changes;
  return editLeftOut(env, repository, asked, issueOf(result), names);
}

// Changes and ReviewerChanges are tested separately, next to the names editFieldNames gives. Both
// edit paths use this to decide whether EditFrom is called at all, so a new part of PullEdit has
// to be visible here or an edit holding only that part is skipped.
bool editsNothing(const services::PullEdit& e) {
  return services::editFieldNames(e).empty() && !e.Changes && !e.ReviewerChanges;
}

// Reads the pull request and the selectable values, shows the form, then turns the difference
// between shown and returned values into a PullEdit. The pull request read here is both the
// baseline for that difference and the earlier state given to EditFrom.
Error editPullInteractively(commandEnv& env, terminal::IssueEditForm& form, std::int64_t number, const target& t) {
  const Context& rctx = env.ctx();
  const auto pulls = pullsOf(t);
  auto read = pulls.View(rctx, number);
  if (!read) return read.error();
  const services::Pull& pull = *read;
  auto [loaded, loadErr] = services::Issues{*t.client, t.Repo, true}.EditSelectables(rctx);
  if (loadErr) return loadErr;
  std::vector<terminal::IssueMilestoneChoice> milestones;
  for (const auto& m : loaded.Milestones) milestones.push_back({m.Title, m.ID});
  std::vector<terminal::IssueLabelChoice> labels;
  for (const auto& l : loaded.Labels) labels.push_back({l.Name, l.ID});
  services::Issue shown = issueOf(pull);
  // The form shows the title without its draft marker, and the same stripped title is what
  // changedIssueFields compares with. A draft called "WIP: Old" appears as "Old"; leaving it alone
  // sets no title, while typing "New" sends "WIP: New" because the marker is put back below.
  shown.Title = pullDraftTitle(pull.Title, false);
  auto choices = issueEditChoices(env, loaded.Assignees, milestones, t, shown, labels);
  choices.Base = pull.Base;
  auto [values, formErr] = form.EditIssue(env.ctx(), choices);
  Error err = formErr;
  if (!err) {
    const services::IssueEdit changed = changedIssueFields(shown, choices, values);
    services::PullEdit edit;
    edit.Labels = changed.Labels;
    if (changed.Title) edit.Title = pullDraftTitle(*changed.Title, pull.Draft);
    edit.Body = changed.Body;
    edit.Assignees = changed.Assignees;
    edit.Milestone = changed.Milestone;
    edit.Deadline = changed.Deadline;
    edit.RemoveDeadline = changed.RemoveDeadline;
    // The base is not an issue field, so changedIssueFields cannot find a change in it. An empty
    // value or the current branch leaves edit.Base unset.
    if (!values.Base.empty() && values.Base != pull.Base) edit.Base = values.Base;
    // An untouched form writes nothing to the forge, but the pull request is still output as the
    // result.
    if (editsNothing(edit)) {
      env.warn(fmt::format("No changes to pull request {}", refLabel(t.Repo, pull.Number, pull.Title)));
      err = pullResult(env, t, pull);
    } else {
      auto [edited, editErr] = pulls.EditFrom(rctx, number, pull, edit);
      err = editErr;
      if (!err) {
        env.done(fmt::format("Edited pull request {}", refLabel(t.Repo, edited.Number, edited.Title)));
        // The list is evaluated left to right and both calls run, so the result is still output
        // when some fields were left out, and the command fails afterwards.
        err = errors::Join({pullEditLeftOut(env, t.Repo, edit, edited, pullFormNames), pullResult(env, t, edited)});
      }
    }
  }
  return err;
}

// Runs in stages: check flags, resolve names through the forge, work out title and body, then
// write dependencies, the pull request and the project boards in that order. New checks belong
// before applyDependencies, since a failure after it leaves the earlier writes in place.
Error editPull(commandEnv& env, pullEditOptions& o) {
  const auto& given = o.given;
  // Describes where the body may come from. It is validated at once but read only further down, so
  // a conflict between sources is reported before stdin is touched.
  const terminal::TextSource src{"body", "body-file", given("body"), given("body-file"),
                                 o.body, o.bodyFile,  true,          o.editor};
  if (Error err = terminal::validateTextSources(src)) return err;
  // With no flag of its own given, the command becomes the form. Where no form exists or prompting
  // is impossible, it is a usage error instead of an edit that does nothing.
  if (!o.given.ownBesides({})) {
    auto* form = env.form<terminal::IssueEditForm>();
    if (!form || !env.canPrompt()) return errNothingToEditPull();
    target t;
    auto [number, err] = env.pullNumber(o.args, true, t);
    if (err) return err;
    return editPullInteractively(env, *form, number, t);
  }

  if (o.draft && o.ready) return clierr::Usage("--draft cannot be combined with --ready");
  if (o.removeMilestone && given("milestone")) {
    return clierr::Usage("--milestone cannot be combined with --remove-milestone");
  }
  const std::string milestone(text::TrimSpace(o.milestone));
  // Only text that parses as a number is range checked: "-3" is refused, "0" passes and later
  // clears the milestone, and a title such as "v1" does not parse and is looked up later.
  if (auto n = text::ParseInt(milestone, 10, 64); n && *n < 0) {
    return clierr::Usage("--milestone must be a milestone title or a positive ID, or 0 for none");
  }
  services::PullEdit edit;
  auto deadline = editDeadline(o.given("deadline"), o.deadline);
  if (!deadline) return deadline.error();
  edit.Deadline = deadline->deadline;
  edit.RemoveDeadline = deadline->clear;
  const bool reviewers = given("add-reviewer") || given("remove-reviewer");
  services::ReviewRequestChanges requests;
  if (reviewers) {
    // Names are trimmed in the option lists themselves, before splitReviewers sorts them into
    // users and teams, so the space in "alice, myorg/core" does not end up in a name.
    for (auto* list : {&o.addReviewers, &o.removeReviewers}) {
      for (auto& name : *list) name = std::string(text::TrimSpace(name));
    }
    auto add = splitReviewers("add-reviewer", o.addReviewers);
    if (!add) return add.error();
    auto remove = splitReviewers("remove-reviewer", o.removeReviewers);
    if (!remove) return remove.error();
    requests.Add = {add->users, add->teams};
    requests.Remove = {remove->users, remove->teams};
    if (Error err = requests.Validate()) return clierr::Usage(err.Message());
  }
  if (Error err = o.metadata.validate(given)) return err;
  if (given("title")) {
    if (text::TrimSpace(o.title).empty()) return clierr::Usage("pull request title cannot be empty");
    edit.Title = o.title;
  }
  if (given("body") || given("body-file")) {
    auto body = terminal::readTextSource(src, *env.streams().In);
    if (!body) return body.error();
    // Setting the field even to empty text matters: an unset body is left as it is, an empty one
    // clears it.
    edit.Body = std::move(*body);
  }
  if (given("base")) {
    if (text::TrimSpace(o.base).empty()) return clierr::Usage("--base cannot be empty");
    edit.Base = o.base;
  }
  // Copied only when the flag was given, which keeps an explicit =false apart from a flag that was
  // not used.
  if (given("allow-maintainer-edit")) edit.AllowMaintainerEdit = o.allowMaintainerEdit;
  if (Error err = validateProjectChanges(o.addProjects, o.removeProjects)) return err;
  auto dependencies = o.dependencies.changes();
  if (!dependencies) return dependencies.error();
  const bool projects = !o.addProjects.empty() || !o.removeProjects.empty();
  // A flag can be given and still ask for nothing: --draft=false alone gets past the form branch
  // above and is stopped here. Labels, milestone, reviewers, projects and dependencies are tested
  // one by one because they are not in edit yet.
  if (services::editFieldNames(edit).empty() && !reviewers && !o.editor && !o.draft && !o.ready &&
      !o.metadata.changed(given) && !given("milestone") && !o.removeMilestone && !projects && dependencies->empty()) {
    return errNothingToEditPull();
  }

  target t;
  auto [number, err] = env.pullNumber(o.args, true, t);
  if (err) return err;
  // The owner is the part before the slash, "o" for "o/r". Team reviewers are checked against it,
  // which is why this waits until the target is known.
  const std::string owner = t.Repo.substr(0, t.Repo.find('/'));
  if (Error e = repositoryTeams("add-reviewer", requests.Add.Teams, owner)) return e;
  if (Error e = repositoryTeams("remove-reviewer", requests.Remove.Teams, owner)) return e;
  // Resolved here but applied only after the remaining checks, so a bad reference stops the
  // command before it writes.
  auto deps = resolveDependencies({number}, *dependencies, t, env.loadSettings().Value.Hosts.Hosts);
  if (!deps) return deps.error();
  // Three spellings remove the milestone: --remove-milestone, --milestone 0 and an empty
  // --milestone. The stored 0 means remove, whereas an unset edit.Milestone leaves the current one
  // alone.
  if (o.removeMilestone || milestone == "0" || (given("milestone") && milestone.empty())) {
    edit.Milestone = 0;
  } else if (!milestone.empty()) {
    auto id = milestoneID(env.ctx(), milestone, t);
    if (!id) return id.error();
    edit.Milestone = *id;
  }
  if (reviewers) {
    // @me is replaced inside requests, so this must come before the copy into
    // edit.ReviewerChanges; the author check below also relies on the expanded names.
    if (Error e = t.expandMeAll({&requests.Add.Users, &requests.Remove.Users})) return e;
    edit.ReviewerChanges = requests;
  }
  auto metadata = o.metadata.resolve(env.ctx(), given, t);
  if (!metadata) return metadata.error();
  edit.Labels = metadata->labels;
  edit.Assignees = metadata->assignees;
  edit.Changes = metadata->changes;

  const Context& rctx = env.ctx();
  const auto pulls = pullsOf(t);
  std::optional<services::Pull> before;
  // Reads the pull request on first need and keeps it in before, so several callers cost one
  // successful read. If no step needs it, before stays empty and EditFrom is given no earlier
  // state.
  auto readBefore = [&]() -> Error {
    if (before) return {};
    auto read = pulls.View(rctx, number);
    if (!read) return read.error();
    before = *read;
    return {};
  };
  const bool marker = o.draft || o.ready;
  // The current pull request is needed in three cases: a marker flag without --title needs its
  // title, --title without a marker flag needs its draft state, and the editor needs its body.
  // --title together with --draft or --ready needs neither title nor state. The code below
  // dereferences before on the strength of this condition.
  if ((marker && !given("title")) || (given("title") && !marker) || o.editor) {
    if (Error e = readBefore()) return e;
  }
  if (!requests.Add.Users.empty()) {
    // If the login cannot be found out, this check is skipped and the request goes ahead. Since
    // @me is already expanded, a user who typed their own name is caught too, in whatever letter
    // case.
    auto login = t.login();
    const bool self = login && std::any_of(requests.Add.Users.begin(), requests.Add.Users.end(),
                                           [&](const std::string& u) { return text::EqualFold(u, *login); });
    if (self) {
      if (Error e = readBefore()) return e;
      if (text::EqualFold(before->Author, *login)) {
        return clierr::Usage(
            "--add-reviewer cannot include @me; Vorna does not let the author review their pull "
            "request");
      }
    }
  }
  // Keeps a draft a draft: --title "New" on a draft is sent as "WIP: New". For other pull requests
  // the title stays as typed.
  if (given("title") && !marker) {
    if (before->Draft) edit.Title = pullDraftTitle(o.title, true);
  } else if (marker) {
    const std::string title = given("title") ? o.title : before->Title;
    // o.draft is true for --draft, which adds the marker, and false for --ready, which strips it.
    // With --ready, "[WIP] Fix" becomes "Fix", but "[wip]" becomes empty and is refused.
    edit.Title = pullDraftTitle(title, o.draft);
    if (o.ready && text::TrimSpace(*edit.Title).empty()) {
      return clierr::Usage("removing the draft marker leaves an empty title; pass --title");
    }
  }
  if (o.editor) {
    auto [edited, editorErr] = env.editDraft(before->Body);
    if (editorErr) return editorErr;
    edit.Body = edited.Body;
  }
  // Loaded before the first write, so a project that cannot be found fails while nothing has
  // changed.
  auto boards = loadProjectChanges(env.ctx(), o.addProjects, o.removeProjects, true, t);
  if (!boards) return boards.error();
  if (!dependencies->empty()) {
    // The read has to precede applyDependencies, so that before shows the pull request as it was
    // ahead of this command's own writes.
    if (Error e = readBefore()) return e;
    if (Error e = applyDependencies(env.ctx(), *t.client, t.Repo, true, number, *deps)) return e;
  }

  std::vector<Error> followUp;
  services::Pull result;
  Error editErr;
  // Reached when only projects or dependencies were asked for. No edit is sent, and the pull
  // request is read afresh after the board changes so that the output reflects them.
  if (editsNothing(edit)) {
    if (auto [sent, e] = boards->applyToNumber(env.ctx(), number); e) return e;
    auto read = pulls.View(rctx, number);
    if (!read) return read.error();
    result = *read;
  } else {
    auto [edited, e] = pulls.EditFrom(rctx, number, before, edit);
    result = edited;
    editErr = e;
    // EditFrom can return an error together with a pull request. A nonzero number means there is a
    // result despite the error, so the boards are still updated; a zero number means they are left
    // alone.
    if (!editErr || result.Number != 0) {
      auto [sent, boardErr] = boards->applyToNumber(env.ctx(), number);
      // Collected instead of returned, so that it can be reported together with an edit error.
      if (boardErr) followUp.push_back(boardErr);
      if (sent) {
        if (auto partial = errors::AsShared<services::PartialEditError>(editErr); partial) {
          // The error is shared, so a copy is extended with the boards that were saved. The copy
          // replaces editErr only if the partial error is the outermost one; otherwise the text
          // wrapped around it would be lost.
          auto extended = std::make_shared<services::PartialEditError>(*partial);
          extended->Saved.emplace_back("the project boards");
          if (partial.get() == editErr.node()) editErr = Error(extended);
        }
      }
    }
  }
  const std::string subject = fmt::format("pull request #{}", number);
  if (editErr) {
    if (result.Number != 0) return errors::Join({editErr, followUpError(subject, "edited", followUp)});
    // With no result the boards were skipped above, so a user who asked for project changes is
    // told they did not happen.
    if (projects) return errors::WithCause(editErr.Message() + "; the project boards were not changed", editErr);
    return editErr;
  }
  env.done(fmt::format("Edited pull request {}", refLabel(t.Repo, number, result.Title)));
  // The success message is already out at this point. All three parts run in order, so the result
  // is output even if a board failed or a field was left out, and the joined errors still make the
  // command fail.
  return errors::Join({followUpError(subject, "edited", followUp),
                       pullEditLeftOut(env, t.Repo, edit, result, issueEditFlags(given, o.metadata)),
                       pullResult(env, t, result)});
}

}  // namespace

Error runPullEdit(commandEnv& env, pullEditOptions& o) { return editPull(env, o); }

// The flags write straight into the options object through pointers, so it is shared with the
// bound run and must live as long as the command.
std::unique_ptr<cli::Command> pullEditCommand(application& app, runFunc<pullEditOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<pullEditOptions>();
  cmd->Use = "edit [<number> | <url> | <branch>]";
  cmd->Long =
      "Edit the title, body, base branch, reviewers, labels, assignees, milestone or due date of a\n"
      "pull request, or mark it as a draft or ready for review. Without flags on a terminal, a form edits\n"
      "the title, base branch, body, assignees, milestone, labels and due date, starting from their\n"
      "current values, and sends only what changed.\n\n"
      "Vorna changes the milestone, assignees and due date only for people who can write to the pull\n"
      "requests of the repository, and leaves them as they were for the author of a pull request who\n"
      "cannot: vn then names the flags or form fields it left out and fails. Vorna refuses their label changes\n"
      "outright, so vn sends the other changes first.\n\n"
      "--add-blocked-by and --remove-blocked-by change which issues or pull requests must be done first,\n"
      "--add-blocking and --remove-blocking which ones wait for this pull request; the same flags of vn issue\n"
      "edit work on issues. The blocked_by and blocks JSON fields cost extra requests, made only when the\n"
      "output includes them.";
  cmd->Example =
      "$ vn pr edit 13 --title \"Add login support\" --add-reviewer alice,myorg/core\n"
      "$ vn pr edit --base develop\n"
      "$ vn pr edit 13 --editor\n"
      "$ vn pr edit 13 --add-blocked-by 9 --remove-blocking 20";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  cmd->ValidArgsFunction = firstArg(completePulls(app, "open"));
  auto& f = cmd->Flags();
  f.StringVar(&o->title, "title", "t", "", "Pull request title");
  f.StringVar(&o->deadline, "deadline", "", "",
              "Due `date`: YYYY-MM-DD, RFC3339 or Unix timestamp; only the date counts, as the end of that day in "
              "UTC; empty clears it");
  f.StringVar(&o->body, "body", "b", "", "Pull request body (empty clears)");
  f.StringVar(&o->bodyFile, "body-file", "F", "", "Read the body from `file`, or - for stdin");
  f.BoolVar(&o->editor, "editor", "e", false, "Edit the current body in your editor");
  f.StringVar(&o->base, "base", "B", "", "Base branch");
  f.BoolVar(&o->draft, "draft", "", false, "Mark the pull request as a draft (same as vn pr ready --undo)");
  f.BoolVar(&o->ready, "ready", "", false, "Mark the pull request as ready for review (same as vn pr ready)");
  f.BoolVar(&o->allowMaintainerEdit, "allow-maintainer-edit", "", false,
            "Allow maintainers to push to the head branch; =false disallows it");
  // Project flags take one value per use and do not split on commas, so a title containing a comma
  // works. The reviewer flags below do split, as in "alice,myorg/core".
  f.StringArrayVar(&o->addProjects, "add-project", "", {},
                   "Add the pull request to the project with this ID or `title`, a number being an ID first "
                   "(repeatable)");
  f.StringArrayVar(&o->removeProjects, "remove-project", "", {},
                   "Take the pull request off the project with this ID or `title`, a number being an ID first "
                   "(repeatable)");
  f.StringVar(&o->milestone, "milestone", "m", "", "Milestone title or ID; 0 removes it");
  f.BoolVar(&o->removeMilestone, "remove-milestone", "", false, "Remove the milestone");
  o->dependencies.registerFlags(*cmd, "pull request");
  o->metadata.registerFlags(*cmd);
  f.StringSliceVar(&o->addReviewers, "add-reviewer", "", {},
                   "Request reviews from users, or teams as ORG/TEAM of the repository's organization; @me for "
                   "yourself");
  f.StringSliceVar(&o->removeReviewers, "remove-reviewer", "", {},
                   "Withdraw review requests from users, or teams as ORG/TEAM");
  for (const char* flag : {"add-reviewer", "remove-reviewer"}) {
    cmd->RegisterFlagCompletionFunc(flag, commaSeparated(completeUsers(app)));
  }
  cmd->RegisterFlagCompletionFunc("base", completeBranches(app));
  cmd->RegisterFlagCompletionFunc("milestone", completeMilestones(app));
  completeMetadataFlags(app, *cmd);
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<pullDependenciesJSON>(),
                 .writes = true,
                 .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

/*
 * Changes the state of an existing pull request: its lock, pin, draft marker or head branch, or
 * whether it exists at all. A builder function declares a command's help, flags, completion and
 * output, and binds a run function that finds the pull request with env.pull, which also fills the
 * target used for later requests. Locking, pinning and marking as ready compare the state just
 * read with the wanted one and only warn when they agree, while updating a branch learns this from
 * the server's refusal. Both outcomes count as success and print the pull request.
 */
#include <fmt/format.h>
#include <re2/re2.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/issues.h"
#include "internal/services/patterns.h"

namespace vn::app {

namespace {

// What sets lock, unlock, pin and unpin apart, so that one run function and one builder can serve
// all four. Since property is a pointer to a bool member of Pull, the same code can test and set
// either Locked or Pinned.
struct pullAction {
  bool services::Pull::*property;
  // The value the property has once the action is done; a pull request that has it already needs
  // no request.
  bool wanted;
  // Starts the success message as it stands ("Locked pull request ...") and ends the warning in
  // lower case ("is already locked").
  const char* past;
  const char* longText;
  const char* example;
  // The state of the pull requests offered by shell completion: undoing a lock or pin also offers
  // closed ones.
  const char* completion;
};

// Called by both the builder and the run function, so help and behavior come from the same row.
// Any verb not matched by name ends up as unpin, so a new verb needs its own branch above the last
// return.
pullAction pullActionOf(const std::string& verb) {
  if (verb == "lock") {
    return {&services::Pull::Locked,
            true,
            "Locked",
            "Lock the conversation of a pull request, so that only people with write access can comment on\n"
            "it. One that is locked already is reported and keeps its reason.\n\n"
            "Vorna does not check the reason: it offers Too heated, Off-topic, Resolved and Spam by default,\n"
            "and administrators can change that.",
            "$ vn pr lock 13\n$ vn pr lock 13 --reason \"Too heated\"",
            "open"};
  }
  if (verb == "unlock") {
    return {&services::Pull::Locked,
            false,
            "Unlocked",
            "Unlock the conversation of a pull request, so that everyone who can see it can comment again. One that "
            "is not locked is reported.",
            "$ vn pr unlock 13",
            "all"};
  }
  if (verb == "pin") {
    return {&services::Pull::Pinned,
            true,
            "Pinned",
            "Pin a pull request to the top of the repository's pull request list. Vorna allows only a few pinned "
            "items at a time. One that is pinned already is reported.",
            "$ vn pr pin 13",
            "open"};
  }
  return {&services::Pull::Pinned,
          false,
          "Unpinned",
          "Unpin a pull request from the top of the repository's pull request list. One that is not pinned is "
          "reported.",
          "$ vn pr unpin 13",
          "all"};
}

}  // namespace

// Gives the title that makes a pull request a draft or ready, without sending anything. Replace
// edits its string in place, hence the copy; it removes at most the first match, and a title
// without the marker comes back unchanged.
std::string pullDraftTitle(const std::string& title, bool draft) {
  if (draft) return services::AddDraftPrefix(title);
  std::string out = title;
  RE2::Replace(&out, services::patterns().draftTitle, "");
  return out;
}

// Runs all four verbs: the row chosen by o.verb says which property to look at and which value to
// reach.
Error runPullAction(commandEnv& env, pullActionOptions& o) {
  const pullAction a = pullActionOf(o.verb);
  target t;
  auto read = env.pull(o.args, true, t);
  if (!read) return read.error();
  const Context& rctx = env.ctx();
  // A copy of its own, because the changed property is written into it further down.
  services::Pull pull = *read;
  const std::string label = refLabel(t.Repo, pull.Number, pull.Title);
  if (pull.*a.property == a.wanted) {
    // Nothing is sent: a locked pull request keeps its reason.
    env.warn(fmt::format("Pull request {} is already {}", label, text::ToLower(a.past)));
    return pullResult(env, t, pull);
  }
  // Locking and pinning go through the issues service, which takes the pull request's number.
  const services::Issues issues{*t.client, t.Repo, true};
  // The reason is passed for unlock too, but only lock has a flag that fills it.
  Error changed = o.verb == "lock" || o.verb == "unlock" ? issues.SetLocked(rctx, pull.Number, a.wanted, o.reason)
                                                         : issues.SetPinned(rctx, pull.Number, a.wanted);
  if (changed) return changed;
  // The call returns nothing but an error, so the new value is set here by hand; otherwise the
  // output would show the state from before the change.
  pull.*a.property = a.wanted;
  env.done(fmt::format("{} pull request {}", a.past, label));
  return pullResult(env, t, pull);
}

std::unique_ptr<cli::Command> pullActionCommand(application& app, const std::string& verb,
                                                runFunc<pullActionOptions> run) {
  const pullAction a = pullActionOf(verb);
  auto cmd = std::make_unique<cli::Command>();
  // The flags keep pointers into these options after this function has returned, so they live in
  // shared ownership and are handed to bindRun.
  auto o = std::make_shared<pullActionOptions>();
  // The run function gets only the options, and finds its row again through this verb.
  o->verb = verb;
  cmd->Use = verb + " [<number> | <url> | <branch>]";
  cmd->Long = a.longText;
  cmd->Example = a.example;
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  // The other verbs do not know --reason, so passing it to them is a usage mistake rather than a
  // value silently ignored.
  if (verb == "lock") {
    cmd->Flags().StringVar(&o->reason, "reason", "r", "",
                           "Reason for locking, shown on the pull request, such as \"Resolved\"");
  }
  cmd->ValidArgsFunction = firstArg(completePulls(app, a.completion));
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Reads the pull request first, so that the confirmation can name it by number and title and a
// wrong argument fails before any question.
Error runPullDelete(commandEnv& env, pullDeleteOptions& o) {
  target t;
  auto read = env.pull(o.args, false, t);
  if (!read) return read.error();
  const Context& rctx = env.ctx();
  const std::string subject = "pull request " + refLabel(t.Repo, read->Number, read->Title);
  // The deletion is handed over as a callback, leaving it to deleteConfirmed whether it runs. It
  // captures locals by reference, so it must not be kept beyond this call.
  return env.deleteConfirmed(subject, [&] {
    return services::Issues{*t.client, t.Repo, true}.Delete(rctx, read->Number);
  });
}

std::unique_ptr<cli::Command> pullDeleteCommand(application& app, runFunc<pullDeleteOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<pullDeleteOptions>();
  cmd->Use = "delete [<number> | <url> | <branch>]";
  cmd->Long =
      "Delete a pull request for good, with its comments, reviews and attachments. This cannot be\n"
      "undone and needs the permission to delete issues, which Vorna gives repository owners and\n"
      "administrators. The head and base branches stay. To only stop work on it, use vn pr close.\n"
      "A branch names only an open pull request: give the number of a closed or merged one.\n"
      "Issues are not deleted by this command: see vn issue delete.";
  cmd->Example = "$ vn pr delete 13\n$ vn pr delete 13 --yes";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  // Closed and merged pull requests can be deleted as well, so completion offers every state.
  cmd->ValidArgsFunction = firstArg(completePulls(app, "all"));
  // There is no resource left to print afterwards, so the command declares text output and gives
  // the reason.
  declare(*cmd, {.output = outputKind::text,
                 .reason = "pull request deletion does not return a resource",
                 .writes = true,
                 .confirms = true,
                 .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Moves a pull request between draft and ready by editing its title, as the server derives the
// draft state from the title's prefix.
Error runPullReady(commandEnv& env, pullReadyOptions& o) {
  target t;
  auto read = env.pull(o.args, false, t);
  if (!read) return read.error();
  const Context& rctx = env.ctx();
  const auto pulls = pullsOf(t);
  const services::Pull& pull = *read;
  // o.undo is also the wanted draft state: false asks for ready and true for a draft. Equal values
  // therefore mean there is nothing to do, and the title is left alone.
  if (pull.Draft == o.undo) {
    env.warn(fmt::format("Pull request {} is already {}", refLabel(t.Repo, pull.Number, pull.Title),
                         o.undo ? "a draft" : "ready for review"));
    return pullResult(env, t, pull);
  }
  const std::string title = pullDraftTitle(pull.Title, o.undo);
  // A title that is nothing but the marker, such as "WIP:", has no text left once it is removed.
  // This stops before the edit is sent and points to the command that sets a title.
  if (text::TrimSpace(title).empty()) {
    return errors::Format("removing the draft marker leaves an empty title; set one with: vn pr edit {} --title",
                          pull.Number);
  }
  services::PullEdit edit;
  // Only the title is set in the edit.
  edit.Title = title;
  auto [edited, editErr] = pulls.EditFrom(rctx, pull.Number, std::nullopt, edit);
  if (editErr) return editErr;
  const services::Pull* changed = &edited;
  // An accepted edit does not prove that the state changed, since an instance may recognize other
  // prefixes, so the returned Draft is compared with the wanted one. A dry run is exempt because
  // it has no real change to judge.
  if (changed->Draft != o.undo && !env.global().dryRun) {
    return errors::Format(
        "the title was changed, but Vorna still {} the pull request as a draft; this "
        "instance may use a different draft prefix, so edit the title with: vn pr edit {} "
        "--title",
        o.undo ? "does not treat" : "treats", pull.Number);
  }
  // Built from the new title, so the message shows the pull request as it is now called.
  const std::string label = refLabel(t.Repo, pull.Number, title);
  env.done(o.undo ? fmt::format("Converted pull request {} to a draft", label)
                  : fmt::format("Marked pull request {} as ready for review", label));
  return pullResult(env, t, *changed);
}

std::unique_ptr<cli::Command> pullReadyCommand(application& app, runFunc<pullReadyOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<pullReadyOptions>();
  cmd->Use = "ready [<number> | <url> | <branch>]";
  cmd->Long =
      "Mark a draft pull request as ready for review, or with --undo turn it back into a draft.\n\n"
      "Vorna treats a pull request as a draft while its title starts with \"WIP:\" or \"[WIP]\"; vn\n"
      "removes or adds that marker.";
  cmd->Example = "$ vn pr ready\n$ vn pr ready 15\n$ vn pr ready 15 --undo";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  cmd->Flags().BoolVar(&o->undo, "undo", "", false, "Turn the pull request back into a draft");
  cmd->ValidArgsFunction = firstArg(completePulls(app, "open"));
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// Rejects what cannot be updated from the data already read, then lets the server do the update
// and translates the refusals it knows.
Error runPullUpdateBranch(commandEnv& env, pullUpdateBranchOptions& o) {
  target t;
  auto read = env.pull(o.args, false, t);
  if (!read) return read.error();
  const Context& rctx = env.ctx();
  const auto pulls = pullsOf(t);
  const services::Pull& pull = *read;
  const std::string label = refLabel(t.Repo, pull.Number, pull.Title);
  // A merged pull request is not open either; Merged is looked at so that the message says
  // "merged" and not just its state.
  if (pull.State != "open") {
    return errors::Format("pull request {} is {}; only an open pull request can be updated", label,
                          pull.Merged ? "merged" : pull.State);
  }
  // An empty head marks an AGit pull request. This comes before the check for a deleted branch,
  // whose message needs a head name to show.
  if (pull.Head.empty()) {
    return errors::Format("pull request {} is an AGit pull request, whose head Vorna cannot update; push to it instead",
                          label);
  }
  if (pull.HeadRemoteDeleted) {
    return errors::Format("pull request {} cannot be updated: its head branch {} was deleted", label, pull.Head);
  }
  if (Error failed = pulls.UpdateBranch(rctx, o.rebase, pull)) {
    // Being up to date is no failure: the command warns, succeeds and prints the pull request as
    // first read, since nothing has changed.
    if (errors::Is(failed, services::ErrBranchUpToDate)) {
      env.warn(fmt::format("Pull request {} is already up to date with {}", label, pull.Base));
      return pullResult(env, t, pull);
    }
    if (errors::Is(failed, services::ErrRebaseUpdateOff)) {
      return errors::Format("rebase updates are disabled in {}; update with a merge commit (without --rebase)", t.Repo);
    }
    if (errors::Is(failed, services::ErrBranchConflicts)) {
      // Replaces the text with advice the user can act on, and keeps the server's error as the
      // cause.
      return Error::Make<explainedError>(
          fmt::format("cannot update pull request {}: its head branch {} conflicts with {}; merge or rebase it "
                      "locally and push it",
                      label, pull.Head, pull.Base),
          failed);
    }
    return failed;
  }
  // The update moves the head branch, so the copy read earlier is out of date and the pull request
  // is read again for the output. If that fails, the error says that the update itself went
  // through, so nobody repeats it needlessly.
  auto again = pulls.View(rctx, pull.Number);
  if (!again) {
    return errors::Wrapf(again.error(), "pull request {} was updated, but reading it failed", label);
  }
  // The wording follows the direction: a rebase puts the pull request onto the base, a merge
  // brings the base into the pull request.
  env.done(o.rebase ? fmt::format("Rebased pull request {} onto {}", label, pull.Base)
                    : fmt::format("Merged {} into pull request {}", pull.Base, label));
  return pullResult(env, t, *again);
}

std::unique_ptr<cli::Command> pullUpdateBranchCommand(application& app, runFunc<pullUpdateBranchOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<pullUpdateBranchOptions>();
  cmd->Use = "update-branch [<number> | <url> | <branch>]";
  cmd->Long =
      "Bring the new commits of the base branch into the head branch of a pull request on Vorna,\n"
      "with a merge commit, or with --rebase by rebasing the head branch onto the base branch, which\n"
      "rewrites it.\n\n"
      "Only the branch on Vorna changes; update a local branch of the pull request afterwards with\n"
      "git pull, or after --rebase with git pull --rebase. Vorna cannot update the head of an AGit\n"
      "pull request; push to it instead.";
  cmd->Example = "$ vn pr update-branch\n$ vn pr update-branch 13 --rebase";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  cmd->Flags().BoolVar(&o->rebase, "rebase", "", false,
                       "Rebase the head branch onto the base branch instead of merging the base branch into it");
  // Only open pull requests can be updated, so completion offers no others.
  cmd->ValidArgsFunction = firstArg(completePulls(app, "open"));
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

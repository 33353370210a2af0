// vn pr review submit, delete, dismiss and undismiss.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/output.h"
#include "internal/app/pr/pr.h"
#include "internal/app/pr/review.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/terminal/width.h"

namespace vn::app {

namespace {

// Handlers in the anonymous namespace do the work, and the builders at the bottom bind each one to
// flags, completion and a shared options object. A handler checks what it can locally, then
// resolves the pull request, reads the review or looks up the pending one, and writes last, so a
// bad argument or a review in the wrong state stops before anything changes. Submit works on the
// acting user's pending review and decides which body goes with it. Dismiss and undismiss go
// through one service call that differs by a flag, and both treat a review already in the wanted
// state as success with a warning.
std::string eventFlag(std::string_view event) {
  if (event == "APPROVED") return "--approve";
  if (event == "REQUEST_CHANGES") return "--request-changes";
  return "--comment";
}

// The ID of the acting user's one pending review.
Result<std::int64_t> pendingReviewID(commandEnv& env, const target& t, std::int64_t number, std::string_view event) {
  // The login comes first because the pending query is made for one user. Exactly one match gives
  // its ID. None fails with a command to run instead, which for APPROVED on pull request 13 ends
  // in "13 --approve".
  auto login = t.login();
  if (!login) return Fail(login.error());
  auto pending = reviewsOf(t).Pending(env.ctx(), number, *login);
  if (!pending) return Fail(pending.error());
  if (pending->size() == 1) return pending->front().ID;
  if (pending->empty())
    return Fail(errors::Format("no pending review by {} on {}#{}; to post a new review run: vn pr review {} {}", *login,
                               t.Repo, number, number, eventFlag(event)));
  std::vector<std::string> ids;
  for (const auto& r : *pending) ids.push_back(std::to_string(r.ID));
  // Choosing one of several could publish the wrong draft, so the user has to name it. IDs 7 and 9
  // are shown as "(7, 9)".
  return Fail(clierr::Usage("{} has several pending reviews on {}#{} ({}); pass a review ID", *login, t.Repo, number,
                            text::Join(ids, ", ")));
}

// The body comes from one of four places: the editor, a flag, the pending review (for
// REQUEST_CHANGES), or nowhere, in which case Submit gets an empty optional. Checks that need no
// server data run before the pull request is resolved.
Error submit(commandEnv& env, reviewSubmitOptions& o) {
  // Whether a flag was given is kept apart from its value, since an omitted flag and an explicitly
  // empty one both leave an empty string.
  const bodyGiven given{o.given("body"), o.given("body-file")};
  const bool bodyIsGiven = given.body || given.bodyFile;
  const terminal::TextSource src{"body", "body-file", given.body, given.bodyFile, o.body, o.bodyFile, true, o.editor};
  if (Error err = terminal::validateTextSources(src)) return err;
  auto chosen = o.type.state();
  if (!chosen) return chosen.error();
  const std::string event = *chosen;
  if (event.empty()) {
    return env.missingArgument("choose one review type: --approve, --request-changes or --comment");
  }
  std::string text;
  if (bodyIsGiven) {
    auto read = terminal::readTextSource(src, *env.streams().In);
    if (!read) return read.error();
    text = *read;
    // Only REQUEST_CHANGES can be refused this early. Whether an empty COMMENT body matters
    // depends on what the pending review holds, so that check waits until the review is read.
    if (event == "REQUEST_CHANGES" && blankText(text)) return errReviewBody(event);
  }
  // Zero stands for "no ID on the command line", and idGiven below is derived from it.
  std::int64_t id = 0;
  if (o.args.size() == 2) {
    auto n = number(o.args[1]);
    if (!n) return n.error();
    id = *n;
  }
  target t;
  std::vector<std::string> first;
  // Only the first argument may reach pullNumber, because the second is the review ID. With no
  // arguments the list stays empty.
  if (!o.args.empty()) first.push_back(o.args[0]);
  auto [num, err] = env.pullNumber(first, false, t);
  if (err) return err;
  const Context& ctx = env.ctx();
  auto pull = pullsOf(t).View(ctx, num);
  if (!pull) return pull.error();
  if (Error own = ownReview(event, *pull, t)) return own;
  const bool idGiven = id != 0;
  if (!idGiven) {
    auto found = pendingReviewID(env, t, num, event);
    if (!found) return found.error();
    id = *found;
  }
  std::optional<std::string> body;
  pendingOrNone review;
  // The full review is read only when its content matters: to check an ID the user typed, to seed
  // the editor, to compare with a given body, or to supply the body for REQUEST_CHANGES. A bare
  // --approve without an ID skips this, so review and body both stay unset.
  if (idGiven || o.editor || bodyIsGiven || event == "REQUEST_CHANGES") {
    auto read = reviewsOf(t).View(ctx, num, id);
    if (!read) return read.error();
    review = *read;
    // An ID found by pendingReviewID is already one of the user's pending reviews, but a typed ID
    // can name any review, so its state and author are checked here. Logins are compared without
    // case, so "Alice" matches "alice".
    if (idGiven) {
      if (read->State != "PENDING")
        return errors::Format("review {} on {}#{} is not pending; only a pending review can be submitted", id, t.Repo,
                              num);
      auto login = t.login();
      if (!login) return login.error();
      if (terminal::ToLower(read->Author) != terminal::ToLower(*login))
        return errors::Format("review {} is {}'s pending review; you can only submit your own", id, read->Reviewer());
    }
    if (o.editor) {
      auto [edited, editErr] = env.editDraft(read->Body);
      if (editErr) return editErr;
      if (event == "COMMENT" && clearsPendingBody(review, edited.Body))
        return errors::Format(
            "the editor left the body empty, which would clear the body of pending review {} "
            "and leave it empty; keep its body to submit it",
            id);
      body = edited.Body;
    } else if (bodyIsGiven) {
      body = text;
    } else if (event == "REQUEST_CHANGES") {
      // With no new text, the pending body is copied so that the blank check below judges what
      // will really be sent.
      body = read->Body;
    }
  }
  // The earlier check saw only flag text. This one also covers the editor's result and a pending
  // review whose own body is blank.
  if (event == "REQUEST_CHANGES" && blankText(body.value_or(""))) return errReviewBody(event);
  // A given body made the branch above run, so review is loaded by the time it is compared here.
  if (event == "COMMENT" && bodyIsGiven && clearsPendingBody(review, text))
    return errClearedPendingBody(given, id, text);
  auto submitted = reviewsOf(t).Submit(ctx, num, id, event, body);
  if (!submitted) return submitted.error();
  // The warning follows a successful submit, so it can't report a replacement that failed. It uses
  // the copy read beforehand, which still holds the old body.
  if (bodyIsGiven) warnReplacedPendingBody(env, review, text);
  return reportReview(env, t, *pull, *submitted);
}

// The phrase is reused in prompts, warnings and success messages. An APPROVED review by dev on
// pull request 13 of o/r gives "dev's approval on o/r#13", and a state other than the two named
// gives "review".
std::string dismissSubject(const services::Review& r, const target& t, std::int64_t number) {
  std::string noun = r.State == "APPROVED" ? "approval" : r.State == "REQUEST_CHANGES" ? "change request" : "review";
  return fmt::format("{}'s {} on {}#{}", r.Reviewer(), noun, t.Repo, number);
}

Error noReason() { return clierr::Usage("pr review dismiss requires a reason; pass --body, --body-file or --editor"); }

// The editor wins over flags, and the prompt is the last resort. Every source ends at the same
// blank check, so a reason of spaces fails like a missing one.
Result<std::string> dismissReason(commandEnv& env, reviewDismissOptions& o, const terminal::TextSource& src) {
  std::string reason;
  if (o.editor) {
    auto [edited, editErr] = env.editDraft("");
    if (editErr) return Fail(editErr);
    reason = edited.Body;
  } else if (src.InlineGiven || src.FileGiven) {
    auto read = terminal::readTextSource(src, *env.streams().In);
    if (!read) return Fail(read.error());
    reason = *read;
  } else {
    if (!env.canPrompt()) return Fail(noReason());
    auto asked = env.requireInput(&reason, "body", "Reason for dismissing the review");
    if (!asked) return Fail(asked.error());
  }
  if (blankText(reason)) return Fail(noReason());
  return reason;
}

Error dismiss(commandEnv& env, reviewDismissOptions& o) {
  const terminal::TextSource src{"body",     "body-file", o.given("body"), o.given("body-file"), o.body,
                                 o.bodyFile, true,        o.editor};
  if (Error err = terminal::validateTextSources(src)) return err;
  std::optional<std::string> reason;
  // A reason from flags, or the certainty that none can be asked for, is settled before any
  // request. Editor and prompt wait until the review is known to be dismissible, so nobody writes
  // a reason for nothing. Without a prompt, dismissing an already dismissed review with no reason
  // therefore fails with the usage error, not the warning.
  if (!o.editor && (src.InlineGiven || src.FileGiven || !env.canPrompt())) {
    auto early = dismissReason(env, o, src);
    if (!early) return early.error();
    reason = *early;
  }
  auto sel = pullAndID(env, o.args);
  if (!sel) return sel.error();
  const Context& ctx = env.ctx();
  auto review = reviewsOf(sel->t).View(ctx, sel->number, sel->id);
  if (!review) return review.error();
  const std::string subject = dismissSubject(*review, sel->t, sel->number);
  if (review->State != "APPROVED" && review->State != "REQUEST_CHANGES")
    return clierr::Usage("only approvals and change requests can be dismissed; {} is not one", subject);
  // Repeating a dismissal sends no write and succeeds. Machine output still gets the review, so a
  // script reads the same kind of result either way.
  if (review->Dismissed) {
    env.warn(subject + " is already dismissed");
    return machineOutput(env.global()) ? env.writeJSON(*review) : Error();
  }
  // Still unset only for the editor and prompt cases that were put off above.
  if (!reason) {
    auto late = dismissReason(env, o, src);
    if (!late) return late.error();
    reason = *late;
  }
  terminal::Confirmation c;
  c.Prompt = "Dismiss " + subject + "?";
  // Confirmation is the last step before the write, and an error from it leaves the review as it
  // was.
  if (Error err = env.confirm(c)) return err;
  auto dismissed = reviewsOf(sel->t).Dismiss(ctx, sel->number, sel->id, true, *reason);
  if (!dismissed) return dismissed.error();
  env.done("Dismissed " + subject);
  return machineOutput(env.global()) ? env.writeJSON(*dismissed) : Error();
}

Error undismiss(commandEnv& env, commandOptions& o) {
  auto sel = pullAndID(env, o.args);
  if (!sel) return sel.error();
  const Context& ctx = env.ctx();
  auto review = reviewsOf(sel->t).View(ctx, sel->number, sel->id);
  if (!review) return review.error();
  const std::string subject = dismissSubject(*review, sel->t, sel->number);
  if (!review->Dismissed) {
    env.warn(subject + " is not dismissed");
    return machineOutput(env.global()) ? env.writeJSON(*review) : Error();
  }
  // The false flag turns the call into a restore, which needs no reason, hence the empty string.
  // Unlike dismiss, nothing is confirmed first.
  auto restored = reviewsOf(sel->t).Dismiss(ctx, sel->number, sel->id, false, "");
  if (!restored) return restored.error();
  env.done("Restored " + subject);
  return machineOutput(env.global()) ? env.writeJSON(*restored) : Error();
}

}  // namespace

std::unique_ptr<cli::Command> pullReviewSubmitCommand(application& app, runFunc<reviewSubmitOptions> run) {
  if (!run) run = [](commandEnv& env, reviewSubmitOptions& o) -> Error { return submit(env, o); };
  // The flags write into this object through raw pointers and the run function reads it, so the
  // command and bindRun must use the same instance.
  auto o = std::make_shared<reviewSubmitOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "submit [<number> | <url> | <branch>] [<review-id>]";
  cmd->Example =
      "# Start a pending review, then submit it as an approval\n"
      "$ vn pr review 13 --pending -b \"First pass\" --comments-file inline.json\n"
      "$ vn pr review submit 13 --approve\n\n"
      "# Submit a pending review by its ID\n"
      "$ vn pr review submit 13 21 --request-changes -b \"See the inline comments\"";
  // A single argument is taken as the pull request; the review ID is read only when there are two.
  cmd->Args = usageArgs(cli::MaximumNArgs(2));
  cmd->ValidArgsFunction = completeReviewArgs(app, completePulls(app, "open"), false);
  o->type.registerFlags(*cmd, false);
  auto& f = cmd->Flags();
  f.StringVar(&o->body, "body", "b", "", "Review body (default: the body of the pending review)");
  f.StringVar(&o->bodyFile, "body-file", "F", "", "Read the body from `file`, or - for stdin");
  f.BoolVar(&o->editor, "editor", "e", false, "Edit the body of the pending review in your editor");
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> pullReviewDeleteCommand(application& app, runFunc<commandOptions> run) {
  auto o = std::make_shared<commandOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete <number> <review-id>";
  cmd->Example = "$ vn pr review delete 13 21";
  cmd->Args = usageArgs(cli::ExactArgs(2));
  cmd->ValidArgsFunction = completeReviewArgs(app, completePulls(app, "open"), false);
  declare(*cmd, {.output = outputKind::text,
                 .reason = "review deletion does not return a resource",
                 .writes = true,
                 .confirms = true,
                 .arguments = pullArguments(false)});
  if (!run)
    run = [](commandEnv& env, commandOptions& o) -> Error {
      auto sel = pullAndID(env, o.args);
      if (!sel) return sel.error();
      const Context& ctx = env.ctx();
      // Reading the review first lets the confirmation name its reviewer, and an ID that can't be
      // read fails before the user is asked anything.
      auto review = reviewsOf(sel->t).View(ctx, sel->number, sel->id);
      if (!review) return review.error();
      const std::string subject = fmt::format("review {} by {} on {}#{}", sel->id, review->Reviewer(), sel->t.Repo,
                                              sel->number);
      // The deletion is handed over as a callback to run once confirmed. It captures sel and ctx
      // by reference, so it must run before this handler returns.
      return env.deleteConfirmed(subject, [&] { return reviewsOf(sel->t).Delete(ctx, sel->number, sel->id); });
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> pullReviewDismissCommand(application& app, runFunc<reviewDismissOptions> run) {
  if (!run) run = [](commandEnv& env, reviewDismissOptions& o) -> Error { return dismiss(env, o); };
  auto o = std::make_shared<reviewDismissOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "dismiss <number> <review-id>";
  cmd->Example = "$ vn pr review dismiss 13 6 -b \"Approved before the rewrite\"";
  cmd->Args = usageArgs(cli::ExactArgs(2));
  cmd->ValidArgsFunction = completeReviewArgs(app, completePulls(app, "open"), false);
  auto& f = cmd->Flags();
  // The parser doesn't enforce this flag, although the help calls the reason required.
  // dismissReason does, because the editor or a prompt may supply it instead.
  f.StringVar(&o->body, "body", "b", "", "Reason for dismissing the review (required)");
  f.StringVar(&o->bodyFile, "body-file", "F", "", "Read the reason from `file`, or - for stdin");
  f.BoolVar(&o->editor, "editor", "e", false, "Write the reason in your editor");
  declare(*cmd, {.output = outputKind::fields, .writes = true, .confirms = true, .arguments = pullArguments(false)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> pullReviewUndismissCommand(application& app, runFunc<commandOptions> run) {
  // undismiss already has the signature of the run function, so it needs no wrapping lambda.
  if (!run) run = undismiss;
  auto o = std::make_shared<commandOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "undismiss <number> <review-id>";
  cmd->Example = "$ vn pr review undismiss 13 6";
  cmd->Args = usageArgs(cli::ExactArgs(2));
  cmd->ValidArgsFunction = completeReviewArgs(app, completePulls(app, "open"), false);
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = pullArguments(false)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

/*
 * Closes and reopens issues through one implementation driven by a small table of wording and
 * states. The builder looks the verb up for help text and completion and stores it in the options,
 * and the run function looks it up again for the wanted state. Numbers are resolved together
 * against one repository, then handled one by one by a step that views the item, skips or refuses
 * it, or changes it. Errors are collected, so the results are still written when some numbers
 * fail.
 */
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/completion.h"
#include "internal/app/issue/issue.h"
#include "internal/app/discussion/issue_common.h"
#include "internal/app/frame/references.h"
#include "internal/services/issues.h"

namespace vn::app {
namespace {

// What differs between the two verbs. completion is the state of the issues worth offering, the
// opposite of state: closing suggests open issues.
struct stateVerb {
  const char* state;
  const char* past;
  const char* commentUsage;
  const char* exampleComment;
  const char* completion;
};

// Any verb other than "reopen" gets the closing row, so a third verb would need its own branch
// here.
stateVerb verbOf(const std::string& verb) {
  if (verb == "reopen") {
    return {"open", "Reopened", "Leave a comment before reopening the issue", "Still happens on v1.2", "closed"};
  }
  return {"closed", "Closed", "Leave a comment before closing the issue", "Done in #14", "open"};
}

std::string capitalizedNoun(std::string s) {
  // toupper is undefined for negative values, hence the cast through unsigned char. An empty
  // string has no first letter to change.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

Error runIssueState(commandEnv& env, issueStateOptions& o) {
  const stateVerb v = verbOf(o.verb);
  const std::string wanted = v.state;
  target t;
  auto [numbers, err] = env.resolveRefs(o.args, refKind::issueRef, t);
  if (err) return err;
  const Context& rctx = env.ctx();
  const services::Issues svc{*t.client, t.Repo, false};

  // Handles one number. It views the item first because the current state and title decide whether
  // there is anything to change and how to name it.
  auto step = [&](std::int64_t number) -> Result<services::Issue> {
    auto item = svc.View(rctx, number);
    if (!item) return Fail(itemError(item.error(), t.Repo));
    const std::string label = refLabel(t.Repo, number, item->Title);
    // A merged pull request counts as closed already. The item is returned as a result and not as
    // an error, so it does not make the command fail.
    if (item->State == wanted || (wanted == "closed" && item->State == "merged")) {
      env.warn(fmt::format("{} {} is already {}", capitalizedNoun(discussionNoun(item->Kind)), label, item->State));
      return item;
    }
    // A merged item can reach this point only when reopening, and that is refused before a comment
    // or change is sent.
    if (wanted == "open" && item->State == "merged") {
      return Fail(errors::Format("pull request {} is already merged; it cannot be reopened", label));
    }
    // The change is passed as a function so that withComment can combine it with the comment.
    // Items skipped above never get here, so no comment is left on them.
    std::function<Result<services::Issue>()> change = [&] { return svc.SetState(rctx, number, wanted); };
    auto edited = withComment<services::Issue>(env.ctx(), *t.client, t.Repo, number, o.comment, change);
    if (!edited) return Fail(itemError(edited.error(), t.Repo));
    env.done(
        fmt::format("{} {} {}", v.past, discussionNoun(edited->Kind), refLabel(t.Repo, edited->Number, edited->Title)));
    return edited;
  };
  auto outcome = applyBatch(env, numbers, issueLabel, step);
  auto errs = std::move(outcome.errors);
  // Runs even after failures, and is given the count asked for as well as the results, since the
  // two differ when a number failed.
  errs.push_back(writeBatchJSON(env, numbers.size(), outcome.results));
  return errors::Join(std::move(errs));
}

std::unique_ptr<cli::Command> issueStateCommand(application& app, const std::string& verb,
                                                runFunc<issueStateOptions> run) {
  const stateVerb v = verbOf(verb);
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<issueStateOptions>();
  // runIssueState picks its row from this verb, so it must be set before the command runs.
  o->verb = verb;
  cmd->Use = verb + " {<number> | <url>}...";
  // {0} is the verb, used twice, and {1} the sample comment: for close the second line ends in
  // --comment "Done in #14".
  cmd->Example = fmt::format("$ vn issue {0} 12\n$ vn issue {0} 12 13 --comment \"{1}\"", verb, v.exampleComment);
  cmd->Args = usageArgs(cli::MinimumNArgs(1));
  cmd->Flags().StringVar(&o->comment, "comment", "c", "", v.commentUsage);
  cmd->ValidArgsFunction = completeIssues(app, v.completion);
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = refArguments(refKind::issueRef)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

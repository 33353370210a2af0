/*
 * Runs the four commands that set or clear one boolean of an issue or pull request: locked or
 * pinned. actionOf turns the verb into a record of accessor, wanted value and texts.
 * issueActionCommand builds the command from the texts and stores the verb in the options, and
 * runIssueAction looks the same record up again to do the work. Each item is read before it is
 * written, so one that already has the wanted value gets a warning and no write.
 */
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/frame/completion.h"
#include "internal/app/issue/issue.h"
#include "internal/app/discussion/issue_common.h"
#include "internal/app/frame/references.h"
#include "internal/services/issues.h"
#include "internal/platform/text/text.h"

namespace vn::app {
namespace {

// One property of an item, the value the command wants and the call that sets it.
struct issueAction {
  // Returns a pointer, so that one function serves both to read the property and to update the
  // fetched copy after the call.
  bool* (*property)(services::Issue&);
  bool wanted;
  // Opens the success message as it stands, and is lowercased for "is already locked".
  const char* past;
  const char* longText;
  const char* example;
  const char* completion;
};

bool* issueLocked(services::Issue& i) { return &i.Locked; }
bool* issuePinned(services::Issue& i) { return &i.Pinned; }

// The last return takes whatever verb is left, so a new verb needs its own branch above it. The
// change lambda in runIssueAction also falls through to pinning.
issueAction actionOf(const std::string& verb) {
  if (verb == "lock") {
    return {issueLocked,
            true,
            "Locked",
            "Lock the conversation of issues or pull requests, so that only people with write access can\n"
            "comment on them. One that is locked already is reported and keeps its reason.\n\n"
            "Vorna does not check the reason: it offers Too heated, Off-topic, Resolved and Spam by default,\n"
            "and administrators can change that.",
            "$ vn issue lock 12\n$ vn issue lock 12 13 --reason \"Too heated\"",
            "open"};
  }
  if (verb == "unlock") {
    return {issueLocked,
            false,
            "Unlocked",
            "Unlock the conversation of issues or pull requests, so that everyone who can see them can comment "
            "again. One that is not locked is reported.",
            "$ vn issue unlock 12",
            "all"};
  }
  if (verb == "pin") {
    return {issuePinned,
            true,
            "Pinned",
            "Pin issues or pull requests to the top of the repository's lists. Vorna allows only a few pinned items "
            "at a time. One that is pinned already is reported.",
            "$ vn issue pin 12",
            "open"};
  }
  return {issuePinned,
          false,
          "Unpinned",
          "Unpin issues or pull requests from the top of the repository's lists. One that is not pinned is reported.",
          "$ vn issue unpin 12",
          "all"};
}

std::string capitalized(std::string s) {
  // std::toupper is undefined for negative values, which a plain char can hold, hence the cast.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

Error runIssueAction(commandEnv& env, issueActionOptions& o) {
  const issueAction a = actionOf(o.verb);
  target t;
  // A reference that does not resolve ends the command here, before any item is read or changed.
  auto [numbers, err] = env.resolveRefs(o.args, refKind::issueRef, t);
  if (err) return err;
  const Context& rctx = env.ctx();
  const services::Issues svc{*t.client, t.Repo, false};

  auto change = [&](std::int64_t number) -> Error {
    if (o.verb == "lock" || o.verb == "unlock") return svc.SetLocked(rctx, number, a.wanted, o.reason);
    return svc.SetPinned(rctx, number, a.wanted);
  };
  auto step = [&](std::int64_t number) -> Result<services::Issue> {
    auto item = svc.ViewPinned(rctx, number);
    if (!item) return Fail(itemError(item.error(), t.Repo));
    const std::string label = refLabel(t.Repo, number, item->Title);
    if (*a.property(*item) == a.wanted) {
      // Nothing is sent: a locked item keeps its earlier reason.
      env.warn(
          fmt::format("{} {} is already {}", capitalized(discussionNoun(item->Kind)), label, text::ToLower(a.past)));
      // Returned as a success, so the item still appears among the results.
      return item;
    }
    // The fetched copy is changed only after the call succeeded; the results then show the new
    // state without a second read.
    if (Error e = change(number)) return Fail(itemError(e, t.Repo));
    *a.property(*item) = a.wanted;
    env.done(fmt::format("{} {} {}", a.past, discussionNoun(item->Kind), label));
    return item;
  };
  auto outcome = applyBatch(env, numbers, issueLabel, step);
  auto errs = std::move(outcome.errors);
  // Written even when some items failed. It gets the number of items asked for, not the number
  // that succeeded.
  errs.push_back(writeBatchJSON(env, numbers.size(), outcome.results));
  return errors::Join(std::move(errs));
}

std::unique_ptr<cli::Command> issueActionCommand(application& app, const std::string& verb,
                                                 runFunc<issueActionOptions> run) {
  const issueAction a = actionOf(verb);
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<issueActionOptions>();
  o->verb = verb;
  cmd->Use = verb + " {<number> | <url>}...";
  cmd->Long = a.longText;
  cmd->Example = a.example;
  cmd->Args = usageArgs(cli::MinimumNArgs(1));
  // The other verbs have no such flag, so their reason keeps its initial value.
  if (verb == "lock") {
    cmd->Flags().StringVar(&o->reason, "reason", "r", "",
                           "Reason for locking, shown on the issue, such as \"Resolved\"");
  }
  cmd->ValidArgsFunction = completeIssues(app, a.completion);
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = refArguments(refKind::issueRef)});
  // The run function shares ownership of the options, which the flags fill through raw pointers.
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

/*
 * Closes or reopens a pull request, with one run function and one command builder serving both
 * directions through the close option. The run reads the pull request, changes its state if
 * needed, optionally deletes the head branch, and prints the pull request as it then stands. Each
 * step replaces the local copy, so the later steps work on the newest result.
 */
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/discussion/issue_common.h"
#include "internal/app/pr/pr.h"

namespace vn::app {

Error runPullState(commandEnv& env, pullStateOptions& o) {
  const std::string wanted = o.close ? "closed" : "open";
  target t;
  auto read = env.pull(o.args, true, t);
  if (!read) return read.error();
  const Context& rctx = env.ctx();
  const auto pulls = pullsOf(t);
  services::Pull pull = *read;
  const std::string label = refLabel(t.Repo, pull.Number, pull.Title);
  // Comes before the state check, so closing a merged pull request is an error and not an "already
  // closed" warning.
  if (pull.Merged) {
    return errors::Format("pull request {} is already merged; it cannot be {}", label, o.close ? "closed" : "reopened");
  }
  // Already in the wanted state is no failure: the run warns and goes on. The --comment text is
  // not posted in this case, because withComment is skipped.
  if (pull.State == wanted) {
    env.warn(fmt::format("Pull request {} is already {}", label, wanted));
  } else {
    auto changed = withComment<services::Pull>(env.ctx(), *t.client, t.Repo, pull.Number, o.comment, [&] {
      services::PullEdit edit;
      edit.State = wanted;
      auto [edited, editErr] = pulls.EditFrom(rctx, pull.Number, pull, edit);
      if (editErr) return Result<services::Pull>(Fail(editErr));
      return Result<services::Pull>(edited);
    });
    if (!changed) return changed.error();
    pull = *changed;
    env.done(fmt::format("{} pull request {}", o.close ? "Closed" : "Reopened", label));
  }
  // Stands outside the branch above, so "close --delete-branch" on a pull request closed earlier
  // still deletes its head.
  if (o.close && o.deleteBranch) pull = pullDeleteHead(env, t, pull, false, localHeads::checkedOut);
  return pullResult(env, t, pull);
}

std::unique_ptr<cli::Command> pullStateCommand(application& app, bool close, runFunc<pullStateOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<pullStateOptions>();
  o->close = close;
  const std::string name = close ? "close" : "reopen";
  cmd->Use = name + " [<number> | <url> | <branch>]";
  cmd->Example = close ? "$ vn pr close 13\n$ vn pr close 13 -c \"Superseded by #15\" --delete-branch"
                       : "$ vn pr reopen 13";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  // Completion offers pull requests in the opposite state, as those are the ones the command can
  // change.
  cmd->ValidArgsFunction = firstArg(completePulls(app, close ? "open" : "closed"));
  cmd->Flags().StringVar(&o->comment, "comment", "c", "", "Leave a comment before changing the state");
  // Reopening has no such flag; the run function also tests close before it deletes anything.
  if (close) {
    cmd->Flags().BoolVar(&o->deleteBranch, "delete-branch", "d", false,
                         "Delete the head branch on Vorna, also in a fork you can push to, and locally when it is "
                         "checked out");
  }
  declare(*cmd, {.output = outputKind::fields, .writes = true, .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

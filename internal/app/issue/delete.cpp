/*
 * Deletes the named issues for good, in two passes. The first resolves the references and reads
 * each issue; a read that fails, or a pull request among them, ends the command with nothing
 * deleted. One confirmation then covers the whole list, and after it the batch sends the
 * deletions. The items from the first pass supply the titles both for the question and for
 * messages about issues that are already gone.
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

std::string question(const std::string& repo, const std::vector<services::Issue>& items) {
  // One issue is shown with its title, several by number alone: issues 12 and 13 of o/r give
  // "Delete 2 issues of o/r (#12, #13)?".
  if (items.size() == 1) return "Delete issue " + refLabel(repo, items[0].Number, items[0].Title) + "?";
  std::vector<std::string> refs;
  for (const auto& i : items) refs.push_back(fmt::format("#{}", i.Number));
  return fmt::format("Delete {} issues of {} ({})?", items.size(), repo, fmt::join(refs, ", "));
}

}  // namespace

Error runIssueDelete(commandEnv& env, issueDeleteOptions& o) {
  target t;
  auto [numbers, err] = env.resolveRefs(o.args, refKind::issueRef, t);
  if (err) return err;
  const Context& rctx = env.ctx();
  const services::Issues svc{*t.client, t.Repo, false};

  // Every item is read before anything is deleted.
  std::vector<services::Issue> items;
  for (auto number : numbers) {
    auto item = svc.View(rctx, number);
    if (!item) {
      Error e = itemError(item.error(), t.Repo);
      // The label tells which of several numbers failed, and the mapped error stays attached as
      // the cause.
      return errors::WithCause(issueLabel(number) + ": " + e.Message(), e);
    }
    // A number can turn out to be a pull request, so the kind is checked while stopping still
    // leaves all the named issues in place.
    if (item->Kind == "pull") {
      return errors::Format("{} is a pull request; use vn pr delete {}", refLabel(t.Repo, number, item->Title), number);
    }
    items.push_back(std::move(*item));
  }
  terminal::Confirmation c;
  c.Prompt = question(t.Repo, items);
  if (Error e = env.confirm(c)) return e;

  auto outcome = applyBatch(
      env, items, [](const services::Issue& i) { return issueLabel(i.Number); },
      [&](const services::Issue& i) -> Result<services::Issue> {
        if (Error e = svc.Delete(rctx, i.Number)) return Fail(itemError(e, t.Repo));
        env.done("Deleted issue " + refLabel(t.Repo, i.Number, i.Title));
        return i;
      });
  // Success lines are for terminals; a script still learns what is gone.
  if (!outcome.errors.empty() && !env.streams().OutTTY) {
    // The step returns its item after Delete has succeeded, so results lists what is gone even
    // though the command fails.
    for (const auto& i : outcome.results) env.warn("Deleted issue " + refLabel(t.Repo, i.Number, i.Title));
  }
  return errors::Join(std::move(outcome.errors));
}

std::unique_ptr<cli::Command> issueDeleteCommand(application& app, runFunc<issueDeleteOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<issueDeleteOptions>();
  cmd->Use = "delete {<number> | <url>}...";
  cmd->Long =
      "Delete issues for good, with their comments, attachments and time tracking. This cannot be\n"
      "undone and needs the permission to delete issues, which Vorna gives repository owners and\n"
      "administrators. To only stop work on one, use vn issue close. To delete a pull request, use vn pr delete.";
  cmd->Example = "$ vn issue delete 12\n$ vn issue delete 12 13 --yes";
  cmd->Args = usageArgs(cli::MinimumNArgs(1));
  cmd->ValidArgsFunction = completeIssues(app, "all");
  declare(*cmd, {.output = outputKind::text,
                 .reason = "issue deletion does not return a resource",
                 .writes = true,
                 .confirms = true,
                 .arguments = refArguments(refKind::issueRef)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

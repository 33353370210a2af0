/*
 * Connects the `vn pr` command tree to the forge's pull request service and holds the JSON output
 * path its subcommands share. A command turns its argument into a number with the lookup, then
 * reads the full record through `pulls.read`; forgePullFinder supplies both halves. For machine
 * output, pullResult adds review data first and dependency lists second, and either costs requests
 * when the selected fields need it. Errors travel as values, so a failed read ends the step and
 * goes back to the caller. The `pr` command enters the program through a registration made during
 * static initialisation.
 */
#include "internal/app/pr/pr.h"
#include "internal/app/pr/review.h"

#include <fmt/format.h>

#include <mutex>

#include "internal/app/discussion/comments.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/discussion/issue_attachments.h"
#include "internal/app/frame/output.h"
#include "internal/app/status/status.h"
#include "internal/services/issues.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

// Builds a new service object per call. `t.client` must be set, because it is dereferenced here.
services::Pulls pullsOf(const target& t) { return services::Pulls{*t.client, t.Repo}; }

// The returned functions capture the target by value, so a lookup stays usable after the reference
// it was made from is gone.
pullService pullLookupService() {
  return [](const target& t) {
    // Shared by the three lookups below, so that they reduce a record to a head in the same way.
    auto head = [](const services::Pull& p) { return pullHead{p.Number, p.Head, p.HeadRepo, p.State}; };
    pullLookup l;
    l.listOpen = [t, head](const Context& ctx) -> Result<std::vector<pullHead>> {
      auto open = pullsOf(t).ListOpen(ctx);
      if (!open) return Fail(open.error());
      std::vector<pullHead> out;
      for (const auto& p : *open) out.push_back(head(p));
      return out;
    };
    l.view = [t, head](const Context& ctx, std::int64_t n) -> Result<pullHead> {
      auto p = pullsOf(t).View(ctx, n);
      if (!p) return Fail(p.error());
      return head(*p);
    };
    l.newestClosed = [t, head](const Context& ctx,
                               const std::function<bool(const pullHead&)>& match) -> Result<std::optional<pullHead>> {
      // The caller's predicate works on heads, so the record is reduced before the match and the
      // winner is reduced again afterwards.
      auto found = pullsOf(t).NewestClosed(ctx, [&](const services::Pull& p) { return match(head(p)); });
      if (!found) return Fail(found.error());
      // Finding nothing is a success with an empty optional, distinct from a failed read.
      if (!*found) return std::optional<pullHead>();
      return std::optional<pullHead>(head(**found));
    };
    return l;
  };
}

pullFinder forgePullFinder() {
  return {pullLookupService(),
          [](const Context& ctx, const target& t, std::int64_t number) { return pullsOf(t).View(ctx, number); }};
}

// `out` passes through pullNumber before it serves as the target of the read, so the two calls
// cannot change places. An argument that gives no number ends here without a read.
Result<services::Pull> commandEnv::pull(const std::vector<std::string>& args, bool includeClosed, target& out) {
  auto [number, err] = pullNumber(args, includeClosed, out);
  if (err) return Fail(err);
  return pulls.read(ctx_, out, number);
}

std::function<void(const std::string&)> pullWarnings(commandEnv& env) {
  // A mutex cannot be copied but a std::function must be, so copies of the sink share one lock
  // through the pointer. `env` is held by reference and must outlive them.
  auto mu = std::make_shared<std::mutex>();
  return [&env, mu](const std::string& text) {
    std::lock_guard lock(*mu);
    env.warn(text);
  };
}

// Returns the record as it came when none of the four review keys is selected, which saves the
// review requests.
Result<services::Pull> pullWithReviews(commandEnv& env, const target& t, const services::Pull& pull) {
  if (!env.jsonSelects({"reviewers", "reviewer_teams", "reviews", "review_decision"})) return pull;
  const Context& ctx = env.ctx();
  auto reviews = services::Reviews{*t.client, t.Repo}.All(ctx, pull.Number);
  if (!reviews) return Fail(reviews.error());
  services::approvalRules rules;
  // An approval rule that cannot be read is reported through this sink; a server error there gives
  // a warning and a decision, not a failed command.
  rules.warn = pullWarnings(env);
  return pullsOf(t).withReviews(ctx, pull, *reviews, rules);
}

Error writePullJSON(commandEnv& env, const target& t, const services::Pull& pull) {
  pullDependenciesJSON out{pull, std::nullopt, std::nullopt};
  auto declared = env.outputFields();
  // Dependencies are read when the command declares `blocked_by` and the user selected either key.
  // Otherwise both lists stay null.
  const bool offers = declared && std::find(declared->begin(), declared->end(), "blocked_by") != declared->end();
  if (offers && env.jsonSelects({"blocked_by", "blocks"})) {
    // One call fills both lists, so selecting just `blocks` also reads `blocked_by`.
    auto deps = services::Issues{*t.client, t.Repo, true}.Dependencies(env.ctx(), pull.Number);
    if (!deps) return deps.error();
    out.BlockedBy = deps->BlockedBy;
    out.Blocks = deps->Blocks;
  }
  return env.writeJSON(out);
}

Error pullResult(commandEnv& env, const target& t, const services::Pull& pull) {
  // Without machine output this is a success that prints nothing, so callers can end with it
  // unconditionally.
  if (!machineOutput(env.global())) return Error();
  auto full = pullWithReviews(env, t, pull);
  if (!full) return full.error();
  return writePullJSON(env, t, *full);
}

std::unique_ptr<cli::Command> prCommand(application&) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "pr";
  cmd->Long =
      "Work with Vorna pull requests: list, view, create, review, check out and merge them.\n\n"
      "Commands that act on one pull request take its number, URL or head branch name, and without one select "
      "the pull request of the current branch; pr attachment takes a number or a URL.";
  cmd->Example = "$ vn pr list --author @me\n$ vn pr create --fill\n$ vn pr merge --squash --delete-branch";
  declare(*cmd,
          {.output = outputKind::fields, .record = outputRecord<services::Pull>(), .arguments = pullArguments(true)});
  return cmd;
}

// Entries pass factories, so names and summaries are known without building a command. The
// factories hold `app` by reference.
void prSubcommands(application& app, subcommandAdder& add) {
  add("checks", "Show the status checks of a pull request", [&] { return pullChecksCommand(app); });
  add({.name = "checkout", .summary = "Check out a pull request", .aliases = "co"},
      [&] { return pullCheckoutCommand(app); });
  add("backport", "Backport a merged pull request to other branches", [&] { return pullBackportCommand(app); });
  add("clean", "Delete the branches of a merged or closed pull request", [&] { return pullCleanCommand(app); });
  add({.name = "create", .summary = "Create a pull request", .aliases = "new"}, [&] { return pullCreateCommand(app); });
  // `true` closes; `reopen` below uses the same command with `false`.
  add("close", "Close a pull request", [&] { return pullStateCommand(app, true); });
  add("delete", "Delete a pull request", [&] { return pullDeleteCommand(app); });
  add("diff", "Show the changes of a pull request", [&] { return pullDiffCommand(app); });
  add("edit", "Edit a pull request", [&] { return pullEditCommand(app); });
  add("list", "List pull requests", [&] { return pullListCommand(app); });
  add("lock", "Lock the conversation of a pull request", [&] { return pullActionCommand(app, "lock"); });
  add("merge", "Merge a pull request", [&] { return pullMergeCommand(app); });
  add("pin", "Pin a pull request to the top of the list", [&] { return pullActionCommand(app, "pin"); });
  add("ready", "Mark a pull request as ready for review", [&] { return pullReadyCommand(app); });
  add("review", "Review a pull request or manage its reviews", [&] { return pullReviewCommand(app); });
  add("reopen", "Reopen a pull request", [&] { return pullStateCommand(app, false); });
  add("status", "Show the status of your pull requests", [&] { return statusCommand(app, true); });
  add("unlock", "Unlock the conversation of a pull request", [&] { return pullActionCommand(app, "unlock"); });
  add("unpin", "Unpin a pull request", [&] { return pullActionCommand(app, "unpin"); });
  add("update-branch", "Update the head branch of a pull request with its base branch",
      [&] { return pullUpdateBranchCommand(app); });
  add("view", "View a pull request", [&] { return pullViewCommand(app); });
  add("comment", "Add a comment to a pull request", [&] { return commentCommand(app, refKind::pullRef); });
  add("attachment", "Manage the attachments of pull requests",
      [&] { return issueAttachmentCommand(app, refKind::pullRef); });
  add("timeline", "Show the activity on a pull request", [&] { return timelineCommand(app, refKind::pullRef); });
}

namespace {
// The initialiser is there for its side effect: it hands the two functions above to the command
// registry.
const bool prRegistered = registerCommand({
    .name = "pr",
    .group = "core",
    .summary = "Manage pull requests",
    .build = prCommand,
    .eachSubcommand = prSubcommands,
    .suggestFor = "pulls pull comment comments",
});
}  // namespace

}  // namespace vn::app

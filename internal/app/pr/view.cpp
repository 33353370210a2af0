/*
 * Shows one pull request in one of three ways: in the browser, as machine output, or as a rendered
 * thread for people. The first two need a single read of the pull request. The thread gathers
 * reviews, checks and blocking issues as well, and a failed read among these ends the command
 * before anything is written.
 */
#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/pr/pr.h"
#include "internal/app/pr/pull_view.h"
#include "internal/clierr/clierr.h"

namespace vn::app {

namespace {

// The thread view with what an open pull request adds: its checks and, unless
// it is a draft, the issues that block it.
Error showPull(commandEnv& env, const target& t, std::int64_t number, bool comments) {
  const Context& ctx = env.ctx();
  auto pulls = pullsOf(t);
  auto read = pulls.ViewWithReviews(ctx, number);
  if (!read) return read.error();
  // Bound by reference, so raw and reviews live inside read, which has to stay in scope until the
  // view is built.
  auto& [raw, reviews] = *read;
  services::approvalRules rules;
  // Set before withReviews, which receives these rules, so that its warnings reach the user.
  rules.warn = pullWarnings(env);
  services::Pull pull = pulls.withReviews(ctx, raw, reviews, rules);
  std::vector<services::Check> checks;
  // A closed or merged pull request, or one without a head commit, leaves checks empty and saves
  // the request.
  if (pull.State == "open" && !pull.HeadSHA.empty()) {
    auto c = pulls.checksForCommit(ctx, pull.HeadSHA);
    if (!c) return c.error();
    checks = std::move(*c);
  }
  std::vector<services::IssueReference> blockers;
  if (pull.State == "open" && !pull.Draft) {
    auto b = services::Issues{*t.client, t.Repo, true}.OpenBlockers(ctx, number);
    if (!b) return b.error();
    blockers = std::move(*b);
  }
  // Built before the thread, because both discussionThread and the renderer take it.
  auto view = pullView(t.Repo, pull, reviews, checks, blockers);
  auto thread = discussionThread(env.ctx(), t, comments, view);
  if (!thread) return thread.error();
  return env.writeHuman(renderDiscussion(env.display(), view, *thread, comments, env.ctx()));
}

}  // namespace

Error runPullView(commandEnv& env, pullViewOptions& o) {
  // Refused before the pull request is looked up; the message names the list commands that give
  // the same data as JSON.
  if (o.comments && machineOutput(env.global())) {
    return clierr::Usage(
        "--comments cannot be combined with --json, --jq or --csv; use vn pr comment "
        "list <number> --json or vn pr review list <number> --json");
  }
  target t;
  auto [number, err] = env.pullNumber(o.args, true, t);
  if (err) return err;
  // With both --web and --json the browser wins, since web is tested first once the pull request
  // is read.
  if (o.web || machineOutput(env.global())) {
    auto pull = pullsOf(t).View(env.ctx(), number);
    if (!pull) return pull.error();
    if (o.web) return env.openBrowser(pull->URL);
    return pullResult(env, t, *pull);
  }
  return showPull(env, t, number, o.comments);
}

std::unique_ptr<cli::Command> pullViewCommand(application& app, runFunc<pullViewOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<pullViewOptions>();
  cmd->Use = "view [<number> | <url> | <branch>]";
  cmd->Example =
      "$ vn pr view\n"
      "$ vn pr view 13 --comments\n"
      "$ vn pr view feature/login --json number,state,review_decision\n"
      "$ vn pr view 13 --json blocked_by,blocks";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the pull request in the browser");
  // Offers pull requests in any state, as closed ones can be viewed too.
  cmd->ValidArgsFunction = firstArg(completePulls(app, "all"));
  cmd->Flags().BoolVar(&o->comments, "comments", "c", false, "Show comments and reviews");
  declare(
      *cmd,
      {.output = outputKind::fields, .record = outputRecord<pullDependenciesJSON>(), .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

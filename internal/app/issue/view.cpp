/*
 * Shows one issue as text, as JSON or in the browser. The run function fetches the issue first and
 * then leaves as early as the chosen output allows, so that dependencies are requested only when
 * they will be shown. JSON output is assembled in a details record that extends the issue with its
 * two dependency lists, while the text view receives the same parts separately.
 */
#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/discussion/discussion_view.h"
#include "internal/app/issue/issue.h"
#include "internal/app/discussion/issue_list.h"
#include "internal/app/frame/references.h"
#include "internal/clierr/clierr.h"
#include "internal/services/issues.h"

namespace vn::app {

Error runIssueView(commandEnv& env, issueViewOptions& o) {
  const bool machine = !env.global().json.empty();
  // Refused before the reference is resolved, as the machine record has no place for the
  // conversation.
  if (o.comments && machine) {
    return clierr::Usage(
        "--comments cannot be combined with --json, --jq or --csv; use vn issue comment "
        "list <number> --json");
  }
  target t;
  auto [number, err] = env.resolveRef(o.args.at(0), refKind::issueRef, t);
  if (err) return err;
  const Context& rctx = env.ctx();
  const services::Issues svc{*t.client, t.Repo, false};
  auto issue = svc.View(rctx, number);
  if (!issue) return issue.error();
  // The address comes from the fetched issue, so the browser opens after the view request but
  // before dependencies are asked for. This also means --web takes precedence over --json.
  if (o.web) return env.openBrowser(issue->URL);

  // The machine record takes the issue; the view takes it otherwise.
  issueDetails details;
  if (machine) {
    // Fills the issue part of the record by moving, and leaves the two lists empty. The issue must
    // not be read again on this path; the text view moves it itself in the last line.
    static_cast<services::Issue&>(details) = std::move(*issue);
    // The two lists cost two more requests: only when they are shown.
    if (!env.jsonSelects({"blocked_by", "blocks"})) return env.writeJSON(details);
  }
  // Reached by the text view every time, and by JSON output when blocked_by or blocks is selected.
  // A failure here fails the command even though the issue was fetched.
  auto deps = svc.Dependencies(rctx, number);
  if (!deps) return deps.error();
  if (machine) {
    details.BlockedBy = std::move(deps->BlockedBy);
    details.Blocks = std::move(deps->Blocks);
    return env.writeJSON(details);
  }
  return writeDiscussion(env, o.comments, t, issueView(t.Repo, deps->BlockedBy, deps->Blocks, std::move(*issue)));
}

std::unique_ptr<cli::Command> issueViewCommand(application& app, runFunc<issueViewOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<issueViewOptions>();
  cmd->Use = "view {<number> | <url>}";
  cmd->Long =
      "Display the title, body and other information about an issue. With --comments, the\n"
      "conversation follows the body. The blocked_by and blocks JSON fields cost extra requests, made\n"
      "only when the output includes them (see vn help formatting).";
  cmd->Example =
      "$ vn issue view 12\n"
      "$ vn issue view 12 --comments\n"
      "$ vn issue view https://HOST/OWNER/REPO/issues/12 --web";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->Flags().BoolVar(&o->web, "web", "w", false, "Open the issue in the browser");
  cmd->Flags().BoolVar(&o->comments, "comments", "c", false, "View issue comments");
  cmd->ValidArgsFunction = firstArg(completeIssues(app, "open"));
  // The record type is issueDetails and not the plain issue, so that blocked_by and blocks can be
  // selected as fields.
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<issueDetails>(),
                 .arguments = refArguments(refKind::issueRef)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

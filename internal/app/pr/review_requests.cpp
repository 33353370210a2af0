// vn pr review request and cancel-request: ask users or teams for a review,
// or withdraw the request.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/review_requests.h"
#include "internal/services/reviews.h"

namespace vn::app {

namespace {

// Logins and team names are compared without regard to case, so "carol" matches a request held by
// "Carol". A name with '@' is an email address and gives false whatever the list holds, so callers
// must read that false as "unknown", not as "not requested".
bool requestedAlready(const std::string& name, const std::vector<std::string>& requested) {
  if (name.find('@') != std::string::npos) return false;
  return std::any_of(requested.begin(), requested.end(),
                     [&](const std::string& r) { return text::EqualFold(r, name); });
}

}  // namespace

Error runPullReviewRequest(commandEnv& env, pullReviewRequestOptions& o) {
  for (auto& name : o.reviewers) name = std::string(text::TrimSpace(name));
  auto split = splitReviewers("reviewer", o.reviewers);
  if (!split) return split.error();
  services::ReviewRequestChanges changes;
  // A reference into changes, not a copy: the later expansion of side.Users therefore also alters
  // what is validated and sent. The other side stays as it was constructed.
  services::ReviewRequestInput& side = o.request ? changes.Add : changes.Remove;
  side = {split->users, split->teams};
  // Refuses what the arguments alone reveal, such as no names at all or "alice,Alice", before the
  // pull request is looked up.
  if (Error err = changes.Validate()) return clierr::Usage(err.Message());

  target t;
  auto [number, err] = env.pullNumber(o.args, true, t);
  if (err) return err;
  if (Error e = repositoryTeams("reviewer", side.Teams, t.Repo.substr(0, t.Repo.find('/')))) return e;
  if (Error e = t.expandMeAll({&side.Users})) return e;
  // Validated again because @me is a login by now: "@me,alice" passes the first check but is a
  // duplicate when alice is signed in.
  if (Error e = changes.Validate()) return clierr::Usage(e.Message());

  const Context& rctx = env.ctx();
  const services::Reviews reviews{*t.client, t.Repo};
  // Must be read before the change is sent. Afterwards a name just added could look as if it had
  // been requested all along.
  auto before = reviews.All(rctx, number);
  if (!before) return before.error();
  auto pull = reviews.ChangeRequests(rctx, number, changes);
  if (!pull) return pull.error();

  const std::string label = refLabel(t.Repo, pull->Number, pull->Title);
  const auto [users, teams] = services::RequestedReviewers(*before);
  std::vector<std::string> listed;
  // Sorts names into warnings and the success line, by the state before the write. With carol
  // requested, "request alice,carol" lists alice and warns about carol. On a cancel, an email
  // address goes into the success line, since nothing shows that it lacked a request.
  auto report = [&](const std::vector<std::string>& names, const std::vector<std::string>& requested,
                    const std::string& prefix) {
    for (const auto& name : names) {
      const bool already = requestedAlready(name, requested);
      if (o.request && already) {
        env.warn(fmt::format("{}{} already has a review request on {}", prefix, name, label));
      } else if (!o.request && !already && name.find('@') == std::string::npos) {
        env.warn(fmt::format("{}{} has no review request on {}", prefix, name, label));
      } else {
        listed.push_back(prefix + name);
      }
    }
  };
  report(side.Users, users, "");
  report(side.Teams, teams, "team ");
  // Empty when each name drew a warning; the change was still sent, but no success line is
  // printed.
  if (!listed.empty()) {
    env.done(fmt::format("{} {} on {}", o.request ? "Requested review from" : "Withdrew review request from",
                         text::Join(listed, ", "), label));
  }
  return pullResult(env, t, *pull);
}

std::unique_ptr<cli::Command> pullReviewRequestCommand(application& app, bool request,
                                                       runFunc<pullReviewRequestOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared ownership, because the flag parser writes into these options and bindRun hands the same
  // object to the run function after this function has returned.
  auto o = std::make_shared<pullReviewRequestOptions>();
  o->request = request;
  if (request) {
    cmd->Use = "request [<number> | <url> | <branch>]";
    cmd->Example =
        "$ vn pr review request 13 --reviewer alice,bob\n"
        "$ vn pr review request --reviewer myorg/core";
  } else {
    cmd->Use = "cancel-request [<number> | <url> | <branch>]";
    cmd->Example = "$ vn pr review cancel-request 13 --reviewer alice";
  }
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  cmd->ValidArgsFunction = firstArg(completePulls(app, "open"));
  cmd->Flags().StringSliceVar(&o->reviewers, "reviewer", "r", {},
                              "Reviewer usernames, email addresses, or teams as ORG/TEAM of the repository's "
                              "organization; @me for yourself");
  cmd->RegisterFlagCompletionFunc("reviewer", commaSeparated(completeUsers(app)));
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::Pull>(),
                 .writes = true,
                 .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

// vn pr backport: a merged pull request onto other branches, each with its
// own pull request.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/git/backport.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/text/text.h"
#include "internal/services/branches.h"
#include "internal/services/errors.h"
#include "internal/services/milestones.h"
#include "internal/settings/snapshot.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

// Turns the --milestone text into an ID. Blank text and "0" both give 0, meaning no milestone,
// without a request; anything else is looked up in the target repository, and a failed lookup is
// returned.
Result<std::int64_t> backportMilestone(commandEnv& env, const std::string& milestone, const target& t) {
  const std::string text(text::TrimSpace(milestone));
  if (text.empty() || text == "0") return 0;
  auto m = services::Milestones{*t.client, t.Repo}.FindOne(env.ctx(), text, false);
  if (!m) return Fail(m.error());
  return m->ID;
}

// Prints the opened pull requests: as one JSON list for machine output, which may be empty, or
// else one URL per line. The URL comes from the server, so it passes through SafeLine before it is
// written.
Error reportBackports(commandEnv& env, const std::vector<backportOutput>& outputs) {
  if (machineOutput(env.global())) return env.writeJSON(outputs);
  for (const auto& o : outputs) {
    if (Error err = env.writeOut(terminal::SafeLine(o.Pull.URL) + "\n")) return err;
  }
  return {};
}

// Appends the original number once: "Fix crash" from 42 becomes "Fix crash (#42)", and a title
// that already ends that way is kept. Another number does not count, so "Fix crash (#7)" becomes
// "Fix crash (#7) (#42)".
std::string backportTitle(const std::string& title, std::int64_t number) {
  const std::string suffix = fmt::format("(#{})", number);
  if (title.ends_with(suffix)) return title;
  return title + " " + suffix;
}

// Publishes a finished backport branch, opens its pull request and records the number in the
// branch. A fresh run and --continue share it, and its errors say how far it got, because the
// local branch is still there and --continue can pick it up.
Result<backportOutput> openBackportPull(commandEnv& env, std::int64_t milestone, const target& t,
                                        const settings::Snapshot& snap, const services::Pull& pull,
                                        const git::BackportResult& result) {
  services::PullOptions po;
  po.Base = result.Target;
  po.Title = backportTitle(pull.Title, pull.Number);
  po.Body = fmt::format("Backport #{} by @{}", pull.Number, pull.Author);
  // The original description follows after a blank line; one that is only white space adds
  // nothing.
  if (const auto body = text::TrimSpace(pull.Body); !body.empty()) po.Body += "\n\n" + std::string(body);
  // Labels are carried over by ID, except archived ones.
  for (const auto& l : pull.Labels) {
    if (!l.Archived) po.Labels.push_back(l.ID);
  }
  po.Milestone = milestone;
  po.AllowMaintainerEdit = true;
  pullBase base;
  base.branch = result.Target;
  // The branch may be pushed to a fork, so the pull request takes the head returned here and not
  // simply result.Branch.
  auto head = ensureHeadPublished(env, result.Branch, base, t, snap);
  if (!head) {
    return Fail(errors::WithCause(
        fmt::format("backported #{} to branch {}, but could not push it: {}; to retry, switch to it and run vn pr "
                    "backport --continue",
                    pull.Number, result.Branch, head.error().Message()),
        head.error()));
  }
  po.Head = *head;
  auto opened = pullsOf(t).Create(env.ctx(), po);
  if (!opened) {
    return Fail(errors::WithCause(
        fmt::format("pushed branch {}, but could not open its pull request into {}: {}; to retry, switch to it and "
                    "run vn pr backport --continue",
                    result.Branch, result.Target, opened.error().Message()),
        opened.error()));
  }
  // The pull request exists by now, so failing to record it only warns. Returning an error would
  // leave it out of the report and stop the remaining targets.
  if (Error err = git::RecordBackportPull(env.ctx(), *env.git(), env.global().cwd, result.Branch, opened->Number)) {
    env.warn(fmt::format("Could not record pull request #{} in branch {}: {}", opened->Number, result.Branch,
                         err.Message()));
  }
  env.done(fmt::format("Backported #{} to {} in {}", pull.Number, result.Target,
                       refLabel(t.Repo, opened->Number, opened->Title)));
  return backportOutput{result, *opened};
}

// The failure after what was opened is reported.
Error stopAfter(commandEnv& env, const std::vector<backportOutput>& opened, std::vector<Error> collected, Error err) {
  // Joins in order the targets given up earlier, the error that stopped the run and any error from
  // writing the report. The report is still written, so pull requests opened before the failure
  // are not lost to the user.
  collected.push_back(std::move(err));
  collected.push_back(reportBackports(env, opened));
  return errors::Join(std::move(collected));
}

// Checks everything the targets have in common first, then handles them one by one, so that a
// wrong argument is found before any branch is created or pushed.
Error runBackport(commandEnv& env, pullBackportOptions& o) {
  const auto& ctx = env.ctx();
  target t;
  auto [number, err] = env.pullNumber(o.args, true, t);
  if (err) return err;
  auto [snap, serr] = env.loadSettings();
  if (serr) return serr;
  auto remote = checkoutRemote(cloneOf(env), ctx, t, snap);
  if (!remote) return clierr::Wrap(clierr::Exit::Usage, remote.error());
  auto read = pullsOf(t).View(ctx, number);
  if (!read) return read.error();
  const services::Pull& pull = *read;
  // Covers both a missing and an empty merge commit. The later uses of *pull.MergeCommitSHA depend
  // on this check.
  if (!pull.Merged || pull.MergeCommitSHA.value_or("").empty()) {
    return errors::Format("pull request #{} is not merged; only merged pull requests can be backported", pull.Number);
  }
  // Both reach git as revisions, where anything but an object id could be
  // read as an option or a name.
  Error bad = platform::confined::CheckRevision(*pull.MergeCommitSHA, "merge_commit_sha");
  // The merge base may be empty and is then passed on as it is; if present, it has to pass the
  // same check.
  if (!bad && !pull.MergeBase.empty()) bad = platform::confined::CheckRevision(pull.MergeBase, "merge_base");
  if (bad) return errors::Wrapf(bad, "pull request #{} cannot be backported", pull.Number);
  const services::Branches branches{*t.client};
  // Looks up all --to branches together, so a mistyped second one fails before the first has been
  // pushed. Only a branch that was not found is a usage error; other failures are returned
  // unchanged.
  if (Error missing = branches.RequireAll(ctx, t.Repo, o.to)) {
    if (services::IsNotFound(missing)) return clierr::Usage("--to requires an existing branch: {}", missing.Message());
    return missing;
  }
  auto milestone = backportMilestone(env, o.milestone, t);
  if (!milestone) return milestone.error();
  auto credentials = env.remoteTransport(ctx, *remote, t);
  if (!credentials) return credentials.error();

  // opened holds the pull requests to report, collected the errors of targets that were passed
  // over; a run can end with both filled.
  std::vector<backportOutput> opened;
  std::vector<Error> collected;
  auto quiet = git::Probe(env.git());
  for (const auto& target_ : o.to) {
    std::string name = o.branch;
    // Without --branch the name is built from the number and the target, with slashes turned into
    // dashes: 42 and release/v1.2 give backport-42-release-v1.2.
    if (name.empty()) {
      std::string flat = target_;
      std::replace(flat.begin(), flat.end(), '/', '-');
      name = fmt::format("backport-{}-{}", pull.Number, flat);
    }
    // A name that is taken on the server but has no local branch is not reused, as the push would
    // meet a branch this clone does not have. When a local branch exists, the server is not asked
    // and git::Backport deals with it.
    if (!quiet->Output(ctx, env.global().cwd, false, {"rev-parse", "--verify", "--quiet", "refs/heads/" + name}) &&
        branches.View(ctx, t.Repo, name)) {
      collected.push_back(errors::Format("branch {} already exists in {}; choose another with --branch", name, t.Repo));
      continue;
    }
    git::BackportOptions bo;
    bo.CredentialArgs = *credentials;
    bo.Directory = env.global().cwd;
    bo.Remote = *remote;
    bo.Prompt = env.canPrompt();
    bo.Number = pull.Number;
    bo.BaseBranch = pull.Base;
    bo.MergeCommit = *pull.MergeCommitSHA;
    bo.MergeBase = pull.MergeBase;
    bo.Target = target_;
    bo.Branch = name;
    bo.Keep = o.keep;
    // Passed as a callback, so env.heldGit is called only if the backport asks for it.
    bo.HeldGit = [&env] { return env.heldGit(); };
    auto result = git::Backport(ctx, *env.git(), bo);
    if (!result) {
      const auto* conflict = errors::As<git::BackportConflict>(result.error());
      // A skipped backport or a conflict that was not kept concerns only its own target, so the
      // next one is tried. A kept conflict leaves the clone on the backport branch for the user to
      // resolve, and it ends the loop like any other error.
      if (errors::As<git::BackportSkipped>(result.error()) != nullptr || (conflict != nullptr && !conflict->Kept)) {
        collected.push_back(result.error());
        continue;
      }
      return stopAfter(env, opened, std::move(collected), result.error());
    }
    auto out = openBackportPull(env, *milestone, t, snap, pull, *result);
    // Failing to push or open a pull request ends the run, unlike a skipped target, but what was
    // opened before is still reported.
    if (!out) return stopAfter(env, opened, std::move(collected), out.error());
    opened.push_back(std::move(*out));
  }
  // The report is written even if some targets were passed over; their errors then decide the
  // result. When all went well, the only entry is an empty error, so success relies on Join
  // ignoring empty ones.
  collected.push_back(reportBackports(env, opened));
  return errors::Join(std::move(collected));
}

// Finishes a backport whose conflicts the user has resolved. The checked-out branch takes the
// place of the arguments: ContinueBackport returns its number, branch and target.
Error continueBackport(commandEnv& env, pullBackportOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // Resolved before git is touched, so a wrong milestone fails early.
  auto milestone = backportMilestone(env, o.milestone, t);
  if (!milestone) return milestone.error();
  auto result = git::ContinueBackport(env.ctx(), *env.git(), env.global().cwd);
  if (!result) return result.error();
  auto [snap, serr] = env.loadSettings();
  if (serr) return serr;
  // No pull request is given on the command line, so the original is read by the number from the
  // result to supply title, body and labels.
  auto pull = pullsOf(t).View(env.ctx(), result->Number);
  if (!pull) return pull.error();
  auto out = openBackportPull(env, *milestone, t, snap, *pull, *result);
  if (!out) return out.error();
  return reportBackports(env, {*out});
}

}  // namespace

// Checks the arguments that need no repository, then chooses between a fresh backport and
// --continue.
Error runPullBackport(commandEnv& env, pullBackportOptions& o) {
  if (o.cont) {
    if (!o.args.empty()) return clierr::Usage("--continue cannot be combined with a pull request");
    // Of the command's own flags only --milestone still has a meaning here, because branch and
    // target were settled by the first run.
    if (Error err = onlyFlagsWith(o.given, "continue", "it finishes the backport of the checked-out branch",
                                  {"milestone"})) {
      return err;
    }
  } else {
    if (o.to.empty()) return clierr::Usage("pr backport requires --to");
    if (Error err = requireNames("branch", "", {&o.to})) return err;
    // One local branch cannot hold the backports to several targets.
    if (o.given("branch") && o.to.size() > 1)
      return clierr::Usage("--branch cannot be combined with more than one --to");
    // Keeping a conflict stops on one backport branch, so further targets could not be handled.
    if (o.keep && o.to.size() > 1) return clierr::Usage("--keep cannot be combined with more than one --to");
    // Tells an explicit empty --branch from an absent one; without this, the empty value would
    // quietly select the default name.
    if (o.given("branch") && text::TrimSpace(o.branch).empty()) return clierr::Usage("--branch cannot be empty");
    for (const auto& to : o.to) {
      if (Error err = validateBranch(to)) return err;
    }
    if (!o.branch.empty()) {
      if (Error err = validateBranch(o.branch)) return err;
    }
  }
  // Applies to both forms. "-3" parses as a negative number and is rejected, while a title such as
  // "v1.2" does not parse and is left for the lookup; 0 passes and means no milestone.
  if (auto n = text::ParseInt(text::TrimSpace(o.milestone), 10, 64); n && *n < 0) {
    return clierr::Usage("--milestone must be a milestone title or a positive ID");
  }
  if (!env.insideClone()) return clierr::Usage("pr backport requires a Git clone");
  // Without --yes and without a terminal the push could not be confirmed later. Asking now, with
  // just the text for that case, brings the refusal before any commit is picked.
  if (!env.global().yes && !env.canPrompt()) {
    terminal::Confirmation question;
    question.NonTTY = "push the backport branch";
    if (Error err = env.confirm(question)) return err;
  }
  return o.cont ? continueBackport(env, o) : runBackport(env, o);
}

std::unique_ptr<cli::Command> pullBackportCommand(application& app, runFunc<pullBackportOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<pullBackportOptions>();
  cmd->Use = "backport [<number> | <url> | <branch>] --to <branch>";
  cmd->Long =
      "Cherry-pick the commits a merged pull request left on its base branch onto a new branch for each --to\n"
      "branch, push it and open a pull request into that branch, titled like the original with its number\n"
      "appended, with its labels.\n\n"
      "A merge commit backports the commits it merged, a rebase or fast-forward merge its commits, and a\n"
      "squash merge the squashed commit; cherry-picks use -x. The new branch is backport-NUMBER-BRANCH, started\n"
      "from the --to branch of the base repository's remote, and vn switches back to the branch it ran on\n"
      "afterwards. Like vn pr create, it pushes to your fork when you cannot push to the repository; a fork it\n"
      "has to create first is offered only on a terminal, so elsewhere run vn repo fork --add-remote first.\n"
      "Pushing asks for a confirmation; without a terminal, pass --yes.\n\n"
      "A cherry-pick that conflicts is undone, and other --to branches are still tried, as they are after a\n"
      "--to branch that already has the pull request's changes. With --keep, vn stops on the backport branch\n"
      "instead: resolve the conflicts, git add them and run git cherry-pick --continue, then run vn pr\n"
      "backport --continue on that branch to push it and open the pull request.";
  cmd->Example =
      "$ vn pr backport 42 --to release/v1.2\n"
      "$ vn pr backport 42 --to release/v1.2 --to release/v1.1 --yes\n\n"
      "# Resolve conflicts yourself\n"
      "$ vn pr backport 42 --to release/v1.1 --keep\n"
      "$ git add . && git cherry-pick --continue\n"
      "$ vn pr backport --continue";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  // Merged pull requests count as closed, so completion offers that state, although closed ones
  // that were not merged are refused when the command runs.
  cmd->ValidArgsFunction = firstArg(completePulls(app, "closed"));
  auto& f = cmd->Flags();
  f.StringArrayVar(&o->to, "to", "", {}, "Branch to backport to (repeatable)");
  f.StringVar(&o->branch, "branch", "b", "", "Local branch to cherry-pick onto (default: backport-NUMBER-BRANCH)");
  f.StringVar(&o->milestone, "milestone", "m", "", "Milestone title or ID of the backport pull request");
  f.BoolVar(&o->keep, "keep", "", false, "Stop at a conflict to resolve it instead of undoing the backport");
  f.BoolVar(&o->cont, "continue", "", false,
            "Push the checked-out backport branch after resolving its conflicts and open its pull request");
  cmd->RegisterFlagCompletionFunc("to", completeBranches(app));
  cmd->RegisterFlagCompletionFunc("milestone", completeMilestones(app));
  // The output fields are those of backportOutput, the backport result together with its pull
  // request, and not those of a plain pull request.
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<backportOutput>(),
                 .confirms = true,
                 .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

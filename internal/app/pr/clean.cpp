// vn pr clean: the branches of a finished pull request, here and on the forge.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/git/clean.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/text/text.h"
#include "internal/services/repositories.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// The names checkout gives a pull request's branch besides its head name.
std::vector<std::string> checkoutNames(const target& t, const services::Pull& pull) {
  // For pull request 13 of o/r with head fix in bob/r, this gives "pr/13" and "bob/fix". A head in
  // o/r itself gives only "pr/13".
  std::vector<std::string> names{fmt::format("pr/{}", pull.Number)};
  const auto slash = pull.HeadRepo.find('/');
  // Skips the owner form when there is no slash, no owner before it or no head name. Repository
  // names are compared without regard to case, so O/R and o/r count as the same repository and not
  // as a fork.
  if (slash != std::string::npos && slash > 0 && !pull.Head.empty() && !text::EqualFold(pull.HeadRepo, t.Repo)) {
    names.push_back(pull.HeadRepo.substr(0, slash) + "/" + pull.Head);
  }
  return names;
}

}  // namespace

// Works in two phases: lookups, a fetch and refusals come first, then the confirmation, and
// git::CleanPull after it is the step that deletes. A new precondition belongs before the
// confirmation, so that a refusal leaves the branches as they were.
Error runPullClean(commandEnv& env, pullCleanOptions& o) {
  const auto& ctx = env.ctx();
  if (!env.insideClone()) return clierr::Usage("pr clean requires a Git clone");
  target t;
  auto [number, err] = env.pullNumber(o.args, true, t);
  if (err) return err;
  // Only the error is used: settings that do not load stop the command before the repository is
  // read.
  if (auto [snap, serr] = env.loadSettings(); serr) return serr;
  auto fetched = services::Repositories{*t.client}.DefaultBranch(ctx, t.Repo);
  if (!fetched) return fetched.error();
  const std::string defaultBranch = std::move(*fetched);
  // The default branch is what the clone switches to when the branch to delete is checked out, so
  // there is no going on without one.
  if (defaultBranch.empty()) {
    return clierr::Usage("repository has no default branch; cannot clean while checked out on the feature branch");
  }
  const auto pulls = pullsOf(t);
  auto read = pulls.View(ctx, number);
  if (!read) return read.error();
  const services::Pull& pull = *read;
  const std::string label = refLabel(t.Repo, pull.Number, pull.Title);
  // Merged pull requests pass as well, since their state is "closed" too.
  if (pull.State == "open") {
    return errors::Format("pull request #{} is still open; close or merge it before cleaning branches", pull.Number);
  }
  // Without a head commit there is nothing to compare local branches with. --ignore-sha selects by
  // name, so it can do without one.
  if (!o.ignoreSha && pull.HeadSHA.empty()) {
    return errors::New("Vorna did not return the pull request head commit; retry with --ignore-sha");
  }
  // Also checked with --ignore-sha, because the value is still handed on as RemoteSHA. A text such
  // as "--output=P" could be read as an option on a git command line, so it has to be refused
  // before then.
  if (!pull.HeadSHA.empty()) {
    if (Error bad = platform::confined::CheckRevision(pull.HeadSHA, "head.sha")) {
      return errors::Wrapf(bad, "pull request #{} cannot be cleaned", pull.Number);
    }
  }
  // An empty list is not an error yet; it becomes one only if the remote branch is to be deleted
  // and the local branch names no remote.
  auto headRemotes = remotesForRepositoryURLs(cloneOf(env), ctx, t.hosts(), pull.HeadCloneURL, pull.HeadSSHURL,
                                              pull.HeadRepo);
  if (!headRemotes) return headRemotes.error();
  // Has to precede FindCleanBranch, which matches local branches against the head commit. With
  // --ignore-sha the branch is found by name and the fetch is skipped.
  if (!o.ignoreSha) pullFetchHead(env, t, pull);

  const auto& dir = env.global().cwd;
  auto found = git::FindCleanBranch(ctx, *git::Probe(env.git()), dir, pull.HeadSHA, pull.Head, defaultBranch,
                                    checkoutNames(t, pull), *headRemotes, o.ignoreSha, pull.Number);
  if (!found) {
    // A failed selection exits as a usage error; other failures, such as git itself failing, keep
    // their own exit code.
    if (errors::As<git::CleanSelectionError>(found.error()) != nullptr)
      return clierr::Wrap(clierr::Exit::Usage, found.error());
    return found.error();
  }
  // False when the pull request names no head branch or that branch is gone; then neither the
  // check for newer commits nor a remote deletion applies.
  const bool headLives = !pull.Head.empty() && !pull.HeadRemoteDeleted;
  if (headLives) {
    // Runs before push rights are considered, so a moved head stops the local deletion too, even
    // where the remote branch would have been kept.
    if (auto moved = pulls.HeadMoved(ctx, pull); moved && *moved) {
      return errors::Format(
          "branch {} has commits that are not in pull request {}; delete it yourself if they are not needed", pull.Head,
          label);
    }
  }
  // An empty reason lets the remote branch go, but it is also empty when the question was not
  // asked. The messages at the end therefore test HeadRemoteDeleted and HeadCanPush separately.
  std::string keptFor;
  bool deleteRemote = false;
  if (headLives && pull.HeadCanPush) {
    keptFor = pullHeadKeptFor(ctx, t, pull);
    deleteRemote = keptFor.empty();
  }
  std::string remote = found->remote;
  // The remote found with the local branch wins. Failing that, exactly one remote must match the
  // head repository, because picking one of two could delete a branch in the wrong place.
  if (deleteRemote && remote.empty()) {
    if (headRemotes->empty()) {
      return clierr::Usage(
          "no Git remote matches the pull request head repository; add it before deleting the remote branch");
    }
    if (headRemotes->size() > 1)
      return clierr::Usage("multiple Git remotes match the pull request head repository; select --remote");
    remote = headRemotes->front();
  }
  // When the remote branch is to be deleted, --remote can only agree with the remote already
  // determined. Otherwise it just fills in for a branch without a remote.
  if (const auto& chosen = env.global().remote; !chosen.empty()) {
    if (deleteRemote && chosen != remote)
      return clierr::Usage("selected --remote does not match the pull request head remote");
    if (remote.empty()) remote = chosen;
  }
  std::vector<std::string> credentials;
  // Credentials are needed only for the remote deletion. They are fetched before the question, so
  // a failure here does not follow a confirmation.
  if (deleteRemote) {
    auto args = env.remoteTransport(ctx, remote, t);
    if (!args) return args.error();
    credentials = *args;
  }

  std::string subject = fmt::format("Delete local branch {} of {}", found->branch, label);
  if (deleteRemote) subject += fmt::format(" and remote branch {}/{}", remote, pull.Head);
  terminal::Confirmation question;
  question.Prompt = subject + "?";
  if (o.ignoreSha) question.Prompt += " Local commits that are not in the pull request are lost.";
  // Reuses the sentence with its first letter in lower case, so "Delete local branch fix" becomes
  // "delete local branch fix".
  question.NonTTY = "d" + subject.substr(1);
  if (Error declined = env.confirm(question)) return declined;

  // Read before CleanPull, which may switch away from this branch and delete it; afterwards
  // nothing would tell that it had been checked out.
  auto before = env.currentBranch();
  git::CleanOptions co;
  co.Directory = dir;
  co.DefaultBranch = defaultBranch;
  co.LocalBranch = found->branch;
  co.Remote = remote;
  co.RemoteBranch = pull.Head;
  co.RemoteSHA = pull.HeadSHA;
  co.CredentialArgs = credentials;
  co.Prompt = env.canPrompt();
  co.DeleteRemote = deleteRemote;
  auto cleaned = git::CleanPull(ctx, *env.git(), co);
  if (cleaned.err) return cleaned.err;
  git::CleanResult result = cleaned.result;

  env.done(fmt::format("Deleted local branch {}", result.LocalBranch));
  // At most one line about the remote branch is printed, by the first condition that holds.
  // Without a head name there is nothing to say.
  if (!pull.Head.empty()) {
    if (result.RemoteDeleted) {
      env.done(
          fmt::format("Deleted remote branch {}/{}", result.Remote.value_or(""), result.RemoteBranch.value_or("")));
    } else if (!keptFor.empty()) {
      // Stored in the result as well as printed, so that the JSON written below carries the
      // reason.
      result.RemoteSkipReason = keptFor;
      env.warn(fmt::format("Kept remote branch {}: {}", pull.Head, keptFor));
    } else if (pull.HeadRemoteDeleted) {
      env.warn(fmt::format("Remote branch {} was already deleted", pull.Head));
    } else if (!pull.HeadCanPush) {
      env.warn(fmt::format("Kept remote branch {}: you cannot push to {}", pull.Head, pull.HeadRepo));
    }
  }
  // The flag is true when the deleted branch was the one checked out at the start, for example fix
  // before the run and fix in the result.
  pullReportCleaned(env, before && *before == result.LocalBranch, t, result);
  if (machineOutput(env.global())) return env.writeJSON(result);
  return {};
}

std::unique_ptr<cli::Command> pullCleanCommand(application& app, runFunc<pullCleanOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<pullCleanOptions>();
  cmd->Use = "clean [<number> | <url> | <branch>]";
  cmd->Long =
      "Delete the local branch of a merged or closed pull request and its head branch on Vorna,\n"
      "switching to the repository's default branch first when the local branch is checked out, and\n"
      "then fast-forwarding that branch.\n\n"
      "The local branch is the one at the pull request's head commit, or behind it, that pr checkout\n"
      "created or that has the head branch's name; --ignore-sha selects it by name alone, even with\n"
      "commits that are not in the pull request. A Git remote that pr checkout added for a fork goes\n"
      "with it once no branch tracks it.\n\n"
      "The head branch on Vorna is kept when you cannot push to it or another open pull request uses\n"
      "it, and vn refuses to clean when it moved past the pull request. vn never deletes the default\n"
      "branch, the branches of an open pull request, or, without --ignore-sha, a local branch with\n"
      "commits that are not in the pull request. Deleting asks for a confirmation; without a terminal,\n"
      "pass --yes.\n\n"
      "vn pr list --local shows which local branches belong to a merged or closed pull request.";
  cmd->Example = "# After #13 was merged, delete its branch locally and on Vorna\n$ vn pr clean 13";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  // Offers closed pull requests because runPullClean refuses open ones.
  cmd->ValidArgsFunction = firstArg(completePulls(app, "closed"));
  cmd->Flags().BoolVar(&o->ignoreSha, "ignore-sha", "", false, "Find the local branch by name instead of commit hash");
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<git::CleanResult>(),
                 .confirms = true,
                 .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

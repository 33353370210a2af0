/*
 * Cleans up the head branch of a pull request, first on the forge and then in the local clone, and
 * builds the error for a head that moved. pullDeleteHead is the entry to the clean-up: the forge
 * side decides whether the local side may follow. The local side then looks for a matching branch,
 * checks that its commits are part of the pull request and deletes it. Problems on the way become
 * warnings that name the branch that was kept, so a finished close or merge is not turned into a
 * failure.
 */
#include <fmt/format.h>

#include <algorithm>

#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/git/branches.h"
#include "internal/git/clean.h"
#include "internal/git/sync.h"
#include "internal/platform/confined/names.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

// Returns the reason to keep the branch as the tail of a sentence, or an empty string when there
// is none. A failed lookup counts as a reason too, so doubt keeps the branch. A match reads like
// "it is the head of open pull request o/r#15 (Other)".
std::string pullHeadKeptFor(const Context& ctx, const target& t, const services::Pull& pull) {
  auto other = pullsOf(t).OtherOpenWithHead(ctx, pull);
  if (!other) return fmt::format("could not check for other open pull requests from it: {}", other.error().Message());
  if (*other) return "it is the head of open pull request " + refLabel(t.Repo, (*other)->Number, (*other)->Title);
  return "";
}

namespace {

// The remote a clean-up fetches from, with the account's transport
// arguments; nullopt when any of it cannot be had.
std::optional<std::pair<std::string, std::vector<std::string>>> checkoutTransport(commandEnv& env, const target& t) {
  auto [snap, err] = env.loadSettings();
  if (err) return std::nullopt;
  auto remote = checkoutRemote(cloneOf(env), env.ctx(), t, snap);
  if (!remote) return std::nullopt;
  auto args = env.remoteTransport(env.ctx(), *remote, t);
  if (!args) return std::nullopt;
  return std::pair{*remote, *args};
}

}  // namespace

// Tries to bring the head commit into the clone so that ancestry can be tested. It reports nothing
// on failure: the caller notices when the ancestor check cannot find the commit.
void pullFetchHead(commandEnv& env, const target& t, const services::Pull& pull) {
  // The value comes from the forge and becomes part of a git argument, so anything not shaped like
  // an object ID ends here.
  if (!platform::confined::IsObjectID(pull.HeadSHA)) return;
  auto quiet = git::Probe(env.git());
  const auto& dir = env.global().cwd;
  // cat-file -e tests just for existence, and ^{commit} requires the object to lead to a commit.
  // When it is already there, no network access is needed.
  if (quiet->Output(env.ctx(), dir, false, {"cat-file", "-e", pull.HeadSHA + "^{commit}"})) return;
  auto transport = checkoutTransport(env, t);
  if (!transport) return;
  git::Args fetch = transport->second;
  // The transport arguments are already in the list and must stay ahead of the fetch subcommand.
  // The -- ends the options, so the remote cannot be read as one. The refspec has no destination,
  // so no local branch is moved.
  fetch.insert(fetch.end(), {"fetch", "--quiet", "--no-tags", "--", transport->first,
                             fmt::format("refs/pull/{}/head", pull.Number)});
  (void)quiet->Output(env.ctx(), dir, false, fetch);
}

// Follows up on a successful deletion. The fast-forward runs only when the clean-up moved the
// checkout to another branch, and after confirming that this branch is the one now checked out.
void pullReportCleaned(commandEnv& env, bool switched, const target& t, const git::CleanResult& result) {
  if (result.RemovedRemote) env.done(fmt::format("Removed Git remote {}", *result.RemovedRemote));
  if (!switched) return;
  auto current = env.currentBranch();
  if (!current || *current != result.DefaultBranch) return;
  auto transport = checkoutTransport(env, t);
  if (!transport) return;
  git::SyncOptions o{.Directory = env.global().cwd,
                     .Remote = transport->first,
                     .Branch = result.DefaultBranch,
                     .CredentialArgs = transport->second,
                     .Prompt = env.canPrompt()};
  auto synced = git::SyncBranch(env.ctx(), *env.git(), o);
  // The deletion is already done at this point, so a failed sync is only a warning.
  if (!synced) {
    env.warn(fmt::format("Did not fast-forward {}: {}", result.DefaultBranch, synced.error().Message()));
    return;
  }
  // The branch was already current, so there is nothing to announce.
  if (synced->Previous == synced->Commit) return;
  env.done(fmt::format("Fast-forwarded {} to {}/{}", result.DefaultBranch, transport->first, result.DefaultBranch));
}

namespace {

// Deletes one local branch of the pull request unless it holds commits
// beyond the head; a checked-out one is left for the base branch first.
void deleteLocalPullBranch(commandEnv& env, const target& t, const services::Pull& pull, const git::LocalBranch& b) {
  const auto& dir = env.global().cwd;
  // A branch that ends exactly at the head holds nothing extra and skips this block. Otherwise its
  // tip must be an ancestor of the head: a local copy two commits behind may go, one with an extra
  // commit stays.
  if (b.Commit != pull.HeadSHA) {
    if (Error bad = platform::confined::CheckRevision(pull.HeadSHA, "head.sha")) {
      env.warn(fmt::format("Kept local branch {}: {}", b.Name, bad.Message()));
      return;
    }
    pullFetchHead(env, t, pull);
    auto quiet = git::Probe(env.git());
    auto inside = git::ancestor(git::Bind(env.ctx(), *quiet, dir, false), b.Commit, pull.HeadSHA);
    // Two cases keep the branch: the check could not be made, for instance because the head commit
    // was not fetched, or it found commits outside the pull request. The warning tells them apart.
    if (!inside || !*inside) {
      env.warn(inside ? fmt::format("Kept local branch {}: it has commits that are not in the pull request", b.Name)
                      : fmt::format("Kept local branch {}: it is not at the head of the pull request", b.Name));
      return;
    }
  }
  git::CleanOptions o;
  o.Directory = dir;
  // The branch to switch to is the base of the pull request, which need not be the default branch
  // of the repository.
  o.DefaultBranch = pull.Base;
  o.LocalBranch = b.Name;
  o.Prompt = env.canPrompt();
  auto cleaned = git::CleanPull(env.ctx(), *env.git(), o);
  if (cleaned.err) {
    env.warn(fmt::format("Kept local branch {}: {}", b.Name, cleaned.err.Message()));
    return;
  }
  if (b.Current) {
    env.done(fmt::format("Switched to {} and deleted local branch {}", cleaned.result.DefaultBranch,
                         cleaned.result.LocalBranch));
  } else {
    env.done(fmt::format("Deleted local branch {}", cleaned.result.LocalBranch));
  }
  pullReportCleaned(env, b.Current, t, cleaned.result);
}

}  // namespace

// Handles the checked-out branch first, with a loose match, then the others with a strict one.
// Once a checked-out branch has matched, the function returns, even for localHeads::all. Without a
// head commit nothing could prove that a branch holds no extra work, so an empty HeadSHA ends it
// at once.
void pullDeleteLocalHead(commandEnv& env, const target& t, const services::Pull& pull, localHeads which) {
  if (which == localHeads::none || env.global().dryRun || pull.HeadSHA.empty()) return;
  const auto& dir = env.global().cwd;
  auto branches = git::LocalBranches(env.ctx(), *git::Probe(env.git()), dir);
  if (!branches) return;
  for (const auto& b : *branches) {
    // The base branch is skipped here and in the second loop, even when its name or commit would
    // match.
    if (!b.Current || b.Name == pull.Base) continue;
    // For the branch the user is working on, the name, the recorded number or the tracked branch
    // is enough. The commits are still checked before it is deleted.
    const bool ours = b.Name == pull.Head || b.PullNumber == pull.Number ||
                      (!pull.Head.empty() && b.Merge == pull.Head);
    if (b.Commit == pull.HeadSHA || ours) {
      deleteLocalPullBranch(env, t, pull, b);
      return;
    }
  }
  if (which != localHeads::all) return;
  // A branch that is not checked out is the pull request's when checkout
  // recorded it, or when it tracks the head branch in the head repository:
  // a name alone could be anyone's, such as a fork's main.
  std::optional<std::vector<std::string>> headRemotes;
  for (const auto& b : *branches) {
    if (b.Current || b.Name == pull.Base) continue;
    bool ours = b.PullNumber == pull.Number;
    if (!ours && !pull.Head.empty() && b.Merge == pull.Head) {
      // The remotes are looked up at most once, and not before a branch tracks the right name. A
      // failed lookup leaves an empty list, so no branch is matched through it.
      if (!headRemotes) {
        auto found = remotesForRepositoryURLs(cloneOf(env), env.ctx(), t.hosts(), pull.HeadCloneURL, pull.HeadSSHURL,
                                              pull.HeadRepo);
        headRemotes = found ? *found : std::vector<std::string>{};
      }
      ours = std::find(headRemotes->begin(), headRemotes->end(), b.Remote) != headRemotes->end();
    }
    if (ours) deleteLocalPullBranch(env, t, pull, b);
  }
}

namespace {

// The forge side of deleteHead; true when the local branch may follow.
bool deleteRemoteHead(commandEnv& env, const target& t, services::Pull& pull, bool forgeAsked) {
  // forgeAsked means the forge was already told to delete the branch, so this function just
  // reports the outcome and does not send a second deletion. The result is false only when a
  // reason was found that protects the local branch as well.
  const std::string& branch = pull.Head;
  if (pull.HeadRemoteDeleted) {
    if (forgeAsked) {
      env.done(fmt::format("Deleted remote branch {}", branch));
    } else {
      env.warn(fmt::format("Remote branch {} was already deleted", branch));
    }
    return true;
  }
  if (!pull.HeadCanPush) {
    env.warn(fmt::format("Kept remote branch {}: you cannot push to {}", branch,
                         pull.HeadRepo.empty() ? t.Repo : pull.HeadRepo));
    return true;
  }
  if (forgeAsked) {
    env.warn(
        fmt::format("Kept remote branch {}: Vorna did not delete it (it is protected, the default branch, or used "
                    "by another open pull request)",
                    branch));
    return true;
  }
  const Context& rctx = env.ctx();
  const auto pulls = pullsOf(t);
  // The search for other pull requests comes first; whether the head moved is asked only when that
  // gives no reason.
  std::string reason = pullHeadKeptFor(env.ctx(), t, pull);
  if (reason.empty()) {
    auto moved = pulls.HeadMoved(rctx, pull);
    if (moved && *moved) reason = fmt::format("it has commits that are not in pull request #{}", pull.Number);
  }
  if (!reason.empty()) {
    env.warn(fmt::format("Kept remote and local branch {}: {}", branch, reason));
    return false;
  }
  if (Error err = pulls.DeleteHead(rctx, pull)) {
    env.warn(fmt::format("Kept remote branch {}: {}", branch, err.Message()));
    // A failed deletion on the forge does not hold back the local branch, which has its own commit
    // check.
    return true;
  }
  env.done(fmt::format("Deleted remote branch {}", branch));
  // Set on the caller's object, so the pull request that pullDeleteHead returns shows the
  // deletion.
  pull.HeadRemoteDeleted = true;
  return true;
}

}  // namespace

// Works on its own copy and returns it with the deletion recorded. An empty Head skips the forge
// side, but the local side still runs, as it can match by commit or number.
services::Pull pullDeleteHead(commandEnv& env, const target& t, services::Pull pull, bool forgeAsked,
                              localHeads local) {
  if (!pull.Head.empty() && !deleteRemoteHead(env, t, pull, forgeAsked)) return pull;
  pullDeleteLocalHead(env, t, pull, local);
  return pull;
}

// With actual def5678... and expected abc1234 the text says "is def5678, not abc1234". If actual
// is empty or equal to expected there is no new commit to name, and it says "is no longer
// abc1234". The error carries the exit code HeadMismatch.
Error pullHeadMismatch(const std::string& label, const std::string& actual, const std::string& expected) {
  auto shortSHA = [](const std::string& s) { return s.substr(0, 7); };
  std::string state = !actual.empty() && actual != expected
                          ? fmt::format("is {}, not {}", shortSHA(actual), shortSHA(expected))
                          : "is no longer " + shortSHA(expected);
  return clierr::Wrap(
      clierr::Exit::HeadMismatch,
      errors::Format("the head of pull request {} {}; look at what was pushed and merge again", label, state));
}

}  // namespace vn::app

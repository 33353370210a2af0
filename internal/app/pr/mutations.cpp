#include <fmt/format.h>

#include "internal/app/auth/auth.h"
#include "internal/app/frame/clone_checks.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/git/branches.h"
#include "internal/git/clean.h"
#include "internal/git/sync.h"

namespace vn::app {

std::string pullHeadKeptFor(const Context& ctx, const target& t, const services::Pull& pull) {
  auto other = pullsOf(t).OtherOpenWithHead(transport::RequestContext(ctx), pull);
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

void pullFetchHead(commandEnv& env, const target& t, const services::Pull& pull) {
  if (pull.HeadSHA.empty()) return;
  auto quiet = git::Probe(env.git());
  const auto& dir = env.global().cwd;
  if (quiet->Output(env.ctx(), dir, false, {"cat-file", "-e", pull.HeadSHA + "^{commit}"})) return;
  auto transport = checkoutTransport(env, t);
  if (!transport) return;
  git::Args fetch = transport->second;
  fetch.insert(fetch.end(), {"fetch", "--quiet", "--no-tags", "--", transport->first,
                             fmt::format("refs/pull/{}/head", pull.Number)});
  (void)quiet->Output(env.ctx(), dir, false, fetch);
}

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
  if (!synced) {
    env.warn(fmt::format("Did not fast-forward {}: {}", result.DefaultBranch, synced.error().Message()));
    return;
  }
  if (synced->Previous == synced->Commit) return;
  env.done(fmt::format("Fast-forwarded {} to {}/{}", result.DefaultBranch, transport->first, result.DefaultBranch));
}

void pullDeleteLocalHead(commandEnv& env, const target& t, const services::Pull& pull) {
  if (env.global().dryRun) return;
  auto current = env.currentBranch();
  if (!current || *current == pull.Base || pull.HeadSHA.empty()) return;
  const std::string& branch = *current;
  auto quiet = git::Probe(env.git());
  const auto& dir = env.global().cwd;
  auto commit = quiet->Output(env.ctx(), dir, false, {"rev-parse", "--verify", "refs/heads/" + branch + "^{commit}"});
  if (!commit) return;
  if (*commit != pull.HeadSHA) {
    const auto config = git::ReadBranchConfig(env.ctx(), *quiet, dir, branch);
    const bool ours = branch == pull.Head || config.PullNumber == pull.Number ||
                      (!pull.Head.empty() && config.Merge == pull.Head);
    if (!ours) return;
    pullFetchHead(env, t, pull);
    auto inside = git::ancestor(git::Bind(env.ctx(), *quiet, dir, false), *commit, pull.HeadSHA);
    if (!inside || !*inside) {
      env.warn(inside ? fmt::format("Kept local branch {}: it has commits that are not in the pull request", branch)
                      : fmt::format("Kept local branch {}: it is not at the head of the pull request", branch));
      return;
    }
  }
  git::CleanOptions o;
  o.Directory = dir;
  o.DefaultBranch = pull.Base;
  o.LocalBranch = branch;
  o.Prompt = env.canPrompt();
  auto cleaned = git::CleanPull(env.ctx(), *env.git(), o);
  if (cleaned.err) {
    env.warn(fmt::format("Kept local branch {}: {}", branch, cleaned.err.Message()));
    return;
  }
  env.done(fmt::format("Switched to {} and deleted local branch {}", cleaned.result.DefaultBranch,
                       cleaned.result.LocalBranch));
  pullReportCleaned(env, true, t, cleaned.result);
}

namespace {

// The forge side of deleteHead; true when the local branch may follow.
bool deleteRemoteHead(commandEnv& env, const target& t, services::Pull& pull, bool forgeAsked) {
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
  const transport::RequestContext rctx(env.ctx());
  const auto pulls = pullsOf(t);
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
    return true;
  }
  env.done(fmt::format("Deleted remote branch {}", branch));
  pull.HeadRemoteDeleted = true;
  return true;
}

}  // namespace

services::Pull pullDeleteHead(commandEnv& env, const target& t, services::Pull pull, bool forgeAsked,
                              bool deleteLocal) {
  if (!pull.Head.empty() && !deleteRemoteHead(env, t, pull, forgeAsked)) return pull;
  if (deleteLocal) pullDeleteLocalHead(env, t, pull);
  return pull;
}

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

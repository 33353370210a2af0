// Publishing a local head branch before a pull request names it: to the
// upstream it tracks, to the user's fork when the base cannot be pushed to,
// or to the base repository's own remote.
#include <fmt/format.h>

#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/git/branches.h"
#include "internal/platform/text/text.h"
#include "internal/services/branches.h"
#include "internal/services/errors.h"
#include "internal/services/records/repository.h"
#include "internal/services/repositories.h"
#include "internal/settings/addresses.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

// Keeps the first successful answer in loaded and serves it from then on without looking at t, so
// one pullBase must stay with one target. A failed lookup is not stored, and the next call asks
// again.
Result<services::PullRepository> pullBase::repository(const Context& ctx, const target& t) {
  if (loaded) return *loaded;
  auto r = pullsOf(t).Base(ctx);
  if (!r) return Fail(r.error());
  loaded = *r;
  return *r;
}

// Only a not-found repository or one with pull requests switched off stops the caller here. Other
// lookup failures give no error, leaving a later request to report them.
Error pullBase::checkEnabled(const Context& ctx, const target& t) {
  auto r = repository(ctx, t);
  if (!r) return services::IsNotFound(r.error()) ? r.error() : Error();
  if (!r->PullsEnabled) {
    auto off = std::make_shared<services::UnitError>();
    off->Repository = t.Repo;
    off->Unit = "pull requests";
    return Error(off);
  }
  return {};
}

Error pullBase::require(const Context& ctx, const target& t) {
  // The repository is checked before the branch, so switched-off pull requests are reported ahead
  // of a missing base branch. An empty branch skips the second lookup.
  if (Error err = checkEnabled(ctx, t)) return err;
  if (branch.empty()) return {};
  auto b = services::Branches{*t.client}.View(ctx, t.Repo, branch);
  return b ? Error() : b.error();
}

// Callers take an empty result as "names no usable repository"; an empty remote name and a failed
// git call both end up there.
std::string pullRemoteRepository(commandEnv& env, const std::string& remote, const target& t) {
  if (remote.empty()) return "";
  auto url = git::Probe(env.git())->Output(env.ctx(), env.global().cwd, false, {"remote", "get-url", remote});
  return url ? repositoryOnInstance(t, *url) : "";
}

namespace {

// A failed login lookup becomes an empty string, which both callers test for before comparing or
// using it as a remote name.
std::string actingLogin(const target& t) {
  auto login = t.login();
  return login ? *login : "";
}

// Comes in three shapes: remote and owner set means push there, needsFork alone means a fork has
// to be made first, and all empty means no fork applies and ensureHeadPublished falls back to
// checkoutRemote.
struct forkChoice {
  std::string remote;
  std::string owner;
  bool needsFork = false;
};

// Looks through the Git remotes for a fork to push to, without prompting or changing anything.
// Whenever the answer is unclear it returns an empty choice rather than guess.
forkChoice forkRemote(commandEnv& env, pullBase& base, const target& t) {
  auto names = git::Probe(env.git())->Output(env.ctx(), env.global().cwd, false, {"remote"});
  if (!names) return {};
  const std::string login = actingLogin(t);
  const std::string baseOwner = ownerOfRepo(t.Repo);
  bool baseRemote = false, originIsBase = false;
  std::vector<std::pair<std::string, std::string>> candidates;  // remote, repository
  for (const auto& name : text::Fields(*names)) {
    const std::string repo = pullRemoteRepository(env, name, t);
    if (repo.empty()) continue;
    if (text::EqualFold(repo, t.Repo)) {
      baseRemote = true;
      originIsBase = originIsBase || name == "origin";
    } else if (!text::EqualFold(ownerOfRepo(repo), baseOwner) &&
               (name == "origin" || (!login.empty() && text::EqualFold(ownerOfRepo(repo), login)))) {
      // With base acme/app and login bob, origin at zed/app qualifies because it is origin, and
      // bob/app qualifies under any remote name, but zed/app under another name does not.
      candidates.emplace_back(name, repo);
    }
  }
  // Unset means the base has not been asked about push rights yet; the branch below asks only in
  // that case.
  std::optional<bool> canPush;
  if (originIsBase) {
    auto facts = base.repository(env.ctx(), t);
    // With origin on the base, fork candidates matter only once the base is known to refuse
    // pushes. A failed lookup counts as pushable here and below, so no fork is proposed on a
    // guess.
    if (!facts || facts->CanPush) return {};
    canPush = false;
  }
  // Points into candidates, which must not grow from here on. Origin wins; otherwise a sole
  // candidate is taken, and two or more without origin leave the choice empty.
  const std::pair<std::string, std::string>* chosen = nullptr;
  for (const auto& c : candidates) {
    if (c.first == "origin") chosen = &c;
  }
  if (chosen == nullptr && candidates.size() == 1) chosen = &candidates.front();
  if (chosen == nullptr) {
    if (candidates.empty() && baseRemote) {
      if (!canPush) {
        auto facts = base.repository(env.ctx(), t);
        canPush = !facts || facts->CanPush;
      }
      if (!*canPush) return {"", "", true};
    }
    return {};
  }
  // A different owner does not prove a fork, so the service must confirm it; a failed or negative
  // answer gives the empty choice.
  auto pushable = pullsOf(t).PushableFork(env.ctx(), chosen->second);
  if (pushable && *pushable) return {chosen->first, ownerOfRepo(chosen->second), false};
  return {};
}

// Finds or creates the fork and its remote, asking once for both the fork and the push. The caller
// runs base.require first, so nothing is forked for a base that cannot take the pull request.
Result<forkChoice> forkForPush(commandEnv& env, const std::string& branch, const target& t) {
  if (!env.canPrompt()) {
    return Fail(errors::Format("you cannot push to {}; fork it with vn repo fork --add-remote and retry", t.Repo));
  }
  auto names = env.runGit({"remote"});
  if (!names) return Fail(names.error());
  const auto existing = text::Fields(*names);
  const std::string login = actingLogin(t);
  std::string remote, fork;
  // Takes the first name that is free or already points at a pushable fork. If remote fork points
  // elsewhere and login bob has no remote, the result is remote bob with fork empty, meaning one
  // must still be made.
  for (const std::string& name : {std::string("fork"), login}) {
    if (name.empty()) continue;
    if (std::find(existing.begin(), existing.end(), name) == existing.end()) {
      remote = name;
      break;
    }
    const std::string repo = pullRemoteRepository(env, name, t);
    if (repo.empty()) continue;
    if (auto pushable = pullsOf(t).PushableFork(env.ctx(), repo); pushable && *pushable) {
      remote = name;
      fork = repo;
      break;
    }
  }
  if (remote.empty()) {
    return Fail(
        errors::Format("you cannot push to {}, and Git remotes fork and {} point elsewhere; add a remote of "
                       "your fork with vn repo fork --add-remote --remote-name NAME and retry",
                       t.Repo, login));
  }
  terminal::Confirmation question;
  question.DefaultYes = true;
  question.Prompt = fork.empty()
                        ? fmt::format("You cannot push to {}. Fork it and push branch {} to the fork?", t.Repo, branch)
                        : fmt::format("You cannot push to {}. Push branch {} to your fork {}?", t.Repo, branch, fork);
  if (Error declined = env.confirm(question)) return Fail(declined);
  if (!fork.empty()) return forkChoice{remote, ownerOfRepo(fork), false};
  // The fork of a dry run is not made; its push is named instead.
  if (env.global().dryRun) return forkChoice{remote, login, false};

  auto made = services::Repositories{*t.client}.Fork(env.ctx(), t.Repo, {});
  if (!made) return Fail(made.error());
  const std::string& name = made->Fork.FullName;
  if (made->Existed) {
    env.warn(fmt::format("{} already exists", name));
  } else {
    env.done(fmt::format("Forked {} to {}", t.Repo, name));
  }
  // SSH needs both the configured protocol and an SSH URL from the service; otherwise the clone
  // URL is used.
  const bool ssh = t.gitProtocol == "ssh" && !made->Fork.SSHURL.empty();
  const std::string url = ssh ? made->Fork.SSHURL : made->Fork.CloneURL;
  if (url.empty()) return Fail(errors::New("Vorna did not return a clone URL"));
  // The double dash keeps a remote name from being read as an option. The fork already exists at
  // this point and is not undone, hence an error that says so.
  if (auto added = env.runGit({"remote", "add", "--", remote, url}); !added) {
    return Fail(errors::Wrapf(added.error(), "forked to {}, but could not add Git remote {}", name, remote));
  }
  env.done(fmt::format("Added Git remote {} for {}", remote, name));
  return forkChoice{remote, ownerOfRepo(name), false};
}

}  // namespace

// Returns the head the pull request should name: head unchanged, or OWNER:BRANCH when the branch
// goes to a tracked repository other than the base or to a fork. Heads it cannot publish from here
// are returned as given, without an error.
Result<std::string> ensureHeadPublished(commandEnv& env, const std::string& head, pullBase& base, const target& t,
                                        const settings::Snapshot& snap) {
  const auto& ctx = env.ctx();
  const auto colon = head.find(':');
  const std::string owner = colon == std::string::npos ? "" : head.substr(0, colon);
  const std::string branch = colon == std::string::npos ? head : head.substr(colon + 1);
  if (branch.empty() || !env.insideClone()) return head;
  auto quiet = git::Probe(env.git());
  const auto& dir = env.global().cwd;
  // The refs/heads/ prefix keeps a tag of the same name from matching, and ^{commit} yields the
  // commit ID that is compared with the tracking ref below.
  auto local = quiet->Output(ctx, dir, false, {"rev-parse", "--verify", "refs/heads/" + branch + "^{commit}"});
  if (!local) return head;
  const auto config = git::ReadBranchConfig(ctx, *quiet, dir, branch);
  // An upstream counts only if it has the same branch name; a local fix that tracks main is
  // treated as having none.
  const std::string upstream = config.Merge == branch ? pullRemoteRepository(env, config.Remote, t) : "";

  std::string remote, result = head;
  bool asked = false;
  if (!owner.empty()) {
    // For bob:fix the push happens only if fix already tracks a repository owned by bob; no other
    // remote is searched.
    if (upstream.empty() || !text::EqualFold(ownerOfRepo(upstream), owner)) return head;
    remote = config.Remote;
  } else if (!upstream.empty() && text::EqualFold(upstream, t.Repo)) {
    remote = config.Remote;
  } else if (!upstream.empty()) {
    remote = config.Remote;
    result = ownerOfRepo(upstream) + ":" + branch;
  } else {
    forkChoice choice = forkRemote(env, base, t);
    if (choice.needsFork) {
      if (Error err = base.require(ctx, t)) return Fail(err);
      auto made = forkForPush(env, branch, t);
      if (!made) return Fail(made.error());
      choice = *made;
      asked = true;
    }
    if (!choice.remote.empty()) {
      remote = choice.remote;
      result = choice.owner + ":" + branch;
    }
  }
  if (remote.empty()) {
    auto found = checkoutRemote(cloneOf(env), ctx, t, snap);
    if (!found) {
      // Without a remote given in the global options, finding none is tolerated and the head goes
      // on unpublished. Other failures, or a given remote that does not fit, end as usage errors.
      if (env.global().remote.empty() && errors::Is(found.error(), errNoCheckoutRemote)) {
        return head;
      }
      return Fail(clierr::Wrap(clierr::Exit::Usage, found.error()));
    }
    remote = *found;
  }
  // Compares with the last known remote state, as no fetch runs. A missing tracking ref prints
  // nothing, so it differs from local and leads to a push.
  auto tracking = quiet->Output(ctx, dir, false,
                                {"for-each-ref", "--format=%(objectname)", "refs/remotes/" + remote + "/" + branch});
  if (tracking && *tracking == *local) return result;
  // After forkForPush the user has already agreed and base.require has passed, so neither is
  // repeated.
  if (!asked) {
    if (Error err = base.require(ctx, t)) return Fail(err);
    terminal::Confirmation question;
    question.DefaultYes = true;
    question.Prompt = fmt::format("Push branch {} to {} first?", branch, remote);
    question.NonTTY = fmt::format("push branch {} to remote {} before creating the pull request (or push it first)",
                                  text::Quote(branch), text::Quote(remote));
    if (Error declined = env.confirm(question)) return Fail(declined);
  }
  auto credentials = env.remoteTransport(ctx, remote, t);
  if (!credentials) return Fail(credentials.error());
  // The transport arguments have to stand before the push subcommand, so the list starts with
  // them.
  git::Args push = *credentials;
  push.insert(push.end(), {"push", "--set-upstream", "--quiet", "--", remote, "refs/heads/" + branch});
  if (auto pushed = env.runGit(push); !pushed) return Fail(pushed.error());
  env.done(fmt::format("Pushed {} to {}", branch, remote));
  // A push outside the base leaves the branch tracking the fork, so the base remote is recorded in
  // the branch's config. The push is already done, so a failure here only warns.
  if (!text::EqualFold(pullRemoteRepository(env, remote, t), t.Repo)) {
    if (auto baseRemote = checkoutRemote(cloneOf(env), ctx, t, snap)) {
      if (auto r = env.runGit({"config", "branch." + branch + ".vorna-cli-base-remote", *baseRemote}); !r) {
        env.warn(fmt::format("Could not record Git remote {} as the base of branch {}: {}", *baseRemote, branch,
                             r.error().Message()));
      }
    }
  }
  return result;
}

}  // namespace vn::app

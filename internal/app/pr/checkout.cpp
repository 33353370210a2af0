// vn pr checkout: the head of a pull request in a local branch.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/git/branches.h"
#include "internal/git/checkout.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

// The result is the slug only when the URL resolves to a known host and that host is the target's.
// An empty string covers both an unreadable URL and another instance, so callers must not take it
// for a match.
std::string repositoryOnInstance(const target& t, const std::string& url) {
  auto loc = settings::RemoteRepository(url, t.hosts());
  return loc && loc->Host == t.Host ? loc->Slug : "";
}

namespace {

// The server's name of the head branch may become a local branch and is
// tracked only when the rule for local branch names takes it.
bool headNameUsable(const services::Pull& pull) { return !platform::confined::CheckLocalBranch(pull.Head); }

// A remote to fetch the head from. added is true only when this run created it, which is what
// allows removeRemote to delete it.
struct headRemote {
  std::string name;
  std::string url;
  bool added = false;
};

// Answers the questions about local branches and remotes that a checkout of one pull request
// raises. It keeps references to env, target and pull, so all three must outlive it. Lookups that
// may fail in normal use go through the probing runner, and a failure there means "not found".
class checkoutRun {
 public:
  checkoutRun(commandEnv& env, const target& t, const services::Pull& pull)
      : env_(env), t_(t), pull_(pull), quiet_(git::Probe(env.git())) {}

  // The repository a remote points at on the target's instance, or "".
  std::string remoteRepository(const std::string& remote) {
    if (remote.empty()) return "";
    auto url = quiet({"remote", "get-url", remote});
    return url ? repositoryOnInstance(t_, *url) : "";
  }

  // A branch belongs to the pull request if its config records the number, or if it tracks the
  // head branch in the head repository. The second test needs both names to be present, otherwise
  // two empty values could match.
  bool branchOfPull(const git::BranchConfig& config) {
    if (config.PullNumber == pull_.Number) return true;
    return !config.Merge.empty() && config.Merge == pull_.Head && !pull_.HeadRepo.empty() &&
           text::EqualFold(remoteRepository(config.Remote), pull_.HeadRepo);
  }

  std::optional<std::string> branchCommit(const std::string& name) {
    // The full refs/heads/ path keeps a tag or remote branch of the same name from matching, and
    // ^{commit} makes Git insist on a commit.
    auto at = quiet({"rev-parse", "--verify", "refs/heads/" + name + "^{commit}"});
    if (!at) return std::nullopt;
    return *at;
  }

  // Git cannot hold both a branch x and a branch x/y. For feature/login this looks for a branch
  // named feature, then for anything below refs/heads/feature/login/; either one would make
  // creating the branch fail.
  bool branchPathTaken(const std::string& name) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      if (branchCommit(name.substr(0, slash))) return true;
    }
    auto below = quiet({"for-each-ref", "--count=1", "--format=%(refname)", "refs/heads/" + name + "/"});
    return below && !below->empty();
  }

  // Tries the head's own name, then the name prefixed with the fork's owner, then pr/NUMBER. For
  // pull request 13 with head feature/login in bob/r and a target of o/r, that is feature/login,
  // bob/feature/login and pr/13. A name is taken when it is free or when its branch can be reused.
  std::string checkoutBranchName() {
    const std::string fallback = fmt::format("pr/{}", pull_.Number);
    if (pull_.HeadRemoteDeleted || pull_.Head.empty() || !headNameUsable(pull_)) return fallback;
    std::vector<std::string> candidates{pull_.Head};
    const std::string owner = pull_.HeadRepo.substr(0, pull_.HeadRepo.find('/'));
    const bool sameRepo = text::EqualFold(pull_.HeadRepo, t_.Repo);
    if (!owner.empty() && !sameRepo) candidates.push_back(owner + "/" + pull_.Head);
    for (const auto& name : candidates) {
      // The prefixed name is a new string, so it has to pass the rule for branch names on its own.
      if (platform::confined::CheckLocalBranch(name)) continue;
      auto commit = branchCommit(name);
      if (!commit) {
        if (!branchPathTaken(name)) return name;
        continue;
      }
      const auto config = git::ReadBranchConfig(env_.ctx(), *quiet_, dir(), name);
      if (branchOfPull(config)) return name;
      // A branch with no record of the pull request is still reused if it sits exactly on the head
      // commit, unless the head is in another repository and the branch already has a remote set.
      if (*commit == pull_.HeadSHA && (sameRepo || config.Remote.empty())) return name;
    }
    return fallback;
  }

  // Applies to a name the user chose: a missing branch or one of this pull request passes, and an
  // unrelated one is refused instead of being moved.
  Error refuseForeignBranch(const std::string& name) {
    if (!branchCommit(name)) return {};
    if (branchOfPull(git::ReadBranchConfig(env_.ctx(), *quiet_, dir(), name))) return {};
    return errors::Format(
        "branch {} already exists and is not of pull request #{}; choose another checkout branch with --branch", name,
        pull_.Number);
  }

  // A remote of the head repository, added when none exists; nullopt: the
  // checkout goes untracked.
  Result<std::optional<headRemote>> ensureHeadRemote() {
    auto matching = remotesForRepositoryURLs(cloneOf(env_), env_.ctx(), t_.hosts(), pull_.HeadCloneURL,
                                             pull_.HeadSSHURL, pull_.HeadRepo);
    if (!matching) return Fail(matching.error());
    std::string chosen;
    auto has = [&](const std::string& name) {
      return std::find(matching->begin(), matching->end(), name) != matching->end();
    };
    // A --remote that does not point at the head repository is no error here, since it may name
    // the base remote; the choice then falls to the other matches. Among several, origin wins over
    // upstream, and with neither the user has to choose.
    if (!env_.global().remote.empty() && has(env_.global().remote)) {
      chosen = env_.global().remote;
    } else if (matching->size() == 1) {
      chosen = matching->front();
    } else if (matching->size() > 1) {
      if (has("origin")) {
        chosen = "origin";
      } else if (has("upstream")) {
        chosen = "upstream";
      } else {
        return Fail(clierr::Usage("multiple Git remotes match the pull request head repository; select --remote"));
      }
    }
    if (!chosen.empty()) {
      auto url = env_.runGit({"remote", "get-url", chosen});
      if (!url) return Fail(url.error());
      return std::optional<headRemote>(headRemote{chosen, *url, false});
    }
    const bool ssh = t_.gitProtocol == "ssh";
    // SSH is used only if the instance is set to it and the forge sent an SSH URL; otherwise the
    // clone URL serves, and with no URL at all the checkout goes untracked.
    const std::string url = ssh && !pull_.HeadSSHURL.empty() ? pull_.HeadSSHURL : pull_.HeadCloneURL;
    if (url.empty()) return std::optional<headRemote>();
    // Only a URL of the head repository on this instance gets a remote: a
    // pull request must not point vn's credentials at another server.
    if (pull_.HeadRepo.empty() || !text::EqualFold(repositoryOnInstance(t_, url), pull_.HeadRepo)) {
      env_.warn(
          fmt::format("Not adding a Git remote for {}: it is not {} on {}; checking out refs/pull/{}/head "
                      "without tracking",
                      url, pull_.HeadRepo.empty() ? "the head repository" : pull_.HeadRepo, t_.Host, pull_.Number));
      return std::optional<headRemote>();
    }
    const std::string name = pull_.HeadRepo.empty() ? "pulls/head" : "pulls/" + pull_.HeadRepo;
    // The repository name comes from the server and may not form a valid ref. In that case the
    // checkout goes on without tracking instead of failing.
    if (!quiet({"check-ref-format", "refs/remotes/" + name + "/head"})) return std::optional<headRemote>();
    // The -- ends the options, so neither the name nor the URL can be read as one.
    if (auto added = env_.runGit({"remote", "add", "--", name, url}); !added) {
      return Fail(errors::Wrap(added.error(), fmt::format("could not add head remote {}", name)));
    }
    return std::optional<headRemote>(headRemote{name, url, true});
  }

  // Takes the added remote out again; runs after an interrupt too.
  void removeRemote(const headRemote& remote) {
    // A default headRemote has added false, so callers may pass one on any failure path, and a
    // remote the user already had is never removed.
    if (!remote.added) return;
    (void)env_.git()->Output(Context::Background(), dir(), false, {"remote", "remove", "--", remote.name});
  }

 private:
  const std::string& dir() const { return env_.global().cwd; }
  Result<std::string> quiet(const git::Args& args) { return quiet_->Output(env_.ctx(), dir(), false, args); }

  commandEnv& env_;
  const target& t_;
  const services::Pull& pull_;
  std::shared_ptr<const git::Runner> quiet_;
};

}  // namespace

// Checks flags first, then the clone, then asks the forge, and changes the clone only at the end,
// so that most refusals leave it untouched. The one change made before the checkout itself is a
// new head remote, and failures after that point take it out again.
Error runPullCheckout(commandEnv& env, pullCheckoutOptions& o) {
  const auto& ctx = env.ctx();
  const bool branchGiven = o.given("branch");
  if (o.detach && (branchGiven || o.update))
    return clierr::Usage("--detach cannot be combined with --branch or --update");
  // o.given tells an explicit empty --branch from an absent one, which would otherwise look the
  // same and silently pick the default name.
  if (branchGiven && text::TrimSpace(o.branch).empty()) return clierr::Usage("--branch cannot be empty");
  if (!o.branch.empty()) {
    if (Error err = validateBranch(o.branch)) return err;
  }
  if (!env.insideClone()) return clierr::Usage("pr checkout requires a Git clone");
  target t;
  auto [number, err] = env.pullNumber(o.args, true, t);
  if (err) return err;
  auto [snap, serr] = env.loadSettings();
  if (serr) return serr;
  auto baseRemote = checkoutRemote(cloneOf(env), ctx, t, snap);
  if (!baseRemote) return clierr::Wrap(clierr::Exit::Usage, baseRemote.error());
  auto read = pullsOf(t).View(ctx, number);
  if (!read) return read.error();
  const services::Pull& pull = *read;
  if (pull.HeadSHA.empty()) return errors::New("Vorna did not return the PR head commit");
  // The id is passed on to Git and compared with what was fetched, so a value such as a branch
  // name must stop here.
  if (Error bad = platform::confined::CheckRevision(pull.HeadSHA, "head.sha")) {
    return errors::Wrapf(bad, "pull request #{} cannot be checked out", pull.Number);
  }

  checkoutRun run(env, t, pull);
  std::string branch = o.branch;
  // With --detach neither case applies and branch stays empty.
  if (!branchGiven && !o.detach) {
    branch = run.checkoutBranchName();
  } else if (branchGiven) {
    if (Error refused = run.refuseForeignBranch(branch)) return refused;
  }
  auto baseURL = env.runGit({"remote", "get-url", *baseRemote});
  if (!baseURL) return baseURL.error();
  // The URL is read again because the remote was chosen earlier and its config may have changed
  // since; fetching from it is right only while it still belongs to the target.
  if (!t.ownsRemote(*baseURL))
    return clierr::Usage("selected Git remote changed; resolve the repository again before checkout");

  git::CheckoutOptions co;
  co.Directory = env.global().cwd;
  co.BaseRemote = *baseRemote;
  co.Number = pull.Number;
  co.Branch = o.detach ? "" : branch;
  co.Detach = o.detach;
  co.Update = o.update;
  co.Prompt = env.canPrompt();
  co.HeadSHA = pull.HeadSHA;
  // Decides which transport gets credentials: the base remote's URL by default, the head remote's
  // once one is in use.
  std::string fetchURL = *baseURL;
  headRemote added;
  // A deleted or unnamed head and --detach go untracked without a warning, as there is nothing to
  // track. The name is quoted because it comes from the server and may hold control characters.
  if (!pull.HeadRemoteDeleted && !pull.Head.empty() && !o.detach && !headNameUsable(pull)) {
    env.warn(fmt::format("Not tracking the head branch {}: {}; checking out refs/pull/{}/head without tracking",
                         text::Quote(pull.Head), platform::confined::CheckLocalBranch(pull.Head).Message(),
                         pull.Number));
  } else if (!pull.HeadRemoteDeleted && !pull.Head.empty() && !o.detach) {
    auto remote = run.ensureHeadRemote();
    if (!remote) return remote.error();
    // With no remote, HeadRemote and HeadBranch stay empty, which is how the checkout is told not
    // to track.
    if (*remote) {
      added = **remote;
      co.HeadRemote = added.name;
      co.HeadBranch = pull.Head;
      fetchURL = added.url;
    }
  }
  auto credentials = env.gitTransport(settings::RemoteIsSSH(fetchURL), t);
  if (!credentials) {
    // Does nothing unless ensureHeadRemote added the remote, so a reused one survives the failure.
    run.removeRemote(added);
    return credentials.error();
  }
  co.CredentialArgs = *credentials;
  auto result = git::CheckoutPull(ctx, *env.git(), co);
  if (!result) {
    run.removeRemote(added);
    return result.error();
  }

  // Pushing works with rights on the head repository, or through the maintainer edit option
  // together with rights on the base.
  const bool pushable = pull.HeadCanPush || (pull.AllowMaintainerEdit && pull.BaseCanPush);
  const bool tracked = !co.HeadBranch.empty();
  if (result->Detached) {
    env.done(fmt::format("Checked out #{} at {} (detached HEAD)", pull.Number, result->Commit.substr(0, 7)));
  } else {
    env.done(fmt::format("Checked out #{} into {}", pull.Number, result->Branch));
    // A plain git push would not reach a head branch of another name, so the full refspec is
    // printed, such as git push pulls/bob/r HEAD:feature/login.
    if (pushable && tracked && result->Branch != pull.Head) {
      env.warn(fmt::format("Branch {} is not named like the head branch; push to it with: git push {} HEAD:{}",
                           result->Branch, co.HeadRemote, pull.Head));
    }
  }
  // The suffix depends on why the commits are still local: the head is gone, it can be pushed to,
  // or it cannot. An untracked checkout of an existing head gets no suffix.
  if (result->Unpushed > 0) {
    std::string suffix;
    if (pull.HeadRemoteDeleted) {
      suffix = "; its head branch was deleted, so a push cannot update it";
    } else if (tracked) {
      suffix = pushable ? "; push to update it" : "; you cannot push to " + pull.HeadRepo;
    }
    env.warn(fmt::format("Branch {} is {} {} ahead of the pull request{}", result->Branch, result->Unpushed,
                         result->Unpushed == 1 ? "commit" : "commits", suffix));
  }
  if (machineOutput(env.global())) return env.writeJSON(*result);
  return {};
}

// The flags write through raw pointers into *o, so the options must live as long as the command;
// the shared pointer is handed to bindRun for that reason.
std::unique_ptr<cli::Command> pullCheckoutCommand(application& app, runFunc<pullCheckoutOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<pullCheckoutOptions>();
  cmd->Use = "checkout {<number> | <url> | <branch>}";
  cmd->Long =
      "Check out the head of a pull request in a local branch that tracks the head branch, so that pr\n"
      "commands without an argument select the pull request, and git push updates it when the branch is\n"
      "named like the head branch. vn prints the push command for a branch named otherwise.\n\n"
      "An existing branch of the pull request is reused: one with commits on top of the head is checked\n"
      "out as it is, and one behind the head is fast-forwarded with --update. An existing branch named\n"
      "with --branch that is not of the pull request is refused.";
  cmd->Example = "$ vn pr checkout 13\n$ vn pr co feature/login\n$ vn pr checkout 13 --update";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->ValidArgsFunction = firstArg(completePulls(app, "open"));
  auto& f = cmd->Flags();
  f.BoolVar(&o->update, "update", "", false, "Fast-forward an existing branch to the PR head; reject divergence");
  f.BoolVar(&o->detach, "detach", "", false, "Check out the PR commit without creating or changing a branch");
  f.StringVar(&o->branch, "branch", "b", "",
              "Local branch name (default: the head branch name when free, else OWNER/BRANCH or pr/NUMBER)");
  // The record type is the one runPullCheckout writes as JSON, so the two must change together.
  declare(
      *cmd,
      {.output = outputKind::fields, .record = outputRecord<git::CheckoutResult>(), .arguments = pullArguments(false)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

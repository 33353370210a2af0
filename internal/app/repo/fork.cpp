// vn repo fork, and the fork's remote in a clone of its parent.
#include <fmt/format.h>

#include "internal/clierr/clierr.h"
#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/repo/clone.h"
#include "internal/app/repo/repo.h"
#include "internal/git/branches.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/records/repository.h"
#include "internal/settings/addresses.h"

namespace vn::app {

namespace {

struct forkRemotePlan {
  // Set when NAME points to the parent itself: it has to give up the name before the fork can take
  // it. With both fields at their defaults, addForkRemote only adds a remote.
  bool rename = false;
  std::string existing{};  // OWNER/NAME of a fork the remote already points to
};

// Before anything is sent: whether the fork's remote NAME can be added to
// the clone of --cwd.
Result<forkRemotePlan> checkForkRemote(commandEnv& env, const std::string& name, const std::string& forkOwner,
                                       const target& t) {
  // Three paths below end in this error: no clone at all, and a clone in which no remote points to
  // the target, whether NAME is free or taken.
  const Error noClone = clierr::Usage("--add-remote requires a Git clone of " + t.Repo);
  if (!env.insideClone()) return Fail(noClone);
  auto probe = env.gitProbe();
  // A failed get-url is read below as "there is no such remote", so callers test the result
  // instead of passing the error on.
  auto urlOf = [&](const std::string& remote) {
    return probe->Output(env.ctx(), env.global().cwd, false, {"remote", "get-url", remote});
  };
  // The remote of the clone that points to the target repository, if any.
  auto targetRemote = [&]() -> std::string {
    auto names = probe->Output(env.ctx(), env.global().cwd, false, {"remote"});
    if (!names) return {};
    for (const auto& remote : text::Fields(*names)) {
      if (auto url = urlOf(remote); url && t.ownsRemote(*url)) return remote;
    }
    return {};
  };
  auto url = urlOf(name);
  // NAME is free, but the clone must still belong to the target. With --remote-name fork and
  // origin pointing to o/r, targetRemote finds origin and the default plan is returned.
  if (!url) {
    if (targetRemote().empty()) return Fail(noClone);
    return forkRemotePlan{};
  }
  // NAME is the parent's remote. In a plain clone, origin points to o/r and upstream is free, so
  // origin can move there. If NAME is upstream already, there is nothing to rename it to.
  if (t.ownsRemote(*url)) {
    if (name == "upstream") {
      return Fail(clierr::Usage(fmt::format("Git remote upstream points to {}; pass another --remote-name", t.Repo)));
    }
    if (!urlOf("upstream")) return forkRemotePlan{.rename = true};
    return Fail(clierr::Usage(
        fmt::format("Git remote {} points to {} and cannot be renamed to upstream, which exists; pass --remote-name",
                    name, t.Repo)));
  }
  auto where = settings::RemoteRepository(*url, t.hosts());
  const bool onInstance = where && where->Host == t.Host;
  // The owner half of the slug, "al" of "al/r", is compared first, so a request is made only for a
  // repository the fork's owner holds on this instance.
  if (onInstance && text::EqualFold(where->Slug.substr(0, where->Slug.find('/')), forkOwner)) {
    auto fork = repositoriesOf(t).View(env.ctx(), where->Slug);
    // A 404 only means that the remote names no fork that could be reused, and the usage errors
    // below explain that. Any other failure leaves the question open, so it ends the command
    // before a fork is requested.
    if (!fork && !services::hasStatus(fork.error(), 404)) return Fail(fork.error());
    // The owner alone proves nothing, as al may have an unrelated repository. Only one whose
    // parent is the target counts as the existing fork.
    if (fork && fork->Parent && text::EqualFold(fork->Parent->FullName, t.Repo)) {
      return forkRemotePlan{.existing = where->Slug};
    }
  }
  if (targetRemote().empty()) return Fail(noClone);
  // A remote URL can carry a user name and password, so an address that is not on this instance is
  // printed without them.
  return Fail(clierr::Usage(fmt::format("Git remote {} points to {}; pass --remote-name", name,
                                        onInstance ? where->Slug : settings::WithoutCredentials(*url))));
}

}  // namespace

// Carries out the plan of checkForkRemote once the server has answered. The fork exists by now, so
// the errors of the Git steps say how far the command got. A nonempty existing ends the work
// early, with a warning or an error and no change to the clone.
Error addForkRemote(commandEnv& env, const std::string& name, bool rename, const std::string& existing, const target& t,
                    const services::Repository& fork) {
  const std::string& cwd = env.global().cwd;
  if (!existing.empty()) {
    // The plan was made before the server named the fork, so the two names are compared here. If
    // the remote points to al/old and the server answers al/r, the remote is left as it is and the
    // command fails.
    if (!text::EqualFold(existing, fork.FullName)) {
      return errors::Format("Git remote {} points to {}, not the fork {}; pass --remote-name", name, existing,
                            fork.FullName);
    }
    env.warn(fmt::format("Git remote {} already points to {}", name, fork.FullName));
    return Error();
  }
  if (rename) {
    // The rename has to come before the add, because Git refuses to add a remote under a name in
    // use. The "--" keeps Git from reading a name as an option.
    if (auto moved = env.gitIn(cwd, {"remote", "rename", "--", name, "upstream"}); !moved) {
      return errors::Wrap(moved.error(), fmt::format("forked to {}, but could not rename Git remote {} to upstream",
                                                     fork.FullName, name));
    }
    // git remote rename adjusts Git's own branch settings but not the base remote that pr commands
    // record. A branch recorded with origin would otherwise take the fork for its base once origin
    // is added again.
    if (Error err = git::RenameBaseRemote(env.ctx(), *env.gitProbe(), cwd, name, "upstream")) {
      return errors::Wrap(err, fmt::format("renamed Git remote {} to upstream, but could not update the branches "
                                           "that pr commands recorded for it",
                                           name));
    }
    env.done(fmt::format("Renamed Git remote {} to upstream", name));
  }
  auto address = cloneURLForProtocol(fork.CloneURL, fork.SSHURL, t.gitProtocol);
  if (!address) return address.error();
  // The same test as before a clone: the address must name the fork on the
  // target's instance.
  const bool overSSH = t.gitProtocol == "ssh";
  // For SSH the address is compared with the host that apiSSHHost derives from the fork's SSH URL;
  // for HTTP, with the target's host as it stands.
  settings::Host matching = overSSH ? apiSSHHost(fork.SSHURL, t.host) : t.host;
  if (!addressOf(address->url, overSSH, t, matching, fork.FullName)) return errors::New(cloneMismatch());
  if (auto added = env.gitIn(cwd, {"remote", "add", "--", name, address->url}); !added) {
    return errors::Wrap(added.error(),
                        fmt::format("forked to {}, but could not add Git remote {}", fork.FullName, name));
  }
  env.done(fmt::format("Added Git remote {} for {}", name, fork.FullName));
  return Error();
}

// The order matters: flag conflicts and bad names are refused first, then the target and the
// fork's owner are settled, then the clone is checked for --add-remote, and only then is the fork
// requested. The steps after the request cannot take it back, so a new refusal belongs before it.
Error runRepoFork(commandEnv& env, repoForkOptions& o) {
  // dash counts the arguments before "--" and is negative without one. For "o/r --clone -- --depth
  // 1" the arguments are o/r, --depth and 1 and dash is 1, so gitFlags becomes --depth 1.
  const std::size_t before = o.dash < 0 ? o.args.size() : static_cast<std::size_t>(o.dash);
  const std::vector<std::string> gitFlags(o.args.begin() + static_cast<std::ptrdiff_t>(before), o.args.end());
  if (o.clone && o.addRemote) return clierr::Usage("--clone cannot be combined with --add-remote");
  if (!gitFlags.empty() && !o.clone) return clierr::Usage("Git flags after -- require --clone");
  // The value cannot tell whether the flag was passed, since it defaults to origin; given can.
  if (o.given("remote-name") && !o.addRemote) return clierr::Usage("--remote-name requires --add-remote");
  if (Error err = validateRemoteName("remote-name", o.remoteName)) return err;
  if (o.given("fork-name")) {
    if (Error err = validateRepositoryName(o.forkName)) return err;
  }
  // The Git flags can choose the remote's name too, as in "-- -o upstream", so the name is taken
  // from them and not from --remote-name, which --clone excludes.
  if (o.clone && cloneRemoteName(env, gitFlags) == "upstream") {
    return clierr::Usage(
        "repo fork --clone requires a Git remote name for the fork other than upstream, the name of its parent's "
        "remote");
  }
  if (Error err = repositoryArgument(env,
                                     cli::Args(o.args.begin(), o.args.begin() + static_cast<std::ptrdiff_t>(before)))) {
    return err;
  }
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // The first of --org, the global sudo user and the signed-in user that is set owns the fork. A
  // failed identity lookup matters only when the first two are empty, so with --org it does not
  // stop the command here.
  std::string forkOwner = o.org;
  if (forkOwner.empty()) forkOwner = env.global().sudo;
  if (forkOwner.empty()) forkOwner = t.User;
  if (forkOwner.empty() && t.identityErr) return t.identityErr;
  if (text::EqualFold(t.owner(), forkOwner)) {
    return clierr::Usage(fmt::format(
        "cannot fork {} into {}: it already owns it; pass --org to fork it into an organization", t.Repo, t.owner()));
  }
  forkRemotePlan plan;
  if (o.addRemote) {
    auto checked = checkForkRemote(env, o.remoteName, forkOwner, t);
    if (!checked) return checked.error();
    plan = *checked;
  }
  // Only --org goes into the request. forkOwner serves the checks before it and the message below.
  auto forked = repositoriesOf(t).Fork(env.ctx(), t.Repo, {o.org, o.forkName});
  if (!forked) return forked.error();
  const auto& fork = forked->Fork;
  // An existing fork keeps its name, so a different --fork-name had no effect and must not pass as
  // success. With al/other on the server and --fork-name wanted, "other" is compared with "wanted"
  // and the command fails before any clone or remote. Names that differ only in case are accepted.
  if (forked->Existed && o.given("fork-name")) {
    auto slash = fork.FullName.find('/');
    std::string name = slash == std::string::npos ? fork.FullName : fork.FullName.substr(slash + 1);
    if (!text::EqualFold(name, o.forkName)) {
      return errors::Format(
          "--fork-name {} was not applied: {} already forked {} as {}, and Vorna allows one fork per owner", o.forkName,
          forkOwner, t.Repo, fork.FullName);
    }
  }
  if (forked->Existed) {
    env.warn(fork.FullName + " already exists");
  } else {
    env.done(fmt::format("Forked {} to {}", t.Repo, fork.FullName));
  }
  if (o.clone) {
    cloneOptions options;
    options.gitFlags = gitFlags;
    if (Error e = cloneRepository(env, t, t.gitProtocol, fork, options)) return e;
  }
  if (o.addRemote) {
    if (Error e = addForkRemote(env, o.remoteName, plan.rename, plan.existing, t, fork)) return e;
  }
  return env.created(fork, fork.URL);
}

std::unique_ptr<cli::Command> repoForkCommand(application& app, runFunc<repoForkOptions> run) {
  auto o = std::make_shared<repoForkOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "fork [<repository>] [-- <gitflags>...]";
  cmd->Long =
      "Fork a repository for your account, or into an organization with --org. A fork that exists\n"
      "already is reported instead of failing.\n\n"
      "--clone clones the fork; flags for git clone can follow \"--\". Inside a clone of the repository,\n"
      "--add-remote adds the fork as \"origin\" and renames the current \"origin\" to \"upstream\".";
  cmd->Example =
      "# Fork the repository of the current clone and add the fork as origin\n"
      "$ vn repo fork --add-remote\n\n"
      "# Fork into an organization under another name\n"
      "$ vn repo fork owner/repo --org my-org --fork-name repo-fork\n\n"
      "# Fork and clone\n"
      "$ vn repo fork owner/repo --clone -- --depth 1";
  cmd->Args = argsBeforeGitFlags(1, 0);
  cmd->ValidArgsFunction = firstArg(completeRepos(app));
  // The flags write through plain pointers into o, so o has to live as long as the command. The
  // Run closure below holds a shared reference to it.
  auto& f = cmd->Flags();
  f.StringVar(&o->org, "org", "", "", "Fork into this organization");
  f.StringVar(&o->forkName, "fork-name", "", "", "Name of the fork (default: the repository's name)");
  f.BoolVar(&o->clone, "clone", "", false, "Clone the fork");
  f.BoolVar(&o->addRemote, "add-remote", "", false, "Add the fork as a remote of the current clone");
  f.StringVar(&o->remoteName, "remote-name", "", "origin", "Name of the fork's remote");
  cmd->RegisterFlagCompletionFunc("org", completeOrgs(app));
  declare(*cmd, {.output = outputKind::fields,
                 .arguments = "A repository can be supplied as NAME (one of yours), OWNER/NAME, HOST/OWNER/NAME or a "
                              "URL.\nWithout an argument, the repository of the current Git clone is used."});
  bindRun(app, *cmd, o, std::move(run));
  // bindRun has to come first, because this wraps the Run it sets: the old function is moved into
  // inner before the new one takes its place. The position of "--" is known only after parsing and
  // is not visible in args, so it is stored in o just before inner runs.
  cmd->Run = [o, inner = std::move(cmd->Run)](cli::Command& c, const cli::Args& args) {
    o->dash = c.Flags().ArgsLenAtDash();
    return inner(c, args);
  };
  return cmd;
}

}  // namespace vn::app

// vn repo sync: a local branch from the repository's remote, or a fork or
// mirror on the server.
#include <fmt/format.h>

#include "internal/app/frame/dependencies.h"
#include "internal/clierr/clierr.h"
#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/repo/repo.h"
#include "internal/git/sync.h"
#include "internal/platform/text/text.h"
#include "internal/services/branches.h"
#include "internal/services/records/repository.h"
#include "internal/settings/addresses.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// An id shorter than seven characters comes back whole, and an empty one stays empty. "1111111aaa"
// becomes "1111111".
std::string shortID(const std::string& id) { return id.substr(0, 7); }

// The source a mirror names in the sync result: a usable URL, or a path on
// the server.
std::string mirrorSource(const services::Repository& r) {
  if (auto url = mirrorSourceURL(r); !url.empty()) return url;
  const auto& u = r.OriginalURL;
  if (u.starts_with('/') && u.find_first_of("@ \t\r\n") == std::string::npos) return u;
  return {};
}

// Previous decides the wording: equal to Commit means nothing moved, another id means a
// fast-forward, and an empty one means the branch was created. Equality has to be tested first,
// since an up-to-date branch also has a non-empty Previous.
void reportSync(commandEnv& env, const git::SyncResult& r, const std::string& label) {
  if (r.Commit == r.Previous) {
    env.done(fmt::format("{} is already up to date with {}", r.Branch, label));
  } else if (!r.Previous.empty()) {
    env.done(fmt::format("Synced {} from {} (fast-forward {}..{})", r.Branch, label, shortID(r.Previous),
                         shortID(r.Commit)));
  } else {
    env.done(fmt::format("Created {} from {} ({})", r.Branch, label, shortID(r.Commit)));
  }
}

// Takes the server's record to tell the cases apart. A mirror is tested before a fork, so a
// repository that is both is updated as a mirror.
Error syncOnServer(commandEnv& env, const repoSyncOptions& o, const target& t) {
  auto repos = repositoriesOf(t);
  auto r = repos.View(env.ctx(), t.Repo);
  if (!r) return r.error();
  if (r->Mirror) {
    // Looks at whether the flag was given, not at its value, and refuses before any update is
    // requested.
    if (o.given("branch")) {
      return clierr::Usage(
          fmt::format("--branch cannot be used for the mirror {}: Vorna updates a mirror as a whole", r->FullName));
    }
    if (Error err = repos.MirrorSync(env.ctx(), r->FullName)) return err;
    env.done(fmt::format("Started updating the mirror {} from its source", r->FullName));
    // The update goes on in the background, so no commit can be reported yet. Branch, Commit and
    // Previous stay empty and just the source is filled in.
    git::SyncResult result;
    result.Remote = mirrorSource(*r);
    return env.jsonResult(result);
  }
  // A fork whose record lacks its parent is refused too, because the parent's name is read for the
  // result below.
  if (!r->Fork || !r->Parent) {
    return clierr::Usage(fmt::format(
        "{} is neither a fork nor a mirror, and has no Git remote here; run vn repo sync inside a clone of it",
        r->FullName));
  }
  const std::string branch = o.branch.empty() ? r->DefaultBranch : o.branch;
  services::Branches branches{*t.client};
  // Must be read before the merge, as the old commit can't be asked for afterwards. The ids come
  // from this view and the one after the merge: 1111111aaa and then 2222222bbb are reported as
  // "fast-forward 1111111..2222222".
  auto before = branches.View(env.ctx(), r->FullName, branch);
  if (!before) return before.error();
  if (auto merged = repos.MergeUpstream(env.ctx(), r->FullName, branch); !merged) return merged.error();
  auto after = branches.View(env.ctx(), r->FullName, branch);
  if (!after) return after.error();
  // Filled by position: branch, new commit, previous commit, remote. Swapping the two ids would
  // compile and report the move backwards.
  git::SyncResult result{branch, after->SHA, before->SHA, r->Parent->FullName};
  if (result.Commit == result.Previous) {
    env.done(fmt::format("{} {} is already up to date with {}", r->FullName, branch, result.Remote));
  } else {
    env.done(fmt::format("Synced {} {} from {} (fast-forward {}..{})", r->FullName, branch, result.Remote,
                         shortID(result.Previous), shortID(result.Commit)));
  }
  return env.jsonResult(result);
}

}  // namespace

// Decides between a local and a server sync. A matching Git remote, or the one named by --remote,
// leads to a local fast-forward. Without one, a repository given as argument is updated on the
// server, and anything else is a usage error that says what to do.
Error runRepoSync(commandEnv& env, repoSyncOptions& o) {
  // Testing for the flag catches --branch "" as well, which would otherwise pass for no flag and
  // sync the default branch.
  if (o.given("branch")) {
    if (text::TrimSpace(o.branch).empty()) return clierr::Usage("--branch cannot be empty");
    if (Error err = validateBranch(o.branch)) return err;
  }
  // Counts the positional argument alone. "repo sync -R o/r" outside a clone therefore ends in a
  // usage error, while "repo sync o/r" may go to the server.
  const bool argument = !o.args.empty();
  if (Error err = repositoryArgument(env, o.args)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto [snap, loadErr] = env.loadSettings();
  if (loadErr) return loadErr;

  const bool inside = env.insideClone();
  std::string remote;
  if (inside) {
    bool none = false;
    // A remote named with --remote skips this search and goes straight to checkoutRemote, so a
    // wrong name is reported there and does not turn into a server sync.
    if (env.global().remote.empty()) {
      auto matching = remotesForRepositoryURLs(cloneOf(env), env.ctx(), t.hosts(), "", "", t.Repo);
      if (!matching) return clierr::Wrap(clierr::Exit::Usage, matching.error());
      none = matching->empty();
    }
    // With no match, checkoutRemote is not called and remote stays empty. That leads to the server
    // or to a helpful message below.
    if (!none) {
      auto chosen = checkoutRemote(cloneOf(env), env.ctx(), t, snap);
      if (!chosen) return clierr::Wrap(clierr::Exit::Usage, chosen.error());
      remote = *chosen;
    }
  }
  if (remote.empty()) {
    // Applies inside a clone too: naming a repository that none of its remotes points to updates
    // that repository on the server.
    if (argument) return syncOnServer(env, o, t);
    if (!inside) {
      return clierr::Usage(
          fmt::format("repo sync requires a Git clone of {}; run it inside one, or pass a fork to "
                      "update it on the server: vn repo sync OWNER/REPO",
                      t.Repo));
    }
    return clierr::Usage("no Git remote of this clone points to " + t.Repo +
                         "; add one with git remote add, or pass --remote");
  }
  std::string branch = o.branch;
  // The server is asked for the default branch just when --branch was not given.
  if (branch.empty()) {
    auto r = repositoriesOf(t).View(env.ctx(), t.Repo);
    if (!r) return r.error();
    branch = r->DefaultBranch;
  }
  // The URL is read again from the name, since the configuration could have changed after the
  // remote was chosen. The check that it belongs to the target comes before the transport is
  // prepared, so the target's credentials are not set up for some other address.
  auto url = env.gitIn(env.global().cwd, {"remote", "get-url", remote});
  if (!url) return url.error();
  if (!t.ownsRemote(*url))
    return clierr::Usage("selected Git remote changed; resolve the repository again before sync");
  auto transport = env.gitTransport(settings::RemoteIsSSH(*url), t);
  if (!transport) return transport.error();
  // The fetch uses the transport arguments made for this URL, and Git may prompt just when the
  // command itself can.
  auto result = git::SyncBranch(env.ctx(), *env.git(),
                                {.Directory = env.global().cwd,
                                 .Remote = remote,
                                 .Branch = branch,
                                 .CredentialArgs = *transport,
                                 .Prompt = env.canPrompt()});
  if (!result) return result.error();
  // The label joins remote and branch, as in "origin/main". It serves the message alone, while the
  // JSON result comes from the same SyncResult.
  reportSync(env, *result, remote + "/" + branch);
  return env.jsonResult(*result);
}

std::unique_ptr<cli::Command> repoSyncCommand(application& app, runFunc<repoSyncOptions> run) {
  auto o = std::make_shared<repoSyncOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "sync [<repository>]";
  cmd->Long =
      "Fast-forward a local branch, by default the repository's default branch, to the same branch on\n"
      "the repository's Git remote, without switching branches. Diverged branches are left unchanged.\n\n"
      "A repository without a Git remote here is updated on the server instead: a fork fast-forwards to\n"
      "its parent, and a pull mirror fetches its source. Vorna updates a mirror as a whole and in the\n"
      "background, so --branch is refused for a mirror and the JSON result names only its source, as\n"
      "remote.";
  cmd->Example =
      "# Fast-forward the default branch from the repository's remote\n"
      "$ vn repo sync\n\n"
      "# Sync another branch\n"
      "$ vn repo sync --branch release/1.0\n\n"
      "# Update a fork on the server from its parent\n"
      "$ vn repo sync owner/fork";
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"repository"});
  cmd->ValidArgsFunction = firstArg(completeRepos(app));
  cmd->Flags().StringVar(&o->branch, "branch", "b", "", "Branch to sync (default: the repository's default branch)");
  cmd->RegisterFlagCompletionFunc("branch", completeArgumentBranches(app, completeBranches(app)));
  // The record type tells which names --json accepts: branch, commit, previous and remote.
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<git::SyncResult>(),
                 .arguments = "A repository can be supplied as NAME (one of yours), OWNER/NAME, HOST/OWNER/NAME or a "
                              "URL.\nWithout an argument, the repository of the current Git clone is used."});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

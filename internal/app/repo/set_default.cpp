// vn repo set-default: the clone's saved default repository (vn.repository).
#include <fmt/format.h>

#include <set>

#include "internal/clierr/clierr.h"
#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/repo/repo.h"
#include "internal/platform/text/text.h"
#include "internal/services/records/repository.h"
#include "internal/settings/addresses.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// Both exits of chooseRemoteRepository that find nothing to offer return this one usage error. The
// static is built on the first call and lives until the program ends, so handing out a reference
// is sound.
const Error& noRepositoryArgument() {
  static const Error err = clierr::Usage("repo set-default requires a repository argument");
  return err;
}

std::string withoutSlash(std::string host) {
  if (host.ends_with('/')) host.pop_back();
  return host;
}

// A repository of the clone's remotes, picked on a terminal.
Result<std::string> chooseRemoteRepository(commandEnv& env) {
  // Checked before the settings and the Git remotes are read: without a chooser or a terminal the
  // menu could not be shown, and the user gets the missing-argument error instead.
  auto* chooser = env.form<terminal::Chooser>();
  if (chooser == nullptr || !env.canPrompt()) return Fail(noRepositoryArgument());
  auto [snap, err] = env.loadSettings();
  if (err) return Fail(err);
  std::vector<terminal::Choice> choices;
  std::set<std::string> seen;
  for (const auto& remote : gitRemotes(cloneOf(env), env.ctx())) {
    auto where = settings::RemoteRepository(remote.url, snap.Hosts.Hosts);
    // A remote is skipped when its URL maps to none of the configured hosts, or when env cannot
    // act on that host. Such a remote is no error, as the others may still give a choice.
    if (!where || !env.canActOn(where->Host, snap)) continue;
    // The value names the host as well, while the label shows just the slug and the remote's name.
    std::string value = withoutSlash(where->Host) + "/" + where->Slug;
    // Forge names ignore case: O/R and o/r are one repository.
    if (!seen.insert(text::ToLower(value)).second) continue;
    // The first remote that names a repository gives the label. With origin at o/r and upstream at
    // O/R, the menu holds the single entry "o/r (origin)".
    choices.push_back({where->Slug + " (" + remote.name + ")", value});
  }
  if (choices.empty()) return Fail(noRepositoryArgument());
  return chooser->Choose(env.ctx(), "Default repository for this clone:", choices, "");
}

}  // namespace

// The steps go from cheap to binding: flag conflicts, the clone check, the saved value, then
// --view and --unset, which return early. Setting a value continues with resolving the repository
// and asking the server for it. The configuration is written last, so a failure before that leaves
// the old default in place.
Error runRepoSetDefault(commandEnv& env, repoSetDefaultOptions& o) {
  const bool argument = !o.args.empty();
  const auto& global = env.global();
  if (o.view && o.unset) return clierr::Usage("--view cannot be combined with --unset");
  // Without --view this reads "--unset" even when neither flag was given, so use it just where one
  // of the two is known to be set.
  const std::string mode = o.view ? "--view" : "--unset";
  if ((o.view || o.unset) && argument) return clierr::Usage(mode + " cannot be combined with a repository argument");
  // --remote names the repository by itself, so every other source of one conflicts with it: the
  // argument, --repo and, below, the environment variable.
  if (!global.remote.empty()) {
    if (argument || !global.repo.empty()) {
      return clierr::Usage("--remote cannot be combined with a repository argument or --repo");
    }
    if (o.view || o.unset) return clierr::Usage("--remote cannot be combined with " + mode);
    if (!env.getenv("VORNA_CLI_REPO").empty()) return clierr::Usage("--remote cannot be combined with VORNA_CLI_REPO");
  }
  if (!env.insideClone()) return clierr::Usage("repo set-default requires a Git clone");
  // --local keeps the lookup to this clone, so a vn.repository in the user's global configuration
  // is not reported. Git exits with an error when the key is missing, and a failed read therefore
  // counts as nothing saved.
  auto read = env.gitProbe()->Output(env.ctx(), global.cwd, false, {"config", "--local", "--get", "vn.repository"});
  const std::string saved = read ? *read : "";

  if (o.view) {
    if (saved.empty()) {
      env.warn("No default repository is set for this clone; set one with vn repo set-default OWNER/REPO");
      return Error();
    }
    // The value can have been edited by hand in the configuration, so it is made fit for a
    // terminal line before printing.
    return env.writeOut(terminal::SafeLine(saved) + "\n");
  }
  if (o.unset) {
    // Git fails when asked to unset a missing key. Testing first makes a repeated --unset end with
    // a warning and success.
    if (saved.empty()) {
      env.warn("No default repository is set for this clone");
      return Error();
    }
    auto done = env.gitIn(global.cwd, {"config", "--local", "--unset", "vn.repository"});
    if (!done) return done.error();
    env.done(fmt::format("Removed the default repository {} from this clone", saved));
    return Error();
  }

  // A copy, so that a repository picked from the menu can stand in for the argument while o.args
  // keeps what was typed.
  cli::Args args = o.args;
  if (!argument && global.repo.empty() && global.remote.empty()) {
    auto chosen = chooseRemoteRepository(env);
    if (!chosen) return chosen.error();
    args = {*chosen};
  }
  // Has to come before env.resolve, which is given no repository here and works from what env
  // already holds.
  if (Error err = repositoryArgument(env, args)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // Shows that the repository exists and gives the server's spelling: for owner/name the server
  // may answer Owner/Name, and that is what gets saved.
  auto r = repositoriesOf(t).View(env.ctx(), t.Repo);
  if (!r) return r.error();
  // The server's name goes into the clone's configuration only in its plain form.
  if (!plainFullName(r->FullName)) {
    return errors::Format(
        "Vorna returned the repository name {}, which is not a plain OWNER/NAME; "
        "nothing was saved",
        text::Quote(r->FullName));
  }
  auto done = env.gitIn(global.cwd, {"config", "--local", "vn.repository", withoutSlash(t.Host) + "/" + r->FullName});
  if (!done) return done.error();
  env.done(fmt::format("Set {} as the default repository for this clone", r->FullName));
  return Error();
}

// The flags write through pointers into o, and the bound run reads the same object later, so it is
// held by a shared pointer that outlasts this function.
std::unique_ptr<cli::Command> repoSetDefaultCommand(application& app, runFunc<repoSetDefaultOptions> run) {
  auto o = std::make_shared<repoSetDefaultOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "set-default [<repository>]";
  cmd->Long =
      "Set the repository that vn commands use in the current Git clone instead of the one of its Git\n"
      "remotes (saved as vn.repository in the clone's Git configuration). With --remote, it saves the\n"
      "repository of that Git remote.";
  cmd->Example =
      "# Make vn commands in this clone use the fork's parent\n"
      "$ vn repo set-default owner/repo\n\n"
      "# Save the repository of the upstream remote\n"
      "$ vn repo set-default --remote upstream\n\n"
      "# Show the saved repository\n"
      "$ vn repo set-default --view\n\n"
      "# Go back to the repository of the Git remotes\n"
      "$ vn repo set-default --unset";
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"repository"});
  cmd->ValidArgsFunction = firstArg(completeRepos(app));
  auto& f = cmd->Flags();
  f.BoolVar(&o->view, "view", "v", false, "Print the saved default repository");
  f.BoolVar(&o->unset, "unset", "u", false, "Remove the saved default repository");
  // Declared as text output, which makes --json a usage error that starts with the reason given
  // here: "set-default configures Git; --json is not supported".
  declare(*cmd, {.output = outputKind::text,
                 .reason = "set-default configures Git",
                 .arguments = "A repository can be supplied as NAME (one of yours), OWNER/NAME, HOST/OWNER/NAME or a "
                              "URL.\nWithout an argument or --remote, a terminal asks for one of the repositories of "
                              "the clone's Git remotes."});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

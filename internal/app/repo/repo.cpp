// vn repo: the group, and what its commands share.
#include "internal/clierr/clierr.h"
#include "internal/app/repo/repo.h"

#include <fmt/format.h>

#include "internal/app/auth/auth.h"
#include "internal/app/repo/clone.h"
#include "internal/app/repo/setup.h"
#include "internal/platform/urls/urls.h"
#include "internal/services/records/repository.h"
#include "internal/settings/addresses.h"

namespace vn::app {

// Dereferences the client, so the target must already have one.
services::Repositories repositoriesOf(const target& t) { return services::Repositories{*t.client}; }

// Builds the bare group; its subcommands come from repoSubcommands, and the registration at the
// end of the file ties the two together.
std::unique_ptr<cli::Command> repoCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "repo";
  group->Long =
      "Work with Vorna repositories: list and view them, create, fork, clone and migrate them, keep\n"
      "local branches and forks in sync, and change their settings.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Repository>()});
  return group;
}

// The builders capture app by reference, so it must outlive every call to them.
void repoSubcommands(application& app, subcommandAdder& add) {
  add(
      {
          .name = "list",
          .summary = "List repositories",
      },
      [&] { return repoListCommand(app); });
  add("view", "View a repository", [&] { return repoViewCommand(app); });
  add("sync", "Sync a branch with its remote or its fork's parent", [&] { return repoSyncCommand(app); });
  add("set-default", "Set the default repository for this clone", [&] { return repoSetDefaultCommand(app); });
  add("license", "Explore the licenses Vorna offers", [&] { return repoLicenseCommand(app); });
  add("gitignore", "Explore the .gitignore templates Vorna offers", [&] { return repoGitignoreCommand(app); });
  add("activity", "Show the recent activity of a repository", [&] { return repoActivityCommand(app); });
  add({.name = "create", .summary = "Create a repository", .aliases = "new"}, [&] { return repoCreateCommand(app); });
  add("migrate", "Import a repository from another server", [&] { return repoMigrateCommand(app); });
  add("fork", "Fork a repository", [&] { return repoForkCommand(app); });
  add("clone", "Clone a repository locally", [&] { return repoCloneCommand(app); });
  add("edit", "Edit repository settings", [&] { return repoEditCommand(app); });
  // archive and unarchive share one builder; the flag picks the direction.
  add("archive", "Archive a repository", [&] { return repoArchiveCommand(app, true); });
  add("unarchive", "Unarchive a repository", [&] { return repoArchiveCommand(app, false); });
  add("rename", "Rename a repository", [&] { return repoRenameCommand(app); });
  add("transfer", "Transfer a repository to another owner", [&] { return repoTransferCommand(app); });
  add("delete", "Delete a repository", [&] { return repoDeleteCommand(app); });
  add("deploy-key", "Manage deploy keys", [&] { return deployKeyCommand(app); });
}

// No argument is not an error and leaves env unchanged. The conflict with --repo is checked before
// env is touched, and only the first argument is read.
Error repositoryArgument(commandEnv& env, const cli::Args& args) {
  if (args.empty()) return Error();
  if (!env.global().repo.empty()) return clierr::Usage("a repository argument cannot be combined with --repo");
  env.repositoryFromArgument(args[0]);
  return Error();
}

Result<std::string> inferredRepository(commandEnv& env, const commandOptions& o, std::string_view verb, bool guarded,
                                       const target& t) {
  const std::string& source = t.RepoSource;
  // These sources mean the user named the repository, so there is nothing to explain and the
  // result is an empty string.
  if (source == "argument" || source == "--repo" || source == "VORNA_CLI_REPO") return std::string();
  std::string from = source;
  // The 7 is the length of "remote ": "remote origin" becomes "git remote origin".
  if (auto at = from.find("remote "); at != std::string::npos) from.replace(at, 7, "git remote ");
  // Asking o.given as well limits the refusal to a --yes typed on this command, not a yes setting
  // that is on for another reason. The message then holds a command line ready to copy, built by
  // explicitRepository.
  if (guarded && env.global().yes && o.given("yes")) {
    return Fail(
        clierr::Usage(fmt::format("--yes requires an explicit repository, not one inferred from {}: "
                                  "vn repo {} {} --yes",
                                  from, verb, explicitRepository(env, t))));
  }
  return " (from " + from + ")";
}

std::string explicitRepository(commandEnv& env, const target& t) {
  std::string out = t.Repo;
  if (!t.Host.empty() && !env.isDefaultHost(t.Host)) {
    std::string host = t.Host;
    // Without this the join below would give a double slash.
    if (host.ends_with('/')) host.pop_back();
    out = host + "/" + out;
  }
  if (t.explicitUser()) out += " --user " + t.User;
  if (!env.global().sudo.empty()) out += " --sudo " + env.global().sudo;
  return out;
}

Error validateRepositoryName(std::string_view name) {
  // The limit counts bytes, so a name in multi-byte characters reaches it sooner. "." and ".." are
  // refused because they would act as path steps.
  if (name.empty() || name.size() > 100 || name == "." || name == ".." ||
      name.find_first_of("/\\ \t\r\n") != std::string_view::npos) {
    return clierr::Usage(
        "repository name must be nonempty, at most 100 bytes, and contain no path separators or whitespace");
  }
  return Error();
}

bool plainFullName(std::string_view fullName) {
  auto slash = fullName.find('/');
  if (slash == std::string_view::npos) return false;
  // An Error converts to true on failure, hence the negations. The split is at the first slash, so
  // "a/b/c" leaves "b/c", which fails on its slash: exactly one slash can pass, and neither side
  // may be empty.
  return !validateRepositoryName(fullName.substr(0, slash)) && !validateRepositoryName(fullName.substr(slash + 1));
}

// Works as an allow list: an address that is not recognised gives an empty string, which callers
// must treat as no usable source.
std::string mirrorSourceURL(const services::Repository& r) {
  if (!r.Mirror || r.OriginalURL.empty()) return {};
  if (r.OriginalURL.find_first_of(" \t\r\n\\") != std::string::npos) return {};
  auto u = urls::Parse(r.OriginalURL, urls::Dialect::Settings);
  if (!u || u->host.empty()) return {};
  if (u->scheme == "http" || u->scheme == "https" || u->scheme == "git") {
    // Any user part rules out http, https and git addresses, even without a password, since a
    // token can stand in its place. An ssh address may keep a login name such as git@, but no
    // password.
    if (u->user) return {};
  } else if (u->scheme == "ssh") {
    if (u->user && u->user->has_password) return {};
  } else {
    return {};
  }
  // Returns the parsed address written out again, not the server's raw text.
  return u->String();
}

std::string visibilityWord(const services::Repository& r) {
  // Tested first, because a repository with both Internal and Private set would otherwise be
  // reported as private.
  if (r.Internal) return "internal";
  return r.Private ? "private" : "public";
}

// The words can combine and keep this order: an archived fork gives "fork", "archived", and a
// repository with no flag set gives an empty list.
std::vector<std::string> stateWords(const services::Repository& r) {
  std::vector<std::string> out;
  if (r.Fork) out.emplace_back("fork");
  if (r.Mirror) out.emplace_back("mirror");
  if (r.Template) out.emplace_back("template");
  if (r.Archived) out.emplace_back("archived");
  if (r.Empty) out.emplace_back("empty");
  return out;
}

namespace {

// The constant exists for its initialiser, which registers the command during static
// initialisation.
const bool repoRegistered = registerCommand({
    .name = "repo",
    .group = "core",
    .summary = "Work with Vorna repositories",
    .build = repoCommand,
    .eachSubcommand = repoSubcommands,
    .suggestFor = "clone",
});

}  // namespace

}  // namespace vn::app

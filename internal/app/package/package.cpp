// vn package: the group and its owner resolution.
#include "internal/app/package/package.h"

#include "internal/git/branches.h"
#include "internal/git/discovery.h"
#include "internal/terminal/color.h"

namespace vn::app {

// Tells whether a failed resolution is due to the clone the command runs in, so that trying
// without it makes sense. A missing repository or an ambiguous remote qualifies, a cancelled
// prompt does not. For other errors the repository must have come from a remote or the git config,
// with a host that was found but has no entry for the target's user.
bool cloneUnusable(const Error& err, const target& t) {
  if (errors::Is(err, git::ErrRepositoryRequired) || errors::Is(err, git::ErrAmbiguousRemote)) return true;
  if (errors::Is(err, terminal::ErrCanceled)) return false;
  const bool fromClone = t.RepoSource.starts_with("remote ") || t.RepoSource.starts_with("git config");
  return fromClone && !t.Host.empty() && !t.host.Users.contains(t.User);
}

namespace {

// Picks the owner by precedence: the --owner flag, the owner of the selected repository, the
// client's Sudo name, then the target's user.
Result<packageTarget> resolveOwner(commandEnv& env, const std::string& ownerFlag) {
  auto [t, err] = env.resolve(ownerFlag.empty());
  // The second attempt, without a repository, is made only when the user named none by flag or
  // environment. A failing explicit choice has to be reported, not replaced by the user's own
  // account.
  if (err && ownerFlag.empty() && env.global().repo.empty() && env.getenv("VORNA_CLI_REPO").empty() &&
      cloneUnusable(err, t)) {
    {
      auto again = env.resolve(false);
      t = std::move(again.Value);
      err = std::move(again.Err);
    }
  }
  if (err) return Fail(err);
  std::string owner = ownerFlag;
  if (owner.empty()) owner = t.owner();
  if (owner.empty() && t.client) owner = t.client->Sudo;
  if (owner.empty()) owner = t.User;
  if (owner.empty()) {
    if (t.identityErr) return Fail(t.identityErr);
  }
  // Has to be built before t is moved in the return statement, because it is made from t.client.
  services::Packages packages{*t.client, owner};
  return packageTarget{std::move(t), std::move(packages)};
}

std::unique_ptr<cli::Command> packageCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "package";
  group->Long =
      "Manage the packages in the registry of a user or organization: the owner of the selected\n"
      "repository, else your own account, unless --owner names another. A package is addressed by\n"
      "its type, such as generic, npm or container, and its name.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Package>()});
  return group;
}

void packageSubcommands(application& app, subcommandAdder& add) {
  // The --owner flag of the group, which every subcommand reads.
  const auto& service = add.shared<packageService>([&] {
    // Shared between the flag, which writes to it, and the service, which is copied into each
    // subcommand. The service reads the value only when a command runs, after the flags are
    // parsed.
    auto owner = std::make_shared<std::string>();
    add.group().PersistentFlags().StringVar(owner.get(), "owner", "", "",
                                            "User or organization whose packages to manage");
    return packageService([owner](commandEnv& env) { return resolveOwner(env, *owner); });
  });
  add("list", "List packages", [&] { return packageListCommand(app, service); });
  add("versions", "List the versions of a package", [&] { return packageVersionsCommand(app, service); });
  add("view", "View a package version and its files", [&] { return packageViewCommand(app, service); });
  add("delete", "Delete a package version, or with --all the whole package",
      [&] { return packageDeleteCommand(app, service); });
  add("link", "Link a package to a repository of its owner", [&] { return packageLinkCommand(app, service, false); });
  add("unlink", "Unlink a package from its repository", [&] { return packageLinkCommand(app, service, true); });
  add("upload", "Upload files to a generic package", [&] { return packageUploadCommand(app, service); });
}

// The initialiser registers the group as a side effect while static objects are set up; the
// constant exists to trigger that call.
const bool packageRegistered = registerCommand({
    .name = "package",
    .summary = "Manage packages",
    .build = packageCommand,
    .eachSubcommand = packageSubcommands,
});

}  // namespace

}  // namespace vn::app

// vn repo rename and transfer, and the clone following the move.
#include <fmt/format.h>

#include "internal/clierr/clierr.h"
#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/repo/repo.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/records/repository.h"
#include "internal/services/teams.h"

namespace vn::app {

namespace {

std::string instanceOf(const target& t) {
  std::string host = t.Host;
  if (host.ends_with('/')) host.pop_back();
  return host;
}

// The remote that selected the repository, or none.
std::string movedRemote(commandEnv& env, const target& t) {
  // The prefix "remote " has seven characters, so "remote origin" yields origin.
  if (t.RepoSource.starts_with("remote ")) return t.RepoSource.substr(7);
  // A repository chosen in some other way, such as by a flag, has no remote tied to it, and the
  // remotes of the clone are left alone.
  if (t.RepoSource != "git config vn.repository") return {};
  // The configured default names no remote, so the first one whose URL belongs to the repository
  // stands in for it.
  for (const auto& remote : gitRemotes(cloneOf(env), env.ctx())) {
    if (t.ownsRemote(remote.url)) return remote.name;
  }
  return {};
}

// The configured value moved, else the URL git uses moved; none when the
// key is not set or neither names the old repository.
std::optional<std::string> movedURL(commandEnv& env, const std::string& key, const git::Args& effective,
                                    const std::string& from, const std::string& to) {
  auto probe = env.gitProbe();
  const std::string& dir = env.global().cwd;
  // Reads the value as written in the configuration. If the key is unset the search ends here, so
  // a remote without its own push URL is not given one.
  auto configured = probe->Output(env.ctx(), dir, false, {"config", "--get", key});
  if (!configured) return std::nullopt;
  // Tried first because it keeps a shorthand the user set up with insteadOf: only the repository
  // part changes, not the prefix.
  if (auto moved = movedRemoteURL(*configured, from, to)) return moved;
  auto used = probe->Output(env.ctx(), dir, false, effective);
  if (!used) return std::nullopt;
  return movedRemoteURL(*used, from, to);
}

}  // namespace

std::optional<std::string> movedRemoteURL(std::string_view url, std::string_view from, std::string_view to) {
  if (url.ends_with('/')) url.remove_suffix(1);
  const bool dotGit = url.ends_with(".git");
  if (dotGit) url.remove_suffix(4);
  // Demands at least one character in front of the name, which keeps the index used for before
  // within the string.
  if (url.size() <= from.size()) return std::nullopt;
  auto tail = url.substr(url.size() - from.size());
  const char before = url[url.size() - from.size() - 1];
  if (!text::EqualFold(tail, from) || (before != '/' && before != ':')) return std::nullopt;
  std::string out(url.substr(0, url.size() - from.size()));
  out += to;
  if (dotGit) out += ".git";
  return out;
}

// Runs after the server has made the change, so a failure in the clone becomes a warning with the
// command to run by hand and not an error. t must still be the target resolved before the move,
// because its Repo is the old name to look for.
void repositoryMoved(commandEnv& env, const std::string& fullName, const target& t) {
  if (env.global().dryRun) return;
  const std::string& dir = env.global().cwd;
  const std::string& old = t.Repo;
  // A name from the server goes into the clone only in its plain form.
  const bool usable = plainFullName(fullName);
  if (const std::string remote = movedRemote(env, t); !remote.empty()) {
    auto push = movedURL(env, "remote." + remote + ".pushurl", {"remote", "get-url", "--push", remote}, old, fullName);
    // No push URL to move is normal and passes in silence, since pushes then follow the fetch URL.
    // The -- keeps git from reading a remote name or URL as an option.
    if (push && (!usable || !env.gitIn(dir, {"remote", "set-url", "--push", "--", remote, *push}))) {
      env.warn(fmt::format("Git remote {} still pushes to {}; update it with git remote set-url --push", remote, old));
    }
    auto fetch = movedURL(env, "remote." + remote + ".url", {"remote", "get-url", remote}, old, fullName);
    // Unlike the push URL, a fetch URL that could not be worked out leads to the warning, as the
    // remote is then left at the old name.
    if (usable && fetch && env.gitIn(dir, {"remote", "set-url", "--", remote, *fetch})) {
      env.done(fmt::format("Updated Git remote {} to {}", remote, fullName));
    } else {
      env.warn(fmt::format("Git remote {} still points to {}; update it with git remote set-url", remote, old));
    }
  }
  auto saved = env.gitProbe()->Output(env.ctx(), dir, false, {"config", "--local", "--get", "vn.repository"});
  // The saved default is updated when it selected the repository, and also when a remote did but
  // the saved value names the same one. For a default that points elsewhere nothing is written.
  if (t.RepoSource == "git config vn.repository" || (saved && text::EqualFold(*saved, instanceOf(t) + "/" + old))) {
    if (usable && env.gitIn(dir, {"config", "--local", "vn.repository", instanceOf(t) + "/" + fullName})) {
      env.done("Updated the default repository of this clone to " + fullName);
    } else {
      env.warn(fmt::format("vn.repository still points to {}; update it with vn repo set-default {}", old, fullName));
    }
  }
}

// Changes only the name, and asks first only when the repository was inferred. The local checks
// come before resolve, so an invalid name costs no lookup.
Error runRepoRename(commandEnv& env, repoRenameOptions& o) {
  const std::string name(text::TrimSpace(o.args[0]));
  if (Error err = validateRepositoryName(name)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto [owner, current] = t.ownerName();
  // The comparison is exact, so a rename that changes only the case, such as Tool to tool, goes
  // through.
  if (current == name) return clierr::Usage(fmt::format("{} is already named {}", t.Repo, name));
  auto suffix = inferredRepository(env, o, "rename", false, t);
  if (!suffix) return suffix.error();
  // An empty suffix means that there is nothing to confirm, and the rename goes ahead without a
  // question.
  if (!suffix->empty()) {
    terminal::Confirmation c;
    c.Prompt = "Rename " + t.Repo + *suffix + " to " + owner + "/" + name + "?";
    c.DefaultYes = true;
    c.NonTTY = "rename " + t.Repo;
    if (Error e = env.confirm(c)) return e;
  }
  services::RepositoryEdit edit;
  edit.Name = name;
  auto renamed = repositoriesOf(t).Edit(env.ctx(), t.Repo, edit);
  if (!renamed) return renamed.error();
  // Fills in the name when the reply carries none, so that the message, the clone update and the
  // result all have a full one.
  if (renamed->FullName.empty()) renamed->FullName = owner + "/" + name;
  env.done(fmt::format("Renamed repository {} to {}", t.Repo, renamed->FullName));
  repositoryMoved(env, renamed->FullName, t);
  return env.jsonResult(*renamed);
}

// Looks up the teams before it asks for confirmation, so a misspelled team fails before the user
// agrees to anything. A transfer is confirmed whether or not the repository was inferred, and
// unlike a rename it sets no default of yes.
Error runRepoTransfer(commandEnv& env, repoTransferOptions& o) {
  const std::string newOwner(text::TrimSpace(o.args[0]));
  // Catches --team with an empty value, which counts as given but leaves the list empty and would
  // otherwise pass as no team at all.
  if (o.given("team") && o.teams.empty()) return clierr::Usage("--team requires a team name");
  if (Error err = requireNames("team", "", {&o.teams})) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  // Ignores case, so moving a repository from Al to al is refused as no change.
  if (text::EqualFold(t.owner(), newOwner)) {
    return clierr::Usage(fmt::format("{} is already owned by {}", t.Repo, t.owner()));
  }
  auto suffix = inferredRepository(env, o, "transfer", false, t);
  if (!suffix) return suffix.error();
  std::vector<std::int64_t> teamIDs;
  if (!o.teams.empty()) {
    auto teams = services::Teams{*t.client}.ByName(env.ctx(), newOwner);
    if (!teams) {
      // A 404 can mean that the new owner does not exist or that it is a user without teams.
      // OwnerExists tells the two apart: its error is returned in the first case, and in the
      // second the message says that --team needs an organization.
      if (!services::hasStatus(teams.error(), 404)) return teams.error();
      if (Error missing = services::OwnerExists(env.ctx(), *t.client, newOwner)) return missing;
      return errors::Wrap(teams.error(), "--team requires an organization as the new owner");
    }
    for (const auto& name : o.teams) {
      // The map is searched by lower-case name, so Developers finds the team developers.
      auto found = teams->find(text::ToLower(name));
      if (found == teams->end()) return services::notFound("team", text::Quote(name), "organization " + newOwner);
      teamIDs.push_back(found->second.ID);
    }
  }
  terminal::Confirmation c;
  c.Prompt = "Transfer " + t.Repo + *suffix + " to " + newOwner + "?";
  c.NonTTY = "transfer " + t.Repo;
  if (Error e = env.confirm(c)) return e;
  auto moved = repositoriesOf(t).Transfer(env.ctx(), t.Repo, newOwner, teamIDs);
  if (!moved) return moved.error();
  // A pending transfer leaves the repository with its present owner, so the remotes and the saved
  // default must keep the old name.
  if (moved->Pending) {
    env.done(
        fmt::format("Requested the transfer of {} to {}; it completes when {} accepts it", t.Repo, newOwner, newOwner));
  } else {
    // A transfer keeps the repository name, so the new full name can be put together from the new
    // owner and the old second part.
    if (moved->FullName.empty()) moved->FullName = newOwner + "/" + t.ownerName().second;
    env.done(fmt::format("Transferred repository {} to {}", t.Repo, moved->FullName));
    repositoryMoved(env, moved->FullName, t);
  }
  return env.jsonResult(*moved);
}

std::unique_ptr<cli::Command> repoRenameCommand(application& app, runFunc<repoRenameOptions> run) {
  auto o = std::make_shared<repoRenameOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "rename <new-name>";
  cmd->Long =
      "Rename a repository; its owner stays the same. The Git remote that selected the repository, or\n"
      "the first remote pointing to it when vn repo set-default selected it, and a default repository saved\n"
      "with vn repo set-default for it, are updated. Other Git remotes keep working through Vorna's redirect\n"
      "from the old name, but vn commands there do not.";
  cmd->Example =
      "# Rename the repository of the current clone\n"
      "$ vn repo rename new-name\n\n"
      "# Rename another repository\n"
      "$ vn repo rename new-name -R owner/repo";
  // Exactly one argument is required, which is what lets runRepoRename read args[0] without a
  // check.
  cmd->Args = usageArgs(cli::ExactArgs(1));
  declare(*cmd, {.output = outputKind::fields, .writes = true, .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> repoTransferCommand(application& app, runFunc<repoTransferOptions> run) {
  auto o = std::make_shared<repoTransferOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "transfer <new-owner>";
  cmd->Long =
      "Transfer a repository to another user or organization. --team grants teams of a new owning\n"
      "organization access to it.\n\n"
      "Vorna completes the transfer at once when you may create repositories for the new owner, such as\n"
      "in an organization you can create repositories in. Otherwise the transfer waits until the new owner\n"
      "accepts it on the repository's page, and the repository keeps its owner until then.";
  cmd->Example =
      "# Transfer the repository of the current clone to an organization\n"
      "$ vn repo transfer my-org --team developers\n\n"
      "# Offer another repository to a user\n"
      "$ vn repo transfer someone -R owner/repo";
  // Refuses a blank owner as well as a wrong count, so the trimmed value in runRepoTransfer is not
  // empty.
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"new owner"});
  cmd->ValidArgsFunction = firstArg(completeOrgs(app));
  cmd->Flags().StringSliceVar(&o->teams, "team", "", {},
                              "Grant this team of the new owning organization access (repeatable)");
  // Names the transfer type as the output record, because the command prints that result and not a
  // plain repository.
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::RepositoryTransfer>(),
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

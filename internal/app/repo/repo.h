// `vn repo` and the pieces its commands share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/activity/activity.h"
#include "internal/app/frame/command.h"
#include "internal/app/owner_scope/owner_scope.h"
#include "internal/app/frame/target.h"
#include "internal/services/repositories.h"

namespace vn::app {

std::unique_ptr<cli::Command> repoCommand(application& app);
void repoSubcommands(application& app, subcommandAdder& add);
std::unique_ptr<cli::Command> repoActivityCommand(application& app, runFunc<activityOptions> run = {});

services::Repositories repositoriesOf(const target& t);
// The repository table of the lists and searches.
std::vector<terminal::Column> repositoryColumns();
std::vector<terminal::Cell> repositoryRow(const services::Repository& r);
struct searchRepoOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::string owner, kind, sort, order;
  bool topic = false, isPrivate = false, archived = false;
};
std::unique_ptr<cli::Command> searchRepoCommand(application& app, runFunc<searchRepoOptions> run = {});

// A positional repository argument becomes the command's repository as
// --repo would, recorded as an argument; one beside --repo is refused.
Error repositoryArgument(commandEnv& env, const cli::Args& args);

// The --yes rule of destructive repository commands: for a repository taken
// from the clone, the " (from ...)" of the question, or with `guarded` and
// --yes typed, the refusal naming the explicit command line.
Result<std::string> inferredRepository(commandEnv& env, const commandOptions& o, std::string_view verb, bool guarded,
                                       const target& t);
// The repository written so that it selects the same repository, account
// and sudo user without a clone.
std::string explicitRepository(commandEnv& env, const target& t);

// vn repo license and vn repo gitignore.
std::unique_ptr<cli::Command> repoLicenseCommand(application& app);
std::unique_ptr<cli::Command> repoGitignoreCommand(application& app);
// One of the template listings of Repositories.
using templateListing = std::function<Result<std::vector<std::string>>(const services::Repositories&, const Context&)>;
// The server's template names, without descriptions.
cli::CompletionFunc completeTemplates(application& app, templateListing list);
// The server's licence keys, with their names.
cli::CompletionFunc completeLicenses(application& app);

// A repository name the forge accepts as a path element.
Error validateRepositoryName(std::string_view name);
// A pull mirror's source address when it may become a Git remote, else "".
std::string mirrorSourceURL(const services::Repository& r);
// "OWNER/NAME" whose parts are plain repository names; a full name from
// the server goes into a clone only in this form.
bool plainFullName(std::string_view fullName);

// "public", "private" or "internal".
std::string visibilityWord(const services::Repository& r);
// The flags set among fork, mirror, template, archived and empty.
std::vector<std::string> stateWords(const services::Repository& r);

struct repoListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
  std::string kind;
  std::string visibility;
  bool archived = false;
  bool notArchived = false;
  std::vector<std::string> topics;
  std::string language;
  bool starred = false;
  bool watched = false;
  bool select = false;
};
struct repoViewOptions : commandOptions {
  bool web = false;
  std::string branch;
};
struct repoSyncOptions : commandOptions {
  std::string branch;
};
struct repoSetDefaultOptions : commandOptions {
  bool view = false;
  bool unset = false;
};
struct repoEditOptions : commandOptions {
  std::string description;
  std::string website;
  std::string defaultBranch;
  std::string visibility;
  std::string mergeStyle;
  std::vector<std::string> addTopics;
  std::vector<std::string> removeTopics;
  // One value per row of the on/off settings.
  std::array<bool, 12> settings{};
};
struct repoArchiveOptions : commandOptions {
  bool archive = true;
};
struct repoDeleteOptions : commandOptions {};
struct repoRenameOptions : commandOptions {};
struct repoTransferOptions : commandOptions {
  std::vector<std::string> teams;
};
struct deployKeyListOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct deployKeyAddOptions : commandOptions {
  std::string title;
  bool allowWrite = false;
};
struct deployKeyDeleteOptions : commandOptions {};

Error runRepoList(commandEnv& env, repoListOptions& o);
Error runRepoView(commandEnv& env, repoViewOptions& o);
Error runRepoSync(commandEnv& env, repoSyncOptions& o);
Error runRepoSetDefault(commandEnv& env, repoSetDefaultOptions& o);
Error runRepoEdit(commandEnv& env, repoEditOptions& o);
Error runRepoArchive(commandEnv& env, repoArchiveOptions& o);
Error runRepoDelete(commandEnv& env, repoDeleteOptions& o);
Error runRepoRename(commandEnv& env, repoRenameOptions& o);
Error runRepoTransfer(commandEnv& env, repoTransferOptions& o);
Error runDeployKeyList(commandEnv& env, deployKeyListOptions& o);
Error runDeployKeyAdd(commandEnv& env, deployKeyAddOptions& o);
Error runDeployKeyDelete(commandEnv& env, deployKeyDeleteOptions& o);

std::unique_ptr<cli::Command> repoListCommand(application& app, runFunc<repoListOptions> run = runRepoList);
std::unique_ptr<cli::Command> repoViewCommand(application& app, runFunc<repoViewOptions> run = runRepoView);
std::unique_ptr<cli::Command> repoSyncCommand(application& app, runFunc<repoSyncOptions> run = runRepoSync);
std::unique_ptr<cli::Command> repoSetDefaultCommand(application& app,
                                                    runFunc<repoSetDefaultOptions> run = runRepoSetDefault);
std::unique_ptr<cli::Command> repoEditCommand(application& app, runFunc<repoEditOptions> run = runRepoEdit);
std::unique_ptr<cli::Command> repoArchiveCommand(application& app, bool archive,
                                                 runFunc<repoArchiveOptions> run = runRepoArchive);
std::unique_ptr<cli::Command> repoDeleteCommand(application& app, runFunc<repoDeleteOptions> run = runRepoDelete);
std::unique_ptr<cli::Command> repoRenameCommand(application& app, runFunc<repoRenameOptions> run = runRepoRename);
std::unique_ptr<cli::Command> repoTransferCommand(application& app, runFunc<repoTransferOptions> run = runRepoTransfer);
// vn repo deploy-key and its subcommands.
std::unique_ptr<cli::Command> deployKeyCommand(application& app);
std::unique_ptr<cli::Command> deployKeyListCommand(application& app,
                                                   runFunc<deployKeyListOptions> run = runDeployKeyList);
std::unique_ptr<cli::Command> deployKeyAddCommand(application& app, runFunc<deployKeyAddOptions> run = runDeployKeyAdd);
std::unique_ptr<cli::Command> deployKeyDeleteCommand(application& app,
                                                     runFunc<deployKeyDeleteOptions> run = runDeployKeyDelete);

// The topics an edit leaves, lower-cased, current ones first.
std::vector<std::string> finalTopics(const std::vector<std::string>& current, const std::vector<std::string>& added,
                                     const std::vector<std::string>& removed);

// After a completed rename or transfer: the clone's remote and saved default
// repository follow; only success lines and warnings.
void repositoryMoved(commandEnv& env, const std::string& fullName, const target& t);
// The URL with the old OWNER/NAME at its end replaced, when it names it.
std::optional<std::string> movedRemoteURL(std::string_view url, std::string_view from, std::string_view to);

}  // namespace vn::app

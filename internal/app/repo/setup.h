// Making repositories on the server: vn repo create (with publishing a
// local repository) and vn repo migrate.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "internal/app/frame/command.h"
#include "internal/app/frame/target.h"
#include "internal/services/repositories.h"

namespace vn::app {

// At most 2048 characters (an invalid byte counts as one).
Error validateRepositoryDescription(std::string_view description);

struct repoMigrateOptions : commandOptions {
  services::RepositoryMigrationOptions migration;
  std::chrono::nanoseconds timeout = std::chrono::minutes(10);
  std::string serverPath;
  std::string passwordFile;
  std::string tokenFile;
};

// An HTTP(S) or git URL with a host and neither user information nor a
// fragment.
bool migrationURL(std::string_view raw);
Error validateMigrationURL(std::string_view raw);
// The name a source's last path element gives, or "" when it is no valid
// repository name.
std::string migrationName(std::string_view source);
// The rules between the migration flags, before anything is read or sent.
Error validateMigrationFlags(const repoMigrateOptions& o);

Error runRepoMigrate(commandEnv& env, repoMigrateOptions& o);
std::unique_ptr<cli::Command> repoMigrateCommand(application& app, runFunc<repoMigrateOptions> run = runRepoMigrate);

struct repoCreateOptions : commandOptions {
  services::RepositoryOptions opts;
  services::RepositoryTemplateOptions templateOpts{
      .Content = true, .GitHooks = true, .Avatar = true, .Labels = true, .Topics = true};
  std::string org;
  std::string templateRepo;
  std::string team;
  std::string localSource;
  std::string remote = "origin";
  bool clone = false;
  bool isPublic = false;
  bool push = false;
};

// The rules between the create flags; a flag counts as set when given,
// whatever its value.
Error validateCreateFlags(const repoCreateOptions& o);
// The licence, .gitignore and label template values, matched against the
// server's lists ignoring case and replaced by the server's names.
Error validateTemplates(const Context& ctx, const services::Repositories& repos, repoCreateOptions& o);

// Before creating: `dir` is a work tree without the remote, and with `push`
// has a commit on a branch, whose name comes back.
Result<std::string> checkPublishSource(commandEnv& env, const std::string& dir, const std::string& remote, bool push);
// An empty `format` becomes the local repository's; another one must match.
Error matchObjectFormat(commandEnv& env, const std::string& dir, std::string& format);
// After creating: the remote, and with `push` the current branch pushed.
Error publishRepository(commandEnv& env, const std::string& dir, const std::string& remote, bool push, const target& t,
                        const services::Repository& repository);

Error runRepoCreate(commandEnv& env, repoCreateOptions& o);
std::unique_ptr<cli::Command> repoCreateCommand(application& app, runFunc<repoCreateOptions> run = runRepoCreate);

}  // namespace vn::app

// `vn admin` and the pieces its commands share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/platform/text/text.h"
#include "internal/services/admin_users.h"

namespace vn::app {

// "invalid account username" unless the name is a plausible login.
Error validUsername(const std::string& name);
// The name when validUsername accepts it, else its refusal as a usage error.
Result<std::string> adminUsername(const std::string& name);
// One bare e-mail address, nothing around it.
Error validEmail(const std::string& address);

// Account names of the instance, from the administrator's listing.
cli::CompletionFunc completeAdminUsers(application& app);

// Task names of the instance, with their schedules.
cli::CompletionFunc completeCronTasks(application& app);

// The key and badge subgroups of vn admin user, and the org, cron and email
// groups of vn admin.
std::unique_ptr<cli::Command> adminUserKeyCommand(application& app);
std::unique_ptr<cli::Command> adminUserBadgeCommand(application& app);
std::unique_ptr<cli::Command> adminOrganizationCommand(application& app);
std::unique_ptr<cli::Command> adminCronCommand(application& app);
std::unique_ptr<cli::Command> adminEmailCommand(application& app);

// The role and status cells of an account.
terminal::Cell roleCell(const services::AdminUser& u);
terminal::Cell statusCell(const services::AdminUser& u);

// The header and empty line of an instance-wide list of `noun`, or of the
// entries matching a query.
template <class T>
void instanceListContext(listSpec<T>& spec, const std::string& noun, const std::string& host,
                         const std::string& query) {
  if (query.empty()) {
    spec.Context = noun + " on " + host;
    spec.Empty = "no " + noun + " on " + host;
  } else {
    spec.Context = noun + " matching " + text::Quote(query);
    spec.Empty = "no " + noun + " match " + text::Quote(query);
  }
}

struct stringBinding {
  std::string name, description;
  std::shared_ptr<std::string> value;
  std::optional<std::string> services::AdminUserOptions::*option;
};
struct boolBinding {
  std::string name, description;
  std::shared_ptr<bool> value;
  std::optional<bool> services::AdminUserOptions::*option;
};

struct adminUserListOptions : commandOptions {
  std::string query;
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct adminUserViewOptions : commandOptions {};
struct adminUserChangeOptions : commandOptions {
  bool create = false;
  std::string username, visibility, password, passwordFile;
  int maxRepoCreation = 0;
  bool mustChangePassword = false;
  std::vector<stringBinding> strings;
  std::vector<boolBinding> bools;
};
struct adminUserRenameOptions : commandOptions {};
struct adminUserDeleteOptions : commandOptions {
  bool purge = false;
};

std::unique_ptr<cli::Command> adminUserListCommand(application& app, runFunc<adminUserListOptions> run);
std::unique_ptr<cli::Command> adminUserViewCommand(application& app, runFunc<adminUserViewOptions> run);
std::unique_ptr<cli::Command> adminUserChangeCommand(application& app, bool create,
                                                     runFunc<adminUserChangeOptions> run);
std::unique_ptr<cli::Command> adminUserRenameCommand(application& app, runFunc<adminUserRenameOptions> run);
std::unique_ptr<cli::Command> adminUserDeleteCommand(application& app, runFunc<adminUserDeleteOptions> run);
Error runAdminUserList(commandEnv& env, adminUserListOptions& o);
Error runAdminUserView(commandEnv& env, adminUserViewOptions& o);
Error runAdminUserChange(commandEnv& env, adminUserChangeOptions& o);
Error runAdminUserRename(commandEnv& env, adminUserRenameOptions& o);
Error runAdminUserDelete(commandEnv& env, adminUserDeleteOptions& o);

}  // namespace vn::app

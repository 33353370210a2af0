// vn secret and vn variable: the named values workflows read, of a
// repository, an organisation or the account. One constructor builds both
// groups; `secrets` says which.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/services/action_values.h"

namespace vn::app {

std::unique_ptr<cli::Command> actionValueCommand(application& app, bool secrets);

// "secret" or "variable".
inline std::string actionValueKind(bool secrets) { return secrets ? "secret" : "variable"; }

// --org and --account of one subcommand.
struct actionScopeFlags {
  std::string org;
  bool account = false;

  // Adds the flags (--account hidden when `hideAccount`).
  void registerFlags(application& app, cli::Command& cmd, const std::string& kind, bool hideAccount = false);
  // Refuses two scopes at once (--repo included), then resolves the target,
  // a repository only without --org and --account.
  struct resolved {
    services::ActionScope scope;
    target t;
  };
  Result<resolved> resolve(commandEnv& env) const;
  // The scope of the flags alone, for completion.
  services::ActionScope scope() const;
};

// " in o/w" for a repository, else " of your account" or " of organization ORG".
std::string actionScopeSuffix(const services::ActionScope& s);

// Name rules: the syntax of every name, and the reserved names `set` refuses.
Error checkActionValueSyntax(const std::string& name);
Error checkActionValueName(const std::string& name);

// One value to set, the name exactly as written.
struct envEntry {
  std::string name;
  std::string value;
  bool operator==(const envEntry&) const = default;
};
// The NAME=value lines of a dotenv file, in file order.
Result<std::vector<envEntry>> parseEnvFile(std::string_view bytes);

// The first argument of set, delete, view and get: the names in the scope.
cli::CompletionFunc completeActionValues(application& app, bool secrets, std::shared_ptr<actionScopeFlags> flags);

struct actionValueListOptions : commandOptions {
  actionScopeFlags scope;
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
std::unique_ptr<cli::Command> actionValueListCommand(application& app, bool secrets,
                                                     runFunc<actionValueListOptions> run = {});

struct actionValueSetOptions : commandOptions {
  actionScopeFlags scope;
  std::string body, bodyFile, envFile, description;
};
std::unique_ptr<cli::Command> actionValueSetCommand(application& app, bool secrets,
                                                    runFunc<actionValueSetOptions> run = {});

struct actionValueDeleteOptions : commandOptions {
  actionScopeFlags scope;
};
std::unique_ptr<cli::Command> actionValueDeleteCommand(application& app, bool secrets,
                                                       runFunc<actionValueDeleteOptions> run = {});

// view and get of variables: `get` says which.
struct variableReadOptions : commandOptions {
  actionScopeFlags scope;
};
std::unique_ptr<cli::Command> variableReadCommand(application& app, bool get, runFunc<variableReadOptions> run = {});

}  // namespace vn::app

// vn auth: pieces shared by its command files, and what other commands take
// from it (git's transport arguments, account completion, git setup).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/frame.h"
#include "internal/app/frame/target.h"
#include "internal/git/selection.h"
#include "internal/services/context.h"

namespace vn::app {

// The group and its subcommands.
std::unique_ptr<cli::Command> authCommand(application& app);
void authSubcommands(application& app, subcommandAdder& add);

// Writes git's lasting configuration for the instance (global, or the clone
// of --cwd when local) and reports it.
Error setupGit(commandEnv& env, const std::string& instance, bool local, bool keepHelpers);

// Why an account asked for by name is on no instance; none when no instance
// has accounts (and no instance was given).
Error unknownAccountError(const settings::Instances& instances, const std::string& instance,
                          const std::string& account);

namespace authcmd {

bool signing(const settings::Account& account);
Error signingRefusal(const std::string& account, const std::string& instance);
git::Getenv envOf(commandEnv& env);
// The configured instances with the environment's overrides.
Result<settings::Instances> environmentHosts(commandEnv& env, const settings::Instances& configured);
Result<std::string> currentLogin(commandEnv& env, const Context& ctx, const services::Client& client);
Result<std::vector<std::string>> tokenScopes(const Context& ctx, const services::Client& client);
bool missingScope(commandEnv& env, const Error& err);
// "SSH key in ssh-agent", "OAuth, keyring", "token, file store", ...
std::string methodDescription(const settings::Account& account);
// The git runner for calls whose complaints nobody should see.
std::shared_ptr<const git::Runner> quietGit(commandEnv& env);
// The passphrase question for a key file, when asking is allowed.
std::function<Result<std::string>()> sshPassphrase(commandEnv& env, const Context& ctx, const std::string& keyPath,
                                                   bool allowed);

// Whether a question may be put, from the four facts of the prompt state.
struct promptState {
  bool enabled = false;
  bool noInput = false;
  bool json = false;
  bool interactive = false;
};
promptState currentPromptState(commandEnv& env);

// Asks the instance whose credential the account holds; the token's scopes
// (none for signing accounts).
Result<std::vector<std::string>> verifyAccount(commandEnv& env, const Context& ctx, const promptState& ps,
                                               const std::string& instance, const std::string& name,
                                               const settings::Host& host, const settings::Account& account,
                                               const std::string& token);

// The subcommands: options, run and builder of each.
struct loginOptions : commandOptions {
  bool oauth = false;
  std::string clientID;
  std::vector<std::string> scopes;
  bool insecure = false;
  std::string clientCert;
  std::string clientKey;
  std::vector<std::string> headers;
  bool withToken = false;
  std::string sshKey;
  std::string agentPrincipal;
  std::string agentKey;
  std::string store;
};
Error runLogin(commandEnv& env, loginOptions& o);
std::unique_ptr<cli::Command> loginCommand(application& app, runFunc<loginOptions> run = runLogin);

struct logoutOptions : commandOptions {};
Error runLogout(commandEnv& env, logoutOptions& o);
std::unique_ptr<cli::Command> logoutCommand(application& app, runFunc<logoutOptions> run = runLogout);

struct authSwitchOptions : commandOptions {};
Error runAuthSwitch(commandEnv& env, authSwitchOptions& o);
std::unique_ptr<cli::Command> authSwitchCommand(application& app, runFunc<authSwitchOptions> run = runAuthSwitch);

struct authStatusOptions : commandOptions {
  bool verify = false;
};
Error runAuthStatus(commandEnv& env, authStatusOptions& o);
std::unique_ptr<cli::Command> authStatusCommand(application& app, runFunc<authStatusOptions> run = runAuthStatus);

struct setupGitOptions : commandOptions {
  bool local = false;
  bool keepHelpers = false;
};
Error runSetupGit(commandEnv& env, setupGitOptions& o);
std::unique_ptr<cli::Command> setupGitCommand(application& app, runFunc<setupGitOptions> run = runSetupGit);

struct authRefreshOptions : commandOptions {};
Error runAuthRefresh(commandEnv& env, authRefreshOptions& o);
std::unique_ptr<cli::Command> authRefreshCommand(application& app, runFunc<authRefreshOptions> run = runAuthRefresh);

struct authTokenOptions : commandOptions {};
Error runAuthToken(commandEnv& env, authTokenOptions& o);
std::unique_ptr<cli::Command> authTokenCommand(application& app, runFunc<authTokenOptions> run = runAuthToken);

// The operation (get, store, erase) is the one argument.
struct gitCredentialOptions : commandOptions {};
Error runGitCredential(commandEnv& env, gitCredentialOptions& o);
std::unique_ptr<cli::Command> gitCredentialCommand(application& app,
                                                   runFunc<gitCredentialOptions> run = runGitCredential);

}  // namespace authcmd
}  // namespace vn::app

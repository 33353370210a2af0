// Cloning and forking: clone addresses, the clone with its set-up, and the
// fork's remote in a clone of its parent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/target.h"
#include "internal/services/repositories.h"

namespace vn::app {

struct cloneURL {
  std::string url;
  bool ssh = false;
};
// The SSH URL for the protocol "ssh", else the clone URL; "Vorna did not
// return a clone URL" when that one is empty.
Result<cloneURL> cloneURLForProtocol(const std::string& cloneURL, const std::string& sshURL,
                                     const std::string& protocol);
// "Vorna clone URL does not match the selected instance and repository; ..."
std::string cloneMismatch();
// Whether `address` names `fullName` on the target's instance (with `host`
// as its settings), over SSH exactly when `ssh`.
bool addressOf(const std::string& address, bool ssh, const target& t, const settings::Host& host,
               const std::string& fullName);
// The SSH endpoint of the host an SSH clone URL names, or "".
std::string apiSSHEndpoint(const std::string& sshURL);
// The instance settings with the SSH host the URL names, unless one is set.
settings::Host apiSSHHost(const std::string& sshURL, settings::Host host);
// Records a learned SSH host as the instance's ssh_host when that is needed
// and allowed; warnings only.
void rememberSSHHost(commandEnv& env, const std::string& learned, const target& t);

struct cloneOptions {
  std::string directory{};  // empty: derived from the repository's name
  std::int64_t depth = 0;   // 0: full history
  std::vector<std::string> gitFlags{};
  std::string upstream = "upstream";  // empty: no parent or source remote
};

// The name git clone gives the new clone's remote.
std::string cloneRemoteName(commandEnv& env, const std::vector<std::string>& gitFlags);
// Clones `repository` of the target's instance over `protocol` and sets the
// clone up: the fork's parent, a mirror's source, TLS settings.
Error cloneRepository(commandEnv& env, const target& t, const std::string& protocol,
                      const services::Repository& repository, const cloneOptions& options);

// The fork's remote NAME in the clone of --cwd; `rename` moves NAME to
// upstream first, `existing` is a fork NAME already points to.
Error addForkRemote(commandEnv& env, const std::string& name, bool rename, const std::string& existing, const target& t,
                    const services::Repository& fork);

// The positional validator of clone and fork: at most `max` and at least
// `min` arguments before "--".
cli::ArgsFunc argsBeforeGitFlags(int max, int min);

struct repoCloneOptions : commandOptions {
  int dash = -1;  // the arguments before "--"; -1: no "--"
  std::int64_t depth = 0;
  std::string upstream = "upstream";
  bool findInstance = false;
  bool noUpstream = false;
};
struct repoForkOptions : commandOptions {
  int dash = -1;
  std::string org;
  std::string forkName;
  bool clone = false;
  bool addRemote = false;
  std::string remoteName = "origin";
};

Error runRepoClone(commandEnv& env, repoCloneOptions& o);
Error runRepoFork(commandEnv& env, repoForkOptions& o);
std::unique_ptr<cli::Command> repoCloneCommand(application& app, runFunc<repoCloneOptions> run = runRepoClone);
std::unique_ptr<cli::Command> repoForkCommand(application& app, runFunc<repoForkOptions> run = runRepoFork);

}  // namespace vn::app

// Git's SSH settings as a command outside any repository sees them (where a
// clone starts), read from git's own files instead of by running git.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/git/runner.h"

namespace vn::git {

// core.sshCommand and ssh.variant from the system and global files and the
// "-c" pairs in `config`, as "git config --get-regexp" would give them
// there for the environment `env`; nullopt where only git itself can tell:
// an include, configuration in the environment, a file that cannot be read
// or does not parse, or a git whose system file is not known.
std::optional<SSHConfig> outsideSSHConfig(const std::vector<std::string>& env, const Args& config);

}  // namespace vn::git

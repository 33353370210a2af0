// The local clone of --cwd as the frame and the commands read it: its git,
// its directory, the --remote given, and which of its remotes name the
// target's repository.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/frame/frame.h"
#include "internal/app/frame/target.h"
#include "internal/git/runner.h"
#include "internal/platform/context/context.h"

namespace vn::app {

class commandEnv;

// The clone of --cwd as the clone-side checks see it: git, the directory and
// the --remote given.
struct localClone {
  std::shared_ptr<git::Runner> git;
  std::string dir;
  std::string remote;
};
localClone cloneOf(application& app);
localClone cloneOf(const commandEnv& env);

struct remotePair {
  std::string name;
  std::string url;
};
// The clone's remotes with their URLs, in git's order; empty on any failure.
std::vector<remotePair> gitRemotes(const localClone& clone, const Context& ctx);
// The clone remote of the target's repository, and whether the target's
// repository is the clone's at all.
std::pair<std::string, bool> cloneRemote(const localClone& clone, const Context& ctx, const target& t);
// The remote URL of `remote` points at the target's repository.
bool remoteOwns(const localClone& clone, const Context& ctx, const std::string& remote, const target& t);

}  // namespace vn::app

// How commands run git in the clone: visible runs that may ask for
// credentials when asking is allowed, quiet cached reads, and runs whose
// complaints are held until the caller knows they matter.
#include "internal/app/frame/app.h"
#include "internal/git/branches.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

Result<std::string> application::runGit(const Context& ctx, const git::Args& args) {
  return gitIn(ctx, opts.cwd, args);
}

Result<std::string> application::gitIn(const Context& ctx, const std::string& dir, const git::Args& args) {
  if (auto [snap, err] = loadSettings(); err) return Fail(err);
  return deps.Git->Output(ctx, dir, canPrompt(), args);
}

std::shared_ptr<const git::Runner> application::gitProbe() { return git::Probe(deps.Git); }

git::Held application::heldGit() { return git::HoldErrors(deps.Git, deps.Streams.ErrTTY); }

bool application::insideClone(const Context& ctx) { return git::InsideClone(ctx, *gitProbe(), opts.cwd); }

Result<std::string> application::currentBranch(const Context& ctx) {
  return git::CurrentBranch(ctx, *gitProbe(), opts.cwd);
}

}  // namespace vn::app

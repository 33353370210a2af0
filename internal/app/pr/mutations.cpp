#include <fmt/format.h>

#include "internal/app/human_output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"

namespace vn::app {

std::string pullHeadKeptFor(const Context& ctx, const target& t, const services::Pull& pull) {
  auto other = pullsOf(t).OtherOpenWithHead(transport::RequestContext(ctx), pull);
  if (!other) return fmt::format("could not check for other open pull requests from it: {}", other.error().Message());
  if (*other) return "it is the head of open pull request " + refLabel(t.Repo, (*other)->Number, (*other)->Title);
  return "";
}

services::Pull pullDeleteHead(commandEnv& env, const target& t, services::Pull pull, bool forgeAsked) {
  if (pull.Head.empty()) return pull;
  const std::string& branch = pull.Head;
  if (pull.HeadRemoteDeleted) {
    if (forgeAsked) {
      env.done(fmt::format("Deleted remote branch {}", branch));
    } else {
      env.warn(fmt::format("Remote branch {} was already deleted", branch));
    }
    return pull;
  }
  if (!pull.HeadCanPush) {
    env.warn(fmt::format("Kept remote branch {}: you cannot push to {}", branch,
                         pull.HeadRepo.empty() ? t.Repo : pull.HeadRepo));
    return pull;
  }
  if (forgeAsked) {
    env.warn(fmt::format("Kept remote branch {}: Vorna did not delete it (it is protected, the default branch, or used "
                         "by another open pull request)",
                         branch));
    return pull;
  }
  const transport::RequestContext rctx(env.ctx());
  const auto pulls = pullsOf(t);
  std::string reason = pullHeadKeptFor(env.ctx(), t, pull);
  if (reason.empty()) {
    auto moved = pulls.HeadMoved(rctx, pull);
    if (moved && *moved) reason = fmt::format("it has commits that are not in pull request #{}", pull.Number);
  }
  if (!reason.empty()) {
    env.warn(fmt::format("Kept remote and local branch {}: {}", branch, reason));
    return pull;
  }
  if (Error err = pulls.DeleteHead(rctx, pull)) {
    env.warn(fmt::format("Kept remote branch {}: {}", branch, err.Message()));
    return pull;
  }
  env.done(fmt::format("Deleted remote branch {}", branch));
  pull.HeadRemoteDeleted = true;
  return pull;
}

Error pullHeadMismatch(const std::string& label, const std::string& actual, const std::string& expected) {
  auto shortSHA = [](const std::string& s) { return s.substr(0, 7); };
  std::string state = !actual.empty() && actual != expected
                          ? fmt::format("is {}, not {}", shortSHA(actual), shortSHA(expected))
                          : "is no longer " + shortSHA(expected);
  return clierr::Wrap(
      6, errors::New(fmt::format("the head of pull request {} {}; look at what was pushed and merge again", label, state)));
}

}  // namespace vn::app

// vn pr create --agit: the head goes to refs/for/BASE/TOPIC of the base
// repository and the server opens the pull request; afterwards it is looked
// up among the user's open pull requests and recorded in the branch.
#include <fmt/format.h>

#include "internal/app/auth/auth.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/git/agit.h"
#include "internal/git/local.h"
#include "internal/platform/text/text.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// A branch that mirrors someone else's AGit pull request (as vn pr checkout
// makes it) may only be pushed under a topic of one's own.
Error refuseForeignAgitBranch(commandEnv& env, const std::string& branch, const target& t) {
  if (branch.starts_with("refs/")) return {};
  const auto config = git::ReadBranchConfig(env.ctx(), *git::Probe(env.git()), env.global().cwd, branch);
  if (config.PullNumber == 0) return {};
  auto pull = pullsOf(t).View(env.ctx(), config.PullNumber);
  if (!pull || pull->State != "open" || !pull->Head.empty() || pull->HeadRemoteDeleted) return {};
  auto login = t.login();
  if (!login) return login.error();
  if (text::EqualFold(pull->Author, *login)) return {};
  return errors::Format(
      "branch {} belongs to AGit pull request {} by {}, which only its author can push to; pass --topic to open your "
      "own pull request",
      branch, refLabel(t.Repo, pull->Number, pull->Title), pull->Author);
}

// The one open AGit pull request of the user into the base at the pushed
// commit, recorded for the branch.
std::optional<services::Pull> recordAgitPull(commandEnv& env, const target& t, const git::AgitPushOptions& o) {
  if (o.Head.starts_with("refs/")) return std::nullopt;
  const auto quiet = git::Probe(env.git());
  auto commit = quiet->Output(env.ctx(), o.Dir, false, {"rev-parse", "--verify", "refs/heads/" + o.Head + "^{commit}"});
  if (!commit) return std::nullopt;
  services::PullListOptions list;
  list.State = "open";
  list.Limit = 50;
  auto page = pullsOf(t).ListPage(env.ctx(), list);
  if (!page) return std::nullopt;
  auto login = t.login();
  if (!login) return std::nullopt;
  std::vector<services::Pull> kept;
  for (const auto& p : page->Items) {
    if (p.Head.empty() && !p.HeadRemoteDeleted && p.HeadSHA == *commit && p.Base == o.Base &&
        text::EqualFold(p.Author, *login)) {
      kept.push_back(p);
    }
  }
  if (kept.size() != 1) return std::nullopt;
  (void)git::RecordPull(env.ctx(), *env.git(), o.Dir, o.Head, kept.front().Number, o.Remote);
  return kept.front();
}

}  // namespace

Error agitTopicError(const std::string& topic) {
  return clierr::Usage("the AGit topic {} must differ from the base branch; pass another --topic", topic);
}

Error pushAgit(commandEnv& env, pullBase& base, const target& t, const settings::Snapshot& snap,
               const std::string& remote, std::string head, const std::string& baseBranch, std::string topic,
               const std::string& title, const std::string& body) {
  if (const auto colon = head.find(':'); colon != std::string::npos) head = head.substr(colon + 1);
  const bool topicGiven = !topic.empty();
  if (!topicGiven) topic = head;
  if (topic == baseBranch) return agitTopicError(topic);
  git::AgitPushOptions o;
  o.Remote = remote;
  if (o.Remote.empty()) {
    auto found = checkoutRemote(cloneOf(env), env.ctx(), t, snap);
    if (!found) return clierr::Wrap(clierr::Exit::Usage, errors::Wrap(found.error(), "AGit push"));
    o.Remote = *found;
  }
  auto credentials = env.remoteTransport(env.ctx(), o.Remote, t);
  if (!credentials) return credentials.error();
  o.CredentialArgs = *credentials;
  o.Interactive = env.canPrompt();
  o.Dir = env.global().cwd;
  o.Head = head;
  o.Base = baseBranch;
  o.Topic = topic;
  o.Title = title;
  o.Body = body;
  if (Error err = base.checkEnabled(env.ctx(), t)) return err;
  if (!topicGiven) {
    if (Error err = refuseForeignAgitBranch(env, head, t)) return err;
  }
  if (Error err = git::PushAgitPR(env.ctx(), *env.git(), o)) {
    if (errors::As<git::CommandError>(err) == nullptr) return err;
    return errors::WithCause(
        fmt::format("Git did not push {} to refs/for/{}/{}; see its output above", head, baseBranch, topic), err);
  }
  if (auto pull = recordAgitPull(env, t, o)) return reportCreatedPull(env, t, *pull);
  env.warn(fmt::format("Pushed {}, but could not find its pull request among your open AGit pull requests into {}",
                       head, baseBranch));
  return {};
}

}  // namespace vn::app

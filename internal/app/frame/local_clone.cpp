/*
 * Reads the remotes of a local clone through git and matches them with a target's repository. Both
 * cloneOf overloads collect the same three settings, and the other functions run git in that
 * directory.
 */
#include "internal/app/frame/local_clone.h"

#include "internal/app/frame/app.h"
#include "internal/app/frame/command.h"
#include "internal/platform/text/text.h"

namespace vn::app {

localClone cloneOf(application& app) { return {app.deps.Git, app.opts.cwd, app.opts.remote}; }
localClone cloneOf(const commandEnv& env) { return {env.git(), env.global().cwd, env.global().remote}; }

std::vector<remotePair> gitRemotes(const localClone& clone, const Context& ctx) {
  auto probe = git::Probe(clone.git);
  auto out = probe->Output(ctx, clone.dir, false, {"config", "--get-regexp", "^remote\\..*\\.url$"});
  std::vector<remotePair> pairs;
  if (!out) return pairs;
  for (const auto& raw : text::Split(*out, "\n")) {
    auto line = text::TrimSpace(raw);
    // Splits at the first blank: "remote.origin.url /srv/a.git" becomes the name origin and the
    // URL /srv/a.git.
    auto blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    auto key = line.substr(0, blank);
    if (key.starts_with("remote.")) key.remove_prefix(7);
    if (key.ends_with(".url")) key.remove_suffix(4);
    pairs.push_back({std::string(key), std::string(line.substr(blank + 1))});
  }
  return pairs;
}

std::pair<std::string, bool> cloneRemote(const localClone& clone, const Context& ctx, const target& t) {
  // A source of "remote upstream" already names the remote, so git is not asked.
  if (t.RepoSource.starts_with("remote ")) return {t.RepoSource.substr(7), true};
  for (const auto& p : gitRemotes(clone, ctx)) {
    if (t.ownsRemote(p.url)) return {p.name, true};
  }
  // Tried after the URLs, so a matching remote is still named; otherwise the target belongs to the
  // clone with an empty remote name.
  if (t.RepoSource.starts_with("git config")) return {"", true};
  return {"", false};
}

bool remoteOwns(const localClone& clone, const Context& ctx, const std::string& remote, const target& t) {
  auto url = git::Probe(clone.git)->Output(ctx, clone.dir, false, {"remote", "get-url", remote});
  // A failed git call counts as not owned.
  return url && t.ownsRemote(*url);
}

}  // namespace vn::app

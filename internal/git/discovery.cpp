#include "internal/git/discovery.h"

#include <map>

#include <fmt/format.h>

#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::git {

constinit const errors::Sentinel ErrRepositoryRequired("repository required: use --repo owner/name");

Error RemoteRepositoryError(const std::string& name, const std::string& detail, bool remoteGiven) {
  std::string what = text::Quote(name);
  if (!detail.empty()) what += " (" + detail + ")";
  return clierr::Usage("Git remote {} names no Vorna repository; {}", what,
                       remoteGiven ? "pass --repo OWNER/REPO" : "pass --repo OWNER/REPO or --remote NAME");
}

bool IsGitRemote(const Context& ctx, const Runner& probe, const std::string& dir, const std::string& name) {
  auto r = probe.Output(ctx, dir, false, {"remote"});
  if (!r) return false;
  for (const auto& n : text::Fields(*r)) {
    if (n == name) return true;
  }
  return false;
}

Error DiscoverRepository(const Context& ctx, const std::shared_ptr<const Runner>& git, const std::string& dir,
                         const std::string& remoteFlag, const std::string& preferred, const RepositoryLookup& lookup,
                         Discovered& out) {
  auto probe = Probe(git);
  if (remoteFlag.empty()) {
    if (auto sys = std::dynamic_pointer_cast<const System>(probe)) sys->Warm(ctx, dir);
    auto pinned = probe->Output(ctx, dir, false, {"config", "--get", "vn.repository"});
    if (pinned && !pinned->empty()) {
      out.source = "git config vn.repository";
      out.text = *pinned;
      return {};
    }
  }
  if (lookup.hostsErr) return lookup.hostsErr;

  // URLs read while trying remotes, credentials removed, so the chosen
  // remote's URL is not read twice.
  std::map<std::string, std::string> urls;
  auto candidate = [&](const std::string& name) -> std::string {
    auto url = probe->Output(ctx, dir, false, {"remote", "get-url", name});
    if (!url) return "";
    auto clean = lookup.withoutCredentials(*url);
    urls[name] = clean;
    auto match = lookup.repositoryURL(clean);
    if (!match || !lookup.canActOn(match->first)) return "";
    return match->first + "/" + text::ToLower(match->second);
  };

  std::string remote = remoteFlag;
  if (remote.empty()) {
    auto found = DiscoverRemote(ctx, *probe, dir, preferred, candidate);
    if (!found) {
      if (errors::Is(found.error(), ErrAmbiguousRemote)) return clierr::Wrap(clierr::Exit::Usage, found.error());
      return clierr::Wrap(clierr::Exit::Usage, ErrRepositoryRequired);
    }
    remote = *found;
  }

  std::string url;
  if (auto it = urls.find(remote); it != urls.end()) {
    url = it->second;
  } else {
    auto read = probe->Output(ctx, dir, false, {"remote", "get-url", remote});
    if (!read) {
      if (!remoteFlag.empty() && !InsideClone(ctx, *probe, dir)) return clierr::Usage("--remote requires a Git clone");
      if (!remoteFlag.empty()) return clierr::Usage("Git remote {} does not exist", text::Quote(remote));
      return errors::Wrapf(read.error(), "cannot read the URL of Git remote {}", text::Quote(remote));
    }
    url = lookup.withoutCredentials(*read);
  }
  out.source = "remote " + remote;
  // A URL that does not parse and holds an "@" is dropped whole by the
  // credential removal.
  if (url.empty()) return RemoteRepositoryError(remote, "", !remoteFlag.empty());
  out.text = url;
  return {};
}

}  // namespace vn::git

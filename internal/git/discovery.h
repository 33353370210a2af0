// The clone's repository: its pinned repository or the repository one of its
// remotes points to, and the checks of a repository text against the clone.
// The instance-address rules (credential removal, matching a URL to an
// instance, parsing a repository text) are passed in, so this file needs no
// settings.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "internal/git/branches.h"
#include "internal/git/runner.h"

namespace vn::git {

// "repository required: use --repo owner/name"; other commands test for it by
// identity. Returned with exit code 2.
extern const errors::Sentinel ErrRepositoryRequired;

// What discovery needs of the instance addresses.
struct RepositoryLookup {
  // The error of the instances that count (a --host that does not resolve);
  // when set it ends discovery once the pinned repository was not found.
  Error hostsErr;
  // The URL without user information (WithoutCredentials).
  std::function<std::string(const std::string& url)> withoutCredentials;
  // The instance and "OWNER/REPO" a URL names among the instances that count
  // (RepositoryURL), or an error.
  std::function<Result<std::pair<std::string, std::string>>(const std::string& url)> repositoryURL;
  // Whether the clone's remotes on an instance may be used (canActOn).
  std::function<bool(const std::string& instance)> canActOn;
};

struct Discovered {
  std::string text;    // the repository text: a pinned value or a remote's URL
  std::string source;  // "git config vn.repository" or "remote NAME"
};

// The clone's repository, read in `dir` through the quiet form of `git`.
// `remoteFlag` is --remote (empty when not given); `preferred` the remote
// preference. out.source is set as soon as it is known, also when a later
// step fails.
Error DiscoverRepository(const Context& ctx, const std::shared_ptr<const Runner>& git, const std::string& dir,
                         const std::string& remoteFlag, const std::string& preferred, const RepositoryLookup& lookup,
                         Discovered& out);

// A remote whose URL names no repository of the forge (exit code 2).
Error RemoteRepositoryError(const std::string& name, const std::string& detail, bool remoteGiven);

// The clone has a remote of exactly this name.
bool IsGitRemote(const Context& ctx, const Runner& probe, const std::string& dir, const std::string& name);

}  // namespace vn::git

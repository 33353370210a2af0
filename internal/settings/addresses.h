// Instance and repository addresses as users and git remotes write them,
// resolved against the configured instances into canonical instance URLs and
// OWNER/REPO slugs.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"
#include "internal/settings/hosts.h"
#include "internal/settings/url.h"

namespace vn::settings {

struct RepositoryRef {
  std::string Host;  // canonical instance URL, empty when not given
  std::string Owner;
  std::string Name;
  // OWNER/NAME, or NAME alone when the text named no owner.
  std::string Slug() const { return Owner.empty() ? Name : Owner + "/" + Name; }
};

// An SSH remote that matches no configured instance, with what would fix it.
class SSHRemoteError : public ErrorNode {
 public:
  std::string Endpoint;  // host:port of the remote, empty when it has none
  std::string Instance;  // the one instance whose SSH host has the remote's host name
  bool Environment = false;

  SSHRemoteError() = default;
  SSHRemoteError(std::string endpoint, std::string instance, bool environment)
      : Endpoint(std::move(endpoint)), Instance(std::move(instance)), Environment(environment) {}
  std::string Message() const override;
  std::string Fix() const;
};

// A remote URL that more than one configured instance claims.
extern const errors::Sentinel ErrSSHRemoteAmbiguous;
extern const errors::Sentinel ErrRepositoryURLAmbiguous;

struct RepositoryLocation {
  std::string Host;
  std::string Slug;  // OWNER/REPO
};

// --repo values and repository arguments: OWNER/REPO, HOST/OWNER/REPO, a name
// alone, or a URL.
Result<RepositoryRef> ParseRepository(std::string_view text, const Instances& instances);
// --host values and instance variables of the environment.
Result<std::string> ResolveHost(std::string_view text, const Instances& instances);
// A clone or web URL (credentials refused).
Result<RepositoryLocation> RepositoryURL(std::string_view text, const Instances& instances);
// A git remote (credentials dropped first).
Result<RepositoryLocation> RemoteRepository(std::string_view remote, const Instances& instances);
// A remote URL; the scp form USER@HOST:PATH reads as ssh://USER@HOST/PATH.
Result<url::URL> ParseRemote(std::string_view text);
bool RemoteIsSSH(std::string_view text);
// The URL without password, query and fragment (an ssh URL keeps its user).
std::string WithoutCredentials(std::string_view text);
// Whether an instance address, with a scheme or without ("ada:pw@host"),
// holds a password before its host. A message never echoes such an
// address: without a scheme nothing later would know the password for one.
bool HoldsPassword(std::string_view address);
// The SSH host of an instance without ssh_host: its host name.
std::string DefaultSSHHost(std::string_view instanceURL);
bool ValidSlug(std::string_view text);

}  // namespace vn::settings

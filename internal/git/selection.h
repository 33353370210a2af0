// The choice rules of the instance and the repository a command acts on, over
// plain inputs: the application binds them to its flags, its environment
// lookup and the settings (instance resolution and repository parsing come in
// as functions). Every refusal carries its exit code.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/clierr/clierr.h"
#include "internal/git/discovery.h"
#include "internal/platform/errors/errors.h"
#include "internal/platform/text/text.h"

namespace vn::git {

using Getenv = std::function<std::string(std::string_view)>;
// ResolveHost against the instances map in force.
using ResolveFunc = std::function<Result<std::string>(const std::string&)>;

// Source words ---------------------------------------------------------------

// The wording of a source word in messages: "remote NAME" becomes
// `git remote "NAME"`, "argument" "the repository argument".
std::string DescribeSource(std::string_view source);
// The repository came from the clone.
bool RepoFromClone(std::string_view repoSource);
// The account was named by --user or VORNA_CLI_USER.
bool ExplicitUser(std::string_view user, std::string_view userSource);
// "OWNER/NAME" cut at its first "/"; without one, all of it is the owner.
std::pair<std::string, std::string> OwnerName(std::string_view repo);

// Instance selection -----------------------------------------------------------

struct EnvInstance {
  std::string value;  // as given, not trimmed
  std::string name;   // the variable that gave it
};
// The environment's instance: VORNA_CLI_HOST, VORNA_INSTANCE_URL, and inside
// the forge's CI (VORNA_ACTIONS exactly "true" with VORNA_TOKEN set)
// VORNA_SERVER_URL and GITHUB_SERVER_URL.
EnvInstance EnvHost(const Getenv& getenv);

// Several instances and none chosen.
class InstanceRequiredError : public ErrorNode {
 public:
  InstanceRequiredError(std::vector<std::string> instances, bool loggedIn)
      : instances(std::move(instances)), loggedIn(loggedIn) {}
  std::string Message() const override;
  std::vector<std::string> instances;  // sorted
  bool loggedIn;                       // the first of them has accounts
};

// The instances that count: those with accounts, or all when none has one.
// Map is the settings' instances map (values with a Users map).
template <class Map>
Map SelectableInstances(const Map& instances) {
  Map out;
  for (const auto& [url, host] : instances) {
    if (!host.Users.empty()) out.emplace(url, host);
  }
  return out.empty() ? instances : out;
}

inline std::string SoleInstanceSource(bool hasAccounts) {
  return hasAccounts ? "only instance with an account" : "only configured instance";
}

// The instance and where it came from (Host and HostSource of the target).
struct HostChoice {
  std::string Host;
  std::string HostSource;
};

// What the host rules read.
struct HostInputs {
  std::string hostFlag;  // --host; empty when not given
  bool repoFromClone = false;
  EnvInstance env;
  bool envToken = false;    // VORNA_TOKEN is not empty
  std::string defaultHost;  // the default_host preference
  // The selectable instances, each with whether it has accounts.
  std::map<std::string, bool> selectable;
  ResolveFunc resolve;
};

// --host (which must agree with an instance the repository named), then
// DefaultHost.
Error SelectHost(HostChoice& choice, const HostInputs& in);
// The environment's instance, default_host, the only selectable instance.
Error DefaultHost(HostChoice& choice, const HostInputs& in);
// Whether the clone's repository may name the instance (cloneInstance): only
// with no environment instance, no default_host and not exactly one
// selectable instance.
bool CloneInstanceApplies(const HostInputs& in);

// The instances map with the environment's overrides for a run that carries
// its own token. sshEndpoint checks a VORNA_INSTANCE_SSH_HOST value.
template <class Map>
Result<Map> EnvironmentHosts(const Map& instances, const Getenv& getenv, const ResolveFunc& resolve,
                             const std::function<Error(const std::string&)>& sshEndpoint);

// The instances that remote URLs and repository texts are matched against:
// with --host only that instance when it is configured, else all.
template <class Map>
Result<Map> RepositoryHosts(const Map& instances, const std::string& hostFlag, const ResolveFunc& resolve);

// Whether the clone's remotes on `instance` may be used. `named` is --host,
// or without it the environment's instance when VORNA_TOKEN is set.
template <class Map>
bool CanActOn(const std::string& instance, const std::string& named, const Map& instances, const ResolveFunc& resolve);

// Repository selection ---------------------------------------------------------

// A parsed repository text (RepositoryRef of the settings).
struct RepoRef {
  std::string Host;  // empty when the text names no instance
  std::string Owner;
  std::string Name;
  std::string Slug() const { return Owner.empty() ? Name : Owner + "/" + Name; }
};
using ParseRepoFunc = std::function<Result<RepoRef>(const std::string&)>;

// What a command asks of the repository choice (part of its request).
struct RepoRequest {
  bool needsRepo = false;
  std::string repo;        // named by the command itself
  std::string repoSource;  // its source word
  bool explicitRepoOnly = false;
};

// "argument" when the repository came from a positional argument, else
// "--repo".
inline std::string RepoOptionSource(bool repoArgument) { return repoArgument ? "argument" : "--repo"; }

// The command's repository disagrees with --repo (exit code 2).
Error AgreesWithRepoFlag(const std::string& repoFlag, const RepoRequest& request, const ParseRepoFunc& parse);

// The repository text and its source, in order: the command's own, --repo,
// VORNA_CLI_REPO, the clone (through `discover`). An empty text means none.
struct RepoSourceInputs {
  std::string repoFlag;
  bool repoArgument = false;
  std::string envRepo;  // VORNA_CLI_REPO, not trimmed
  ParseRepoFunc parse;  // against the configured instances
  // discoverRepository; sets the source it found.
  std::function<Result<std::string>(std::string& source)> discover;
};
Result<std::string> RepositorySource(const RepoRequest& request, const RepoSourceInputs& in, std::string& source);

// Parses a repository text and refuses a bare NAME that is one of the clone's
// remotes. `parse` matches against the instances that count; completeSSH
// completes an SSH-remote error for the environment's instance and isSSHError
// tells such an error.
struct SelectInputs {
  ParseRepoFunc parse;
  std::function<Error(Error)> completeSSH;
  std::function<bool(const Error&)> isSSHError;
  bool remoteGiven = false;    // --remote
  bool ignoresRemote = false;  // the clone command
};
Result<RepoRef> SelectRepository(const Context& ctx, const Runner& probe, const std::string& dir,
                                 const std::string& repoText, const std::string& repoSource, const SelectInputs& in);

// Templates ---------------------------------------------------------------------

template <class Map>
Result<Map> EnvironmentHosts(const Map& instances, const Getenv& getenv, const ResolveFunc& resolve,
                             const std::function<Error(const std::string&)>& sshEndpoint) {
  std::string insecure = getenv("VORNA_INSTANCE_INSECURE");
  std::string sshHost = getenv("VORNA_INSTANCE_SSH_HOST");
  auto env = EnvHost(getenv);
  if (getenv("VORNA_TOKEN").empty() || env.value.empty()) return instances;
  auto resolved = resolve(env.value);
  if (!resolved) return instances;  // reported when the instance is chosen
  Map out = instances;
  auto& host = out[*resolved];
  if (!insecure.empty()) {
    auto b = text::ParseBool(insecure);
    if (!b) {
      return Fail(
          clierr::Usage("invalid VORNA_INSTANCE_INSECURE " + text::Quote(insecure) + ": it must be true or false"));
    }
    host.Insecure = *b;
  }
  if (!sshHost.empty()) {
    if (auto err = sshEndpoint(sshHost)) {
      return Fail(clierr::Wrap(
          clierr::Exit::Usage,
          errors::WithCause("invalid VORNA_INSTANCE_SSH_HOST " + text::Quote(sshHost) + ": " + err.Message(), err)));
    }
    host.SSHHost = sshHost;
  }
  return out;
}

template <class Map>
Result<Map> RepositoryHosts(const Map& instances, const std::string& hostFlag, const ResolveFunc& resolve) {
  if (hostFlag.empty()) return instances;
  auto resolved = resolve(hostFlag);
  if (!resolved) return Fail(clierr::Wrap(clierr::Exit::Usage, resolved.error()));
  auto it = instances.find(*resolved);
  if (it == instances.end()) return instances;
  Map only;
  only.emplace(it->first, it->second);
  return only;
}

template <class Map>
bool CanActOn(const std::string& instance, const std::string& named, const Map& instances, const ResolveFunc& resolve) {
  if (!named.empty()) {
    auto resolved = resolve(named);
    return resolved && *resolved == instance;
  }
  auto it = instances.find(instance);
  return it != instances.end() && !it->second.Users.empty();
}

}  // namespace vn::git

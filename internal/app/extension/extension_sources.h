// Where an extension comes from (a forge repository or a GitHub one), and
// the pipeline that resolves what an install or upgrade would put into the
// store and fetches it into a staging directory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/frame.h"
#include "internal/app/frame/target.h"
#include "internal/extensions/extensions.h"
#include "internal/extensions/github/github.h"
#include "internal/services/stream.h"

namespace vn::app {

// GitHub's web address as manifests record it, and its host name.
inline constexpr std::string_view githubWebURL = "https://github.com";
inline constexpr std::string_view githubWebHost = "github.com";

struct extensionRepository {
  std::int64_t id = 0;
  std::string owner;
  std::string name;
  std::string defaultBranch;
  std::string url;
  std::string cloneURL;
};

struct extensionAsset {
  std::int64_t id = 0;
  std::string name;
  std::int64_t size = 0;
  // Lower-case hexadecimal SHA-256 the service published, or empty.
  std::string digest;
  std::string url;
};

struct extensionRelease {
  std::int64_t id = 0;
  std::string tag;
  std::vector<extensionAsset> assets;
};

struct extensionFile {
  std::string bytes;
  bool found = false;
};

class extensionSource {
 public:
  virtual ~extensionSource() = default;
  // Git arguments to put before "clone".
  virtual Result<std::vector<std::string>> cloneArgs() const = 0;
  virtual Result<std::string> commit(const Context& ctx, const std::string& ref) const = 0;
  // The caller closes the stream.
  virtual Result<services::StreamPtr> download(const Context& ctx, const extensionRelease& release,
                                               const extensionAsset& asset) const = 0;
  virtual Result<extensionFile> file(const Context& ctx, const std::string& commit, const std::string& path) const = 0;
  // The manifest's host and source.
  virtual std::string host() const = 0;
  virtual std::string kind() const = 0;
  // nullopt when there is no such release (the latest when tag is empty).
  virtual Result<std::optional<extensionRelease>> release(const Context& ctx, const std::string& tag) const = 0;
  virtual Result<extensionRepository> repository(const Context& ctx) const = 0;
};
using extensionSourcePtr = std::shared_ptr<const extensionSource>;

class vornaExtensionSource : public extensionSource {
 public:
  // `transport`: the clone's credential arguments (unused when anonymous).
  vornaExtensionSource(Result<std::vector<std::string>> transport, target t, bool anonymous)
      : transport(std::move(transport)), t(std::move(t)), anonymous(anonymous) {}
  Result<std::vector<std::string>> cloneArgs() const override;
  Result<std::string> commit(const Context& ctx, const std::string& ref) const override;
  Result<services::StreamPtr> download(const Context& ctx, const extensionRelease& release,
                                       const extensionAsset& asset) const override;
  Result<extensionFile> file(const Context& ctx, const std::string& commit, const std::string& path) const override;
  std::string host() const override { return t.Host; }
  std::string kind() const override { return "vorna"; }
  Result<std::optional<extensionRelease>> release(const Context& ctx, const std::string& tag) const override;
  Result<extensionRepository> repository(const Context& ctx) const override;

  Result<std::vector<std::string>> transport;
  target t;
  bool anonymous;
};

class githubExtensionSource : public extensionSource {
 public:
  githubExtensionSource(extensions::github::Client client, std::string owner, std::string repo)
      : client(std::move(client)), owner(std::move(owner)), repo(std::move(repo)) {}
  Result<std::vector<std::string>> cloneArgs() const override;
  Result<std::string> commit(const Context& ctx, const std::string& ref) const override;
  Result<services::StreamPtr> download(const Context& ctx, const extensionRelease& release,
                                       const extensionAsset& asset) const override;
  Result<extensionFile> file(const Context& ctx, const std::string& commit, const std::string& path) const override;
  std::string host() const override { return std::string(githubWebURL); }
  std::string kind() const override { return "github"; }
  Result<std::optional<extensionRelease>> release(const Context& ctx, const std::string& tag) const override;
  Result<extensionRepository> repository(const Context& ctx) const override;

  extensions::github::Client client;
  std::string owner;
  std::string repo;
};

struct githubRepositoryName {
  std::string owner;
  std::string repo;
  bool github = false;
};
// Whether the argument names a GitHub repository; a malformed GitHub address
// is a usage error.
Result<githubRepositoryName> githubRepository(std::string_view argument);
// The last path element of the argument, without a trailing "/" or ".git".
std::string extensionRepositoryName(std::string_view argument);

Result<extensionSourcePtr> extensionSourceFor(commandEnv& env, const std::string& argument);
// The same, with `admit` asked about the instance and owner the argument
// names before anything goes over the network.
Result<extensionSourcePtr> extensionSourceFor(
    commandEnv& env, const std::string& argument,
    const std::function<Error(const std::string&, const std::string&)>& admit);

// What an install or upgrade would put into the store.
struct extensionCandidate {
  extensions::Manifest manifest;
  extensionSourcePtr source;
  extensionRepository repository;
  // Empty when no release was found.
  extensionRelease release;
  // Empty for a script.
  extensionAsset asset;
  // The SHA-256 the source published for the asset, or empty.
  std::string published;
};

// "the server", "checksums.txt", "the Git commit" or "nothing published".
std::string digestSourceLabel(std::string_view digestSource);

// The newest release (and its asset for this platform) or the script at the
// default branch; a pin names a release tag or any other ref.
Result<extensionCandidate> resolveExtension(commandEnv& env, extensionSourcePtr source, const std::string& pin);
Error checkExtensionMetadata(const std::string& name, const extensions::Metadata& metadata);
Error publishedDigest(commandEnv& env, extensionCandidate& c);
// A staging directory holding the fetched and checked extension; nothing is
// left behind on failure. The caller publishes it or removes it.
Result<std::string> stageExtension(commandEnv& env, extensionCandidate& c);
Error downloadExtension(commandEnv& env, extensionCandidate& c, const std::string& path);
Error cloneExtension(commandEnv& env, extensionCandidate& c, const std::string& dir);
// The facts the user confirms, one indented line each.
std::string describeCandidate(const extensionCandidate& c);

}  // namespace vn::app

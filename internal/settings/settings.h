// The store of the settings the program keeps between runs: preferences in
// config.yml and the instances with their accounts in hosts.yml, read into
// immutable snapshots (snapshot.h) and changed only in locked, validated,
// atomic transactions that keep every key the program does not know. It
// names the snapshot without its records, so that a preference rebuilds
// what reads one, not every user of the store.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/settings/hosts.h"

namespace vn::settings {

struct Snapshot;

// The file a transaction writes.
enum Target : int { TargetConfig = 0, TargetHosts = 1 };

// Undoes what a transaction's function did outside the settings files.
using Rollback = std::function<Error()>;

// The configuration directory with its process mutex and generation counter.
class Store {
 public:
  explicit Store(std::string dir) : Dir(std::move(dir)) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Reads both files without locking. The snapshot is returned as far as it
  // was filled, together with the error when loading or validation failed.
  Partial<Snapshot> Load() const;
  // config.yml alone, validated, for what needs the preferences and no
  // instance or account (help, the version, aliases): its Hosts are the
  // defaults, whatever hosts.yml holds.
  Partial<Snapshot> LoadPreferences() const;
  // Runs fn with a freshly loaded snapshot under the mutex and settings.lock.
  Error Locked(const std::function<Error(const Snapshot&)>& fn);
  // Changes one file: fn gets a working copy read afresh under the lock and
  // may return a rollback that runs when the transaction fails.
  Error Transaction(Target target, const std::function<Partial<Rollback>(Snapshot&)>& fn);
  Error Update(Target target, const std::function<Error(Snapshot&)>& fn);
  // Grows by one at the end of every transaction, successful or not.
  std::uint64_t Generation() const { return generation_.load(); }
  // The context whose end stops a wait for settings.lock (the command's).
  void SetStop(Context ctx);

  std::string Dir;

 private:
  // quick takes the files as vn writes them without the YAML reader;
  // transactions read every file with it.
  Partial<Snapshot> load(bool quick) const;
  Error readConfig(Snapshot& snap, bool quick) const;
  Error readHosts(Snapshot& snap, bool quick) const;

  std::mutex mu_;
  mutable std::mutex stopMu_;
  Context stop_ = Context::Background();
  std::atomic<std::uint64_t> generation_{0};
};

// How long a writer waits for settings.lock.
inline constexpr std::chrono::seconds LockTimeout{30};

// The canonical instance URL, the identity of an instance everywhere.
Result<std::string> NormalizeHost(std::string_view text);

// Replaces a file's content through a temporary file in the same directory
// (mode 0600, flushed, renamed), following symbolic links. Temporaries of the
// same file left by a writer that died are removed first.
Error AtomicWrite(const std::string& name, std::string_view bytes);

// Removes every temporary file that a write of the named file left, whoever
// made it: for a credential that is being deleted.
void RemoveTemporaries(const std::string& name);

// Creates dir and its missing parents with mode 0700.
Error MakePrivateDirs(const std::string& dir);

// The built-in client identifier for browser login where an instance names
// none of its own.
inline constexpr std::string_view DefaultOAuthClientID = "vorna-cli";

// Value rules shared by the settings commands, target resolution and clone.
Result<std::string> SSHEndpoint(std::string_view text);
Error ValidateHeader(std::string_view name, std::string_view value);
// "Name: value" into the canonical name and the value; both are returned even
// with an error.
struct ParsedHeader {
  std::string Name;
  std::string Value;
  Error Err;
};
ParsedHeader ParseHeader(std::string_view text);
// The MIME form of a header name (X-Custom-Id); names with other than token
// characters are returned as they are.
std::string CanonicalHeaderName(std::string_view name);
Result<std::chrono::nanoseconds> ParseTimeout(std::string_view text);
struct ExtensionOwner {
  std::string Host;
  std::string Owner;
};
Result<ExtensionOwner> ParseExtensionOwner(std::string_view text);

// Internal pieces shared by the files of this package.
Error canonicalHeaders(std::map<std::string, Host>& instances);
Error validateExtensionSources(const std::vector<std::string>& hosts, const std::vector<std::string>& owners);
bool supportedVersion(std::string_view v);

}  // namespace vn::settings

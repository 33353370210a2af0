// The settings the program keeps between runs: preferences in config.yml and
// the instances with their accounts in hosts.yml, read into immutable
// snapshots and changed only in locked, validated, atomic transactions that
// keep every key the program does not know.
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
#include "internal/platform/data/value.h"
#include "internal/platform/errors/errors.h"
#include "internal/platform/yaml/node.h"

namespace vn::settings {

// Keys of one level of a settings file that the program does not declare,
// with the YAML node read for each (value, tag and style). Nodes are never
// changed once read, so a working snapshot may share them with the snapshot
// it came from.
class Unknown {
 public:
  // A copy with key set to a string scalar (written as a string even when it
  // looks like a number or a boolean); an empty value removes the key.
  Unknown With(std::string_view key, std::string_view value) const;
  // Each key's node as a plain value (text, number, boolean, list or map);
  // nodes that have no plain form are left out.
  std::map<std::string, data::Value> Values() const;

  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  const std::map<std::string, yaml::Node>& Nodes() const { return nodes_; }
  void Set(std::string key, yaml::Node node);

 private:
  std::map<std::string, yaml::Node> nodes_;
};

// The aliases of config.yml. The fast reader keeps their block's text, its
// form checked as it reads it, and decodes an alias when it is asked for: a
// start names one alias at most, and should not pay for every one a person
// keeps. Copies share the block.
class AliasMap {
 public:
  using Map = std::map<std::string, std::string>;
  AliasMap() = default;
  AliasMap(Map m) : map_(std::move(m)) {}  // NOLINT: a map is its aliases
  AliasMap(std::initializer_list<Map::value_type> m) : map_(m) {}
  // The lines of a block the fast reader has checked, each key once at
  // indent; count is the number of lines.
  static AliasMap Block(std::string lines, int indent, std::size_t count);

  bool empty() const { return block_ ? block_->count == 0 : map_.empty(); }
  std::size_t size() const { return block_ ? block_->count : map_.size(); }
  // The expansion of name, decoded alone.
  std::optional<std::string> Find(std::string_view name) const;
  std::size_t count(std::string_view name) const { return Find(name) ? 1 : 0; }
  // Every alias, decoded once.
  const Map& All() const;
  Map::const_iterator begin() const { return All().begin(); }
  Map::const_iterator end() const { return All().end(); }
  // The map to change.
  Map& Edit();
  std::string& operator[](const std::string& name) { return Edit()[name]; }
  void clear() { Edit().clear(); }
  friend bool operator==(const AliasMap& a, const AliasMap& b) { return a.All() == b.All(); }

 private:
  struct block {
    std::string lines;
    int indent = 0;
    std::size_t count = 0;
    mutable std::once_flag once;
    mutable Map decoded;
  };
  std::shared_ptr<const block> block_;
  Map map_;  // when there is no block
};

// The record of config.yml, over the built-in defaults.
struct Preferences {
  std::string Version = "1";
  std::string DefaultHost;
  std::string GitProtocol = "https";
  std::string Editor;
  std::string Prompt = "enabled";
  std::string Pager;
  std::string Browser;
  std::string Color = "auto";
  std::string Hyperlinks = "auto";
  std::string Markdown = "auto";
  std::string Remote;
  std::string HTTPTimeout = "2m";
  AliasMap Aliases;
  std::string Extensions = "enabled";
  std::vector<std::string> ExtensionHosts;
  std::vector<std::string> ExtensionOwners;
  settings::Unknown Unknown;

  // The preferences as written: values equal to their defaults blanked.
  Preferences stored() const;
};

// One account of an instance.
struct Account {
  std::string AuthMethod;       // "token", "oauth", "ssh" or "httpsign"
  std::string CredentialStore;  // "keyring" or "file"; empty for signing accounts
  std::string SSHKey;
  bool SSHAgent = false;
  std::string SSHCertPrincipal;
  std::string SSHKeyFingerprint;
  settings::Unknown Unknown;

  // The account signs its requests and has no stored token.
  bool Tokenless() const;
};

// One instance with its accounts.
struct Host {
  std::string User;  // the active account, a key of Users
  std::string SSHHost;
  bool Insecure = false;
  std::string GitProtocol;
  std::string OAuthClientID;
  std::map<std::string, std::string> Headers;
  std::string ClientCert;
  std::string ClientKey;
  std::map<std::string, Account> Users;
  settings::Unknown Unknown;

  // A copy with each change applied: a value sets the header, an empty value
  // removes it. Names are used as given (callers pass canonical names).
  Host WithHeaders(const std::map<std::string, std::string>& changes) const;
  // Whether the instance carries settings beyond its accounts.
  bool HasSettings() const;
};

// The record of hosts.yml.
struct Hosts {
  std::string Version = "1";
  std::map<std::string, Host> Hosts;  // keyed by canonical instance URL
  settings::Unknown Unknown;
};

// One consistent reading of both files.
struct Snapshot {
  settings::Preferences Preferences;
  settings::Hosts Hosts;
  std::set<std::string> Configured;  // top-level keys present in config.yml

  // The first rule the snapshot breaks, or none.
  Error Validate() const;
};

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

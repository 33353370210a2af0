// What a clone knows about its branches and remotes. Every read runs git
// non-interactively through a Runner; with a quiet System the single-key
// reads come from its cache.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/git/runner.h"

namespace vn::git {

// "not on a branch"
extern const errors::Sentinel errNotOnBranch;
// "no Git remote"
extern const errors::Sentinel errNoRemote;
// "ambiguous repository: select --remote or --repo"; compared by identity.
extern const errors::Sentinel ErrAmbiguousRemote;

// A point in time; nullopt is the zero time (unknown).
using Time = std::optional<std::chrono::system_clock::time_point>;

struct BranchConfig {
  std::string Name;             // without "refs/heads/"
  std::string Remote;           // upstream remote; empty for none or a local (".") upstream
  std::string Merge;            // upstream branch without "refs/heads/"; only with Remote
  std::int64_t PullNumber = 0;  // recorded pull request; 0 for none
  std::string BaseRemote;       // recorded base remote
};

struct LocalBranch : BranchConfig {
  std::string Commit;      // full object name of the tip
  bool Current = false;    // checked out
  Time Committed;          // committer date of the tip
  Time UpstreamCommitted;  // committer date of the upstream's tracking ref
};

Result<std::string> CurrentBranch(const Context& ctx, const Runner& git, const std::string& dir);
Result<BranchConfig> CurrentBranchConfig(const Context& ctx, const Runner& git, const std::string& dir);
// Never fails: a key that cannot be read counts as empty.
BranchConfig ReadBranchConfig(const Context& ctx, const Runner& git, const std::string& dir, const std::string& name);
// Fails only when the local branches cannot be listed.
Result<std::vector<LocalBranch>> LocalBranches(const Context& ctx, const Runner& git, const std::string& dir);
// After remote oldName was renamed to newName: rewrites the recorded base
// remotes that named it.
Error RenameBaseRemote(const Context& ctx, const Runner& git, const std::string& dir, const std::string& oldName,
                       const std::string& newName);
// The upstream remote of a branch; empty for none or a local upstream.
std::string UpstreamRemote(const Context& ctx, const Runner& git, const std::string& dir, const std::string& branch);
// The current branch and its upstream remote; both empty off a branch.
std::pair<std::string, std::string> CurrentUpstreamRemote(const Context& ctx, const Runner& git,
                                                          const std::string& dir);

// The repository a remote points at, or empty when the caller cannot use it.
using NamingFunc = std::function<std::string(const std::string& remote)>;
// The remote whose repository a command acts on when no repository was named.
Result<std::string> DiscoverRemote(const Context& ctx, const Runner& git, const std::string& dir,
                                   const std::string& preferred, const NamingFunc& naming);

// Pieces exposed for tests and the pull request workflows.
std::map<std::string, std::string> branchConfigValues(const Context& ctx, const Runner& git, const std::string& dir,
                                                      const std::string& key);
std::map<std::string, std::int64_t> recordedPullNumbers(const Context& ctx, const Runner& git, const std::string& dir);
std::string pullBaseRemote(const Context& ctx, const Runner& git, const std::string& dir, const std::string& branch);
Time unixTime(std::string_view text);

}  // namespace vn::git

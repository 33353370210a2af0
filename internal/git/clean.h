// Cleaning up after a merged or closed pull request: choosing the local
// branch that belongs to it and deleting it, optionally with its head branch
// on the remote, and the fork remote that checkout added.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/git/local.h"
#include "internal/platform/data/record.h"

namespace vn::git {

struct CleanOptions {
  std::string Directory;
  std::string DefaultBranch;  // switched to when LocalBranch is checked out; never deleted
  std::string LocalBranch;
  std::string Remote;        // only with DeleteRemote
  std::string RemoteBranch;  // only with DeleteRemote
  std::string RemoteSHA;     // the lease; empty: none
  std::vector<std::string> CredentialArgs;
  bool Prompt = false;
  bool DeleteRemote = false;
};

struct CleanResult {
  std::string LocalBranch;
  std::optional<std::string> Remote;
  std::optional<std::string> RemoteBranch;
  std::string DefaultBranch;
  bool RemoteDeleted = false;
  bool RemoteSkipped = false;
  std::optional<std::string> RemoteSkipReason;
  std::optional<std::string> RemovedRemote;
};
VN_RECORD(CleanResult, VN_FIELD(LocalBranch, "local_branch"), VN_FIELD(Remote, "remote"),
          VN_FIELD(RemoteBranch, "remote_branch"), VN_FIELD(DefaultBranch, "default_branch"),
          VN_FIELD(RemoteDeleted, "remote_deleted"), VN_FIELD(RemoteSkipped, "remote_skipped"),
          VN_FIELD(RemoteSkipReason, "remote_skip_reason"), VN_FIELD(RemovedRemote, "removed_remote"));

// The clone holds no single branch of the pull request: a problem of the
// user's clone rather than a git failure.
class CleanSelectionError : public ErrorNode {
 public:
  explicit CleanSelectionError(std::string message) : message_(std::move(message)) {}
  std::string Message() const override { return message_; }

 private:
  std::string message_;
};

struct CleanBranch {
  std::string branch;
  std::string remote;  // the head remote that goes with it; may be empty
};

// The one local branch of a pull request. `headBranch` is empty for a pull
// request without a branch; `candidates` are the other names checkout gives
// it; `headRemotes` the remotes of the head repository.
Result<CleanBranch> FindCleanBranch(const Context& ctx, const Runner& runner, const std::string& dir,
                                    const std::string& headCommit, const std::string& headBranch,
                                    const std::string& defaultBranch, const std::vector<std::string>& candidates,
                                    const std::vector<std::string>& headRemotes, bool ignoreCommit,
                                    std::int64_t number);

// Deletes the local branch (switching away first) and, when asked, the head
// branch on its remote under a lease. After the local branch went, a failure
// comes with what was done.
struct CleanOutcome {
  CleanResult result;
  Error err;
};
CleanOutcome CleanPull(const Context& ctx, const Runner& runner, const CleanOptions& opts);

// Pieces exposed for the tests.
Error switchAway(const Bound& run, const std::string& defaultBranch);
std::string removeCheckoutRemote(const Bound& run, const std::string& remote);

}  // namespace vn::git

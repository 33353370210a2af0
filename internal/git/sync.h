// Moving one local branch forward to the same branch of a remote, without
// switching branches and without rewriting history.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/git/local.h"
#include "internal/platform/data/record.h"

namespace vn::git {

struct SyncOptions {
  std::string Directory;
  std::string Remote;
  std::string Branch;
  std::vector<std::string> CredentialArgs;
  bool Prompt = false;
};

// Previous empty: the branch was created; equal to Commit: nothing changed.
struct SyncResult {
  std::string Branch;
  std::string Commit;
  std::string Previous;
  std::string Remote;
};
VN_RECORD(SyncResult, VN_FIELD(Branch, "branch"), VN_FIELD(Commit, "commit"), VN_FIELD(Previous, "previous"),
          VN_FIELD(Remote, "remote"));

Result<SyncResult> SyncBranch(const Context& ctx, const Runner& runner, const SyncOptions& opts);

// The worktree whose detached HEAD is a rebase of `ref` in progress, or "".
std::string rebasingWorktree(const Context& ctx, const Runner& runner, std::string_view porcelain,
                             std::string_view ref);

}  // namespace vn::git

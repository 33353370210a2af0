// Checking out the head of one pull request in a local clone: fetched
// without moving remote-tracking refs, refusing whatever would lose local
// work or hide a concurrent change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/git/local.h"
#include "internal/platform/data/record.h"

namespace vn::git {

struct CheckoutOptions {
  std::vector<std::string> CredentialArgs;  // before "fetch"
  std::string Directory;
  std::string BaseRemote;  // required
  std::int64_t Number = 0;
  std::string Branch;  // empty only when detached
  bool Detach = false;
  bool Update = false;  // an existing branch behind the head may be fast-forwarded
  bool Prompt = false;
  std::string HeadSHA;     // the head the server reported
  std::string HeadRemote;  // a remote of the head repository; empty: none
  std::string HeadBranch;  // on HeadRemote; empty: an untracked checkout
};

struct CheckoutResult {
  bool Detached = false;
  std::string Branch;
  std::string Commit;
  std::string Remote;
  std::optional<std::string> Tracking;
  int Unpushed = 0;  // local commits on top of the head
};
VN_RECORD(CheckoutResult, VN_FIELD(Detached, "detached"), VN_FIELD(Branch, "branch"), VN_FIELD(Commit, "commit"),
          VN_FIELD(Remote, "remote"), VN_FIELD(Tracking, "tracking"));

Result<CheckoutResult> CheckoutPull(const Context& ctx, const Runner& runner, const CheckoutOptions& opts);

// The pull request head the branch was last checked out at, or "".
std::string checkedOutHead(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& branch,
                           std::int64_t number, const std::string& tracking);

// Refuses a branch that another worktree has checked out.
Error requireBranchFreeElsewhere(const Bound& run, const std::string& branch);

}  // namespace vn::git

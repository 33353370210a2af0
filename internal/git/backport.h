// Backporting one merged pull request onto one target branch: a new local
// branch from the target, with the commits the merge left on the base
// cherry-picked onto it. A conflict is undone, or kept for the user to
// finish with ContinueBackport.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/git/local.h"
#include "internal/platform/data/record.h"

namespace vn::git {

struct BackportOptions {
  std::vector<std::string> CredentialArgs;  // before "fetch"
  std::string Directory;
  std::string Remote;  // of the base repository
  bool Prompt = false;
  std::int64_t Number = 0;
  std::string BaseBranch;
  std::string MergeCommit;  // what the merge left on the base branch
  std::string MergeBase;    // where the pull request's branch started; may be empty
  std::string Target;
  std::string Branch;  // the backport branch to create
  bool Keep = false;   // leave a conflict in place
  // The runner for the cherry-picks and the release that shows what it
  // held back; absent: the engine's own runner.
  std::function<Held()> HeldGit;
};

struct BackportResult {
  std::string Target;
  std::string Branch;
  std::vector<std::string> Picked;   // source commits, oldest first
  std::vector<std::string> Commits;  // on the backport branch beyond the target, oldest first
  std::int64_t Number = 0;
};
VN_RECORD(BackportResult, VN_FIELD(Target, "target"), VN_FIELD(Branch, "branch"), VN_FIELD(Picked, "picked"),
          VN_FIELD(Commits, "commits"));

class BackportConflict : public ErrorNode {
 public:
  BackportConflict(std::string target, std::string branch, std::vector<std::string> files, bool kept)
      : Target(std::move(target)), Branch(std::move(branch)), Files(std::move(files)), Kept(kept) {}
  std::string Message() const override;

  std::string Target;
  std::string Branch;
  std::vector<std::string> Files;
  bool Kept;
};

// A target left out; the clone is as it was.
class BackportSkipped : public ErrorNode {
 public:
  explicit BackportSkipped(Error err) : Err(std::move(err)) {}
  std::string Message() const override { return Err.Message(); }
  std::vector<Error> Causes() const override { return {Err}; }
  Error Err;
};

Result<BackportResult> Backport(const Context& ctx, const Runner& runner, const BackportOptions& opts);
// Finishes the backport that --keep left on the checked-out branch.
Result<BackportResult> ContinueBackport(const Context& ctx, const Runner& runner, const std::string& dir);
// Turns a finished backport branch into the branch of its pull request.
Error RecordBackportPull(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& branch,
                         std::int64_t number);

// Pieces exposed for the tests.
Result<std::vector<std::string>> landedCommits(const Bound& run, const std::string& mergeCommit,
                                               const std::string& mergeBase, const std::string& head);
// How to return to `from`: a local branch of that name, else a commit of 40
// or 64 hexadecimal digits to detach at, else a branch.
Args switchBack(const Bound& run, const std::string& from);

}  // namespace vn::git

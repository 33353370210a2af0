// Pieces shared by the local-clone workflows (checkout, clean, backport,
// sync): a git run bound to one clone, and small readings of git's answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "internal/git/runner.h"

namespace vn::git {

// Runs git with the given arguments in one directory, with one interaction
// setting, and gives the trimmed output.
using Bound = std::function<Result<std::string>(const Args&)>;
Bound Bind(const Context& ctx, const Runner& runner, const std::string& dir, bool interactive);

// git's "not found" answer (exit status 1 of config --get and rev-parse
// --verify --quiet) as empty output; anything else unchanged.
Result<std::string> optional(Result<std::string> r);

// Calls `visit` with each line of "git worktree list --porcelain" (without
// its CR) and the path of the worktree it describes; a true answer stops.
void eachWorktreeLine(std::string_view porcelain,
                      const std::function<bool(const std::string& path, std::string_view line)>& visit);

// The worktree that has `ref` (refs/heads/NAME) checked out, from the output
// of "git worktree list --porcelain"; empty when none has.
std::string worktreeWithBranch(std::string_view porcelain, std::string_view ref);

// Whether `older` is an ancestor of `newer`; exit status 1 is "no", any other
// failure an error.
Result<bool> ancestor(const Bound& run, const std::string& older, const std::string& newer);

// Records in the branch's configuration which pull request it belongs to and
// the remote of its base repository.
Error RecordPull(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& branch,
                 std::int64_t number, const std::string& baseRemote);

// The lines of a git answer, without empty ones.
std::vector<std::string> outputLines(std::string_view text);

// Requires `git rev-parse --is-inside-work-tree` to say "true"; `what` names
// the operation in the refusal ("PR clean requires a Git working tree").
Error requireWorkTree(const Bound& run, std::string_view what);

// Refuses changes to tracked files; untracked files do not count.
Error requireCleanTree(const Bound& run, std::string_view refusal);

}  // namespace vn::git

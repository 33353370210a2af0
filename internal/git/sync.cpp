/*
 * Brings one local branch up to its remote counterpart, only ever by fast-forward. SyncBranch
 * refuses unsuitable states first, then fetches, and compares the branch's old commit with the
 * fetched one to choose between no change, an error and a move. A checked-out branch moves through
 * a merge, so that index and files follow; any other moves by its ref alone. Since the fetch takes
 * time, both paths check that the branch still stands at the commit read before it.
 */
#include "internal/git/sync.h"

#include <fmt/format.h>

#include "internal/git/branch_name.h"
#include "internal/platform/bounded/bounded.h"
#include "internal/platform/text/text.h"

namespace vn::git {

std::string rebasingWorktree(const Context& ctx, const Runner& runner, std::string_view porcelain,
                             std::string_view ref) {
  std::string found;
  eachWorktreeLine(porcelain, [&](const std::string& path, std::string_view line) {
    // A rebase detaches HEAD, so the worktree list no longer names the branch there; the rebase
    // state's head-name file still does. Git's merge and apply backends keep that file in
    // different directories, hence the two tries.
    if (line != "detached") return false;
    for (const char* file : {"rebase-merge/head-name", "rebase-apply/head-name"}) {
      auto where = runner.Output(ctx, path, false, {"rev-parse", "--git-path", file});
      if (!where) continue;
      std::string full = *where;
      // Git may answer relative to the worktree it ran in: for /w, ".git/rebase-merge/head-name"
      // becomes "/w/.git/rebase-merge/head-name".
      if (!full.starts_with("/")) full = path + "/" + full;
      // Without a rebase the file does not exist; the failed read just moves on to the next
      // candidate.
      auto content = bounded::ReadFile(full, bounded::Own);
      if (content && text::TrimSpace(*content) == ref) {
        found = path;
        return true;
      }
    }
    return false;
  });
  return found;
}

Result<SyncResult> SyncBranch(const Context& ctx, const Runner& runner, const SyncOptions& opts) {
  if (opts.Remote.empty() || opts.Branch.empty()) return Fail(errors::New("sync requires a remote and branch"));
  const Bound run = Bind(ctx, runner, opts.Directory, opts.Prompt);
  const std::string& branch = opts.Branch;
  const std::string ref = "refs/heads/" + branch;
  if (Error err = checkBranchName("branch name", branch)) return Fail(err);
  if (!run({"check-ref-format", "--branch", branch})) {
    return Fail(errors::Format("invalid branch name {}", text::Quote(branch)));
  }
  if (Error err = requireWorkTree(run, "sync")) return Fail(err);
  auto head = optional(run({"symbolic-ref", "--quiet", "HEAD"}));
  if (!head) return Fail(head.error());
  const bool current = *head == ref;
  // Moving the ref of a branch checked out elsewhere would leave that worktree's files and index
  // behind its HEAD.
  if (!current) {
    auto worktrees = run({"worktree", "list", "--porcelain"});
    if (!worktrees) return Fail(worktrees.error());
    if (auto path = worktreeWithBranch(*worktrees, ref); !path.empty()) {
      return Fail(errors::Format("{} is checked out in the worktree {}; sync it from there", branch, path));
    }
    if (auto path = rebasingWorktree(ctx, runner, *worktrees, ref); !path.empty()) {
      return Fail(errors::Format("{} is being rebased in {}; finish or abort the rebase first", branch, path));
    }
  } else if (Error err = requireCleanTree(
                 run, fmt::format("working tree has changes; commit or stash them before syncing {}", branch))) {
    return Fail(err);
  }
  // Empty when the branch does not exist yet, which later means "create it".
  auto old = optional(run({"rev-parse", "--verify", "--quiet", ref + "^{commit}"}));
  if (!old) return Fail(old.error());

  Args fetch = opts.CredentialArgs;
  // Credential arguments precede the subcommand, as git's global options must. The ref has no
  // destination, so the local branch stays put and the result is read from FETCH_HEAD.
  fetch.insert(fetch.end(), {"fetch", "--quiet", "--no-tags", "--", opts.Remote, ref});
  if (auto fetched = run(fetch); !fetched) {
    // With --exit-code, ls-remote exits with 2 when no ref matches, which tells a missing branch
    // from other failures; those return the fetch's own error.
    Args probe = opts.CredentialArgs;
    probe.insert(probe.end(), {"ls-remote", "--exit-code", "--heads", "--", opts.Remote, ref});
    if (auto listed = run(probe); !listed && ExitCodeOf(listed.error()) == 2) {
      return Fail(errors::Format("branch {} not found on remote {}", text::Quote(branch), opts.Remote));
    }
    return Fail(fetched.error());
  }
  auto fresh = run({"rev-parse", "--verify", "FETCH_HEAD^{commit}"});
  if (!fresh) return Fail(fresh.error());
  SyncResult out{branch, *fresh, *old, opts.Remote};
  if (*old == *fresh) return out;
  if (!old->empty()) {
    auto forward = ancestor(run, *old, *fresh);
    if (!forward) return Fail(forward.error());
    if (!*forward) {
      auto ahead = ancestor(run, *fresh, *old);
      // The local branch holds everything fetched plus commits of its own. Commit is set to the
      // old one, so that it equals Previous and reports no change.
      if (ahead && *ahead) {
        out.Commit = *old;
        return out;
      }
      return Fail(
          errors::Format("{} and {}/{} have diverged; merge or rebase before syncing", branch, opts.Remote, branch));
    }
  }
  if (current) {
    auto now = optional(run({"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}));
    if (!now || *now != *old) return Fail(errors::Format("{} changed while fetching; retry sync", branch));
    if (auto merged = run({"merge", "--ff-only", "--no-edit", *fresh}); !merged) {
      return Fail(errors::Wrap(merged.error(), fmt::format("could not fast-forward {}", branch)));
    }
    auto after = run({"rev-parse", "--verify", "HEAD^{commit}"});
    if (!after || *after != *fresh) {
      return Fail(errors::New("HEAD changed during sync; inspect the working tree before retrying"));
    }
  } else {
    // The last argument is the expected old value: git refuses the update if the ref has moved,
    // or, when it is empty, if the ref already exists.
    Args update = {"update-ref", "-m", "vn repo sync", ref, *fresh, *old};
    if (auto moved = run(update); !moved) {
      return Fail(errors::Wrap(moved.error(), fmt::format("{} changed while fetching; retry sync", branch)));
    }
  }
  // Only a new branch gets tracking settings; an existing one keeps its own.
  if (old->empty()) {
    auto r = run({"config", "branch." + branch + ".remote", opts.Remote});
    if (r) r = run({"config", "branch." + branch + ".merge", ref});
    if (!r) {
      return Fail(
          errors::Wrap(r.error(), fmt::format("created {}, but could not set it to track {}", branch, opts.Remote)));
    }
  }
  return out;
}

}  // namespace vn::git

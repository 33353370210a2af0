/*
 * Finds the local branch that belongs to a pull request and deletes it, together with its remote
 * branch if asked. FindCleanBranch only reads: it gathers branches by commit, name, record and
 * upstream, then narrows them to one or fails with a CleanSelectionError. CleanPull does the
 * deleting: it makes its checks first, leaves the branch through switchAway if it is current,
 * deletes locally, then remotely, and last drops a checkout remote that no branch uses. The local
 * deletion is the turning point: errors before it carry an empty result, later ones say what was
 * done.
 */
#include "internal/git/clean.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/git/branch_name.h"
#include "internal/git/branches.h"
#include "internal/platform/text/text.h"

namespace vn::git {

namespace {

// One local branch that may belong to the pull request. recorded means its configuration names the
// pull number; matched means its upstream or a remote-tracking ref ties it to a head remote.
// remote can be set while matched is false.
struct candidate {
  std::string name;
  std::string remote;
  bool matched = false;
  bool recorded = false;
};

Error selection(std::string message) { return Error::Make<CleanSelectionError>(std::move(message)); }

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string names(const std::vector<candidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.name);
  return text::Join(out, ", ");
}

}  // namespace

Result<CleanBranch> FindCleanBranch(const Context& ctx, const Runner& runner, const std::string& dir,
                                    const std::string& headCommit, const std::string& headBranch,
                                    const std::string& defaultBranch, const std::vector<std::string>& candidates,
                                    const std::vector<std::string>& headRemotes, bool ignoreCommit,
                                    std::int64_t number) {
  const Bound run = Bind(ctx, runner, dir, false);
  if (Error err = requireWorkTree(run, "PR clean")) return Fail(err);
  // Each line holds the commit, the branch name without refs/heads/, and the upstream's remote,
  // separated by tabs. The last field is empty for a branch without an upstream.
  auto heads = run(
      {"for-each-ref", "--format=%(objectname)%09%(refname:lstrip=2)%09%(upstream:remotename)", "refs/heads/"});
  if (!heads) return Fail(heads.error());
  const auto recordedNumbers = recordedPullNumbers(ctx, runner, dir);

  std::vector<candidate> found;
  bool anyNamed = false;
  for (const auto& line : outputLines(*heads)) {
    auto fields = text::Split(line, "\t");
    if (fields.size() < 2) continue;
    const std::string& commit = fields[0];
    const std::string& name = fields[1];
    const std::string upstream = fields.size() > 2 ? fields[2] : "";
    // The default branch can sit at the head commit too, for example after a fast-forward merge,
    // and must not be offered for deletion.
    if (name == defaultBranch) continue;
    candidate c{name, "", false, false};
    // A number of zero or less matches no record.
    if (auto it = recordedNumbers.find(name); number > 0 && it != recordedNumbers.end() && it->second == number) {
      c.recorded = true;
    }
    const bool named = (!headBranch.empty() && name == headBranch) || contains(candidates, name) || c.recorded;
    // Noted before the commit filter, so that a named branch which diverged still earns the
    // --ignore-sha hint in the error below.
    anyNamed = anyNamed || named;
    if (!ignoreCommit) {
      if (headCommit.empty()) continue;
      if (commit != headCommit) {
        if (!named) continue;
        // A named branch behind the head still qualifies, because all its commits are in the pull
        // request. One with commits of its own is left out, and so is one whose ancestry cannot be
        // determined.
        auto older = ancestor(run, commit, headCommit);
        if (!older || !*older) continue;
      }
    } else if (!named) {
      continue;
    }
    // A configured upstream on a head remote is enough by itself; the remote need not have been
    // fetched.
    if (!upstream.empty() && contains(headRemotes, upstream)) {
      c.remote = upstream;
      c.matched = true;
    } else if (!headBranch.empty()) {
      for (const auto& remote : headRemotes) {
        // Without such an upstream, the fetched head branch must be at the branch's own commit.
        // When commits are ignored, it is enough that the ref exists. The first remote in the list
        // that fits wins.
        auto at = run({"rev-parse", "--verify", "--quiet", "refs/remotes/" + remote + "/" + headBranch + "^{commit}"});
        if (!at || (!ignoreCommit && *at != commit)) continue;
        c.remote = remote;
        c.matched = true;
        break;
      }
    }
    // With a single head remote there is nothing to choose between, so it is filled in, but this
    // does not count as a match.
    if (c.remote.empty() && headRemotes.size() == 1) c.remote = headRemotes.front();
    found.push_back(std::move(c));
  }

  if (found.empty()) {
    if (ignoreCommit) {
      if (!headBranch.empty()) {
        return Fail(selection(
            fmt::format("local branch {} was not found for the selected pull request", text::Quote(headBranch))));
      }
      return Fail(
          selection("no local branch was recorded for this AGit pull request; it has no head branch to "
                    "select by name"));
    }
    std::string message = fmt::format(
        "no local branch is at commit {}: the pull request was never checked out here, or the local branch diverged",
        headCommit.substr(0, 10));
    if (!headBranch.empty() || anyNamed) message += "; retry with --ignore-sha to select it by name";
    return Fail(selection(std::move(message)));
  }

  std::vector<candidate> kept;
  for (const auto& c : found) {
    // Sharing the head commit is not enough here; a branch also needs a name, a record or a match.
    if (c.matched || c.recorded || contains(candidates, c.name) || (!headBranch.empty() && c.name == headBranch)) {
      kept.push_back(c);
    }
  }
  // Without a head branch there is no name to insist on, so the shared commit is accepted as
  // evidence.
  if (kept.empty() && headBranch.empty()) kept = found;
  if (kept.empty()) {
    return Fail(
        selection(fmt::format("local branch {} was not found, and the branches at its head commit ({}) "
                              "neither have its name nor track it; rename the one to clean to {}",
                              text::Quote(headBranch), names(found), headBranch)));
  }
  // Narrows the list but never empties it: if no branch has the flag, the list stays as it was.
  // For example, with "mine" and "pr/13" both recorded and only "mine" matched, the first pass
  // keeps both and the second leaves "mine".
  auto keepOnly = [&](bool candidate::*flag) {
    std::vector<candidate> some;
    for (const auto& c : kept) {
      if (c.*flag) some.push_back(c);
    }
    if (!some.empty()) kept = std::move(some);
  };
  keepOnly(&candidate::recorded);
  if (kept.size() > 1) keepOnly(&candidate::matched);
  if (kept.size() > 1) {
    return Fail(selection(fmt::format(
        "multiple local branches match this pull request ({}); check out or rename until one remains", names(kept))));
  }
  return CleanBranch{kept.front().name, kept.front().remote};
}

Error switchAway(const Bound& run, const std::string& defaultBranch) {
  if (!run({"rev-parse", "--verify", "--quiet", "refs/heads/" + defaultBranch + "^{commit}"})) {
    auto refs = run({"for-each-ref", "--format=%(refname)", "refs/remotes/*/" + defaultBranch});
    std::vector<std::string> found = refs ? outputLines(*refs) : std::vector<std::string>{};
    // Only a single remote-tracking ref gives a clear starting point; with none or several the
    // user has to create the branch.
    if (found.size() != 1) {
      return errors::Format("branch {} is unavailable locally; create or fetch it before cleaning", defaultBranch);
    }
    auto r = run({"switch", "--quiet", "--track", "--create", defaultBranch, found.front()});
    return r ? Error() : r.error();
  }
  auto worktrees = run({"worktree", "list", "--porcelain"});
  if (!worktrees) return worktrees.error();
  Result<std::string> r;
  // CleanPull calls this while another branch is current, so a worktree found here is a different
  // one. Git refuses to check out a branch that another worktree holds, so HEAD is detached at its
  // commit instead.
  if (!worktreeWithBranch(*worktrees, "refs/heads/" + defaultBranch).empty()) {
    r = run({"switch", "--quiet", "--detach", "refs/heads/" + defaultBranch});
  } else {
    r = run({"switch", "--quiet", "--", defaultBranch});
  }
  return r ? Error() : r.error();
}

// Returns the name of the removed remote, or "" if it was kept. Only remotes under "pulls/" are
// considered, so one such as "origin" stays.
std::string removeCheckoutRemote(const Bound& run, const std::string& remote) {
  if (!remote.starts_with("pulls/")) return "";
  auto uses = run({"config", "--get-regexp", "^branch\\..*\\.remote$"});
  // Exit code 1 means no branch has a remote configured, so nothing uses this one. After another
  // failure the users are unknown and the remote stays.
  if (!uses && ExitCodeOf(uses.error()) != 1) return "";
  if (uses) {
    for (const auto& line : outputLines(*uses)) {
      // A line reads like "branch.second.remote pulls/alice/r". Branch names cannot hold a space,
      // so the first one ends the key.
      auto blank = line.find(' ');
      if (blank != std::string::npos && line.substr(blank + 1) == remote) return "";
    }
  }
  if (!run({"remote", "remove", "--", remote})) return "";
  return remote;
}

CleanOutcome CleanPull(const Context& ctx, const Runner& runner, const CleanOptions& opts) {
  auto fail = [](Error err) { return CleanOutcome{CleanResult{}, std::move(err)}; };
  if (opts.LocalBranch.empty() || opts.DefaultBranch.empty()) {
    return fail(errors::New("clean requires a local branch and repository default branch"));
  }
  if (opts.LocalBranch == opts.DefaultBranch)
    return fail(errors::New("refusing to delete the repository default branch"));
  if (opts.DeleteRemote && (opts.Remote.empty() || opts.RemoteBranch.empty())) {
    return fail(errors::New("remote deletion requires a remote and branch name"));
  }
  const Bound run = Bind(ctx, runner, opts.Directory, opts.Prompt);
  if (Error err = requireWorkTree(run, "PR clean")) return fail(err);
  if (Error err = checkBranchName("local branch", opts.LocalBranch)) return fail(err);
  if (Error err = checkBranchName("default branch", opts.DefaultBranch)) return fail(err);
  if (opts.DeleteRemote) {
    if (Error err = checkBranchName("remote branch", opts.RemoteBranch)) return fail(err);
  }
  if (auto r = run({"check-ref-format", "--branch", opts.LocalBranch}); !r) {
    return fail(errors::Wrap(r.error(), "invalid local branch"));
  }
  if (auto r = run({"check-ref-format", "--branch", opts.DefaultBranch}); !r) {
    return fail(errors::Wrap(r.error(), "invalid default branch"));
  }
  if (Error err = requireCleanTree(run, "working tree has changes; commit or stash them before cleaning")) {
    return fail(err);
  }
  // Checked before switching, so a missing branch does not first move the user to the default
  // branch.
  if (auto r = run({"rev-parse", "--verify", "refs/heads/" + opts.LocalBranch + "^{commit}"}); !r) {
    return fail(errors::Wrap(r.error(), "local branch is unavailable"));
  }
  if (auto current = CurrentBranch(ctx, runner, opts.Directory); current && *current == opts.LocalBranch) {
    if (Error err = switchAway(run, opts.DefaultBranch)) {
      return fail(
          errors::Wrapf(err, "could not switch to {} before deleting {}", opts.DefaultBranch, opts.LocalBranch));
    }
  }
  // Must be read before the deletion, because git removes the branch's configuration section along
  // with the branch.
  auto tracked = run({"config", "--get", "branch." + opts.LocalBranch + ".remote"});
  const std::string trackedRemote = tracked ? *tracked : "";
  // The capital -D deletes without asking whether the commits are merged; git would not see a
  // squash merge as merged.
  if (auto r = run({"branch", "-D", "--", opts.LocalBranch}); !r) {
    return fail(errors::Wrap(r.error(), "local branch could not be deleted"));
  }
  CleanOutcome out;
  out.result.LocalBranch = opts.LocalBranch;
  out.result.DefaultBranch = opts.DefaultBranch;
  if (opts.DeleteRemote) {
    Args push = opts.CredentialArgs;
    push.insert(push.end(), {"push", "--quiet", "--delete"});
    if (!opts.RemoteSHA.empty()) {
      // The lease makes the remote delete the branch only while it is still at RemoteSHA, so
      // commits pushed since then survive.
      push.push_back("--force-with-lease=refs/heads/" + opts.RemoteBranch + ":" + opts.RemoteSHA);
    }
    push.insert(push.end(), {"--", opts.Remote, "refs/heads/" + opts.RemoteBranch});
    if (auto r = run(push); !r) {
      out.err = errors::Wrapf(r.error(), "deleted local branch {}, but deleting remote branch {} failed",
                              opts.LocalBranch, opts.RemoteBranch);
      // The result already names the deleted local branch, so the caller can report both that and
      // the error.
      return out;
    }
    out.result.Remote = opts.Remote;
    out.result.RemoteBranch = opts.RemoteBranch;
    out.result.RemoteDeleted = true;
  } else {
    out.result.RemoteSkipped = true;
    out.result.RemoteSkipReason = "remote head was already deleted or push is unavailable";
  }
  // Runs last: the deleted branch no longer counts as a user of the remote, and the push above may
  // still have needed it.
  if (auto removed = removeCheckoutRemote(run, trackedRemote); !removed.empty()) out.result.RemovedRemote = removed;
  return out;
}

}  // namespace vn::git

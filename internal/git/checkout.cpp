/*
 * Brings the head of one pull request into a local clone and checks it out on a new branch, on an
 * existing one, or detached. CheckoutPull first checks the options and the working tree and notes
 * the tip of an existing branch. It then fetches into FETCH_HEAD, compares the fetched commit with
 * that tip, and only then switches and writes configuration. Local branches stay where they were
 * until the switch, so a refusal leaves them unchanged. The head recorded at the end is what
 * checkedOutHead reads next time to tell a rewritten pull request from local commits.
 */
#include "internal/git/checkout.h"

#include <fmt/format.h>

#include "internal/git/branch_name.h"
#include "internal/git/branches.h"
#include "internal/platform/text/text.h"

namespace vn::git {

namespace {

Error failure(std::string text) { return errors::New(std::move(text)); }

Error wrapped(const Error& cause, std::string_view prefix) { return errors::Wrap(cause, prefix); }

}  // namespace

// The recorded head counts only if the branch is recorded for this same pull number; otherwise the
// remote-tracking ref stands in for it. An empty result means that no earlier head is known.
std::string checkedOutHead(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& branch,
                           std::int64_t number, const std::string& tracking) {
  if (ReadBranchConfig(ctx, runner, dir, branch).PullNumber == number) {
    auto recorded = runner.Output(ctx, dir, false, {"config", "--get", "branch." + branch + ".vorna-cli-pr-head"});
    if (recorded && !recorded->empty()) return *recorded;
  }
  if (tracking.empty()) return "";
  auto at = runner.Output(ctx, dir, false,
                          {"rev-parse", "--verify", "--quiet", "refs/remotes/" + tracking + "^{commit}"});
  return at ? *at : "";
}

Error requireBranchFreeElsewhere(const Bound& run, const std::string& branch) {
  auto top = run({"rev-parse", "--show-toplevel"});
  if (!top) return top.error();
  auto worktrees = run({"worktree", "list", "--porcelain"});
  if (!worktrees) return worktrees.error();
  const std::string path = worktreeWithBranch(*worktrees, "refs/heads/" + branch);
  // An empty path means no worktree holds the branch. A path equal to this worktree's top level is
  // also fine, because git can switch to a branch that is already current here.
  if (!path.empty() && path != *top) {
    return failure(
        fmt::format("branch {} is checked out in the worktree {}; pass --detach to check out the pull "
                    "request without a branch, or choose another branch with --branch",
                    text::Quote(branch), path));
  }
  return {};
}

Result<CheckoutResult> CheckoutPull(const Context& ctx, const Runner& runner, const CheckoutOptions& o) {
  if (o.Number <= 0 || o.BaseRemote.empty() || (!o.Detach && o.Branch.empty())) {
    return Fail(failure("checkout requires a pull number, base remote, and either a branch or detached mode"));
  }
  if (o.Detach && (!o.Branch.empty() || o.Update)) {
    return Fail(failure("detached checkout cannot select a branch or update an existing branch"));
  }
  if (!o.HeadBranch.empty() && o.HeadRemote.empty()) return Fail(failure("tracked checkout requires a head remote"));
  const Bound run = Bind(ctx, runner, o.Directory, o.Prompt);
  if (Error err = requireWorkTree(run, "PR checkout")) return Fail(err);
  if (!o.Detach) {
    // This check comes before git's own, so a name such as "bad..name" is refused with the
    // specific reason it gives.
    if (Error err = checkBranchName("branch name", o.Branch)) return Fail(err);
  }
  if (!o.HeadBranch.empty()) {
    if (Error err = checkBranchName("head branch name", o.HeadBranch)) return Fail(err);
  }
  if (!o.Detach && !run({"check-ref-format", "--branch", o.Branch})) {
    return Fail(failure(fmt::format("invalid branch name {}", text::Quote(o.Branch))));
  }
  if (Error err = requireCleanTree(run, "working tree has changes; commit or stash them before PR checkout")) {
    return Fail(err);
  }

  bool exists = false;
  std::string local;
  if (!o.Detach) {
    // Listing the refs keeps a git failure apart from a missing branch. Whole ref names are
    // compared, so "feature" does not match "feature-copy".
    auto heads = run({"for-each-ref", "--format=%(refname)", "refs/heads/"});
    if (!heads) return Fail(heads.error());
    for (const auto& line : outputLines(*heads)) {
      if (line == "refs/heads/" + o.Branch) exists = true;
    }
    if (exists) {
      // An existing branch is reused only when the caller knows which head to expect. Without
      // HeadSHA the name is refused before anything is fetched.
      if (o.HeadSHA.empty()) {
        return Fail(
            failure(fmt::format("branch {} already exists; choose another checkout branch", text::Quote(o.Branch))));
      }
      auto at = run({"rev-parse", "--verify", "refs/heads/" + o.Branch + "^{commit}"});
      if (!at) return Fail(at.error());
      local = *at;
      if (Error err = requireBranchFreeElsewhere(run, o.Branch)) return Fail(err);
    }
  }

  std::string remote = o.BaseRemote;
  // For pull request 13 the default source is refs/pull/13/head on the base remote. With
  // HeadBranch "feature" on HeadRemote "origin" it becomes refs/heads/feature, and tracking
  // becomes "origin/feature".
  std::string source = fmt::format("refs/pull/{}/head", o.Number);
  std::string tracking;
  if (!o.HeadBranch.empty()) {
    if (auto r = run({"check-ref-format", "refs/heads/" + o.HeadBranch}); !r) {
      return Fail(wrapped(r.error(), "invalid head branch"));
    }
    remote = o.HeadRemote;
    source = "refs/heads/" + o.HeadBranch;
    tracking = o.HeadRemote + "/" + o.HeadBranch;
  }
  std::string previous;
  // This must be read before the update-ref and config writes below replace both places it comes
  // from. When the branch is already at the expected head, the earlier head is not needed.
  if (exists && local != o.HeadSHA) previous = checkedOutHead(ctx, runner, o.Directory, o.Branch, o.Number, tracking);

  Args fetch = o.CredentialArgs;
  // The empty --refmap stops git from also updating remote-tracking refs through the configured
  // refspecs, so a refusal after the fetch leaves them alone. The "--" keeps the remote and source
  // from being read as options.
  fetch.insert(fetch.end(), {"fetch", "--quiet", "--no-tags", "--refmap=", "--", remote, source});
  if (auto r = run(fetch); !r) return Fail(r.error());
  auto fetchedAt = run({"rev-parse", "--verify", "FETCH_HEAD^{commit}"});
  if (!fetchedAt) return Fail(wrapped(fetchedAt.error(), "PR was fetched, but its commit could not be resolved"));
  const std::string fetched = *fetchedAt;
  if (!o.HeadSHA.empty() && o.HeadSHA != fetched)
    return Fail(failure("PR head changed while fetching; retry checkout"));

  bool fastForward = false;
  int unpushed = 0;
  if (exists) {
    // The fetch takes time, and another process may move the branch meanwhile. The decisions below
    // rest on the tip read earlier, so a different tip ends the checkout.
    auto again = run({"rev-parse", "--verify", "refs/heads/" + o.Branch + "^{commit}"});
    if (!again) return Fail(again.error());
    if (*again != local) return Fail(failure("local branch changed while fetching; retry checkout"));
    if (local != fetched) {
      // Three cases follow when the tips differ: the local tip is an ancestor of the fetched one
      // (behind), the reverse (ahead), or neither (diverged).
      auto behind = ancestor(run, local, fetched);
      if (!behind) return Fail(behind.error());
      if (*behind) {
        if (!o.Update) {
          return Fail(
              failure(fmt::format("branch {} is behind pull request #{}; pass --update to fast-forward it, "
                                  "or choose another checkout branch with --branch",
                                  o.Branch, o.Number)));
        }
        fastForward = true;
      } else {
        auto ahead = ancestor(run, fetched, local);
        if (!ahead) return Fail(ahead.error());
        if (*ahead) {
          auto count = run({"rev-list", "--count", fetched + ".." + local});
          // The branch is known to be ahead here, so 1 is the lowest true count. It stays if
          // rev-list fails or its output does not parse; three local commits give "3" and replace
          // it.
          unpushed = 1;
          if (count) {
            if (auto n = text::ParseInt(*count, 10, 32); n && *n >= 1) unpushed = static_cast<int>(*n);
          }
        } else {
          // If the earlier head is still an ancestor of the fetched one, the pull request only
          // grew and the extra commits are local. If it is not, or that cannot be established, the
          // pull request is reported as rewritten. With no earlier head known, the message about
          // local commits is used.
          auto kept = previous.empty() ? Result<bool>(false) : ancestor(run, previous, fetched);
          if (!previous.empty() && !(kept && *kept)) {
            return Fail(failure(fmt::format(
                "pull request #{} was rewritten, such as by a force push, since branch {} was checked out; to reset "
                "the branch to it, discarding the commits it no longer has and any local ones, run: git checkout -B "
                "{} {}",
                o.Number, o.Branch, o.Branch, fetched)));
          }
          return Fail(failure(fmt::format(
              "local branch {} has commits that are not in pull request #{}, so it cannot be fast-forwarded; choose "
              "another checkout branch with --branch, or reset it to the pull request, discarding those commits, "
              "with: git checkout -B {} {}",
              o.Branch, o.Number, o.Branch, fetched)));
        }
      }
    }
  }

  // The fetch left the tracking ref alone, so it is moved here, once nothing above can refuse any
  // more. A failure is ignored, since the checkout itself uses the fetched commit.
  if (!tracking.empty()) (void)run({"update-ref", "refs/remotes/" + tracking, fetched});
  Result<std::string> switched;
  if (o.Detach) {
    switched = run({"switch", "--quiet", "--detach", fetched});
  } else if (!exists) {
    switched = run({"switch", "--quiet", "--create", o.Branch, fetched});
  } else {
    switched = run({"switch", "--quiet", o.Branch});
  }
  if (!switched) return Fail(wrapped(switched.error(), "PR was fetched, but checkout failed"));
  if (fastForward) {
    // With --ff-only a branch that gained a commit after the check above makes this fail instead
    // of producing a merge commit.
    if (auto r = run({"merge", "--ff-only", "--no-edit", fetched}); !r) {
      return Fail(wrapped(r.error(), "checked out the existing branch, but its fast-forward failed"));
    }
  }
  if (!o.Detach) {
    if (!tracking.empty()) {
      auto r = run({"config", "branch." + o.Branch + ".remote", o.HeadRemote});
      // The second key is written only if the first succeeded, so r holds whichever error came
      // first.
      if (r) r = run({"config", "branch." + o.Branch + ".merge", "refs/heads/" + o.HeadBranch});
      if (!r) return Fail(wrapped(r.error(), "checked out the branch, but could not configure tracking"));
    }
    // The branch is already checked out by now, so an error here does not undo the switch. The
    // pull number stored here is what lets checkedOutHead accept the head recorded next, and what
    // FindCleanBranch looks for.
    if (Error err = RecordPull(ctx, runner, o.Directory, o.Branch, o.Number, o.BaseRemote)) {
      return Fail(wrapped(err, "checked out the branch, but could not record its pull request"));
    }
    (void)run({"config", "branch." + o.Branch + ".vorna-cli-pr-head", fetched});
  }
  CheckoutResult out;
  out.Detached = o.Detach;
  out.Branch = o.Detach ? "" : o.Branch;
  out.Commit = fetched;
  // This is the remote fetched from: HeadRemote for a tracked checkout, otherwise BaseRemote.
  out.Remote = remote;
  if (!tracking.empty()) out.Tracking = tracking;
  out.Unpushed = unpushed;
  return out;
}

}  // namespace vn::git

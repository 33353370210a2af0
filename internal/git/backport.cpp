/*
 * Carries a merged pull request to another branch by driving git through a bound runner. Backport
 * checks the clone, fetches the target, base and pull request head, works out which commits
 * landed, then creates a branch and cherry-picks them. Progress is stored in the branch's git
 * config, which lets ContinueBackport finish a kept conflict in a later run. Both paths end in
 * finishBackport, which lists the new commits and returns to where the user was.
 * RecordBackportPull then replaces that state with the pull request's number.
 */
#include "internal/git/backport.h"

#include <fmt/format.h>

#include <filesystem>

#include "internal/git/branch_name.h"
#include "internal/git/branches.h"
#include "internal/platform/confined/names.h"
#include "internal/platform/text/text.h"

namespace vn::git {

namespace {

// The keys that RecordBackportPull clears. Backport also writes vorna-cli-base-remote, which is
// left out here and so outlives the backport.
constexpr const char* kStateKeys[] = {"vorna-cli-backport", "vorna-cli-backport-target", "vorna-cli-backport-onto",
                                      "vorna-cli-backport-from", "vorna-cli-backport-picked"};

std::string short10(const std::string& sha) { return sha.substr(0, 10); }

Error skipped(Error err) { return Error::Make<BackportSkipped>(std::move(err)); }
Error skipped(std::string text) { return skipped(errors::New(std::move(text))); }

std::string key(const std::string& branch, std::string_view name) {
  return "branch." + branch + "." + std::string(name);
}

// An unset key and a failed read both give an empty string, so callers treat the two alike.
std::string configValue(const Bound& run, const std::string& branch, std::string_view name) {
  auto v = optional(run({"config", "--get", key(branch, name)}));
  return v ? *v : "";
}

// Why an existing branch cannot take the backport.
Error existingBranch(const Bound& run, const std::string& branch) {
  // Unfinished backport state is looked at first, then a recorded pull request. With neither, the
  // branch is simply reported as taken.
  if (!configValue(run, branch, "vorna-cli-backport").empty()) {
    return skipped(fmt::format(
        "branch {} already exists; choose another with --branch, or finish its backport with vn pr backport --continue",
        text::Quote(branch)));
  }
  auto n = text::ParseInt(configValue(run, branch, "vorna-cli-pr"), 10, 64);
  if (n && *n > 0) {
    return skipped(
        fmt::format("branch {} already exists for pull request #{}; choose another with --branch, or "
                    "delete it with vn pr clean {} once that pull request is merged or closed",
                    text::Quote(branch), *n, *n));
  }
  return skipped(fmt::format("branch {} already exists; choose another with --branch", text::Quote(branch)));
}

// Fetches one ref of the remote and gives its commit.
Result<std::string> fetchCommit(const Bound& run, const std::vector<std::string>& credentials,
                                const std::string& remote, const std::string& ref) {
  Args fetch = credentials;
  fetch.insert(fetch.end(), {"fetch", "--quiet", "--no-tags", "--", remote, ref});
  if (auto r = run(fetch); !r) return Fail(r.error());
  // FETCH_HEAD is overwritten by the next fetch, so it is resolved to a commit id right here,
  // before the caller fetches anything else.
  return run({"rev-parse", "--verify", "FETCH_HEAD^{commit}"});
}

struct authored {
  std::string commit;
  std::string author;  // name, e-mail, time and subject
};

Result<std::vector<authored>> authoredCommits(const Bound& run, const Args& args) {
  // With a format, rev-list prints two lines per commit: "commit" and the id, then the formatted
  // text. The loop below pairs them up again.
  Args full = {"rev-list", "--reverse", "--format=%an <%ae> %at %s"};
  full.insert(full.end(), args.begin(), args.end());
  auto out = run(full);
  if (!out) return Fail(out.error());
  std::vector<authored> list;
  for (const auto& line : outputLines(*out)) {
    if (line.starts_with("commit ")) {
      list.push_back({line.substr(7), ""});
    } else if (!list.empty()) {
      list.back().author = line;
    }
  }
  return list;
}

// Looks for two traces. CHERRY_PICK_HEAD exists while a pick is stopped at a commit. The sequencer
// path can remain without it, for instance when the user ran git commit in the middle of a series.
Result<bool> cherryPickInProgress(const Bound& run) {
  auto head = optional(run({"rev-parse", "--verify", "--quiet", "CHERRY_PICK_HEAD"}));
  if (!head) return Fail(head.error());
  if (!head->empty()) return true;
  // An absolute path is asked for because the check below runs in this process, whose working
  // directory may differ from the one git runs in.
  auto sequencer = run({"rev-parse", "--path-format=absolute", "--git-path", "sequencer"});
  if (!sequencer) return Fail(sequencer.error());
  std::error_code ec;
  return std::filesystem::exists(*sequencer, ec);
}

Error refuseCherryPickInProgress(const Bound& run) {
  auto busy = cherryPickInProgress(run);
  if (!busy) return busy.error();
  if (*busy) {
    return errors::New(
        "a cherry-pick is in progress; finish it with git cherry-pick --continue, or drop it with git "
        "cherry-pick --abort");
  }
  return {};
}

// Expects the cherry-picks to be done. Everything on the branch beyond the onto commit is reported
// as the result, including commits the user added while resolving a conflict.
Result<BackportResult> finishBackport(const Bound& run, const std::string& branch, const std::string& onto,
                                      const std::string& from, BackportResult partial) {
  auto list = run({"rev-list", "--reverse", onto + "..refs/heads/" + branch});
  if (!list) return Fail(list.error());
  partial.Commits = outputLines(*list);
  if (partial.Commits.empty()) {
    return Fail(errors::Format("branch {} has no commits beyond {}; nothing to backport", branch, partial.Target));
  }
  // ContinueBackport may find no stored starting point; the user then stays on the backport
  // branch.
  if (!from.empty()) {
    if (auto r = run(switchBack(run, from)); !r) {
      return Fail(errors::Wrap(r.error(),
                               fmt::format("backported to branch {}, but could not switch back to {}", branch, from)));
    }
  }
  return partial;
}

// The unmerged paths, or nullopt when they cannot be listed.
std::optional<std::vector<std::string>> unmerged(const Bound& run) {
  auto out = run({"diff", "--name-only", "--diff-filter=U"});
  if (!out) return std::nullopt;
  return outputLines(*out);
}

}  // namespace

std::string BackportConflict::Message() const {
  // An unknown or empty file list drops the whole " in ..." part of the message.
  const std::string files = Files.empty() ? "" : " in " + text::Join(Files, ", ");
  if (Kept) {
    return fmt::format(
        "cherry-picking to {} conflicts{}; resolve the conflicts on branch {}, git add them and run git "
        "cherry-pick --continue, then vn pr backport --continue",
        Target, files, Branch);
  }
  return fmt::format(
      "cherry-picking to {} conflicts{}; nothing was changed. Run again with --keep to resolve the conflicts yourself",
      Target, files);
}

Args switchBack(const Bound& run, const std::string& from) {
  // A branch may be named like a commit; the branch wins.
  if (platform::confined::IsObjectID(from) && !run({"rev-parse", "--verify", "--quiet", "refs/heads/" + from})) {
    return {"switch", "--quiet", "--detach", from};
  }
  return {"switch", "--quiet", from};
}

Result<std::vector<std::string>> landedCommits(const Bound& run, const std::string& mergeCommit,
                                               const std::string& mergeBase, const std::string& head) {
  auto parents = run({"rev-list", "--parents", "--max-count=1", mergeCommit});
  if (!parents) {
    return Fail(errors::Wrap(parents.error(), fmt::format("could not read the merge commit {}", short10(mergeCommit))));
  }
  // The output is the commit followed by its parents: two fields for an ordinary commit, three for
  // a merge of two parents. In a true merge, the commits reachable from it but not from its first
  // parent are what it brought in.
  if (text::Fields(*parents).size() > 2) {
    auto merged = run({"rev-list", "--reverse", "--no-merges", mergeCommit + "^1.." + mergeCommit});
    if (!merged || merged->empty()) {
      return Fail(errors::Format("could not list the commits the merge commit {} merged", short10(mergeCommit)));
    }
    return outputLines(*merged);
  }
  if (!mergeBase.empty()) {
    auto own = authoredCommits(run, {"--no-merges", mergeBase + ".." + head});
    // With fewer than two commits of its own, the pull request is represented by the merge commit
    // itself, so no matching is needed.
    if (own && own->size() >= 2) {
      // A rebase changes ids but keeps author, author time and subject, so those identify the
      // commits. The newest commits on the base are read, as many as the pull request has.
      auto landed = authoredCommits(run, {"--first-parent", fmt::format("--max-count={}", own->size()), mergeCommit});
      if (landed) {
        std::vector<std::string> kept;
        std::ptrdiff_t at = static_cast<std::ptrdiff_t>(own->size()) - 1;
        // Matches from newest to oldest. If the pull request has A, B, C and the base ends in X,
        // B2, C2, then C2 pairs with C and B2 with B. X pairs with nothing and stops the walk,
        // leaving B2, C2 once the order is turned back.
        for (auto it = landed->rbegin(); it != landed->rend() && at >= 0; ++it) {
          while (at >= 0 && (*own)[static_cast<std::size_t>(at)].author != it->author) --at;
          if (at < 0) break;
          kept.push_back(it->commit);
          --at;
        }
        if (!kept.empty()) return std::vector<std::string>(kept.rbegin(), kept.rend());
      }
    }
  }
  // Nothing matched, as after a squash with a new subject: the one commit holds the whole change.
  return std::vector<std::string>{mergeCommit};
}

Result<BackportResult> Backport(const Context& ctx, const Runner& runner, const BackportOptions& o) {
  if (o.Number <= 0 || o.Remote.empty() || o.BaseBranch.empty() || o.MergeCommit.empty() || o.Target.empty() ||
      o.Branch.empty()) {
    return Fail(errors::New("backport requires a pull number, remote, base branch, merge commit, target and branch"));
  }
  const Bound run = Bind(ctx, runner, o.Directory, o.Prompt);
  for (const auto* name : {&o.Target, &o.Branch, &o.BaseBranch}) {
    if (Error err = checkBranchName("branch name", *name)) return Fail(err);
    if (!run({"check-ref-format", "--branch", *name})) {
      return Fail(errors::Format("invalid branch name {}", text::Quote(*name)));
    }
  }
  if (Error err = requireWorkTree(run, "backport")) return Fail(err);
  // Checked before the clean-tree test, so that a stopped cherry-pick gets its own advice and not
  // the one about uncommitted changes.
  if (Error err = refuseCherryPickInProgress(run)) return Fail(err);
  if (Error err = requireCleanTree(run, "working tree has changes; commit or stash them before a backport")) {
    return Fail(err);
  }
  auto existing = optional(run({"rev-parse", "--verify", "--quiet", "refs/heads/" + o.Branch}));
  if (!existing) return Fail(existing.error());
  if (!existing->empty()) return Fail(existingBranch(run, o.Branch));

  auto onto = fetchCommit(run, o.CredentialArgs, o.Remote, "refs/heads/" + o.Target);
  if (!onto) {
    // Marked as skipped, unlike the failed fetches below, because this failure concerns a single
    // target, while the base branch and pull request are independent of the target.
    return Fail(skipped(
        errors::Wrap(onto.error(), fmt::format("could not fetch the target branch {} from {}", o.Target, o.Remote))));
  }
  auto base = fetchCommit(run, o.CredentialArgs, o.Remote, "refs/heads/" + o.BaseBranch);
  if (!base) {
    return Fail(
        errors::Wrap(base.error(), fmt::format("could not fetch the base branch {} from {}", o.BaseBranch, o.Remote)));
  }
  // Also fails when the merge commit is unknown to the clone even after the base was fetched.
  if (!run({"merge-base", "--is-ancestor", o.MergeCommit, *base})) {
    return Fail(errors::Format("the merge commit {} is not on the base branch {} of {}", short10(o.MergeCommit),
                               o.BaseBranch, o.Remote));
  }
  auto head = fetchCommit(run, o.CredentialArgs, o.Remote, fmt::format("refs/pull/{}/head", o.Number));
  if (!head) {
    return Fail(
        errors::Wrap(head.error(), fmt::format("could not fetch pull request #{} from {}", o.Number, o.Remote)));
  }
  auto picks = landedCommits(run, o.MergeCommit, o.MergeBase, *head);
  if (!picks) return Fail(picks.error());
  // The last pick stands for the whole series: if the target already contains it, there is nothing
  // to do.
  if (run({"merge-base", "--is-ancestor", picks->back(), *onto})) {
    return Fail(skipped(fmt::format("pull request #{} is already on {}", o.Number, o.Target)));
  }
  // Holds a branch name, or a commit id when HEAD is detached; switchBack tells the two apart.
  std::string from;
  if (auto current = CurrentBranch(ctx, runner, o.Directory)) {
    from = *current;
  } else {
    auto detached = run({"rev-parse", "--verify", "HEAD^{commit}"});
    if (!detached) return Fail(detached.error());
    from = *detached;
  }
  if (auto r = run({"switch", "--quiet", "--no-track", "--create", o.Branch, *onto}); !r) {
    return Fail(errors::Wrap(r.error(), fmt::format("could not create branch {}", o.Branch)));
  }
  // The order matters: git refuses to switch in the middle of a cherry-pick, and it will not
  // delete the branch that is checked out. Deleting the branch also removes its config section,
  // and with it the state stored below. Failures are ignored so that the caller's error is the one
  // reported.
  auto undo = [&] {
    if (auto busy = cherryPickInProgress(run); busy && *busy) (void)run({"cherry-pick", "--abort"});
    (void)run(switchBack(run, from));
    (void)run({"branch", "--quiet", "-D", o.Branch});
  };
  // clang-format off
  const std::pair<const char*, std::string> state[] = {
      {"vorna-cli-backport", std::to_string(o.Number)}, {"vorna-cli-backport-target", o.Target},
      {"vorna-cli-backport-onto", *onto},               {"vorna-cli-backport-from", from},
      {"vorna-cli-backport-picked", text::Join(*picks, " ")}, {"vorna-cli-base-remote", o.Remote}};
  // clang-format on
  for (const auto& [name, value] : state) {
    // Stored before the first pick, so that the state is already in place if a conflict is kept.
    if (auto r = run({"config", key(o.Branch, name), value}); !r) {
      undo();
      return Fail(r.error());
    }
  }

  // Without HeldGit there is no separate runner: pickWith falls back to run, and flush does
  // nothing.
  auto held = [&]() -> Held {
    if (o.HeldGit) return o.HeldGit();
    return Held{nullptr, [] {}};
  };
  auto pickWith = [&](const Held& h, const Args& args) {
    return h.runner ? h.runner->Output(ctx, o.Directory, o.Prompt, args) : run(args);
  };
  // --allow-empty keeps commits that were empty from the start. A commit that becomes empty
  // because the target already has its change still stops the pick, and the loop below handles
  // that.
  Args pick = {"cherry-pick", "-x", "--allow-empty"};
  pick.insert(pick.end(), picks->begin(), picks->end());
  Held current = held();
  auto picked = pickWith(current, pick);
  // Each turn ends in success, an error or a conflict, or else skips one emptied commit and tries
  // again. For picks A and B with A's change already on the target, the pick stops at A, the skip
  // drops it, and B is applied.
  while (true) {
    if (picked) {
      // If every pick was skipped, the branch has nothing beyond the target, so it is removed and
      // the target counts as skipped.
      auto beyond = run({"rev-list", "--max-count=1", *onto + "..refs/heads/" + o.Branch});
      if (beyond && beyond->empty()) {
        undo();
        return Fail(skipped(fmt::format("the changes of pull request #{} are already on {}", o.Number, o.Target)));
      }
      break;
    }
    auto busy = cherryPickInProgress(run);
    // A failure that leaves no cherry-pick in progress is neither a conflict nor an emptied
    // commit, so it is reported as a plain error.
    if (!busy || !*busy) {
      current.flush();
      undo();
      return Fail(errors::Wrap(picked.error(), fmt::format("could not cherry-pick to {}", o.Target)));
    }
    auto paths = unmerged(run);
    // When the unmerged paths cannot be listed, a conflict is assumed; skipping instead could drop
    // a change.
    bool conflict = !paths || !paths->empty();
    // Staged changes without unmerged paths mean that the commit is not empty, for example when a
    // hook refused it. It must not be skipped either.
    if (!conflict) conflict = !run({"diff", "--cached", "--quiet", "HEAD"});
    if (conflict) {
      std::vector<std::string> files;
      if (auto again = unmerged(run); again) files = *again;
      auto err = Error::Make<BackportConflict>(o.Target, o.Branch, files, o.Keep);
      if (o.Keep) {
        // The held-back output is shown when the conflict stays for the user; a conflict that is
        // undone returns without flushing.
        current.flush();
        return Fail(err);
      }
      undo();
      return Fail(err);
    }
    // A new holder for each attempt: the old one is replaced without a flush, so what it held
    // about the emptied commit is not shown from here.
    current = held();
    picked = pickWith(current, {"cherry-pick", "--skip"});
  }
  BackportResult partial;
  partial.Target = o.Target;
  partial.Branch = o.Branch;
  partial.Picked = *picks;
  partial.Number = o.Number;
  return finishBackport(run, o.Branch, *onto, from, std::move(partial));
}

Result<BackportResult> ContinueBackport(const Context& ctx, const Runner& runner, const std::string& dir) {
  const Bound run = Bind(ctx, runner, dir, false);
  auto branch = CurrentBranch(ctx, runner, dir);
  if (!branch) {
    return Fail(errors::New("pr backport --continue must run on the backport branch that vn pr backport --keep left"));
  }
  auto number = text::ParseInt(configValue(run, *branch, "vorna-cli-backport"), 10, 64);
  const std::string target = configValue(run, *branch, "vorna-cli-backport-target");
  const std::string onto = configValue(run, *branch, "vorna-cli-backport-onto");
  const std::string from = configValue(run, *branch, "vorna-cli-backport-from");
  // The starting point is not required, since finishBackport copes without it. The other three
  // values are, and a branch that Backport did not create lacks them.
  if (!number || *number <= 0 || target.empty() || onto.empty()) {
    return Fail(
        errors::Format("branch {} is not a backport branch; pr backport --continue must run on the "
                       "branch that vn pr backport --keep left",
                       *branch));
  }
  // The user must have completed the picks first, or the branch would be reported with part of its
  // commits.
  if (Error err = refuseCherryPickInProgress(run)) return Fail(err);
  BackportResult partial;
  partial.Target = target;
  partial.Branch = *branch;
  partial.Picked = text::Fields(configValue(run, *branch, "vorna-cli-backport-picked"));
  partial.Number = *number;
  return finishBackport(run, *branch, onto, from, std::move(partial));
}

Error RecordBackportPull(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& branch,
                         std::int64_t number) {
  // Results are ignored because unsetting a key that is not there fails. Once these are gone,
  // ContinueBackport refuses the branch, and existingBranch names the pull request recorded below
  // instead.
  for (const char* name : kStateKeys) (void)runner.Output(ctx, dir, false, {"config", "--unset", key(branch, name)});
  auto r = runner.Output(ctx, dir, false, {"config", key(branch, "vorna-cli-pr"), std::to_string(number)});
  return r ? Error() : r.error();
}

}  // namespace vn::git

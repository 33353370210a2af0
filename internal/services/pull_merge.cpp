/*
 * Merges pull requests, cancels scheduled merges and brings head branches up to date, turning the
 * server's refusals into errors that say why. Merge and UpdateBranch send their request first and
 * look for the reason afterwards, from the status, the message text and the pull request's record.
 * The helpers at the top search an error's whole chain for an API error of a given status.
 * UpdateBranch marks the outcomes a caller may want to tell apart with sentinels, joined to the
 * server's error where there is one.
 */
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/pulls.h"
#include "internal/services/sdk.h"
#include "internal/transport/api_error.h"

namespace vn::services {

namespace {

// Gives null when the chain has no API error with this status. The pointer refers to a node of
// err's chain, so it must not be used once err is gone or reassigned.
const transport::APIError* statusError(const Error& err, int status) {
  const transport::APIError* found = nullptr;
  errors::Walk(err, [&](const Error& e) {
    if (const auto* a = dynamic_cast<const transport::APIError*>(e.node()); a != nullptr && a->Status == status) {
      found = a;
      return true;
    }
    return false;
  });
  return found;
}

bool stillChecking(const Error& err) {
  const auto* a = statusError(err, 405);
  return a != nullptr && text::ToLower(a->RawMessage).find("try again later") != std::string::npos;
}

}  // namespace

Result<MergeSettingsResult> Pulls::MergeSettings(const Ctx& ctx) const {
  auto r = repoCall(
      ctx, Client, Repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) { return api.GetRepo(c, o, n); });
  if (!r) return Fail(r.error());
  const sdk::Repository& repo = *r;
  MergeSettingsResult out;
  const std::pair<const char*, bool> methods[] = {{"merge", repo.AllowMerge},
                                                  {"rebase", repo.AllowRebase},
                                                  {"rebase-merge", repo.AllowRebaseMerge},
                                                  {"squash", repo.AllowSquash},
                                                  {"fast-forward-only", repo.AllowFastForwardOnlyMerge}};
  for (const auto& [name, allowed] : methods) {
    if (allowed) out.Allowed.emplace_back(name);
  }
  out.Default = repo.DefaultMergeStyle;
  // A default style that is not allowed is replaced by the first allowed one in the order above.
  // With merge off, rebase and squash on and a default of "merge", the result is "rebase". When
  // nothing is allowed, the server's default stays.
  if (!out.Allowed.empty() && std::find(out.Allowed.begin(), out.Allowed.end(), out.Default) == out.Allowed.end()) {
    out.Default = out.Allowed.front();
  }
  out.DeleteBranch = repo.DefaultDeleteBranchAfterMerge;
  return out;
}

Error Pulls::Merge(const Ctx& ctx, std::int64_t number, const MergeOptions& opts) const {
  auto read = get(ctx, number);
  if (!read) return read.error();
  const sdk::PullRequest& pr = *read;
  sdk::MergePullRequestOption body;
  body.Style = opts.Method;
  body.MergeCommitID = opts.Commit;
  body.Title = opts.Title;
  body.Message = opts.Message;
  body.DeleteBranchAfterMerge = opts.DeleteBranch;
  body.ForceMerge = opts.Force;
  body.HeadCommitId = opts.HeadSHA;
  // Unless the caller named a commit, the merge is tied to the head just read, so the request says
  // which commit it is meant for.
  if (body.HeadCommitId.empty() && pr.Head) body.HeadCommitId = pr.Head->Sha;
  body.MergeWhenChecksSucceed = opts.Auto;

  const bool closed = pr.State == "closed";
  // Waiting cannot help a merged, closed or draft pull request, so a "try again later" refusal is
  // not retried for those.
  const bool retryable = !pr.HasMerged && !closed && !pr.Draft;
  auto send = [&]() -> Error {
    return repoDo(ctx, Client, Repository,
                  [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                    return api.MergePullRequest(c, o, n, number, body);
                  });
  };
  Error outcome = send();
  if (outcome && retryable && stillChecking(outcome)) {
    // There is one retry at most. If the wait itself fails, its error is returned and the merge is
    // not sent again.
    if (Error slept = sleepCtx(ctx.ctx(), std::chrono::seconds(2))) return slept;
    outcome = send();
  }
  const std::string key = fmt::format("#{}", number);
  // Taken only after the last assignment to outcome, since it points into that error. An outcome
  // without a 405, success included, leaves through the next line.
  const transport::APIError* refused = statusError(outcome, 405);
  if (refused == nullptr) return Classify(outcome, "pull request", key, Repository);

  std::string reason;
  // Merged is tested before closed because the server counts merged pull requests among the closed
  // ones. These tests use the record read before the first attempt, not a fresh one.
  if (pr.HasMerged) {
    reason = "has already been merged";
  } else if (closed) {
    reason = "is closed";
  } else if (pr.Draft) {
    reason = "is a draft; mark it ready for review first";
  } else if (stillChecking(outcome) && !pr.Mergeable) {
    // An unmergeable record together with a "try again later" answer fits both a conflict and an
    // unfinished check, so the text names both.
    reason = "has conflicting files, or Vorna is still checking whether it can be merged; retry in a moment";
  } else if (stillChecking(outcome)) {
    reason = "cannot be merged yet: Vorna is still checking whether it can be merged; retry in a moment";
  } else if (!pr.Mergeable && refused->ServerMessage.empty()) {
    reason = "has conflicting files or is otherwise not mergeable";
  } else if (!refused->ServerMessage.empty()) {
    // The server gave its own explanation, which stays in the wrapped error, so nothing is guessed
    // here.
    reason = "cannot be merged";
  } else {
    return Classify(outcome, "pull request", key, Repository);
  }
  return errors::Wrapf(outcome, "pull request #{} {}", number, reason);
}

// True means a scheduled merge was cancelled. A 404 gives false instead of an error.
Result<bool> Pulls::CancelAutoMerge(const Ctx& ctx, std::int64_t number) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                       return api.CancelScheduledAutoMerge(c, o, n, number);
                     });
  if (!err) return true;
  if (statusError(err, 404) != nullptr) return false;
  return Fail(Classify(err, "pull request", fmt::format("#{}", number), Repository));
}

}  // namespace vn::services

namespace vn::services {

// These are constant-initialised, so they can be used before any dynamic initialisation has run.
constinit const errors::Sentinel ErrBranchUpToDate("the head branch already has the commits of the base branch");
constinit const errors::Sentinel ErrRebaseUpdateOff("the repository does not allow rebase updates");
constinit const errors::Sentinel ErrBranchConflicts("the head branch conflicts with the base branch");

namespace {
// "sentinel: cause", with both in the chain.
class pairError : public ErrorNode {
 public:
  pairError(Error a, Error b) : a_(std::move(a)), b_(std::move(b)) {}
  std::string Message() const override { return a_.Message() + ": " + b_.Message(); }
  // Both errors are listed, so a search of the chain finds the sentinel as well as the API error
  // behind it.
  std::vector<Error> Causes() const override { return {a_, b_}; }

 private:
  Error a_, b_;
};
Error joined(const Error& sentinel, const Error& cause) { return Error::Make<pairError>(sentinel, cause); }
}  // namespace

Error Pulls::UpdateBranch(const Ctx& ctx, bool rebase, const Pull& pull) const {
  // When the merge base is the tip of the base branch, the head already contains it and no request
  // is needed. An empty merge base proves nothing, so the server is asked.
  if (!pull.MergeBase.empty() && pull.MergeBase == pull.BaseSHA) return ErrBranchUpToDate;
  Error err;
  if (rebase) {
    auto repo = repoCall(ctx, Client, Repository,
                         [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                           return api.GetRepo(c, o, n);
                         });
    if (!repo) return repo.error();
    if (!repo->AllowRebaseUpdate) return ErrRebaseUpdateOff;
    err = rebaseBranch(ctx, pull.Number);
  } else {
    err = repoDo(ctx, Client, Repository,
                 [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                   return api.UpdatePullRequest(c, o, n, pull.Number);
                 });
  }
  const auto* a = errors::As<transport::APIError>(err);
  if (a == nullptr) return err ? pullError(ctx, err, pull.Number) : Error{};
  // A 500 can also mean there was nothing to update. The message is checked first because upToDate
  // costs further requests.
  if (a->Status == 500 && (a->RawMessage.find("is up to date") != std::string::npos || upToDate(ctx, pull.Number))) {
    return joined(ErrBranchUpToDate, err);
  }
  if (a->Status == 409) return joined(ErrBranchConflicts, err);
  return pullError(ctx, err, pull.Number);
}

// Answers false whenever something cannot be read, so the caller then reports the original error.
// Otherwise equal merge base and base tip settle it, and failing that, a comparison from head to
// base that finds no commits.
bool Pulls::upToDate(const Ctx& ctx, std::int64_t number) const {
  auto r = get(ctx, number);
  if (!r || !r->Head || !r->Base || r->Head->Sha.empty() || r->Base->Sha.empty()) return false;
  if (r->MergeBase == r->Base->Sha) return true;
  auto cmp = repoCall(ctx, Client, Repository,
                      [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                        return api.CompareCommits(c, o, n, r->Head->Sha, r->Base->Sha);
                      });
  return cmp && cmp->TotalCommits == 0;
}

}  // namespace vn::services

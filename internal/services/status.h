// The dashboard of one account on one instance: its open issues and pull
// requests in every role, what mentions it, and the failing runs of a
// repository, gathered side by side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/actions.h"
#include "internal/services/context.h"
#include "internal/services/pulls.h"
#include "internal/services/search.h"

namespace vn::services {

struct PullStatus {
  std::optional<Pull> CurrentBranch;
  std::vector<SearchItem> Authored;
  std::vector<SearchItem> Assigned;
  std::vector<SearchItem> ReviewRequested;
};
VN_RECORD(PullStatus, VN_FIELD(CurrentBranch, "current_branch"), VN_FIELD(Authored, "authored"),
          VN_FIELD(Assigned, "assigned"), VN_FIELD(ReviewRequested, "review_requested"));

struct AccountStatus {
  std::string Host;
  std::string User;
  std::string Repository;
  std::vector<SearchItem> AssignedIssues;
  PullStatus PullRequests;
  std::vector<SearchItem> Mentions;
  std::string RunsRepository;
  std::vector<Run> FailingRuns;
  bool RunsIncluded = false;
};
VN_RECORD(AccountStatus, VN_FIELD(Host, "host"), VN_FIELD(User, "user"), VN_FIELD(Repository, "repository"),
          VN_FIELD(AssignedIssues, "assigned_issues"), VN_FIELD(PullRequests, "pull_requests"),
          VN_FIELD(Mentions, "mentions"), VN_FIELD(RunsRepository, "runs_repository"),
          VN_FIELD(FailingRuns, "failing_runs"), VN_FIELD(RunsIncluded, "runs_included"));

struct Status {
  transport::Client Client;
  std::string Repository;  // "owner/name"; empty: every repository

  // The whole dashboard; `runs` names the repository whose failing runs are
  // read ("" for none), `discovered` that it came from the clone. On failure
  // the record as far as it was filled comes back with the error.
  Partial<AccountStatus> Summary(const Ctx& ctx, std::int64_t limit, const std::string& runs, bool discovered) const;
  Partial<PullStatus> Pulls(const Ctx& ctx, std::int64_t limit) const;

 private:
  Error requestedReviews(const Ctx& ctx, std::int64_t limit, std::vector<SearchItem>& out) const;
  Error failingRuns(const Ctx& ctx, std::int64_t limit, const std::string& runs, bool discovered,
                    AccountStatus& out) const;
};

}  // namespace vn::services

// Time logged on issues and pull requests, and the account's stopwatch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/data/time.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/transport/client.h"
#include "sdk/times.h"

namespace vn::services {

struct TrackedTime {
  std::int64_t ID = 0;
  std::int64_t Seconds = 0;
  std::optional<std::string> CreatedAt;
  std::string User;
  std::string Repository;  // "owner/name" of the issue
  std::int64_t IssueNumber = 0;
  std::string IssueTitle;
  std::string IssueURL;
};
VN_RECORD(TrackedTime, VN_FIELD(ID, "id"), VN_FIELD(Seconds, "seconds"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(User, "user"), VN_FIELD(Repository, "repository"), VN_FIELD(IssueNumber, "issue_number"),
          VN_FIELD(IssueTitle, "issue_title"), VN_FIELD(IssueURL, "issue_url"));

struct Stopwatch {
  std::string Repository;
  std::int64_t IssueNumber = 0;
  std::string IssueTitle;
  std::int64_t Seconds = 0;
  std::optional<std::string> StartedAt;
};
VN_RECORD(Stopwatch, VN_FIELD(Repository, "repository"), VN_FIELD(IssueNumber, "issue_number"),
          VN_FIELD(IssueTitle, "issue_title"), VN_FIELD(Seconds, "seconds"),
          VN_FIELD(StartedAt, "started_at,date-time"));

// What ListPage lists: the account's time, one issue's, or the repository's.
struct TimeOptions {
  bool Mine = false;
  std::int64_t Issue = 0;
  std::string Username{};
  std::int64_t Limit = 30;
  std::int64_t Page = 1;
  std::optional<data::Time> Since{};
  std::optional<data::Time> Before{};
};

// "no stopwatch is running", wrapped with the issue; compared by identity.
extern const errors::Sentinel ErrNoStopwatch;

TrackedTime trackedTimeFrom(const sdk::TrackedTime& t, const std::string& repository);

struct Times {
  transport::Client Client;
  std::string Repository;  // "owner/name"; empty for the account-wide operations

  Result<Page<TrackedTime>> ListPage(const Ctx& ctx, const TimeOptions& opt) const;
  // The issue's record of that ID, from all of the issue's records.
  Result<TrackedTime> Find(const Ctx& ctx, std::int64_t issue, std::int64_t id) const;
  Result<TrackedTime> Create(const Ctx& ctx, std::int64_t issue, std::int64_t seconds) const;
  Error Delete(const Ctx& ctx, std::int64_t issue, std::int64_t id) const;
  // Deletes the account's time on the issue; false when it had none.
  Result<bool> Reset(const Ctx& ctx, std::int64_t issue) const;

  // The account's running stopwatches on the whole instance.
  Result<std::vector<Stopwatch>> Running(const Ctx& ctx) const;
  struct runningOn {
    Stopwatch stopwatch;
    bool found = false;
    // No stopwatch of the account runs on that number in any repository.
    bool certainlyNone = false;
  };
  // The stopwatch on the issue; a failed read finds nothing and is certain of
  // nothing.
  runningOn RunningOn(const Ctx& ctx, std::int64_t issue) const;
  Error Start(const Ctx& ctx, std::int64_t issue) const;
  Error Stop(const Ctx& ctx, std::int64_t issue) const;
  Error Cancel(const Ctx& ctx, std::int64_t issue) const;

 private:
  Error trackingError() const;
  Error issueError(const Ctx& ctx, const Error& err, std::int64_t issue) const;
  Error stopwatchError(const Ctx& ctx, const Error& err, std::int64_t issue) const;
  Error notFound(std::int64_t issue, std::int64_t id) const;
};

// Whether the server's answer says time tracking is off.
bool trackingOff(const Error& err);

}  // namespace vn::services

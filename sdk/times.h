// Tracked time on issues and the account's running stopwatches (endpoints of
// the issues area).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sdk/core.h"
#include "sdk/issues.h"

namespace vn::sdk {

// One entry of time spent on an issue.
struct TrackedTime {
  std::int64_t ID = 0;
  ::vn::sdk::Time Created;
  std::int64_t Time = 0;  // seconds
  std::int64_t UserID = 0;
  std::string UserName;
  std::int64_t IssueID = 0;  // the issue's ID, not its number
  std::optional<::vn::sdk::Issue> Issue;
};
VN_RECORD(TrackedTime, VN_FIELD(ID, "id"), VN_FIELD(Created, "created"), VN_FIELD(Time, "time"),
          VN_FIELD(UserID, "user_id"), VN_FIELD(UserName, "user_name"), VN_FIELD(IssueID, "issue_id"),
          VN_FIELD(Issue, "issue"));

// A running stopwatch of the signed-in account.
struct StopWatch {
  Time Created;
  std::int64_t Seconds = 0;
  std::string Duration;  // as the server writes it
  std::int64_t IssueIndex = 0;
  std::string IssueTitle;
  std::string RepoOwnerName;
  std::string RepoName;
};
VN_RECORD(StopWatch, VN_FIELD(Created, "created"), VN_FIELD(Seconds, "seconds"), VN_FIELD(Duration, "duration"),
          VN_FIELD(IssueIndex, "issue_index"), VN_FIELD(IssueTitle, "issue_title"),
          VN_FIELD(RepoOwnerName, "repo_owner_name"), VN_FIELD(RepoName, "repo_name"));

// Time to book on an issue; every key is always sent (an unset Created as
// the zero time, an unset User as "").
struct AddTimeOption {
  std::int64_t Time = 0;  // seconds; negative takes time off
  ::vn::sdk::Time Created;
  std::string User;

  Error Validate() const;
};
VN_RECORD(AddTimeOption, VN_FIELD(Time, "time"), VN_FIELD(Created, "created"), VN_FIELD(User, "user_name"));

// Filters of the tracked-time lists (query only).
struct ListTrackedTimesOptions {
  ListOptions List;
  ::vn::sdk::Time Since;
  ::vn::sdk::Time Before;
  std::string User;

  std::string QueryEncode() const;
};

struct ListStopwatchesOptions {
  ListOptions List;
};

}  // namespace vn::sdk

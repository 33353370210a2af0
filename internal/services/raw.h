// Requests the API client has no call for: an issue read with its pin
// position and projects, and a rebase update of a pull request's branch.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/platform/data/record.h"
#include "sdk/issues.h"

namespace vn::services {

struct rawProject {
  std::int64_t ID = 0;
  bool IsClosed = false;
};
VN_RECORD(rawProject, VN_FIELD(ID, "id"), VN_FIELD(IsClosed, "is_closed"));

// The keys of an issue answer beside those of sdk::Issue.
struct rawIssueExtra {
  std::int64_t PinOrder = 0;
  std::vector<rawProject> Projects;
};
VN_RECORD(rawIssueExtra, VN_FIELD(PinOrder, "pin_order"), VN_FIELD(Projects, "projects"));

struct rawIssue {
  sdk::Issue Issue;
  std::int64_t PinOrder = 0;
  std::vector<rawProject> Projects;
};

}  // namespace vn::services

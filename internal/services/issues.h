// The issue service value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/convert.h"
#include "internal/services/raw.h"
#include "internal/services/sdk.h"
#include "internal/transport/client.h"

namespace vn::services {

struct Issues {
  transport::Client Client;
  std::string Repository;  // "owner/name"
  bool Pulls = false;      // the items are meant as pull requests (wording only)

  // One GET of the issue with the keys the API client does not decode
  // (raw.cpp); a failure is explained by issueError.
  Result<rawIssue> viewRaw(const Ctx& ctx, std::int64_t number) const;
  // The IDs of the open projects the issue is on, in the answer's order.
  Result<std::pair<std::vector<std::int64_t>, Issue>> viewOnProjects(const Ctx& ctx, std::int64_t number) const;
  // The issue with its Pinned flag.
  Result<Issue> ViewPinned(const Ctx& ctx, std::int64_t number) const;
};

}  // namespace vn::services

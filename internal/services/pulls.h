// The pull request service value.
#pragma once

#include <cstdint>
#include <string>

#include "internal/platform/errors/errors.h"
#include "internal/services/sdk.h"
#include "internal/transport/client.h"

namespace vn::services {

struct Pulls {
  transport::Client Client;
  std::string Repository;  // "owner/name"

  // Updates the pull request's branch by rebase (raw.cpp); the refusal's
  // APIError comes back unchanged for the caller to word.
  Error rebaseBranch(const Ctx& ctx, std::int64_t number) const;
};

}  // namespace vn::services

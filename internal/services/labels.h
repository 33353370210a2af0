// Labels of a repository or an organisation, as issue filters need them.
#pragma once

#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/convert.h"
#include "internal/services/sdk.h"
#include "internal/transport/client.h"

namespace vn::services {

struct Labels {
  transport::Client Client;
  std::string Repository;    // "owner/name"
  std::string Organization;  // set instead of Repository for an organisation's labels

  // Every label, in the server's order.
  Result<std::vector<Label>> All(const Ctx& ctx) const;
  // Each name must be exactly one of the repository's labels: the server
  // silently matches nothing for an unknown one.
  Error RequireFilterNames(const Ctx& ctx, const std::vector<std::string>& names) const;
};

}  // namespace vn::services

// The user search of an instance, as completion of user names uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/sdk.h"

namespace vn::services {

struct AdminUser {
  std::string Username;
  std::string FullName;
};

struct AdminUsers {
  transport::Client Client;

  // The first `limit` users whose login or name matches `query`.
  Result<std::vector<AdminUser>> Search(const Ctx& ctx, const std::string& query, std::int64_t limit) const;
};

}  // namespace vn::services

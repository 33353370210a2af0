#include "internal/services/admin_users.h"

#include "sdk/users.h"

namespace vn::services {

Result<std::vector<AdminUser>> AdminUsers::Search(const Ctx& ctx, const std::string& query, std::int64_t limit) const {
  sdk::SearchUsersOption opt;
  opt.List = listOptions(static_cast<int>(limit), 1);
  opt.KeyWord = query;
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Users.SearchUsers(c, opt); });
  if (a.Err) return Fail(a.Err);
  std::vector<AdminUser> out;
  for (const auto& u : a.Value) {
    if (u.UserName.empty()) continue;
    out.push_back({u.UserName, u.FullName});
  }
  return out;
}

}  // namespace vn::services

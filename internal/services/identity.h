// Facts about the account and the instance behind a transport client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"

namespace vn::services {

// The login the client's requests act as (the sudo user when one is set);
// remembered per client and sudo user for the life of the process.
Result<std::string> CurrentAccount(const Ctx& ctx, const transport::Client& client);
// The scopes of the access token in use, in the server's order.
Result<std::vector<std::string>> TokenScopes(const Ctx& ctx, const transport::Client& client);
// The instance's version text, as the server sent it.
Result<std::string> ServerVersion(const Ctx& ctx, const transport::Client& client);
// The most items the instance returns in one page.
Result<std::int64_t> MaxPageSize(const Ctx& ctx, const transport::Client& client);
// An empty wanted name matches any login; otherwise equal ignoring case.
bool MatchAccount(std::string_view wanted, std::string_view login);

// For tests: forgets every remembered login.
void resetAccounts();

}  // namespace vn::services

#include "internal/services/identity.h"

#include <mutex>
#include <vector>

#include "internal/platform/text/text.h"
#include "internal/services/client_key.h"
#include "internal/services/name_or_id.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

// The account a client acts as depends on its credential too: two clients
// of one stack with different tokens are different accounts.
struct AccountKey {
  ClientKey client;
  std::string sudo;
  std::string token;
  const transport::RequestSigner* signer = nullptr;

  bool same(const AccountKey& o) const {
    return client.same(o.client) && sudo == o.sudo && token == o.token && signer == o.signer;
  }
};

std::mutex accountsMu;
std::vector<std::pair<AccountKey, std::string>>& accounts() {
  static std::vector<std::pair<AccountKey, std::string>> cache;
  return cache;
}

Error noAccount() {
  static const Error e = errors::New("Vorna did not return an authenticated account");
  return e;
}

}  // namespace

void resetAccounts() {
  std::lock_guard lk(accountsMu);
  accounts().clear();
}

Result<std::string> CurrentAccount(const Ctx& ctx, const transport::Client& client) {
  AccountKey key{ClientKey::Of(client), client.Sudo, client.Token, client.Signer.get()};
  if (key.client.valid()) {
    std::lock_guard lk(accountsMu);
    for (const auto& [k, login] : accounts()) {
      if (k.same(key)) return login;
    }
  }
  auto a = call(ctx, client, [](const Ctx& c, sdk::Client& api) { return api.Users.GetMyUserInfo(c); });
  if (a.Err) return Fail(a.Err);
  std::string login = a.Value.UserName;
  if (text::TrimSpace(login).empty()) return Fail(noAccount());
  if (key.client.valid()) {
    std::lock_guard lk(accountsMu);
    auto& cache = accounts();
    std::erase_if(cache, [&](const auto& e) { return e.first.same(key) || e.first.client.expired(); });
    cache.emplace_back(std::move(key), login);
  }
  return login;
}

Result<std::vector<std::string>> TokenScopes(const Ctx& ctx, const transport::Client& client) {
  auto a = call(ctx, client, [](const Ctx& c, sdk::Client& api) { return api.Users.GetCurrentAccessToken(c); });
  if (a.Err) return Fail(a.Err);
  return std::move(a.Value.Scopes);
}

Result<std::string> ServerVersion(const Ctx& ctx, const transport::Client& client) {
  auto a = call(ctx, client, [](const Ctx& c, sdk::Client& api) { return api.Meta.ServerVersion(c); });
  if (a.Err) return Fail(a.Err);
  return std::move(a.Value);
}

Result<std::int64_t> MaxPageSize(const Ctx& ctx, const transport::Client& client) {
  auto a = call(ctx, client, [](const Ctx& c, sdk::Client& api) { return api.Settings.GetGlobalAPISettings(c); });
  if (a.Err) return Fail(a.Err);
  return a.Value ? a.Value->MaxResponseItems : 0;
}

bool MatchAccount(std::string_view wanted, std::string_view login) {
  return wanted.empty() || foldEqual(wanted, login);
}

}  // namespace vn::services

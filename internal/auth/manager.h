// The account manager: adds, replaces and removes accounts, keeping
// hosts.yml and the stored credentials consistent, refreshes OAuth tokens and
// answers git's credential requests.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "internal/auth/credentials.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/settings/settings.h"
#include "internal/transport/http.h"

namespace vn::auth {

// Instance-level choices of a login.
struct HostOptions {
  std::string OAuthClientID;
  bool Insecure = false;
  std::map<std::string, std::string> Headers;  // an empty value removes the header
  std::string ClientCert;
  std::string ClientKey;
  bool Replace = false;

  settings::Host Apply(const settings::Host& host) const;
};

// A refresh whose new token could not be stored: the token in Refreshed is
// good, the stored one may be stale.
class UnsavedRefreshError : public ErrorNode {
 public:
  UnsavedRefreshError(Credential refreshed, Error err) : Refreshed(std::move(refreshed)), Err(std::move(err)) {}
  std::string Message() const override;
  std::vector<Error> Causes() const override { return {Err}; }
  Credential Refreshed;
  Error Err;
};

class Manager {
 public:
  Manager(settings::Store& settings, const Store& credentials) : settings_(&settings), credentials_(&credentials) {}

  // A token or OAuth account ("token" or "oauth") with its credential.
  Error Register(const std::string& instance, const std::string& account, const std::string& store_kind,
                 const std::string& auth_method, const HostOptions& options, const Credential& credential);
  // An account that signs with an SSH key ("ssh" or "httpsign").
  Error RegisterHTTPSign(const std::string& instance, const std::string& account, settings::Account record,
                         const HostOptions& options);
  // Removes an account; the value is the credential it had (empty when none
  // could be loaded).
  Result<Credential> Logout(const std::string& instance, const std::string& account);
  // The account's credential, refreshed first when it is an OAuth token that
  // expires within 5 minutes (or always with force).
  Result<Credential> Refresh(const Context& ctx, const std::string& instance, const std::string& account,
                             std::shared_ptr<transport::HTTPClient> http, bool force,
                             std::chrono::system_clock::time_point now);
  // The credential git gets for the account.
  Result<Credential> GitCredential(const Context& ctx, const std::string& instance, const std::string& account,
                                   std::shared_ptr<transport::HTTPClient> http,
                                   std::chrono::system_clock::time_point now);

  // Why the system keyring cannot keep credentials here (none when it can).
  Error KeyringProblem() const { return credentials_->KeyringProblem(); }

  Error registerAccount(const std::string& instance, const std::string& account, const HostOptions& options,
                        const Credential* credential, const settings::Account& record);

  // How long a refresh waits for the token endpoint.
  std::chrono::nanoseconds RefreshTimeout = std::chrono::seconds(20);

 private:
  settings::Store* settings_;
  const Store* credentials_;
};

Result<Manager> NewManager(settings::Store* settings, const Store* credentials);

// Whether the token must be refreshed: it expires at most 5 minutes after now.
bool needsRefresh(const Credential& c, std::chrono::system_clock::time_point now);

}  // namespace vn::auth

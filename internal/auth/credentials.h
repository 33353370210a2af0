// The credential store: the token of every "token" or "oauth" account, kept
// in the system keyring or in a private file under the configuration
// directory, as the account record says.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::auth {

struct Credential {
  std::string AccessToken;
  std::string RefreshToken;
  // When the access token expires; empty when no expiry was given.
  std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> ExpiresAt;
  // The zone offset the expiry carries (written as "Z" when zero).
  std::chrono::seconds ExpiresAtOffset{0};
};

// Compact JSON: access_token, then refresh_token and expires_at when set.
std::string EncodeCredential(const Credential& c);
Result<Credential> DecodeCredential(std::string_view json);

// A keyring entry that does not exist.
class KeyringNotFoundError : public ErrorNode {
 public:
  std::string Message() const override { return "secret not found in keyring"; }
};
bool IsKeyringNotFound(const Error& err);

// Entries found by service and user name.
class Keyring {
 public:
  virtual ~Keyring() = default;
  virtual Error Delete(const std::string& service, const std::string& user) = 0;
  virtual Result<std::string> Get(const std::string& service, const std::string& user) = 0;
  virtual Error Set(const std::string& service, const std::string& user, const std::string& secret) = 0;
};

// The desktop's Secret Service over D-Bus; libsecret is loaded on first use.
class SystemKeyring : public Keyring {
 public:
  Error Delete(const std::string& service, const std::string& user) override;
  Result<std::string> Get(const std::string& service, const std::string& user) override;
  Error Set(const std::string& service, const std::string& user, const std::string& secret) override;
};

// SHA-256 of instance, one NUL byte and account, as 64 hex digits.
std::string Identity(std::string_view instance, std::string_view account);

// The keyring service of an instance: "vorna-cli:" and the URL without a
// leading "https://".
std::string KeyringService(std::string_view instance);
inline constexpr std::string_view LegacyKeyringService = "vorna-cli";

class Store {
 public:
  std::string Dir;
  std::shared_ptr<auth::Keyring> Keyring;  // absent: no keyring client
  Error Denied;                            // when set, every Load fails with it

  // kind is the account's credential_store: "keyring" or "file".
  Result<Credential> Load(const std::string& instance, const std::string& account, const std::string& kind) const;
  Error Save(const std::string& instance, const std::string& account, const std::string& kind,
             const Credential& credential) const;
  Error Delete(const std::string& instance, const std::string& account, const std::string& kind) const;
  // Why the keyring cannot keep credentials here, or no error when it answers.
  Error KeyringProblem() const;

  std::string filename(const std::string& instance, const std::string& account) const;
  Result<std::string> keyringGet(const std::string& instance, const std::string& account) const;
};

}  // namespace vn::auth

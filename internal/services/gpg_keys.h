// The GPG public keys of the account a command acts as.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/keys.h"

namespace vn::services {

struct GPGKeyEmail {
  std::string Email;
  bool Verified = false;
};
VN_RECORD(GPGKeyEmail, VN_FIELD(Email, "email"), VN_FIELD(Verified, "verified"));

// ID is the number that View and Delete take, while KeyID is the textual ID that is sent when a
// key is verified.
struct GPGKey {
  std::int64_t ID = 0;
  std::string KeyID;
  std::string PrimaryKeyID;
  std::string PublicKey;
  std::vector<GPGKeyEmail> Emails;
  // Holds only the key IDs of the subkeys; gpgKeyFrom drops their other details.
  std::vector<std::string> Subkeys;
  bool CanSign = false;
  bool CanEncryptComms = false;
  bool CanEncryptStorage = false;
  bool CanCertify = false;
  bool Verified = false;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> ExpiresAt;
};
// Each member of GPGKey has an entry here, so a new member needs one too if it is to be part of
// the record.
VN_RECORD(GPGKey, VN_FIELD(ID, "id"), VN_FIELD(KeyID, "key_id"), VN_FIELD(PrimaryKeyID, "primary_key_id"),
          VN_FIELD(PublicKey, "public_key"), VN_FIELD(Emails, "emails"), VN_FIELD(Subkeys, "subkeys"),
          VN_FIELD(CanSign, "can_sign"), VN_FIELD(CanEncryptComms, "can_encrypt_comms"),
          VN_FIELD(CanEncryptStorage, "can_encrypt_storage"), VN_FIELD(CanCertify, "can_certify"),
          VN_FIELD(Verified, "verified"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(ExpiresAt, "expires_at,date-time"));

struct GPGToken {
  std::string Token;
};
VN_RECORD(GPGToken, VN_FIELD(Token, "token"));

// Keeps the order of emails and subkeys but leaves out null entries, so the lists may be shorter
// than the SDK's.
GPGKey gpgKeyFrom(const sdk::GPGKey& k);

// The methods are const and keep nothing between calls; the struct holds only the client they send
// with.
struct GPGKeys {
  transport::Client Client;

  // The size comes before the page number, and both have the same type, so swapped arguments still
  // compile.
  Result<Page<GPGKey>> List(const Ctx& ctx, std::int64_t size, std::int64_t page) const;
  Result<GPGKey> View(const Ctx& ctx, std::int64_t id) const;
  // `signature` empty sends none.
  Result<GPGKey> Create(const Ctx& ctx, const std::string& armoredKey, const std::string& signature) const;
  // An empty Error means the request succeeded.
  Error Delete(const Ctx& ctx, std::int64_t id) const;
  Result<std::string> Token(const Ctx& ctx) const;
  // `key` is the key's ID in decimal or its GPG key ID.
  Result<GPGKey> Verify(const Ctx& ctx, const std::string& key, const std::string& signature) const;
};

}  // namespace vn::services

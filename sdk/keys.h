// A repository's deploy keys and deploy tokens; an account's SSH and GPG keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/repository.h"
#include "sdk/users.h"

namespace vn::sdk {

struct DeployKey {
  std::int64_t ID = 0;
  std::string KeyType;  // "token" for a deploy token
  std::int64_t KeyID = 0;
  std::string Key;
  std::string URL;
  std::string Title;
  std::string Fingerprint;
  std::string Token;  // a credential: handed to the caller only
  Time Created;
  bool ReadOnly = false;
  std::optional<::vn::sdk::Repository> Repository;
};
VN_RECORD(DeployKey, VN_FIELD(ID, "id"), VN_FIELD(KeyType, "key_type"), VN_FIELD(KeyID, "key_id"), VN_FIELD(Key, "key"),
          VN_FIELD(URL, "url"), VN_FIELD(Title, "title"), VN_FIELD(Fingerprint, "fingerprint"),
          VN_FIELD(Token, "token,omitempty"), VN_FIELD(Created, "created_at"), VN_FIELD(ReadOnly, "read_only"),
          VN_FIELD(Repository, "repository,omitempty"));

struct CreateKeyOption {
  std::string Title;
  std::string Key;
  bool ReadOnly = false;
};
VN_RECORD(CreateKeyOption, VN_FIELD(Title, "title"), VN_FIELD(Key, "key"), VN_FIELD(ReadOnly, "read_only"));

struct CreateDeployKeyTokenOption {
  std::string Title;
  bool ReadOnly = false;
};
VN_RECORD(CreateDeployKeyTokenOption, VN_FIELD(Title, "title"), VN_FIELD(ReadOnly, "read_only"));

// An SSH public key of an account.
struct PublicKey {
  std::int64_t ID = 0;
  std::string Key;
  std::string URL;
  std::string Title;
  std::string Fingerprint;
  Time Created;
  Time Updated;
  std::optional<User> Owner;
  bool ReadOnly = false;
  std::string KeyType;
};
VN_RECORD(PublicKey, VN_FIELD(ID, "id"), VN_FIELD(Key, "key"), VN_FIELD(URL, "url,omitempty"),
          VN_FIELD(Title, "title,omitempty"), VN_FIELD(Fingerprint, "fingerprint,omitempty"),
          VN_FIELD(Created, "created_at,omitempty"), VN_FIELD(Updated, "last_used_at,omitempty"),
          VN_FIELD(Owner, "user,omitempty"), VN_FIELD(ReadOnly, "read_only,omitempty"),
          VN_FIELD(KeyType, "key_type,omitempty"));

struct GPGKeyEmail {
  std::string Email;
  bool Verified = false;
};
VN_RECORD(GPGKeyEmail, VN_FIELD(Email, "email"), VN_FIELD(Verified, "verified"));

// A GPG key of an account, or one of its subkeys.
struct GPGKey {
  std::int64_t ID = 0;
  std::string PrimaryKeyID;
  std::string KeyID;
  std::string PublicKey;
  std::vector<std::optional<GPGKeyEmail>> Emails;
  std::vector<std::optional<GPGKey>> SubsKey;
  bool CanSign = false;
  bool CanEncryptComms = false;
  bool CanEncryptStorage = false;
  bool CanCertify = false;
  bool Verified = false;
  Time Created;
  Time Expires;
};
VN_RECORD(GPGKey, VN_FIELD(ID, "id"), VN_FIELD(PrimaryKeyID, "primary_key_id"), VN_FIELD(KeyID, "key_id"),
          VN_FIELD(PublicKey, "public_key"), VN_FIELD(Emails, "emails"), VN_FIELD(SubsKey, "subkeys"),
          VN_FIELD(CanSign, "can_sign"), VN_FIELD(CanEncryptComms, "can_encrypt_comms"),
          VN_FIELD(CanEncryptStorage, "can_encrypt_storage"), VN_FIELD(CanCertify, "can_certify"),
          VN_FIELD(Verified, "verified"), VN_FIELD(Created, "created_at,omitempty"),
          VN_FIELD(Expires, "expires_at,omitempty"));

struct ListPublicKeysOptions {
  ListOptions List;
};
struct ListGPGKeysOptions {
  ListOptions List;
};

struct CreateGPGKeyOption {
  std::string ArmoredKey;
  std::string Signature;
};
VN_RECORD(CreateGPGKeyOption, VN_FIELD(ArmoredKey, "armored_public_key"),
          VN_FIELD(Signature, "armored_signature,omitempty"));

struct VerifyGPGKeyOption {
  std::string KeyID;
  std::string Signature;
};
VN_RECORD(VerifyGPGKeyOption, VN_FIELD(KeyID, "key_id"), VN_FIELD(Signature, "armored_signature"));

struct ListDeployKeysOptions {
  ListOptions List;
  std::int64_t KeyID = 0;
  std::string Fingerprint;
  std::string QueryEncode() const;
};

}  // namespace vn::sdk

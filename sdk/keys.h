// A repository's deploy keys and deploy tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sdk/core.h"
#include "sdk/repository.h"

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
VN_RECORD(DeployKey, VN_FIELD(ID, "id"), VN_FIELD(KeyType, "key_type"), VN_FIELD(KeyID, "key_id"),
          VN_FIELD(Key, "key"), VN_FIELD(URL, "url"), VN_FIELD(Title, "title"), VN_FIELD(Fingerprint, "fingerprint"),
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

struct ListDeployKeysOptions {
  ListOptions List;
  std::int64_t KeyID = 0;
  std::string Fingerprint;
  std::string QueryEncode() const;
};

}  // namespace vn::sdk

// The SSH public keys of the account a command acts as.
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

struct SSHKey {
  std::int64_t ID = 0;
  std::string Title;
  std::string Key;
  std::string Fingerprint;
  std::optional<std::string> CreatedAt;
  bool ReadOnly = false;
};
VN_RECORD(SSHKey, VN_FIELD(ID, "id"), VN_FIELD(Title, "title"), VN_FIELD(Key, "key"),
          VN_FIELD(Fingerprint, "fingerprint"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(ReadOnly, "read_only"));

SSHKey sshKeyFrom(const sdk::PublicKey& k);

struct SSHKeys {
  transport::Client Client;

  Result<Page<SSHKey>> List(const Ctx& ctx, std::int64_t size, std::int64_t page) const;
  Result<std::vector<SSHKey>> All(const Ctx& ctx) const;
  // The key, only when it belongs to the acting account.
  Result<SSHKey> View(const Ctx& ctx, std::int64_t id) const;
  Result<SSHKey> Create(const Ctx& ctx, const std::string& title, const std::string& key) const;
  Error Delete(const Ctx& ctx, std::int64_t id) const;
};

}  // namespace vn::services

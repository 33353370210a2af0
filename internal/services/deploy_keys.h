// The deploy keys of a repository: SSH keys with access to that repository
// only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/keys.h"

namespace vn::services {

struct DeployKey {
  // What View and Delete take to name a key; the title is not accepted there.
  std::int64_t ID = 0;
  std::string Title;
  std::string Key;
  std::string Fingerprint;
  bool ReadOnly = false;
  // Made by timestamp from the API's creation time, and optional, so the output can show null.
  std::optional<std::string> CreatedAt;
};
VN_RECORD(DeployKey, VN_FIELD(ID, "id"), VN_FIELD(Title, "title"), VN_FIELD(Key, "key"),
          VN_FIELD(Fingerprint, "fingerprint"), VN_FIELD(ReadOnly, "read_only"),
          VN_FIELD(CreatedAt, "created_at,date-time"));

DeployKey deployKeyFrom(const sdk::DeployKey& k);

// Holds just the client; the repository is passed with each call as owner/name.
struct DeployKeys {
  transport::Client Client;

  Result<Page<DeployKey>> List(const Ctx& ctx, const std::string& repository, std::int64_t size,
                               std::int64_t page) const;
  Result<DeployKey> View(const Ctx& ctx, const std::string& repository, std::int64_t id) const;
  // Returns the key as the server stored it, with its new ID, and not an echo of the arguments.
  Result<DeployKey> Create(const Ctx& ctx, const std::string& repository, const std::string& title,
                           const std::string& key, bool readOnly) const;
  // An empty error means the key was removed.
  Error Delete(const Ctx& ctx, const std::string& repository, std::int64_t id) const;
};

}  // namespace vn::services

// The named values workflows read: secrets (only ever written) and variables
// (readable), of a repository, an organisation or the account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/transport/client.h"

namespace vn::services {

// The owner of the values: the account first, then an organisation, else the
// repository ("owner/name").
struct ActionScope {
  std::string Repository;
  std::string Organization;
  bool Account = false;

  // "your account", "organization NAME" or the repository.
  std::string String() const;
};

// A listed secret; its value is never part of any record.
struct ActionSecret {
  std::string Name;
  std::string Description;
  std::optional<std::string> CreatedAt;
};
VN_RECORD(ActionSecret, VN_FIELD(Name, "name"), VN_FIELD(Description, "description"),
          VN_FIELD(CreatedAt, "created_at,date-time"));

// What setting a secret did: the name upper-cased as the forge stores it and
// the description sent.
struct SetActionSecret {
  std::string Name;
  std::string Description;
};
VN_RECORD(SetActionSecret, VN_FIELD(Name, "name"), VN_FIELD(Description, "description"));

struct ActionVariable {
  std::string Name;
  std::string Value;
  std::string Description;
};
VN_RECORD(ActionVariable, VN_FIELD(Name, "name"), VN_FIELD(Value, "value"), VN_FIELD(Description, "description"));

// Names go to the server as given; the commands check them.
struct ActionSecrets {
  transport::Client Client;
  ActionScope Scope;

  Result<Page<ActionSecret>> ListPage(const Ctx& ctx, std::int64_t size, std::int64_t page) const;
  // An empty description clears a stored one.
  Result<SetActionSecret> Set(const Ctx& ctx, const std::string& name, const std::string& value,
                              const std::string& description) const;
  Error Delete(const Ctx& ctx, const std::string& name) const;
};

struct ActionVariables {
  transport::Client Client;
  ActionScope Scope;

  Result<Page<ActionVariable>> ListPage(const Ctx& ctx, std::int64_t size, std::int64_t page) const;
  Result<ActionVariable> View(const Ctx& ctx, const std::string& name) const;
  // Creates the variable or updates it; without a description an existing
  // variable keeps its own.
  Result<ActionVariable> Set(const Ctx& ctx, const std::string& name, const std::string& value,
                             const std::optional<std::string>& description) const;
  Error Delete(const Ctx& ctx, const std::string& name) const;
};

}  // namespace vn::services

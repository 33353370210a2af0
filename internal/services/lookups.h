// Lookups many services share, and the errors they explain by asking the
// server once more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/errors.h"
#include "sdk/repository.h"

namespace vn::services {

struct OrganizationLookup {
  std::int64_t ID = 0;
  bool Found = false;
};
// Whether `name` is an organisation (a 404 is "not found", not an error).
Result<OrganizationLookup> organization(const Ctx& ctx, const transport::Client& client, const std::string& name);
// None when the user exists (or is hidden from the caller).
Error userExists(const Ctx& ctx, const transport::Client& client, const std::string& name);
Error OwnerExists(const Ctx& ctx, const transport::Client& client, const std::string& name);
// None when `ref` names a branch, tag or commit of the repository.
Error requireRef(const Ctx& ctx, const transport::Client& client, const std::string& repository, const std::string& ref,
                 const std::string& kind);

// Explanations -------------------------------------------------------------

// The repository's not-found error when it is gone, else none.
Error missingRepository(const Ctx& ctx, const transport::Client& client, const std::string& repository);
Error repositoryItemError(const Ctx& ctx, const transport::Client& client, const std::string& repository,
                          const Error& err, const std::string& kind, const std::string& key);
Error unitError(const Ctx& ctx, const transport::Client& client, const std::string& repository, const Error& err,
                const std::string& unit);
Error unitOff(const Ctx& ctx, const transport::Client& client, const std::string& repository, const Error& err,
              const std::string& unit);
Error unitOffIn(const sdk::Repository* record, const Error& lookupErr, const std::string& repository, const Error& err,
                const std::string& unit);
// The error of an issue or pull request operation (`pulls` words it so).
Error issueError(const Ctx& ctx, const transport::Client& client, const std::string& repository, bool pulls,
                 const Error& err, std::int64_t number);

// The owner of a scoped listing (webhooks, runners).
struct OwnerScope {
  std::string Repository;
  std::string Organization;
  bool Account = false;
  bool Global = false;

  Error listError(const Error& err) const;
  Error itemError(const Ctx& ctx, const transport::Client& client, const Error& err, const std::string& kind,
                  std::int64_t id) const;
};

// After a 404 under --sudo: the error naming a --sudo user that does not
// exist, else none.
Error MissingSudoUser(const Ctx& ctx, const transport::Client* client);

}  // namespace vn::services

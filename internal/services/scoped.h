// The endpoint family that serves an owner scope: the instance, the account,
// an organisation or a repository, in that order of precedence.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/lookups.h"

namespace vn::services {

enum class scopeLevel { instance, account, organization, repository };

struct scopeEndpoint {
  scopeLevel at = scopeLevel::repository;
  std::string owner, name;  // a repository's parts; owner is the organisation
};

// A malformed repository fails here, before anything is sent.
Result<scopeEndpoint> endpointOf(const OwnerScope& s);

// Calls the one of the endpoint methods that serves the scope. `instance`
// may be nullptr for families without an instance form (never chosen then).
template <class Api, class G, class U, class O, class R>
auto scoped(const scopeEndpoint& e, Api& a, G&& instance, U&& account, O&& org, R&& repo) {
  if constexpr (!std::is_null_pointer_v<std::remove_cvref_t<G>>) {
    if (e.at == scopeLevel::instance) return instance(a);
  }
  switch (e.at) {
    case scopeLevel::instance:
    case scopeLevel::account: return account(a);
    case scopeLevel::organization: return org(a, e.owner);
    case scopeLevel::repository: break;
  }
  return repo(a, e.owner, e.name);
}

}  // namespace vn::services

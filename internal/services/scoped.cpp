/*
 * Turns an owner scope into endpoint coordinates by testing its fields in turn; an organisation
 * name is passed on unchecked, and only the repository case is parsed and can fail.
 */
#include "internal/services/scoped.h"
#include "internal/services/sdk.h"

namespace vn::services {

Result<scopeEndpoint> endpointOf(const OwnerScope& s) {
  if (s.Global) return scopeEndpoint{scopeLevel::instance, "", ""};
  if (s.Account) return scopeEndpoint{scopeLevel::account, "", ""};
  if (!s.Organization.empty()) return scopeEndpoint{scopeLevel::organization, s.Organization, ""};
  auto parts = splitRepository(s.Repository);
  if (!parts) return Fail(parts.error());
  return scopeEndpoint{scopeLevel::repository, parts->first, parts->second};
}

}  // namespace vn::services

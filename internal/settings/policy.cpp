/*
 * Turns a policy file into a checked Policy: it is read, decoded and then tested value by value,
 * and the first failure ends the load with an error.
 */
#include "internal/settings/policy.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/settings/files.h"
#include "internal/settings/settings.h"
#include "internal/settings/yaml.h"

namespace vn::settings {

Result<Policy> LoadPolicy(const std::string& file) {
  if (file.empty()) return Policy{};
  auto bytes = readFile(file);
  if (!bytes) {
    if (bytes.error().notExist) return Policy{};
    if (bytes.error().tooLarge) return Fail(bytes.error().err);
    return Fail(errors::Wrapf(bytes.error().err, "read policy {}", file));
  }
  Policy p;
  if (!text::TrimSpace(*bytes).empty()) {
    if (auto err = decode(file, *bytes, p, true)) return Fail(err);
  }
  // Set for a blank file too, so an empty Path tells a missing file from one that sets nothing.
  p.Path = file;
  // The match is exact: unset passes, Disabled with a capital does not.
  if (!p.Extensions.empty() && p.Extensions != "enabled" && p.Extensions != "disabled")
    return Fail(errors::Format("policy {}: extensions must be enabled or disabled", file));
  if (!p.ExtensionCredentials.empty() && p.ExtensionCredentials != "allowed" && p.ExtensionCredentials != "denied")
    return Fail(errors::Format("policy {}: extension_credentials must be allowed or denied", file));
  if (auto err = validateExtensionSources(p.ExtensionHosts, p.ExtensionOwners))
    return Fail(errors::Wrapf(err, "policy {}", file));
  return p;
}

}  // namespace vn::settings

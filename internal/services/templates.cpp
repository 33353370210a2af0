/*
 * Reads licence and .gitignore templates through the instance client and copies them into this
 * namespace's records. A single read hands fetchIgnoringCase two lambdas: one fetches by exact
 * name, the other lists the names to try after a 404. The listing of .gitignore names comes from
 * Repositories, as do both fallback listings.
 */
#include "internal/services/templates.h"

#include "internal/services/repositories.h"
#include "internal/services/sdk.h"

namespace vn::services {

Result<std::vector<LicenseEntry>> Templates::Licenses(const Ctx& ctx) const {
  auto a = call(ctx, Client, [](const Ctx& c, sdk::Client& api) { return api.Templates.ListLicenses(c); });
  if (a.Err) return Fail(a.Err);
  std::vector<LicenseEntry> out;
  out.reserve(a.Value.size());
  for (const auto& e : a.Value) {
    out.push_back({e.Key, e.Name, e.URL});
  }
  return out;
}

// For a key typed "mit" that answers 404 while the listing holds "MIT", the fetch runs a second
// time with "MIT".
Result<services::License> Templates::License(const Ctx& ctx, const std::string& key) const {
  auto fetch = [&](const std::string& k) -> Result<services::License> {
    auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Templates.GetLicense(c, k); });
    if (a.Err) return Fail(a.Err);
    // An answer without error but without a value becomes a record of default fields, not a
    // failure.
    auto v = a.Value.value_or(sdk::LicenseTemplateInfo{});
    return services::License{v.Key, v.Name, v.URL, v.Body, v.Implementation};
  };
  return fetchIgnoringCase<services::License>("license", key, fetch,
                                              [&] { return Repositories{Client}.Licenses(ctx); });
}

Result<std::vector<GitignoreEntry>> Templates::Gitignores(const Ctx& ctx) const {
  auto names = Repositories{Client}.Gitignores(ctx);
  if (!names) return Fail(names.error());
  std::vector<GitignoreEntry> out;
  out.reserve(names->size());
  // The names are a local list, so each string can be moved out.
  for (auto& n : *names) out.push_back({std::move(n)});
  return out;
}

Result<services::Gitignore> Templates::Gitignore(const Ctx& ctx, const std::string& name) const {
  auto fetch = [&](const std::string& n) -> Result<services::Gitignore> {
    auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Templates.GetGitignore(c, n); });
    if (a.Err) return Fail(a.Err);
    auto v = a.Value.value_or(sdk::GitignoreTemplateInfo{});
    return services::Gitignore{v.Name, v.Source};
  };
  return fetchIgnoringCase<services::Gitignore>(".gitignore template", name, fetch,
                                                [&] { return Repositories{Client}.Gitignores(ctx); });
}

}  // namespace vn::services

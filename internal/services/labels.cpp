#include "internal/services/labels.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/helpers.h"
#include "sdk/labels.h"
#include "sdk/org_members.h"

namespace vn::services {

Result<std::vector<Label>> Labels::All(const Ctx& ctx) const {
  constexpr std::int64_t pageSize = 100;
  Result<std::vector<sdk::Label>> got = std::vector<sdk::Label>{};
  if (!Organization.empty()) {
    got = callAll<sdk::Label>(ctx, Client, pageSize, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
      return api.Organizations.ListOrgLabels(c, Organization, sdk::ListOrgLabelsOptions{page});
    });
    if (!got) return Fail(Classify(got.error(), "organization", text::Quote(Organization), ""));
  } else {
    auto parts = splitRepository(Repository);
    if (!parts) return Fail(parts.error());
    const auto& [owner, name] = *parts;
    got = callAll<sdk::Label>(ctx, Client, pageSize, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
      return api.Repositories.ListRepoLabels(c, owner, name, sdk::ListLabelsOptions{page});
    });
    if (!got) return Fail(Classify(got.error(), "repository", Repository, ""));
  }
  std::vector<Label> out;
  out.reserve(got->size());
  for (const auto& l : *got) {
    if (l.ID == 0 && l.Name.empty()) continue;  // a null entry
    out.push_back({l.ID, l.Name, l.Color, l.Description, l.Exclusive, l.IsArchived});
  }
  return out;
}

Error Labels::RequireFilterNames(const Ctx& ctx, const std::vector<std::string>& names) const {
  auto all = All(ctx);
  if (!all) return all.error();
  for (const auto& n : names) {
    bool known = false;
    for (const auto& l : *all) known = known || l.Name == n;
    if (!known) {
      return errors::New(fmt::format("label {} does not exist in {}; issue filters match repository labels only",
                                     text::Quote(n), Repository));
    }
  }
  return {};
}

}  // namespace vn::services

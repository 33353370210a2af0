#include "internal/services/labels.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/helpers.h"
#include "internal/services/lookups.h"
#include "sdk/labels.h"
#include "sdk/org_members.h"

namespace vn::services {

namespace {

// Every label, or one page of them: pages of `size` from `page` on, only the
// first when `one`.
Result<std::vector<Label>> readLabels(const Labels& l, const Ctx& ctx, std::int64_t size, std::int64_t page,
                                      bool one) {
  Result<std::vector<sdk::Label>> got = std::vector<sdk::Label>{};
  EndpointFetch<sdk::Label> fetch;
  std::string owner, name;
  if (!l.Organization.empty()) {
    fetch = [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& p) {
      return api.Organizations.ListOrgLabels(c, l.Organization, sdk::ListOrgLabelsOptions{p});
    };
  } else {
    auto parts = splitRepository(l.Repository);
    if (!parts) return Fail(parts.error());
    owner = parts->first;
    name = parts->second;
    fetch = [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& p) {
      return api.Repositories.ListRepoLabels(c, owner, name, sdk::ListLabelsOptions{p});
    };
  }
  if (one) {
    auto p = callPage<sdk::Label>(ctx, l.Client, size, page, fetch);
    if (p) {
      got = std::move(p->Items);
    } else {
      got = Fail(p.error());
    }
  } else {
    got = callAll<sdk::Label>(ctx, l.Client, size, fetch);
  }
  if (!got) {
    if (!l.Organization.empty()) return Fail(Classify(got.error(), "organization", text::Quote(l.Organization), ""));
    return Fail(Classify(got.error(), "repository", l.Repository, ""));
  }
  std::vector<Label> out;
  out.reserve(got->size());
  for (const auto& x : *got) {
    if (x.ID == 0 && x.Name.empty()) continue;  // a null entry
    out.push_back({x.ID, x.Name, x.Color, x.Description, x.Exclusive, x.IsArchived});
  }
  return out;
}

}  // namespace

Result<std::vector<Label>> Labels::All(const Ctx& ctx) const { return readLabels(*this, ctx, 100, 1, false); }

Result<std::vector<Label>> Labels::List(const Ctx& ctx, std::int64_t page, std::int64_t size) const {
  return readLabels(*this, ctx, size, page, true);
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

Result<IssueLabelCatalog> Labels::IssueCatalog(const Ctx& ctx) const {
  std::vector<std::pair<Labels, std::string>> sources;
  IssueLabelCatalog out;
  if (Organization.empty()) {
    out.repository = Repository.substr(0, Repository.find('/'));
    sources.push_back({*this, "repo"});
    auto org = organization(ctx, Client, out.repository);
    if (!org) return Fail(org.error());
    if (org->Found) sources.push_back({Labels{Client, {}, out.repository}, "org"});
  } else {
    out.repository = Organization;
    sources.push_back({*this, "org"});
  }
  for (const auto& [source, scope] : sources) {
    auto all = source.All(ctx);
    if (!all) return Fail(all.error());
    for (const auto& l : *all) {
      out.names[l.ID] = l.Name;
      const std::string folded = text::ToLower(l.Name);
      for (const std::string& s : {scope, std::string()}) {
        out.index[{s, l.Name}].push_back(l.ID);
        out.folded[{s, folded}].push_back(l.ID);
      }
    }
  }
  return out;
}

std::pair<std::string, std::string> splitLabelScope(const std::string& text) {
  if (text.starts_with("repo:")) return {"repo", text.substr(5)};
  if (text.starts_with("org:")) return {"org", text.substr(4)};
  return {"", text};
}

Result<std::vector<std::int64_t>> IssueLabelCatalog::resolve(const std::vector<std::string>& texts,
                                                             bool allowIDs) const {
  for (const auto& t : texts) {
    if (text::TrimSpace(t).empty()) return Fail(errors::New("label names cannot be empty"));
  }
  std::map<std::string, std::vector<std::int64_t>> matches;
  for (const auto& t : texts) {
    auto [scope, name] = splitLabelScope(t);
    std::vector<std::int64_t> found;
    if (auto it = index.find({scope, name}); it != index.end()) found = it->second;
    if (found.empty()) {
      if (auto it = folded.find({scope, text::ToLower(name)}); it != folded.end()) found = it->second;
    }
    if (found.empty() && allowIDs) {
      if (auto id = text::ParseInt(t, 10, 64); id && names.contains(*id)) found = {*id};
    }
    matches[t] = std::move(found);
  }
  return selectLabelNames(repository, texts, matches);
}

Result<std::vector<std::int64_t>> selectLabelNames(const std::string& owner, const std::vector<std::string>& texts,
                                                   const std::map<std::string, std::vector<std::int64_t>>& matches) {
  std::vector<std::int64_t> out;
  for (const auto& t : texts) {
    auto it = matches.find(t);
    if (it == matches.end() || it->second.empty()) return Fail(notFound("label", text::Quote(t), owner));
    if (it->second.size() > 1) {
      auto e = std::make_shared<AmbiguousError>();
      e->Kind = "label";
      e->Key = text::Quote(t);
      e->Scope = owner;
      e->IDs = it->second;
      e->Hint = "prefix the name with repo: or org: to choose one";
      return Fail(Error(std::shared_ptr<const ErrorNode>(std::move(e))));
    }
    if (std::find(out.begin(), out.end(), it->second.front()) == out.end()) out.push_back(it->second.front());
  }
  return out;
}

Result<std::vector<std::int64_t>> Labels::ResolveIssueNames(const Ctx& ctx, const std::vector<std::string>& names) const {
  if (names.empty()) return std::vector<std::int64_t>{};
  for (const auto& n : names) {
    if (text::TrimSpace(n).empty()) return Fail(errors::New("label names cannot be empty"));
  }
  auto catalog = IssueCatalog(ctx);
  if (!catalog) return Fail(catalog.error());
  return catalog->resolve(names, false);
}

}  // namespace vn::services

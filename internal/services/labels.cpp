/*
 * Reads, changes and resolves the labels of one owner: a non-empty Organization selects the
 * organisation endpoints, otherwise Repository is used as owner/name. ListPage is the base of the
 * reads; All repeats it, and the filters, finders and the catalog work in memory on the complete
 * list. To turn label names into ids for an issue, ResolveIssueNames builds a catalog of
 * repository and organisation labels, resolve looks the texts up in it, and selectLabelNames
 * refuses missing or ambiguous ones. Errors are handed back as values, so each step checks the one
 * before.
 */
#include "internal/services/labels.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/helpers.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"
#include "sdk/labels.h"
#include "sdk/org_members.h"

namespace vn::services {

namespace {

Label labelOf(const sdk::Label& l) { return {l.ID, l.Name, l.Color, l.Description, l.Exclusive, l.IsArchived}; }

}  // namespace

// Both branches fill the same page type, so the conversion below is shared. A failure is
// classified with the owner that was asked, so the message can name the organisation or the
// repository.
Result<Page<Label>> Labels::ListPage(const Ctx& ctx, std::int64_t size, std::int64_t page) const {
  Result<Page<sdk::Label>> got = Page<sdk::Label>{};
  if (!Organization.empty()) {
    got = callPage<sdk::Label>(
        ctx, Client, size, page, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opts) {
          return api.Organizations.ListOrgLabels(c, Organization, sdk::ListOrgLabelsOptions{opts});
        });
    if (!got) return Fail(Classify(got.error(), "organization", text::Quote(Organization), ""));
  } else {
    auto parts = splitRepository(Repository);
    if (!parts) return Fail(parts.error());
    const auto& [owner, name] = *parts;
    got = callPage<sdk::Label>(ctx, Client, size, page,
                               [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opts) {
                                 return api.Repositories.ListRepoLabels(c, owner, name, sdk::ListLabelsOptions{opts});
                               });
    if (!got) return Fail(Classify(got.error(), "repository", Repository, ""));
  }
  Page<Label> out;
  // The paging facts are copied along with the labels, since callers such as All see the server's
  // answer only through this page.
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  out.Items.reserve(got->Items.size());
  for (const auto& l : got->Items) {
    out.Items.push_back(labelOf(l));
  }
  return out;
}

// Asks for pages of 100 through ListPage, so the choice between organisation and repository is
// made in one place.
Result<std::vector<Label>> Labels::All(const Ctx& ctx) const {
  return listEvery<Label>(ctx.ctx(), 100,
                          [&](std::int64_t size, std::int64_t page) { return ListPage(ctx, size, page); });
}

// Takes page before size, while ListPage takes size before page. Both are plain integers, so the
// compiler won't notice a swap. The total and the More flag are dropped here.
Result<std::vector<Label>> Labels::List(const Ctx& ctx, std::int64_t page, std::int64_t size) const {
  auto got = ListPage(ctx, size, page);
  if (!got) return Fail(got.error());
  return std::move(got->Items);
}

Result<Page<Label>> Labels::ListFiltered(const Ctx& ctx, std::int64_t size, std::int64_t page,
                                         const std::string& search, const std::string& sort,
                                         const std::string& order) const {
  // Without a search, a sort or a descending order the server's own page is good enough and costs
  // one page read. Otherwise the complete list is needed, because filtering or sorting a single
  // page would miss labels on the others.
  if (search.empty() && sort.empty() && order != "desc") return ListPage(ctx, size, page);
  // Checked before All, so a bad page number doesn't cost a read of the whole list.
  if (size < 1 || page < 1) return Fail(nonPositivePage());
  auto all = All(ctx);
  if (!all) return Fail(all.error());
  std::vector<Label> kept;
  // A search of blanks only gets past the shortcut above but is trimmed to nothing here, and then
  // keeps every label.
  const std::string needle = text::ToLower(text::TrimSpace(search));
  for (auto& l : *all) {
    if (needle.empty() || text::ToLower(l.Name).find(needle) != std::string::npos ||
        text::ToLower(l.Description).find(needle) != std::string::npos) {
      kept.push_back(std::move(l));
    }
  }
  // Names are compared without regard to case, and "created" sorts by id. Any other sort value
  // leaves the order in which the labels were read.
  if (sort == "name") {
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Label& a, const Label& b) { return text::ToLower(a.Name) < text::ToLower(b.Name); });
  } else if (sort == "created") {
    std::stable_sort(kept.begin(), kept.end(), [](const Label& a, const Label& b) { return a.ID < b.ID; });
  }
  // Reversing comes after the sort and also turns ties around: "Bug" with id 1 and "bug" with id 2
  // come out as 1, 2 ascending and 2, 1 descending. With no sort given, it reverses the order of
  // the server.
  if (order == "desc") std::reverse(kept.begin(), kept.end());
  return PageOf(kept, size, page);
}

// Fills in the archived flag only when the caller left it unset, so an explicit true or false
// still wins. The options themselves are not changed; a copy is returned.
LabelOptions LabelOptions::KeepArchived(const Label& current) const {
  LabelOptions out = *this;
  if (!out.Archived) out.Archived = current.Archived;
  return out;
}

// Unset options become empty text or false here, since a new label has no earlier values to keep.
// Edit differs: it passes unset options on as unset.
Result<Label> Labels::Create(const Ctx& ctx, const LabelOptions& options) const {
  if (!Organization.empty()) {
    sdk::CreateOrgLabelOption body{options.Name.value_or(""), options.Color.value_or(""),
                                   options.Description.value_or(""), options.Exclusive.value_or(false)};
    auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return api.Organizations.CreateOrgLabel(c, Organization, body);
    });
    if (a.Err) return Fail(a.Err);
    Label created = labelOf(a.Value);
    // The organisation endpoint takes no archived flag: archive in a second step.
    if (options.Archived.value_or(false) && !created.Archived) {
      LabelOptions archive;
      archive.Archived = true;
      return Edit(ctx, created.ID, archive);
    }
    return created;
  }
  sdk::CreateLabelOption body{options.Name.value_or(""), options.Color.value_or(""), options.Description.value_or(""),
                              options.Exclusive.value_or(false), options.Archived.value_or(false)};
  auto got = repoCall(ctx, Client, Repository,
                      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                        return api.Repositories.CreateLabel(c, owner, name, body);
                      });
  if (!got) return Fail(got.error());
  return labelOf(*got);
}

// The options go into the body still optional, so a field the caller didn't set stays
// distinguishable from one set to empty or false.
Result<Label> Labels::Edit(const Ctx& ctx, std::int64_t id, const LabelOptions& options) const {
  if (!Organization.empty()) {
    sdk::EditOrgLabelOption body{options.Name, options.Color, options.Description, options.Exclusive, options.Archived};
    auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return api.Organizations.EditOrgLabel(c, Organization, id, body);
    });
    if (a.Err) return Fail(a.Err);
    return labelOf(a.Value);
  }
  sdk::EditLabelOption body{options.Name, options.Color, options.Description, options.Exclusive, options.Archived};
  auto got = repoCall(ctx, Client, Repository,
                      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                        return api.Repositories.EditLabel(c, owner, name, id, body);
                      });
  if (!got) return Fail(got.error());
  return labelOf(*got);
}

Error Labels::Delete(const Ctx& ctx, std::int64_t id) const {
  if (!Organization.empty()) {
    return doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return api.Organizations.DeleteOrgLabel(c, Organization, id);
    });
  }
  return repoDo(ctx, Client, Repository,
                [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                  return api.Repositories.DeleteLabel(c, owner, name, id);
                });
}

// Gathers what the generic name-or-id search needs to know about labels: how to read the id and
// name, and the kind and scope to search under. Find, FindIn, EditUnique and CreateUnique share
// it, so they follow the same matching rules.
NameOrID<Label> Labels::finder(bool byName) const {
  NameOrID<Label> f;
  f.Kind = "label";
  f.Scope = owner();
  f.ID = [](const Label& l) { return l.ID; };
  f.Name = [](const Label& l) { return l.Name; };
  f.ByName = byName;
  return f;
}

// Reads the labels once for all the texts, however many there are.
Result<std::vector<Label>> Labels::Find(const Ctx& ctx, bool byName, const std::vector<std::string>& texts) const {
  auto all = All(ctx);
  if (!all) return Fail(all.error());
  return finder(byName).FindAll(*all, texts);
}

// Works on a list the caller has already read, so it sends no request.
Result<Label> Labels::FindIn(const std::vector<Label>& labels, bool byName, const std::string& text) const {
  return finder(byName).Find(labels, text);
}

// The name is checked against the list passed in, not against the server, so that list should be
// fresh and complete. A refused rename returns before anything is sent.
Result<Label> Labels::EditUnique(const Ctx& ctx, const std::vector<Label>& labels, const Label& current,
                                 const LabelOptions& changes) const {
  LabelOptions change = changes.KeepArchived(current);
  if (change.Name) {
    // Trimmed before the check, so that the name compared is exactly the name sent.
    change.Name = std::string(text::TrimSpace(*change.Name));
    if (Error err = finder(true).RefuseRename(labels, current, *change.Name)) return Fail(err);
  }
  return Edit(ctx, current.ID, change);
}

Created<Label> Labels::CreateUnique(const Ctx& ctx, bool force, const std::vector<Label>& labels,
                                    const LabelOptions& options) const {
  // The search decides which callback runs: the first creates the label, the second updates the
  // existing one it is given. The update keeps that label's archived flag unless the options set
  // one.
  return finder(true).CreateUnique(
      labels, options.Name.value_or(""), force, [&] { return Create(ctx, options); },
      [&](const Label& existing) {
        LabelOptions change = options.KeepArchived(existing);
        change.Name.reset();  // the label keeps its name, in its own case
        return Edit(ctx, existing.ID, change);
      });
}

// Compares names exactly, including case, so "Bug" doesn't pass for a label called "bug". It stops
// at the first unknown name.
Error Labels::RequireFilterNames(const Ctx& ctx, const std::vector<std::string>& names) const {
  auto all = All(ctx);
  if (!all) return all.error();
  for (const auto& n : names) {
    bool known = false;
    for (const auto& l : *all) known = known || l.Name == n;
    if (!known) {
      return errors::Format(
          "label {} does not exist in {}; issue "
          "filters match repository labels only",
          text::Quote(n), Repository);
    }
  }
  return {};
}

Result<std::vector<Label>> foundOrganizationLabels(const Ctx& ctx, const transport::Client& client,
                                                   const std::string& organization) {
  auto all = Labels{client, {}, organization}.All(ctx);
  if (all) return all;
  // The organisation was just found: a 404 on its labels does not make it
  // missing, so the answer goes on as the server gave it.
  if (auto* nf = errors::As<NotFoundError>(all.error()); nf && nf->Kind == "organization" && nf->Err)
    return Fail(nf->Err);
  return Fail(all.error());
}

// A repository's issues can carry labels from the repository and from the organisation that owns
// it. For "o/r" the owner "o" is looked up first; if it is no organisation, the repository's
// labels are the only source. A failure in any of these reads fails the catalog, so it is never
// returned half filled.
Result<IssueLabelCatalog> Labels::IssueCatalog(const Ctx& ctx) const {
  IssueLabelCatalog out;
  out.repository = owner();
  std::string orgOwner;
  if (Organization.empty()) {
    const std::string owner = Repository.substr(0, Repository.find('/'));
    auto org = organization(ctx, Client, owner);
    if (!org) return Fail(org.error());
    if (org->Found) orgOwner = owner;
  }
  std::vector<std::pair<std::vector<Label>, std::string>> sources;
  auto own = All(ctx);
  if (!own) return Fail(own.error());
  sources.push_back({std::move(*own), Organization.empty() ? "repo" : "org"});
  if (!orgOwner.empty()) {
    auto theirs = foundOrganizationLabels(ctx, Client, orgOwner);
    if (!theirs) return Fail(theirs.error());
    sources.push_back({std::move(*theirs), "org"});
  }
  for (const auto& [labels, scope] : sources) {
    for (const auto& l : labels) {
      out.names[l.ID] = l.Name;
      const std::string folded = text::ToLower(l.Name);
      // Each label is entered under its scope and again under the empty scope, which serves texts
      // without a prefix. With "bug" as id 3 in the repository and id 9 in the organisation, the
      // empty scope holds both 3 and 9, while "repo" holds 3 alone.
      for (const std::string& s : {scope, std::string()}) {
        out.index[{s, l.Name}].push_back(l.ID);
        out.folded[{s, folded}].push_back(l.ID);
      }
    }
  }
  return out;
}

// Removes one prefix at most: "org:bug" gives "org" and "bug". A label really named "repo:x" can
// be reached as "repo:repo:x". The prefixes are matched in lower case only.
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
    // An exact match wins over one that ignores case. With "Bug" as id 3 and "bug" as id 4, the
    // text "bug" gives 4, while "BUG" falls through to the folded index and finds both.
    if (auto it = index.find({scope, name}); it != index.end()) found = it->second;
    if (found.empty()) {
      if (auto it = folded.find({scope, text::ToLower(name)}); it != folded.end()) found = it->second;
    }
    // Ids come last, so a label named "7" is preferred to the label with id 7. The whole text is
    // parsed, prefix included, so "org:7" is never read as an id, and the id must belong to a
    // label in the catalog.
    if (found.empty() && allowIDs) {
      if (auto id = text::ParseInt(t, 10, 64); id && names.contains(*id)) found = {*id};
    }
    matches[t] = std::move(found);
  }
  return selectLabelNames(repository, texts, matches);
}

// All or nothing: the first text with no match or with several ends the call with an error, and no
// partial list is returned. On success the ids keep the order of the texts.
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
    // Different texts can lead to the same label, such as "bug" and "repo:bug", and its id must be
    // listed once.
    if (std::find(out.begin(), out.end(), it->second.front()) == out.end()) out.push_back(it->second.front());
  }
  return out;
}

Result<std::vector<std::int64_t>> Labels::ResolveIssueNames(const Ctx& ctx,
                                                            const std::vector<std::string>& names) const {
  // No names means no ids, without a request. The check for blank names is made here too, although
  // resolve repeats it, so that bad input fails before the catalog is read.
  if (names.empty()) return std::vector<std::int64_t>{};
  for (const auto& n : names) {
    if (text::TrimSpace(n).empty()) return Fail(errors::New("label names cannot be empty"));
  }
  auto catalog = IssueCatalog(ctx);
  if (!catalog) return Fail(catalog.error());
  // Ids are not allowed here, so a text such as "12" matches only a label with that name.
  return catalog->resolve(names, false);
}

}  // namespace vn::services

// Labels of a repository or an organisation, as issue filters need them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/services/name_or_id.h"
#include "internal/services/records/label.h"
#include "internal/transport/client.h"

namespace vn::services {

// A label to create or the changes to one; an unset field is not given.
struct LabelOptions {
  std::optional<std::string> Name;
  std::optional<std::string> Color;
  std::optional<std::string> Description;
  std::optional<bool> Exclusive;
  std::optional<bool> Archived;

  // A change that does not mention archiving sends the label's present
  // state, so that it is never unarchived by accident.
  LabelOptions KeepArchived(const Label& current) const;
};

struct Labels {
  transport::Client Client;
  std::string Repository;    // "owner/name"
  std::string Organization;  // set instead of Repository for an organisation's labels

  // The owner named in messages: the organisation when set.
  const std::string& owner() const { return Organization.empty() ? Repository : Organization; }

  // One page of labels, in the server's order.
  Result<Page<Label>> ListPage(const Ctx& ctx, std::int64_t size, std::int64_t page) const;
  // The server neither searches nor sorts labels: a search, a sort or a
  // descending order reads every label and pages them here.
  Result<Page<Label>> ListFiltered(const Ctx& ctx, std::int64_t size, std::int64_t page, const std::string& search,
                                   const std::string& sort, const std::string& order) const;
  // Every label, in the server's order.
  Result<std::vector<Label>> All(const Ctx& ctx) const;
  // One page of labels.
  Result<std::vector<Label>> List(const Ctx& ctx, std::int64_t page, std::int64_t size) const;
  Result<Label> Create(const Ctx& ctx, const LabelOptions& options) const;
  Result<Label> Edit(const Ctx& ctx, std::int64_t id, const LabelOptions& options) const;
  Error Delete(const Ctx& ctx, std::int64_t id) const;

  // Labels by ID or name within the owner, names also ignoring case.
  NameOrID<Label> finder(bool byName) const;
  // One label per text, in order, from every label of the owner; a number is
  // an ID first unless byName.
  Result<std::vector<Label>> Find(const Ctx& ctx, bool byName, const std::vector<std::string>& texts) const;
  // The same within labels already read.
  Result<Label> FindIn(const std::vector<Label>& labels, bool byName, const std::string& text) const;
  // Creates the label unless one has its name ignoring case; with force that
  // one is changed instead, keeping its name.
  Created<Label> CreateUnique(const Ctx& ctx, bool force, const std::vector<Label>& labels,
                              const LabelOptions& options) const;
  // Changes the label; a new name another label has in any case is refused.
  Result<Label> EditUnique(const Ctx& ctx, const std::vector<Label>& labels, const Label& current,
                           const LabelOptions& changes) const;
  // Each name must be exactly one of the repository's labels: the server
  // silently matches nothing for an unknown one.
  Error RequireFilterNames(const Ctx& ctx, const std::vector<std::string>& names) const;

  // The repository's labels and, for an organisation's repository, the
  // organisation's, indexed for name lookups.
  Result<struct IssueLabelCatalog> IssueCatalog(const Ctx& ctx) const;
  // The IDs of label names ("repo:" or "org:" in front picks the owner); no
  // request for an empty list.
  Result<std::vector<std::int64_t>> ResolveIssueNames(const Ctx& ctx, const std::vector<std::string>& names) const;
};

struct labelKey {
  std::string scope;  // "repo", "org" or "" for either
  std::string name;
  auto operator<=>(const labelKey&) const = default;
};

struct IssueLabelCatalog {
  std::string repository;  // the owner name errors are scoped to
  std::map<labelKey, std::vector<std::int64_t>> index;
  std::map<labelKey, std::vector<std::int64_t>> folded;  // names lower-cased
  std::map<std::int64_t, std::string> names;

  Result<std::vector<std::int64_t>> resolve(const std::vector<std::string>& texts, bool allowIDs) const;
};

// Every label of an organisation that a lookup has just found.
Result<std::vector<Label>> foundOrganizationLabels(const Ctx& ctx, const transport::Client& client,
                                                   const std::string& organization);

// "repo:x" -> {"repo", "x"}, "org:x" -> {"org", "x"}, else {"", text}.
std::pair<std::string, std::string> splitLabelScope(const std::string& text);
Result<std::vector<std::int64_t>> selectLabelNames(const std::string& owner, const std::vector<std::string>& texts,
                                                   const std::map<std::string, std::vector<std::int64_t>>& matches);

}  // namespace vn::services

// Milestones of a repository: listing, changes, and the lookups that turn a
// title or ID into one milestone or into a value of the issue filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/name_or_id.h"
#include "internal/transport/client.h"
#include "sdk/issues.h"

namespace vn::services {

struct Milestone {
  std::int64_t ID = 0;
  std::string Title;
  std::string Description;
  std::string State;
  std::string URL;
  std::optional<std::string> Deadline;
  std::int64_t OpenIssues = 0;
  std::int64_t ClosedIssues = 0;
};
VN_RECORD(Milestone, VN_FIELD(ID, "id"), VN_FIELD(Title, "title"), VN_FIELD(Description, "description"),
          VN_FIELD(State, "state"), VN_FIELD(URL, "url"), VN_FIELD(Deadline, "due_date,date-time"),
          VN_FIELD(OpenIssues, "open_issues"), VN_FIELD(ClosedIssues, "closed_issues"));

// The due date that clears a milestone's due date.
inline constexpr std::string_view zeroInstant = "0001-01-01T00:00:00Z";

// The changes of a create or an edit; an absent field is left as it is (an
// edit) or to the server (a create).
struct MilestoneOptions {
  std::optional<std::string> Title{};
  std::optional<std::string> Description{};
  std::optional<std::string> State{};  // "open" or "closed"
  // RFC 3339; zeroInstant clears the due date.
  std::optional<std::string> Deadline{};
};

struct Milestones {
  transport::Client Client;
  std::string Repository;  // "owner/name"

  // One page in the state, server order.
  Result<std::vector<Milestone>> List(const Ctx& ctx, const std::string& state, std::int64_t limit,
                                      std::int64_t page) const;
  // Every milestone in the state ("open", "closed", "all"), server order.
  Result<std::vector<Milestone>> AllIn(const Ctx& ctx, const std::string& state) const;
  Result<Milestone> Create(const Ctx& ctx, const MilestoneOptions& options) const;
  // Every edit carries a due date: without one in the options the current
  // one is read and sent again.
  Result<Milestone> Edit(const Ctx& ctx, std::int64_t id, const MilestoneOptions& options) const;
  Error Delete(const Ctx& ctx, std::int64_t id) const;

  // Title or ID lookups: an ID first (unless byName), then the title
  // exactly, then ignoring case.
  NameOrID<Milestone> finder(bool byName) const;
  // One milestone per text, in order, from one read of every milestone.
  Result<std::vector<Milestone>> Find(const Ctx& ctx, const std::vector<std::string>& texts, bool byName) const;
  Result<Milestone> FindIn(const std::vector<Milestone>& all, const std::string& text, bool byName) const;
  Result<Milestone> FindOne(const Ctx& ctx, const std::string& text, bool byName) const;

  // Creates the milestone unless its title is taken ignoring case; with
  // force the existing one is changed instead and keeps its title.
  Created<Milestone> CreateUnique(const Ctx& ctx, const MilestoneOptions& options, bool force) const;
  // Edits `m`, refusing a new title that another milestone of `all` carries
  // in any case; the title is sent trimmed.
  Result<Milestone> EditUnique(const Ctx& ctx, const std::vector<Milestone>& all, const Milestone& m,
                               MilestoneOptions options) const;

  // The values of the server's milestone filter for titles or IDs: a title
  // where it names one milestone, else the ID.
  Result<std::vector<std::string>> FilterIDs(const Ctx& ctx, const std::vector<std::string>& texts) const;
  Result<std::string> FilterValue(const Ctx& ctx, const Milestone& m) const;

  Milestone from(const sdk::Milestone& m) const;

 private:
  Result<sdk::Milestone> get(const Ctx& ctx, const std::string& owner, const std::string& name, std::int64_t id) const;
  Result<std::string> filterValue(const std::vector<Milestone>& all, const Milestone& m) const;
};

Milestone milestoneFrom(const sdk::Milestone& m);

}  // namespace vn::services

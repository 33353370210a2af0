// Milestones of a repository, as issue filters need them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/sdk.h"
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
          VN_FIELD(State, "state"), VN_FIELD(URL, "url"), VN_FIELD(Deadline, "due_date"),
          VN_FIELD(OpenIssues, "open_issues"), VN_FIELD(ClosedIssues, "closed_issues"));

struct Milestones {
  transport::Client Client;
  std::string Repository;  // "owner/name"

  // Every milestone in the state ("open", "closed", "all"), server order.
  Result<std::vector<Milestone>> AllIn(const Ctx& ctx, const std::string& state) const;
  // The values of the server's milestone filter for titles or IDs: a title
  // where it names one milestone, else the ID.
  Result<std::vector<std::string>> FilterIDs(const Ctx& ctx, const std::vector<std::string>& texts) const;

  // The one milestone a title or ID names (byName: numbers are titles too).
  Result<Milestone> FindOne(const Ctx& ctx, const std::string& text, bool byName) const;

  Milestone from(const sdk::Milestone& m) const;
};

Milestone milestoneFrom(const sdk::Milestone& m);

}  // namespace vn::services

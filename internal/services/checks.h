// Status checks of a commit: the latest status per check context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/glob/glob.h"
#include "sdk/commits.h"

namespace vn::services {

struct Check {
  std::string SHA;
  std::int64_t ID = 0;
  std::string Name;
  std::string State;  // the forge's word, kept as sent
  std::string Description;
  std::string URL;
  std::optional<std::string> CreatedAt;
  std::optional<std::string> UpdatedAt;

  bool Passed() const { return State == "success" || State == "skipped"; }
  bool Pending() const { return State == "pending"; }
  friend bool operator==(const Check&, const Check&) = default;
};
VN_RECORD(Check, VN_FIELD(SHA, "sha"), VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(State, "state"),
          VN_FIELD(Description, "description"), VN_FIELD(URL, "url"), VN_FIELD(CreatedAt, "created_at,date-time"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"));

// The status check patterns a base branch's protection requires; none means
// every check counts.
struct requiredChecks {
  std::vector<platform::glob::Pattern> patterns;

  // The checks that count, with a pending placeholder for each pattern that
  // no check matched; sorted by name.
  std::vector<Check> of(const std::string& sha, const std::vector<Check>& checks) const;
};

// The target resolved against the base; anything that does not parse stays
// as it is.
std::string absoluteURL(std::string_view base, std::string_view target);
Check checkFrom(const std::string& sha, std::string_view instance, const sdk::Status& s);

}  // namespace vn::services

// Review requests of a pull request: the change record, its validation and
// the operation that applies it (removals before additions).
#pragma once

#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::services {

struct ReviewRequestInput {
  std::vector<std::string> Users;  // user names or e-mail addresses
  std::vector<std::string> Teams;  // bare team names
};

struct ReviewRequestChanges {
  ReviewRequestInput Add;
  ReviewRequestInput Remove;

  // Names present, non-blank and each once (compared ignoring case).
  Error Validate() const;
  bool empty() const { return Add.Users.empty() && Add.Teams.empty() && Remove.Users.empty() && Remove.Teams.empty(); }
};

}  // namespace vn::services

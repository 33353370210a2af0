// What the pull request form offers, apart from the pull request service so
// that only the form's files see the repository record.
#pragma once

#include <string>

#include "internal/services/issues.h"
#include "internal/services/pulls.h"
#include "internal/services/records/repository.h"

namespace vn::services {

// Everything the pull request form offers, loaded together.
struct PullCreateChoices : CreateSelectables {
  services::Repository Repository;
  PullRepository Base;
  std::string Template;  // at the default branch, without front matter
};

}  // namespace vn::services

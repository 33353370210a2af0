// The conversions of API issues and pull requests into the output record,
// for the services' own sources.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/services/records/issue.h"
#include "sdk/issues.h"

namespace vn::services {

// The service record of an API issue or pull request: issueFrom leaves Kind
// empty and keeps the API's State; discussionFrom sets both. Null labels and
// assignees are skipped. From an rvalue, strings and lists are moved.
Issue issueFrom(const sdk::Issue& i);
Issue issueFrom(sdk::Issue&& i);
Issue discussionFrom(const sdk::Issue& i);
Issue discussionFrom(sdk::Issue&& i);

// The number at the end of a URL's path (0 when there is none).
std::int64_t lastPathNumber(std::string_view url);

}  // namespace vn::services

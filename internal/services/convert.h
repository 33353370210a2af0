// The conversions of API issues and pull requests into the output record,
// for the services' own sources.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
// A table of the API issue's keys over our record: a list answer read
// through it, then each record given to discussionRead, holds what
// discussionFrom makes of the same answer.
const data::RecordType& discussionKeys();
void discussionRead(Issue& i);
// Our keys and the API keys each is made from.
using KeySources = std::map<std::string_view, std::vector<std::string_view>, std::less<>>;
// `out` and the API keys the named keys are made from, each once; empty
// (every key) when one of them is not in `sources`.
std::vector<std::string> keySources(const KeySources& sources, const std::vector<std::string>& keys,
                                    std::vector<std::string> out);
// The keys of the API's issue that discussionFrom makes the named keys of
// ours from; empty (every key) when one of them is not ours.
std::vector<std::string> discussionSources(const std::vector<std::string>& keys);

// The number at the end of a URL's path (0 when there is none).
std::int64_t lastPathNumber(std::string_view url);

}  // namespace vn::services

// The issue table and the filters of issue lists, shared by the issue list,
// the milestone issue list and the issue search.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/frame/human_output.h"
#include "internal/app/frame/target.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/issues.h"
#include "internal/services/records/issue.h"

namespace vn::app {

// The JSON record of issue view and edit: the issue and, when selected, its
// dependencies (null otherwise).
struct issueDetails : services::Issue {
  std::optional<std::vector<services::IssueReference>> BlockedBy;
  std::optional<std::vector<services::IssueReference>> Blocks;
};
VN_RECORD(issueDetails, VN_BASE(services::Issue), VN_FIELD(BlockedBy, "blocked_by"), VN_FIELD(Blocks, "blocks"));

// "issues", "pull requests" or "issues and pull requests" for a listed kind,
// after the state unless it is "all".
std::string issueListNoun(const std::string& state, const std::string& kind);
// `filtered`: a filter beyond state and kind is in force.
listSpec<services::Issue> issueListSpec(const std::string& state, const std::string& kind,
                                        const std::string& repository, bool filtered);

// Label names checked to exist and milestone texts turned into filter
// values, each joined by ",".
Result<std::pair<std::string, std::string>> issueFilters(const Context& ctx, const target& t,
                                                         const std::vector<std::string>& labels,
                                                         const std::vector<std::string>& milestones);

// The web page of a repository's issues or pull requests with the filters
// the browser takes.
std::string issuesURL(const std::string& instance, const std::string& repository, const std::string& kind,
                      const std::string& state, const std::string& search, bool noAssignee);

}  // namespace vn::app

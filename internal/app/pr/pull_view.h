// The human view of one pull request: the thread view with its reviewers,
// checks and mergeability, and the review entries of its thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/app/discussion/discussion_view.h"
#include "internal/services/checks.h"
#include "internal/services/issues.h"
#include "internal/services/pulls.h"
#include "internal/services/reviews.h"

namespace vn::app {

// "merged", "draft" for an open draft, else the state.
std::string pullStateText(const services::Pull& pull);

discussionView pullView(const std::string& repository, const services::Pull& pull,
                        const std::vector<services::Review>& reviews, const std::vector<services::Check>& checks,
                        const std::vector<services::IssueReference>& blockers);
// "alice (Approved), core (Requested)".
std::string reviewerSummary(const std::vector<services::Review>& reviews, const services::Pull& pull);
// The reviews as thread entries, then their inline comments.
Result<std::vector<discussionComment>> pullReviewComments(const Context& ctx, std::int64_t number,
                                                          const std::vector<services::Review>& reviews,
                                                          const target& t);

}  // namespace vn::app

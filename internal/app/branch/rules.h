// The words in which branch protection rules are asked for and shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/services/branches.h"

namespace vn::app {

// The rule name that matches exactly this branch: every glob character
// escaped with a backslash.
std::string protectionRule(std::string_view branch);
// "2 approvals required, pushes by USER, TEAM, checks CHECK"
std::string protectionSummary(const services::Protection& p);

std::string ruleWho(const std::vector<std::string>& users, const std::vector<std::string>& teams);
std::string ruleAllowlist(const std::vector<std::string>& users, const std::vector<std::string>& teams,
                          bool deployKeys);
std::string rulePushers(const services::BranchRule& r);
std::string ruleForcePushers(const services::BranchRule& r);
std::string ruleMergers(const services::BranchRule& r);
std::string ruleChecks(const services::BranchRule& r);
std::string ruleNotes(const services::BranchRule& r);

}  // namespace vn::app

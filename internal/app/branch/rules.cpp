/*
 * Turns branch protection settings into short English phrases, and a branch name into a pattern
 * that matches it literally. The functions share no state; each builds a new string from its
 * arguments. ruleWho joins names, ruleAllowlist adds deploy keys and supplies "nobody" for an
 * empty list, and the push and force-push functions choose between that list and a fixed phrase.
 */
#include "internal/app/branch/rules.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::app {

std::string protectionRule(std::string_view branch) {
  std::string out;
  out.reserve(branch.size());
  for (char c : branch) {
    // The backslash is in the set too, since one left bare would itself act as an escape.
    if (std::string_view("*?[]{}\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string protectionSummary(const services::Protection& p) {
  std::vector<std::string> parts;
  parts.push_back(p.RequiredApprovals == 1 ? std::string("1 approval")
                                           : fmt::format("{} {}s", p.RequiredApprovals, "approval"));
  parts.back() += " required";
  // Users come before teams in one list, without the "team " prefix that ruleWho adds.
  std::vector<std::string> pushers = p.PushUsers;
  pushers.insert(pushers.end(), p.PushTeams.begin(), p.PushTeams.end());
  parts.push_back(pushers.empty() ? std::string("no direct pushes") : "pushes by " + text::Join(pushers, ", "));
  if (!p.StatusChecks.empty()) parts.push_back("checks " + text::Join(p.StatusChecks, ", "));
  return text::Join(parts, ", ");
}

// Returns an empty string when both lists are empty; ruleAllowlist and ruleMergers turn that into
// "nobody".
std::string ruleWho(const std::vector<std::string>& users, const std::vector<std::string>& teams) {
  std::vector<std::string> names = users;
  for (const auto& t : teams) names.push_back("team " + t);
  return text::Join(names, ", ");
}

std::string ruleAllowlist(const std::vector<std::string>& users, const std::vector<std::string>& teams,
                          bool deployKeys) {
  std::string s = ruleWho(users, teams);
  if (deployKeys) {
    s += ", deploy keys";
    // Without users or teams, s is ", deploy keys" here: from is 2, the last kept index 12, so 11
    // characters remain, "deploy keys".
    const auto from = s.find_first_not_of(", ");
    s = from == std::string::npos ? std::string() : s.substr(from, s.find_last_not_of(", ") - from + 1);
  }
  return s.empty() ? std::string("nobody") : s;
}

std::string rulePushers(const services::BranchRule& r) {
  if (!r.PushEnabled) return "nobody";
  if (r.PushRestricted) return ruleAllowlist(r.PushUsers, r.PushTeams, r.PushDeployKeys);
  return "everyone with write access";
}

std::string ruleForcePushers(const services::BranchRule& r) {
  if (r.ForcePushRestricted) return ruleAllowlist(r.ForcePushUsers, r.ForcePushTeams, r.ForcePushDeployKeys);
  return "everyone who may push";
}

std::string ruleMergers(const services::BranchRule& r) {
  if (!r.MergeRestricted) return "everyone with write access";
  std::string who = ruleWho(r.MergeUsers, r.MergeTeams);
  return who.empty() ? std::string("nobody") : who;
}

std::string ruleChecks(const services::BranchRule& r) {
  // A required check with no names listed means every reported one counts, so an empty text is
  // kept for rules without checks.
  if (r.StatusCheckRequired && r.StatusChecks.empty()) return "all reported checks";
  return text::Join(r.StatusChecks, ", ");
}

std::string ruleNotes(const services::BranchRule& r) {
  std::vector<std::string> notes;
  auto note = [&](bool on, const char* text) {
    if (on) notes.emplace_back(text);
  };
  // Force push is noted only when pushing is enabled at all.
  note(r.PushEnabled && r.ForcePush, "force push allowed");
  note(r.BlockOnRejected, "blocks on rejected reviews");
  note(r.BlockOnOfficialReviewRequests, "blocks on official review requests");
  note(r.BlockOnOutdatedBranch, "blocks outdated branches");
  note(r.DismissStaleApprovals, "dismisses stale approvals");
  note(r.IgnoreStaleApprovals, "ignores stale approvals");
  note(r.RequireSignedCommits, "signed commits");
  note(r.BlockAdminMergeOverride, "no admin override");
  return text::Join(notes, ", ");
}

}  // namespace vn::app

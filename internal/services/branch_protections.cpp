/*
 * Creates, edits, deletes and reads branch protection rules through the SDK client, and turns its
 * records into BranchRule. Creating a rule, or editing its pushers, ends in droppedPushers, which
 * compares the requested users and teams with those in the server's answer and returns an error
 * naming the ones left out. That error can therefore accompany a change that did take effect.
 * Other failures are worded through Classify or repositoryItemError.
 */
#include "internal/services/branch_protections.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "internal/platform/text/text.h"
#include "internal/services/branches.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"

namespace vn::services {

// For repository "o/r", user "u" and team "t", the list reads "u, team o/t": teams get the owner's
// name in front, users stay bare.
std::string DroppedPushersError::Message() const {
  const std::string owner = Repository.substr(0, Repository.find('/'));
  std::vector<std::string> names = Users;
  for (const auto& t : Teams) names.push_back("team " + owner + "/" + t);
  std::string s = fmt::format(
      "the rule was {} without {} among those who may push, as only users and teams with write access to {} can push",
      Updated ? "updated" : "created", fmt::join(names, ", "), Repository);
  if (Nobody) s += "; nobody can push to " + Rule + " now";
  s += "; to retry, grant them write access and protect again with the same --allow-push";
  return s;
}

std::vector<std::string> missingNames(const std::vector<std::string>& wanted, const std::vector<std::string>& have) {
  std::vector<std::string> out;
  for (const auto& w : wanted) {
    // An empty `have` returns every wanted name, and a name wanted twice and missing is returned
    // twice.
    if (std::none_of(have.begin(), have.end(), [&](const std::string& h) { return text::EqualFold(w, h); })) {
      out.push_back(w);
    }
  }
  return out;
}

Error droppedPushers(const std::string& repository, const sdk::BranchProtection& answer, bool updated,
                     const Protection& p) {
  auto users = missingNames(p.PushUsers, answer.PushWhitelistUsernames);
  auto teams = missingNames(p.PushTeams, answer.PushWhitelistTeams);
  // Extra pushers in the answer are no error; what counts is that none of the requested ones is
  // missing.
  if (users.empty() && teams.empty()) return {};
  auto e = std::make_shared<DroppedPushersError>();
  e->Repository = repository;
  e->Rule = p.Rule;
  e->Users = std::move(users);
  e->Teams = std::move(teams);
  e->Updated = updated;
  // Looks at what the server kept, not at what was asked: with "a" and "b" requested and "b" kept,
  // "a" is reported but Nobody stays false.
  e->Nobody = answer.PushWhitelistUsernames.empty() && answer.PushWhitelistTeams.empty();
  return Error(std::shared_ptr<const ErrorNode>(std::move(e)));
}

BranchRule branchRuleFrom(const sdk::BranchProtection& p) {
  BranchRule r;
  // Falls back to the branch name when the answer has no rule name, so Rule is empty only if both
  // are.
  r.Rule = p.RuleName.empty() ? p.BranchName : p.RuleName;
  r.RequiredApprovals = p.RequiredApprovals;
  r.PushEnabled = p.EnablePush;
  r.PushRestricted = p.EnablePushWhitelist;
  r.PushUsers = p.PushWhitelistUsernames;
  r.PushTeams = p.PushWhitelistTeams;
  r.PushDeployKeys = p.PushWhitelistDeployKeys;
  r.ForcePush = p.EnableForcePush;
  r.ForcePushRestricted = p.EnableForcePushAllowlist;
  r.ForcePushUsers = p.ForcePushAllowlistUsernames;
  r.ForcePushTeams = p.ForcePushAllowlistTeams;
  r.ForcePushDeployKeys = p.ForcePushAllowlistDeployKeys;
  r.MergeRestricted = p.EnableMergeWhitelist;
  r.MergeUsers = p.MergeWhitelistUsernames;
  r.MergeTeams = p.MergeWhitelistTeams;
  r.StatusCheckRequired = p.EnableStatusCheck;
  // With the check switched off the list stays empty, even if the server still sends contexts, so
  // a listing does not show checks that are not enforced.
  if (p.EnableStatusCheck) r.StatusChecks = p.StatusCheckContexts;
  r.ApprovalsRestricted = p.EnableApprovalsWhitelist;
  r.ApprovalUsers = p.ApprovalsWhitelistUsernames;
  r.ApprovalTeams = p.ApprovalsWhitelistTeams;
  r.BlockOnRejected = p.BlockOnRejectedReviews;
  r.BlockOnOfficialReviewRequests = p.BlockOnOfficialReviewRequests;
  r.BlockOnOutdatedBranch = p.BlockOnOutdatedBranch;
  r.DismissStaleApprovals = p.DismissStaleApprovals;
  r.IgnoreStaleApprovals = p.IgnoreStaleApprovals;
  r.RequireSignedCommits = p.RequireSignedCommits;
  r.BlockAdminMergeOverride = p.BlockAdminMergeOverride;
  r.ProtectedFilePatterns = p.ProtectedFilePatterns;
  r.UnprotectedFilePatterns = p.UnprotectedFilePatterns;
  r.CreatedAt = timestamp(p.Created);
  r.UpdatedAt = timestamp(p.Updated);
  return r;
}

// Reports whether a rule was created, together with an error. A rule that already exists gives an
// empty result with no error; one created without some of its pushers gives true and an error
// together, so a caller must look at both.
RuleChange Branches::Protect(const Ctx& ctx, const std::string& repository, const services::Protection& p) const {
  const bool pushers = !p.PushUsers.empty() || !p.PushTeams.empty();
  sdk::CreateBranchProtectionOption opt;
  opt.RuleName = p.Rule;
  // Naming any user or team enables push and limits it to the list; naming none leaves both
  // switches false.
  opt.EnablePush = pushers;
  opt.EnablePushWhitelist = pushers;
  opt.PushWhitelistUsernames = p.PushUsers;
  opt.PushWhitelistTeams = p.PushTeams;
  // emplace() makes each of these hold an empty list rather than no value at all.
  opt.ForcePushAllowlistUsernames.emplace();
  opt.ForcePushAllowlistTeams.emplace();
  opt.MergeWhitelistUsernames.emplace();
  opt.MergeWhitelistTeams.emplace();
  opt.ApprovalsWhitelistUsernames.emplace();
  opt.ApprovalsWhitelistTeams.emplace();
  opt.RequiredApprovals = p.RequiredApprovals;
  opt.EnableStatusCheck = !p.StatusChecks.empty();
  opt.StatusCheckContexts = p.StatusChecks;
  opt.BlockOnRejectedReviews = p.BlockOnRejected;
  opt.DismissStaleApprovals = p.DismissStaleApprovals;
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.CreateBranchProtection(c, owner, name, opt);
                    });
  if (!r) {
    const Error& err = r.error();
    if (const auto* a = apiError(err)) {
      // The existing rule is recognized by the message text, in lower case and whatever the
      // status, so this must come before the failures are classified. "already exist" also matches
      // "already exists".
      std::string msg = text::ToLower(a->RawMessage);
      if (msg.find("already exist") != std::string::npos) return {};
      // A rule being created cannot itself be missing, so a 404 is blamed on the repository.
      if (a->Status == 404) return {false, Classify(err, "repository", repository, "")};
    }
    return {false, Classify(err, "protection rule", text::Quote(p.Rule), repository)};
  }
  // An answer without a rule (an empty body) has nothing to compare.
  if (r->RuleName.empty() && r->BranchName.empty()) return {true, {}};
  return {true, droppedPushers(repository, *r, false, p)};
}

Error Branches::EditProtection(const Ctx& ctx, const std::string& repository, const services::Protection& p,
                               const ProtectionFields& fields) const {
  // Just the settings marked in `fields` are filled in; the others keep the option's defaults, so
  // a value in `p` without its mark has no effect.
  sdk::EditBranchProtectionOption opt;
  if (fields.RequiredApprovals) opt.RequiredApprovals = p.RequiredApprovals;
  if (fields.Pushers) {
    // Marking Pushers with both lists empty is a real change: it sends both push switches as false
    // along with the empty lists.
    const bool pushers = !p.PushUsers.empty() || !p.PushTeams.empty();
    opt.EnablePush = pushers;
    opt.EnablePushWhitelist = pushers;
    opt.PushWhitelistUsernames = p.PushUsers;
    opt.PushWhitelistTeams = p.PushTeams;
  }
  if (fields.StatusChecks) {
    // An empty list turns the status check off rather than requiring a check without contexts.
    opt.EnableStatusCheck = !p.StatusChecks.empty();
    opt.StatusCheckContexts = p.StatusChecks;
  }
  if (fields.BlockOnRejected) opt.BlockOnRejectedReviews = p.BlockOnRejected;
  if (fields.DismissStaleApprovals) opt.DismissStaleApprovals = p.DismissStaleApprovals;
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.EditBranchProtection(c, owner, name, p.Rule, opt);
                    });
  if (!r) return Classify(r.error(), "protection rule", text::Quote(p.Rule), repository);
  // Without the Pushers mark the lists in `p` were never sent, so comparing them with the answer
  // could report pushers this edit did not touch. An answer that names no rule has nothing to
  // compare either.
  if (!fields.Pushers || (r->RuleName.empty() && r->BranchName.empty())) return {};
  return droppedPushers(repository, *r, true, p);
}

RuleChange Branches::Unprotect(const Ctx& ctx, const std::string& repository, const std::string& rule) const {
  Error err = repoDo(ctx, Client, repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Repositories.DeleteBranchProtection(c, owner, name, rule);
                     });
  // Success gives true with no error, and a failure other than not found gives false with that
  // error. Not found is left open, as either the rule or the repository may be missing.
  if (!IsNotFound(err)) return {!err, err};
  // Looking up the repository settles which one is missing: if this fails its error is returned,
  // otherwise the rule was already gone and the empty result says that nothing changed.
  auto repo = Repositories{Client}.get(ctx, repository);
  if (!repo) return {false, repo.error()};
  return {};
}

Result<std::vector<BranchRule>> Branches::Protections(const Ctx& ctx, const std::string& repository) const {
  // Splitting first refuses a malformed name before any page is requested. The two names bound
  // below refer into `parts`, which has to outlive the page callback.
  auto parts = splitRepository(repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  // Every page the server gives, however it pages: a rule left out here
  // would be missing from the listing.
  auto all = linkedPages<sdk::BranchProtection>(ctx, Client,
                                                [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opt) {
                                                  return api.Repositories.ListBranchProtections(c, owner, name, {opt});
                                                });
  if (!all) return Fail(repositoryItemError(ctx, Client, repository, all.error(), "repository", repository));
  std::vector<BranchRule> out;
  out.reserve(all->size());
  for (const auto& p : *all) {
    out.push_back(branchRuleFrom(p));
  }
  return out;
}

Result<BranchRule> Branches::Protection(const Ctx& ctx, const std::string& repository, const std::string& rule) const {
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.GetBranchProtection(c, owner, name, rule);
                    });
  if (!r) return Fail(repositoryItemError(ctx, Client, repository, r.error(), "protection rule", text::Quote(rule)));
  // Uses the same conversion as the listing, so a rule looks the same whether fetched alone or
  // with the others.
  return branchRuleFrom(*r);
}

}  // namespace vn::services

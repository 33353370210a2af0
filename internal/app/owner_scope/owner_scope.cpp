/*
 * Turns the level flags into a scope, and a scope into a phrase for messages or a web address.
 * Resolving comes first, as it fills in the repository that the other two fall back on. Both test
 * the levels in the same order, instance, account, organization, repository, so they agree on the
 * level they describe.
 */
#include "internal/app/owner_scope/owner_scope.h"

#include <fmt/format.h>

#include "internal/app/clone_checks/clone_checks.h"
#include "internal/clierr/clierr.h"
#include "internal/settings/addresses.h"

namespace vn::app {

std::tuple<OwnerScope, target, Error> ownerScope::resolve(commandEnv& env) const {
  std::vector<std::string> given;
  if (!org.empty()) given.push_back("--org");
  if (account) given.push_back("--account");
  if (global) given.push_back("--global");
  if (!env.global().repo.empty()) given.push_back("--repo");
  // Only the first two are named, in the order collected: with all four given, the message is
  // about --org and --account.
  if (given.size() > 1) {
    return {of(""), target{}, clierr::Usage("{} cannot be combined with {}", given[0], given[1])};
  }
  auto [t, err] = env.resolve(inRepository());
  return {of(t.Repo), t, err};
}

std::string scopePhrase(const OwnerScope& scope) {
  if (scope.Global) return "the instance";
  if (scope.Account) return "your account";
  if (!scope.Organization.empty()) return "organization " + scope.Organization;
  return scope.Repository;
}

std::string ownerSettingsURL(const OwnerScope& scope, const std::vector<std::string>& segments, const target& t) {
  std::vector<std::string> parts;
  if (scope.Global) {
    parts = {"-", "admin"};
  } else if (scope.Account) {
    parts = {"user", "settings"};
  } else if (!scope.Organization.empty()) {
    parts = {"org", scope.Organization, "settings"};
  } else {
    // Splits at the first slash, so "o/r" gives o and r; without a slash the name is empty.
    auto slash = scope.Repository.find('/');
    std::string owner = scope.Repository.substr(0, slash);
    std::string name = slash == std::string::npos ? "" : scope.Repository.substr(slash + 1);
    parts = {owner, name, "settings"};
  }
  parts.insert(parts.end(), segments.begin(), segments.end());
  return webURL(t, parts);
}

Error rejectRepoFlag(commandEnv& env, const std::function<std::string(const std::string&)>& suggest) {
  const std::string& repo = env.global().repo;
  if (repo.empty()) return Error();
  std::string message = "--repo is not used by " + env.name();
  // The hint is added only when the value parses and names an owner; otherwise the refusal stands
  // alone.
  if (auto ref = settings::ParseRepository(repo, {}); ref && !ref->Owner.empty()) {
    message += "; did you mean: " + suggest(ref->Owner);
  }
  return clierr::Usage(message);
}

}  // namespace vn::app

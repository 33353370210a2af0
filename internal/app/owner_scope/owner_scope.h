// The level a resource lives at: a repository, an organisation, the
// signed-in account or the whole instance, chosen with --org, --account and
// --global on the command groups that have all four.
#pragma once

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/frame.h"
#include "internal/app/frame/target.h"
#include "internal/services/lookups.h"

namespace vn::app {

using services::OwnerScope;

struct ownerScope {
  std::string org;
  bool account = false;
  bool global = false;

  bool inRepository() const { return org.empty() && !account && !global; }
  OwnerScope of(const std::string& repository) const {
    OwnerScope s;
    s.Repository = repository;
    s.Organization = org;
    s.Account = account;
    s.Global = global;
    return s;
  }
  // Refuses two levels at once, then resolves the target (a repository only
  // when no other level was named).
  std::tuple<OwnerScope, target, Error> resolve(commandEnv& env) const;
};

// "the instance", "your account", "organization ORG" or "OWNER/REPO".
std::string scopePhrase(const OwnerScope& scope);

// The web page of the scope's settings, followed by `segments`.
std::string ownerSettingsURL(const OwnerScope& scope, const std::vector<std::string>& segments, const target& t);

// The global --repo on a command that takes an owner: refused, with the
// command line that `suggest` makes of the owner it names.
Error rejectRepoFlag(commandEnv& env, const std::function<std::string(const std::string&)>& suggest);

}  // namespace vn::app

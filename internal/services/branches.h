// The branches of a repository on the server and their protection rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/branch_protections.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/branches.h"

namespace vn::services {

struct Branch {
  std::string Name;
  std::string SHA;
  std::string Message;
  std::optional<std::string> UpdatedAt;
  bool Protected = false;
  std::int64_t RequiredApprovals = 0;
  bool CanPush = false;
  bool CanMerge = false;
};
VN_RECORD(Branch, VN_FIELD(Name, "name"), VN_FIELD(SHA, "sha"), VN_FIELD(Message, "message"),
          VN_FIELD(UpdatedAt, "updated_at,date-time"), VN_FIELD(Protected, "protected"),
          VN_FIELD(RequiredApprovals, "required_approvals"), VN_FIELD(CanPush, "can_push"),
          VN_FIELD(CanMerge, "can_merge"));

Branch branchFrom(const sdk::Branch& b);

// Whether a rule was created or removed, with the error beside it: a rule
// may be created and still come back with an error (pushers left out).
struct RuleChange {
  bool Changed = false;
  Error Err;
};

// The branch service. Repositories are "owner/name"; branch names go as
// typed.
struct Branches {
  transport::Client Client;

  Result<Page<Branch>> ListPage(const Ctx& ctx, const std::string& repository, std::int64_t size,
                                std::int64_t page) const;
  // A missing branch of a missing repository reports the repository.
  Result<Branch> Find(const Ctx& ctx, const std::string& repository, const std::string& name) const;
  // The program's branch lookup: never reads the repository; a missing
  // branch is a NotFoundError wrapping the API's 404.
  Result<Branch> View(const Ctx& ctx, const std::string& repository, const std::string& name) const;
  // None when every name exists; else the repository's not-found error alone,
  // or every branch error joined in argument order.
  Error RequireAll(const Ctx& ctx, const std::string& repository, const std::vector<std::string>& names) const;
  // Off `source` (a branch, tag or commit), or the default branch when empty.
  Result<Branch> Create(const Ctx& ctx, const std::string& repository, const std::string& name,
                        const std::string& source) const;
  Error Rename(const Ctx& ctx, const std::string& repository, const std::string& name,
               const std::string& newName) const;
  Error Delete(const Ctx& ctx, const std::string& repository, const std::string& name) const;

  // Protection rules. Changed: a rule was created (false when one exists).
  RuleChange Protect(const Ctx& ctx, const std::string& repository, const services::Protection& p) const;
  Error EditProtection(const Ctx& ctx, const std::string& repository, const services::Protection& p,
                       const ProtectionFields& fields) const;
  // Changed: a rule of that name was removed.
  RuleChange Unprotect(const Ctx& ctx, const std::string& repository, const std::string& rule) const;
  // Every rule, in the order the server applies them.
  Result<std::vector<BranchRule>> Protections(const Ctx& ctx, const std::string& repository) const;
  Result<BranchRule> Protection(const Ctx& ctx, const std::string& repository, const std::string& rule) const;

  Result<sdk::Branch> get(const Ctx& ctx, const std::string& repository, const std::string& name) const;
};

}  // namespace vn::services

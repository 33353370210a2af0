// Who works on a repository: collaborators and their access, reviewers,
// assignees and teams.
#pragma once

#include <optional>
#include <string>

#include "sdk/core.h"
#include "sdk/repository.h"
#include "sdk/users.h"

namespace vn::sdk {

struct AddCollaboratorOption {
  std::optional<AccessMode> Permission;  // null leaves the choice to the server
  // Maps "owner" to "admin" and "none" to unset; other words but "read",
  // "write" and "admin" are refused.
  Error Validate();
};
VN_RECORD(AddCollaboratorOption, VN_FIELD(Permission, "permission"));

struct CollaboratorPermissionResult {
  AccessMode Permission;
  std::string Role;
  std::optional<sdk::User> User;
};
VN_RECORD(CollaboratorPermissionResult, VN_FIELD(Permission, "permission"), VN_FIELD(Role, "role_name"),
          VN_FIELD(User, "user"));

struct ListCollaboratorsOptions {
  ListOptions List;
};

}  // namespace vn::sdk

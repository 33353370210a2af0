// Organisations: the Organization record, the acting account's permissions
// in one, and the options of the organisation endpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sdk/core.h"
#include "sdk/users.h"

namespace vn::sdk {

struct Organization {
  std::int64_t ID = 0;
  std::string Name;
  std::string UserName;
  std::string FullName;
  std::string Email;
  std::string AvatarURL;
  std::string Description;
  std::string Website;
  std::string Location;
  std::string Visibility;  // as the server sends it
  bool RepoAdminChangeTeamAccess = false;
};
VN_RECORD(Organization, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(UserName, "username"),
          VN_FIELD(FullName, "full_name"), VN_FIELD(Email, "email"), VN_FIELD(AvatarURL, "avatar_url"),
          VN_FIELD(Description, "description"), VN_FIELD(Website, "website"), VN_FIELD(Location, "location"),
          VN_FIELD(Visibility, "visibility"), VN_FIELD(RepoAdminChangeTeamAccess, "repo_admin_change_team_access"));

// Each flag starts false, so a key that the reply leaves out reads as a permission not held.
struct OrgPermissions {
  bool CanCreateRepository = false;
  bool CanRead = false;
  bool CanWrite = false;
  bool IsAdmin = false;
  bool IsOwner = false;
};
VN_RECORD(OrgPermissions, VN_FIELD(CanCreateRepository, "can_create_repository"), VN_FIELD(CanRead, "can_read"),
          VN_FIELD(CanWrite, "can_write"), VN_FIELD(IsAdmin, "is_admin"), VN_FIELD(IsOwner, "is_owner"));

struct CreateOrgOption {
  std::string Name;
  std::string FullName;
  std::string Email;
  std::string Description;
  std::string Website;
  std::string Location;
  VisibleType Visibility;
  bool RepoAdminChangeTeamAccess = false;

  // Looks at the name first and the visibility second, and reports only the first failure. A name
  // of one space passes, since only an empty one is refused, and an empty visibility passes too.
  Error Validate() const;
};
// Name travels under "username", the key that fills UserName, not Name, in the Organization that
// comes back.
VN_RECORD(CreateOrgOption, VN_FIELD(Name, "username"), VN_FIELD(FullName, "full_name"), VN_FIELD(Email, "email"),
          VN_FIELD(Description, "description"), VN_FIELD(Website, "website"), VN_FIELD(Location, "location"),
          VN_FIELD(Visibility, "visibility"), VN_FIELD(RepoAdminChangeTeamAccess, "repo_admin_change_team_access"));

// Every field is sent, set or not: strings left alone go out as "" and the unset flag as null. To
// send just the changed fields, use UpdateOrgOption.
struct EditOrgOption {
  std::string FullName;
  std::string Email;
  std::string Description;
  std::string Website;
  std::string Location;
  VisibleType Visibility;
  std::optional<bool> RepoAdminChangeTeamAccess;

  Error Validate() const;
};
VN_RECORD(EditOrgOption, VN_FIELD(FullName, "full_name"), VN_FIELD(Email, "email"),
          VN_FIELD(Description, "description"), VN_FIELD(Website, "website"), VN_FIELD(Location, "location"),
          VN_FIELD(Visibility, "visibility"), VN_FIELD(RepoAdminChangeTeamAccess, "repo_admin_change_team_access"));

// Absent fields are left out of the body and leave the organisation as it is.
struct UpdateOrgOption {
  std::optional<std::string> FullName;
  std::optional<std::string> Email;
  std::optional<std::string> Description;
  std::optional<std::string> Website;
  std::optional<std::string> Location;
  // A present but empty value fails Validate, whereas EditOrgOption accepts an empty visibility.
  // To leave the visibility alone, keep the optional unset.
  std::optional<VisibleType> Visibility;
  std::optional<bool> RepoAdminChangeTeamAccess;

  Error Validate() const;
};
// The omitempty option drops a key only when its optional is unset; a present "" or false is still
// written.
VN_RECORD(UpdateOrgOption, VN_FIELD(FullName, "full_name,omitempty"), VN_FIELD(Email, "email,omitempty"),
          VN_FIELD(Description, "description,omitempty"), VN_FIELD(Website, "website,omitempty"),
          VN_FIELD(Location, "location,omitempty"), VN_FIELD(Visibility, "visibility,omitempty"),
          VN_FIELD(RepoAdminChangeTeamAccess, "repo_admin_change_team_access,omitempty"));

struct RenameOrgOption {
  std::string NewName;
};
VN_RECORD(RenameOrgOption, VN_FIELD(NewName, "new_name"));

// The page comes first and the page size second: {{2, 0}} asks for page 2 with limit 0. A page of
// 0 is sent as 1, and a page of -1 turns both numbers into 0.
struct ListOrgsOptions {
  ListOptions List;
};
struct ListOrgBlocksOptions {
  ListOptions List;
};

}  // namespace vn::sdk

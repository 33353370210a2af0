// The organisation service: organisations, their counts and members, and
// the visibility of memberships.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/orgs.h"

namespace vn::sdk {
class Client;
}

namespace vn::services {

struct Organization {
  std::int64_t ID = 0;
  std::string Name;
  std::string FullName;
  std::string Description;
  std::string Website;
  std::string Location;
  std::string Visibility;
  bool RepoAdminChangeTeamAccess = false;
};
VN_RECORD(Organization, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(FullName, "full_name"),
          VN_FIELD(Description, "description"), VN_FIELD(Website, "website"), VN_FIELD(Location, "location"),
          VN_FIELD(Visibility, "visibility"), VN_FIELD(RepoAdminChangeTeamAccess, "repo_admin_change_team_access"));

// The fields of a create or edit; absent fields are not given.
struct OrganizationOptions {
  std::optional<std::string> Name;
  std::optional<std::string> FullName;
  std::optional<std::string> Description;
  std::optional<std::string> Website;
  std::optional<std::string> Location;
  std::optional<std::string> Visibility;
  std::optional<bool> RepoAdminChangeTeamAccess;
};
VN_RECORD(OrganizationOptions, VN_FIELD(Name, "username,omitempty"), VN_FIELD(FullName, "full_name,omitempty"),
          VN_FIELD(Description, "description,omitempty"), VN_FIELD(Website, "website,omitempty"),
          VN_FIELD(Location, "location,omitempty"), VN_FIELD(Visibility, "visibility,omitempty"),
          VN_FIELD(RepoAdminChangeTeamAccess, "repo_admin_change_team_access,omitempty"));

struct OrganizationMember {
  std::int64_t ID = 0;
  std::string Username;
  std::string FullName;
  std::optional<std::string> Visibility;  // "public" or "concealed"
};
VN_RECORD(OrganizationMember, VN_FIELD(ID, "id"), VN_FIELD(Username, "username"), VN_FIELD(FullName, "full_name"),
          VN_FIELD(Visibility, "visibility"));

// Counts of an organisation; each absent when the server did not state it.
struct OrganizationSize {
  std::optional<std::int64_t> Members;
  std::optional<std::int64_t> Teams;
  std::optional<std::int64_t> Repositories;
};

struct ListTotal {
  std::int64_t Total = 0;
  bool Known = false;
};

// A one-item list request whose answer states the listing's size.
using TotalFetch = std::function<sdk::Answer<>(const Ctx&, sdk::Client&)>;
// The listing's size from the answer's "X-Total-Count"; unknown when the
// header is missing or unreadable.
Result<ListTotal> listTotal(const Ctx& ctx, const transport::Client& client, const TotalFetch& fetch);

// A membership probe: an answer of 2xx means yes.
using MembershipProbe = std::function<sdk::Answer<>(const Ctx&, sdk::Client&)>;

struct PublicIDs {
  std::set<std::int64_t> IDs;
  bool Usable = false;
};

struct Visibilities {
  std::vector<OrganizationMember> Members;
  std::vector<bool> Public;
};

sdk::CreateOrgOption createOrgOption(const OrganizationOptions& o);

// The organisation service over one instance client; it keeps no state.
struct Organizations {
  transport::Client Client;

  // Your own (mine), a user's, or every visible organisation.
  Result<Page<Organization>> List(const Ctx& ctx, bool mine, const std::string& user, std::int64_t size,
                                  std::int64_t page) const;
  Result<Organization> View(const Ctx& ctx, const std::string& name) const;
  Result<OrganizationSize> Size(const Ctx& ctx, const std::string& name) const;
  Result<ListTotal> RepositoryCount(const Ctx& ctx, const std::string& name) const;
  Result<Organization> Create(const Ctx& ctx, const OrganizationOptions& options) const;
  Result<Organization> Edit(const Ctx& ctx, const std::string& name, const OrganizationOptions& options) const;
  Error Delete(const Ctx& ctx, const std::string& name) const;

  // Members and visibility.
  Result<Page<OrganizationMember>> Members(const Ctx& ctx, const std::string& org, bool onlyPublic, bool visibility,
                                           std::int64_t size, std::int64_t page) const;
  Result<Page<OrganizationMember>> memberPage(const Ctx& ctx, const std::string& org, std::int64_t size,
                                              std::int64_t page, bool onlyPublic) const;
  bool publicListExact(const Ctx& ctx) const;
  Result<PublicIDs> publicIDs(const Ctx& ctx, const std::string& org, std::int64_t count) const;
  Result<Visibilities> withVisibility(const Ctx& ctx, const std::string& org,
                                      const std::vector<OrganizationMember>& members) const;
  Result<Page<OrganizationMember>> publicMembers(const Ctx& ctx, const std::string& org, std::int64_t size,
                                                 std::int64_t page) const;
  Result<bool> IsMember(const Ctx& ctx, const std::string& org, const std::string& username) const;
  Result<bool> IsPublicMember(const Ctx& ctx, const std::string& org, const std::string& username) const;
  Result<bool> check(const Ctx& ctx, const std::string& org, const std::string& username,
                     const MembershipProbe& probe) const;
  Error SetMemberPublic(const Ctx& ctx, const std::string& org, const std::string& username, bool makePublic) const;
  Error RemoveMember(const Ctx& ctx, const std::string& org, const std::string& username) const;
  Result<bool> CanGrantTeamAccess(const Ctx& ctx, const std::string& org, std::int64_t teamID) const;
};

// The service record of an API organisation.
Organization organizationFrom(const sdk::Organization& o);

}  // namespace vn::services

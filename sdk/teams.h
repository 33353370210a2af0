// Teams of an organisation: the Team record and the options of the team
// endpoints.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/orgs.h"

namespace vn::sdk {

// An access level name of a team or collaborator.
using AccessMode = std::string;
// A repository unit ("repo.code", "repo.issues", ...).
using RepoUnitType = std::string;

struct Team {
  std::int64_t ID = 0;
  std::string Name;
  std::string Description;
  std::optional<::vn::sdk::Organization> Organization;
  AccessMode Permission;
  bool CanCreateOrgRepo = false;
  bool IncludesAllRepositories = false;
  std::vector<RepoUnitType> Units;
  std::map<std::string, std::string> UnitsMap;
};
VN_RECORD(Team, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Description, "description"),
          VN_FIELD(Organization, "organization"), VN_FIELD(Permission, "permission"),
          VN_FIELD(CanCreateOrgRepo, "can_create_org_repo"),
          VN_FIELD(IncludesAllRepositories, "includes_all_repositories"), VN_FIELD(Units, "units"),
          VN_FIELD(UnitsMap, "units_map"));

// Validate may turn the permission "owner" into "admin", which is what the
// server takes for it.
struct CreateTeamOption {
  std::string Name;
  std::string Description;
  AccessMode Permission;
  bool CanCreateOrgRepo = false;
  bool IncludesAllRepositories = false;
  std::optional<std::vector<RepoUnitType>> Units;
  std::optional<std::map<std::string, std::string>> UnitsMap;

  Error Validate();
};
VN_RECORD(CreateTeamOption, VN_FIELD(Name, "name"), VN_FIELD(Description, "description"),
          VN_FIELD(Permission, "permission"), VN_FIELD(CanCreateOrgRepo, "can_create_org_repo"),
          VN_FIELD(IncludesAllRepositories, "includes_all_repositories"), VN_FIELD(Units, "units"),
          VN_FIELD(UnitsMap, "units_map"));

struct EditTeamOption {
  std::string Name;
  std::optional<std::string> Description;
  AccessMode Permission;
  std::optional<bool> CanCreateOrgRepo;
  std::optional<bool> IncludesAllRepositories;
  std::optional<std::vector<RepoUnitType>> Units;
  std::optional<std::map<std::string, std::string>> UnitsMap;

  Error Validate();
};
VN_RECORD(EditTeamOption, VN_FIELD(Name, "name"), VN_FIELD(Description, "description"),
          VN_FIELD(Permission, "permission"), VN_FIELD(CanCreateOrgRepo, "can_create_org_repo"),
          VN_FIELD(IncludesAllRepositories, "includes_all_repositories"), VN_FIELD(Units, "units"),
          VN_FIELD(UnitsMap, "units_map"));

// Options of the team search (query only).
struct SearchTeamsOptions {
  ListOptions List;
  std::string Query;
  bool IncludeDescription = false;

  transport::QueryValues getURLQuery() const;
};

// The answer envelope of the team search.
struct TeamSearchResults {
  bool OK = false;
  std::string Error;
  data::Listed<Team> Data;
};
VN_RECORD(TeamSearchResults, VN_FIELD(OK, "ok"), VN_FIELD(Error, "error"), VN_FIELD(Data, "data"));

struct ListTeamsOptions {
  ListOptions List;
};
struct ListTeamMembersOptions {
  ListOptions List;
};
struct ListTeamRepositoriesOptions {
  ListOptions List;
};

}  // namespace vn::sdk

// The organisation area: organisations, their members, labels and teams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/issues.h"
#include "sdk/org_members.h"
#include "sdk/orgs.h"
#include "sdk/repository.h"
#include "sdk/teams.h"
#include "sdk/users.h"

namespace vn::sdk {

class Client;

class OrganizationsService {
 public:
  explicit OrganizationsService(Client* c) : client(c) {}
  Client* client;

  // Organisations.
  Answer<std::vector<Organization>> ListOrgs(const Context& ctx, ListOrgsOptions opt);
  Answer<std::vector<Organization>> ListMyOrgs(const Context& ctx, ListOrgsOptions opt);
  Answer<std::vector<Organization>> ListUserOrgs(const Context& ctx, std::string user, ListOrgsOptions opt);
  Answer<Organization> GetOrg(const Context& ctx, std::string org);
  Answer<Organization> CreateOrg(const Context& ctx, const CreateOrgOption& opt);
  Answer<> EditOrg(const Context& ctx, std::string org, const EditOrgOption& opt);
  Answer<Organization> UpdateOrg(const Context& ctx, std::string org, const UpdateOrgOption& opt);
  Answer<> DeleteOrg(const Context& ctx, std::string org);
  Answer<> DeleteOrgRepos(const Context& ctx, std::string org);
  // 204 is the only success of these.
  Answer<> UpdateOrgAvatar(const Context& ctx, std::string org, const UpdateUserAvatarOption& opt);
  Answer<> DeleteOrgAvatar(const Context& ctx, std::string org);
  Answer<> RenameOrg(const Context& ctx, std::string org, const RenameOrgOption& opt);
  Answer<std::vector<User>> ListOrgBlocks(const Context& ctx, std::string org, ListOrgBlocksOptions opt);
  // True only for 204; any other status is false without an error.
  Answer<bool> CheckOrgBlock(const Context& ctx, std::string org, std::string user);
  Answer<> BlockOrgUser(const Context& ctx, std::string org, std::string user);
  Answer<> UnblockOrgUser(const Context& ctx, std::string org, std::string user);
  // The path names the user first.
  Answer<OrgPermissions> GetOrgPermissions(const Context& ctx, std::string org, std::string user);

  // Members.
  Answer<std::vector<User>> ListOrgMembership(const Context& ctx, std::string org, ListOrgMembershipOption opt);
  Answer<std::vector<User>> ListPublicOrgMembership(const Context& ctx, std::string org, ListOrgMembershipOption opt);
  // 204 is true and 404 false; any other status is an error.
  Answer<bool> CheckOrgMembership(const Context& ctx, std::string org, std::string user);
  Answer<bool> CheckPublicOrgMembership(const Context& ctx, std::string org, std::string user);
  // Makes the membership public (visible) or concealed; 404 is "forbidden".
  Answer<> SetPublicOrgMembership(const Context& ctx, std::string org, std::string user, bool visible);
  Answer<> DeleteOrgMembership(const Context& ctx, std::string org, std::string user);

  // Labels.
  Answer<std::vector<Label>> ListOrgLabels(const Context& ctx, std::string org, ListOrgLabelsOptions opt);
  Answer<Label> CreateOrgLabel(const Context& ctx, std::string org, const CreateOrgLabelOption& opt);
  Answer<Label> GetOrgLabel(const Context& ctx, std::string org, std::int64_t id);
  Answer<Label> EditOrgLabel(const Context& ctx, std::string org, std::int64_t id, const EditOrgLabelOption& opt);
  Answer<> DeleteOrgLabel(const Context& ctx, std::string org, std::int64_t id);

  // Teams.
  Answer<std::vector<Team>> ListOrgTeams(const Context& ctx, std::string org, ListTeamsOptions opt);
  // The page adjustment is written back into `opt`.
  Answer<std::vector<Team>> ListMyTeams(const Context& ctx, ListTeamsOptions& opt);
  Answer<Team> GetTeam(const Context& ctx, std::int64_t id);
  // The page adjustment is written back into `opt`; an answer with "ok"
  // false is an error.
  Answer<std::vector<Team>> SearchOrgTeams(const Context& ctx, std::string org, SearchTeamsOptions& opt);
  Answer<Team> CreateTeam(const Context& ctx, std::string org, const CreateTeamOption& opt);
  Answer<> EditTeam(const Context& ctx, std::int64_t id, const EditTeamOption& opt);
  Answer<Team> UpdateTeam(const Context& ctx, std::int64_t id, const EditTeamOption& opt);
  Answer<> DeleteTeam(const Context& ctx, std::int64_t id);
  Answer<std::vector<User>> ListTeamMembers(const Context& ctx, std::int64_t id, ListTeamMembersOptions opt);
  Answer<User> GetTeamMember(const Context& ctx, std::int64_t id, std::string user);
  Answer<> AddTeamMember(const Context& ctx, std::int64_t id, std::string user);
  Answer<> RemoveTeamMember(const Context& ctx, std::int64_t id, std::string user);
  Answer<std::vector<Repository>> ListTeamRepositories(const Context& ctx, std::int64_t id,
                                                       ListTeamRepositoriesOptions opt);
  Answer<Repository> GetTeamRepository(const Context& ctx, std::int64_t id, std::string owner, std::string repo);
  Answer<> AddTeamRepository(const Context& ctx, std::int64_t id, std::string owner, std::string repo);
  Answer<> RemoveTeamRepository(const Context& ctx, std::int64_t id, std::string owner, std::string repo);
};

}  // namespace vn::sdk

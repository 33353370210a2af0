// The team service: the Team record with its effective access, and every
// team operation of the program.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/teams.h"

namespace vn::services {

struct Repository;

// Repository units, in the order of every list built from them.
inline constexpr std::array<std::string_view, 8> repositoryUnits{"repo.code",     "repo.issues", "repo.pulls",
                                                                 "repo.releases", "repo.wiki",   "repo.projects",
                                                                 "repo.packages", "repo.actions"};
// Units that point outside the forge; they take "none" or "read".
inline constexpr std::array<std::string_view, 2> externalUnits{"repo.ext_issues", "repo.ext_wiki"};

// A unit's name without its "repo." prefix.
std::string_view unitShortName(std::string_view unit);

struct Team {
  std::int64_t ID = 0;
  std::string Name;
  std::string Description;
  std::string Organization;
  std::string Permission;  // "none", "read", "write", "admin" or "owner"
  std::string Access;      // EffectiveAccess, set when built
  bool CanCreateRepo = false;
  bool AllRepositories = false;
  std::map<std::string, std::string> Units;

  std::string UnitLevel(std::string_view unit) const;
  std::string EffectiveAccess() const;
  // ORG/NAME when the organisation is known, else NAME.
  std::string Slug() const;
};
VN_RECORD(Team, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Description, "description"),
          VN_FIELD(Organization, "organization"), VN_FIELD(Permission, "permission"), VN_FIELD(Access, "access"),
          VN_FIELD(CanCreateRepo, "can_create_repo"), VN_FIELD(AllRepositories, "all_repositories"),
          VN_FIELD(Units, "units"));

// The only way a Team is built.
Team teamFrom(const sdk::Team& t);

// The optional fields of a team create or edit.
struct TeamOptions {
  std::optional<std::string> Name;
  std::optional<std::string> Description;
  std::optional<std::string> Permission;
  std::optional<bool> CanCreateRepo;
  std::optional<bool> AllRepositories;
  std::optional<std::map<std::string, std::string>> Units;
  // Units is the whole new policy rather than changes to the current one.
  bool ReplaceUnits = false;
};

struct TeamMember {
  std::int64_t ID = 0;
  std::string Username;
  std::string FullName;
};
VN_RECORD(TeamMember, VN_FIELD(ID, "id"), VN_FIELD(Username, "username"), VN_FIELD(FullName, "full_name"));

struct TeamSize {
  std::optional<std::int64_t> Members;
  std::optional<std::int64_t> Repositories;
};

// The team service over one instance client; it keeps no state.
struct Teams {
  transport::Client Client;

  Result<Page<Team>> List(const Ctx& ctx, const std::string& org, std::int64_t size, std::int64_t page) const;
  // Every team of the organisation keyed by its lower-cased name.
  Result<std::map<std::string, Team>> ByName(const Ctx& ctx, const std::string& org) const;
  // A team by ID or name (letter case ignored when nothing matches exactly).
  Result<Team> Find(const Ctx& ctx, const std::string& org, const std::string& team) const;
  Result<Team> View(const Ctx& ctx, std::int64_t id) const;
  // One entry per team, whatever failed; the failures joined beside them.
  Partial<std::vector<TeamSize>> Sizes(const Ctx& ctx, const std::vector<Team>& teams) const;
  Result<Team> Create(const Ctx& ctx, const std::string& org, const TeamOptions& options) const;
  // Changes only what was given: the unit policy not named is kept.
  Result<Team> Edit(const Ctx& ctx, std::int64_t id, const TeamOptions& options) const;
  Result<Team> update(const Ctx& ctx, std::int64_t id, const TeamOptions& options) const;
  Error Delete(const Ctx& ctx, std::int64_t id) const;
  Result<Page<TeamMember>> Members(const Ctx& ctx, std::int64_t id, std::int64_t size, std::int64_t page) const;
  Result<bool> IsMember(const Ctx& ctx, std::int64_t id, const std::string& login) const;
  Error SetMember(const Ctx& ctx, std::int64_t id, const std::string& login, bool add) const;
  Result<Page<Repository>> Repositories(const Ctx& ctx, std::int64_t id, std::int64_t size, std::int64_t page) const;
  Error SetRepository(const Ctx& ctx, std::int64_t id, const std::string& repository, bool add) const;
};

}  // namespace vn::services

/*
 * Turns the forge's team answers into Team records and carries out the team operations. Replies
 * pass through teamFrom, which also computes the effective access, and the methods that know the
 * organization write it into the record afterwards. Many errors are classified on the way out so
 * that the message names the organization, team, user or repository concerned. Edit is the one
 * multi-step operation: it may read the current team, complete the options, and then send one or
 * two requests through update. The service holds nothing but its client, so the results depend on
 * the arguments and the forge.
 */
#include "internal/services/teams.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <span>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/name_or_id.h"
#include "internal/services/organizations.h"
#include "internal/services/records/repository.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

// Ordered from weakest to strongest: UnitLevel compares positions, and the first two entries are
// exactly what an external unit can take.
constexpr std::array<std::string_view, 3> fullLevels{"none", "read", "write"};

bool contains(std::span<const std::string_view> list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

std::string_view unitShortName(std::string_view unit) {
  if (unit.starts_with("repo.")) unit.remove_prefix(5);
  return unit;
}

// Takes the stronger of the unit's own level and the team's permission, so a unit entry can raise
// access but not lower it: "none" for repo.code in a "read" team still gives "read". Owners and
// admins skip the comparison, even for a unit in neither list.
std::string Team::UnitLevel(std::string_view unit) const {
  const bool external = contains(externalUnits, unit);
  if (Permission == "owner" || Permission == "admin") return external ? "read" : Permission;
  std::size_t allowed = 0;  // how many of none, read, write the unit takes
  // A unit in neither list keeps allowed at 0, so the search below finds nothing and the answer is
  // "none".
  if (contains(repositoryUnits, unit)) allowed = 3;
  if (external) allowed = 2;
  auto own = Units.find(std::string(unit));
  // A unit without an entry contributes an empty string, which matches no level and leaves the
  // decision to Permission.
  const std::array<std::string, 2> candidates{own == Units.end() ? std::string() : own->second, Permission};
  std::size_t result = 0;
  for (std::string c : candidates) {
    // Lowers "write" for external units. Without this it would match none of their two permitted
    // levels and count as "none" instead of "read".
    if (c == "write" && allowed < 3) c = "read";
    for (std::size_t pos = 0; pos < allowed; ++pos) {
      // A level outside the permitted ones is ignored: a unit entry of "admin" in a team with
      // permission "none" ends as "none".
      if (fullLevels[pos] == c && pos > result) result = pos;
    }
  }
  return std::string(fullLevels[result]);
}

// Sums up the repository units in one string; external units are not looked at, so a team that can
// only read an external tracker shows "none".
std::string Team::EffectiveAccess() const {
  if (Permission == "owner" || Permission == "admin") return Permission;
  std::string level;
  std::vector<std::string_view> named;
  for (std::string_view unit : repositoryUnits) {
    std::string l = UnitLevel(unit);
    // Units without access do not make the result "custom"; they are just missing from the named
    // list.
    if (l == "none") continue;
    if (level.empty()) {
      level = l;
    } else if (l != level) {
      // Two different levels above "none" cannot be put in one word: code "read" with wiki "write"
      // ends here.
      return "custom";
    }
    named.push_back(unitShortName(unit));
  }
  if (level.empty()) return "none";
  // The bare level is used only when all repository units share it. Otherwise the units are listed
  // in the order of repositoryUnits, for example "write (code, issues, pulls)".
  if (named.size() == repositoryUnits.size()) return level;
  return fmt::format("{} ({})", level, fmt::join(named, ", "));
}

std::string Team::Slug() const { return Organization.empty() ? Name : Organization + "/" + Name; }

Team teamFrom(const sdk::Team& t) {
  Team out;
  out.ID = t.ID;
  out.Name = t.Name;
  out.Description = t.Description;
  out.Permission = t.Permission;
  out.CanCreateRepo = t.CanCreateOrgRepo;
  out.AllRepositories = t.IncludesAllRepositories;
  out.Units = t.UnitsMap;
  // Has to follow the Permission and Units assignments, which it reads. Access is a snapshot:
  // changing either field later does not update it.
  out.Access = out.EffectiveAccess();
  // Falls back to the user name when the organization's name is empty. With no organization in the
  // answer the field stays empty, and List, Find and Create fill it from their own argument.
  if (t.Organization) out.Organization = t.Organization->Name.empty() ? t.Organization->UserName : t.Organization->Name;
  return out;
}

// The service ------------------------------------------------------------

Result<Page<Team>> Teams::List(const Ctx& ctx, const std::string& org, std::int64_t size, std::int64_t page) const {
  auto p = callPage<sdk::Team>(ctx, Client, size, page, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
    return api.Organizations.ListOrgTeams(c, org, {l});
  });
  if (!p) return Fail(Classify(p.error(), "organization", text::Quote(org), ""));
  Page<Team> out;
  for (const auto& t : p->Items) {
    out.Items.push_back(teamFrom(t));
    // The caller's name replaces whatever the answer carried, so every record of the page has the
    // same organization.
    out.Items.back().Organization = org;
  }
  out.More = p->More;
  out.Total = p->Total;
  out.Counted = p->Counted;
  out.Nulls = p->Nulls;
  return out;
}

Result<std::map<std::string, Team>> Teams::ByName(const Ctx& ctx, const std::string& org) const {
  auto all = listEvery<Team>(ctx.ctx(), 50,
                             [&](std::int64_t size, std::int64_t page) { return List(ctx, org, size, page); });
  if (!all) return Fail(all.error());
  std::map<std::string, Team> out;
  // Names differing only in case share a key and the last one listed wins: "Devs" (1) followed by
  // "devs" (2) leaves team 2. The key is built before the assignment moves the team's contents,
  // name included.
  for (auto& t : *all) out[text::ToLower(t.Name)] = std::move(t);
  return out;
}

Result<Team> Teams::Find(const Ctx& ctx, const std::string& org, const std::string& team) const {
  // A team's name need not contain its ID, so searching for "7" could leave out team 7 called
  // "developers". A numeric text therefore sends an empty query and is matched against the full
  // list below.
  const std::string query = numericKey(team) ? std::string() : team;
  auto all = callAll<sdk::Team>(ctx, Client, 50, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
    sdk::SearchTeamsOptions opt;
    opt.List = l;
    opt.Query = query;
    return api.Organizations.SearchOrgTeams(c, org, opt);
  });
  if (!all) return Fail(Classify(all.error(), "organization", text::Quote(org), ""));
  std::vector<Team> teams;
  for (const auto& t : *all) {
    teams.push_back(teamFrom(t));
  }
  // The search only narrows the candidates; the choice is made here. Neither a missing nor an
  // ambiguous name yields a team: both return an error that mentions the organization.
  NameOrID<Team> match;
  match.Kind = "team";
  match.Scope = org;
  match.ID = [](const Team& t) { return t.ID; };
  match.Name = [](const Team& t) { return t.Name; };
  auto found = match.Find(teams, team);
  if (!found) return Fail(found.error());
  found->Organization = org;
  return found;
}

Result<Team> Teams::View(const Ctx& ctx, std::int64_t id) const {
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Organizations.GetTeam(c, id); });
  if (a.Err) return Fail(Classify(a.Err, "team", std::to_string(id), ""));
  return teamFrom(a.Value);
}

Partial<std::vector<TeamSize>> Teams::Sizes(const Ctx& ctx, const std::vector<Team>& teams) const {
  // Sized up front so that each task writes only its own slot and the vector never reallocates
  // while tasks hold references. Slot i belongs to teams[i].
  std::vector<TeamSize> out(teams.size());
  Error err = concurrently(ctx.ctx(), static_cast<std::int64_t>(teams.size()), [&](std::int64_t i) -> Error {
    const Team& t = teams[static_cast<std::size_t>(i)];
    TeamSize& slot = out[static_cast<std::size_t>(i)];
    auto members = listTotal(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      // Only the total is wanted, so a page of one entry is requested and its content dropped.
      return withoutValue(api.Organizations.ListTeamMembers(c, t.ID, {listOptions(1, 1)}));
    });
    // A failed member count ends this team's work with both numbers unset; the other teams' slots
    // are not touched.
    if (!members) return members.error();
    // An unknown total leaves the field empty, which is different from a count of zero.
    if (members->Known) slot.Members = members->Total;
    // For a team that covers all repositories no count is requested, and Repositories stays unset.
    if (t.AllRepositories) return {};
    auto repos = listTotal(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return withoutValue(api.Organizations.ListTeamRepositories(c, t.ID, {listOptions(1, 1)}));
    });
    if (!repos) return repos.error();
    if (repos->Known) slot.Repositories = repos->Total;
    return {};
  });
  return {std::move(out), err};
}

Result<Team> Teams::Create(const Ctx& ctx, const std::string& org, const TeamOptions& o) const {
  sdk::CreateTeamOption body;
  body.Name = o.Name.value_or("");
  body.Description = o.Description.value_or("");
  body.Permission = o.Permission.value_or("");
  body.CanCreateOrgRepo = o.CanCreateRepo.value_or(false);
  body.IncludesAllRepositories = o.AllRepositories.value_or(false);
  // An empty list rather than an absent one, so the body carries "units":[] while the levels
  // travel in UnitsMap.
  body.Units = std::vector<sdk::RepoUnitType>{};
  body.UnitsMap = o.Units;
  auto a = call(ctx, Client,
                [&](const Ctx& c, sdk::Client& api) { return api.Organizations.CreateTeam(c, org, body); });
  if (a.Err) {
    // The team does not exist yet, so a 404 can only be about the organization; other failures are
    // reported against the new team's name.
    if (hasStatus(a.Err, 404)) return Fail(Classify(a.Err, "organization", text::Quote(org), ""));
    return Fail(Classify(a.Err, "team", text::Quote(body.Name), org));
  }
  Team t = teamFrom(a.Value);
  t.Organization = org;
  return t;
}

Result<Team> Teams::Edit(const Ctx& ctx, std::int64_t id, const TeamOptions& given) const {
  // Both flags mark edits that need the current team first: one to send its permission and units
  // along, the other to have a map to merge into. Any other edit skips the read.
  const bool policyOnly = !given.Permission && given.AllRepositories;
  const bool mergeUnits = given.Units && !given.ReplaceUnits;
  TeamOptions send = given;
  if (policyOnly || mergeUnits) {
    auto current = View(ctx, id);
    if (!current) return Fail(current.error());
    if (policyOnly) {
      // Refused before anything is sent, whichever value AllRepositories has.
      if (current->Permission == "owner") {
        return Fail(Error::Make<CapabilityError>("owner-team repository policy editing",
                                                 "owner teams already manage all organization repositories"));
      }
      // A current permission of "none" is not copied, so update sends an empty permission for such
      // a team.
      if (current->Permission != "none") send.Permission = current->Permission;
      if (!given.Units) send.Units = current->Units;
    }
    if (mergeUnits) {
      std::map<std::string, std::string> merged = current->Units;
      // A plain read or write team may have no unit map. Its implied levels are written out first;
      // otherwise giving only repo.wiki "write" to a read team would send a map with that single
      // unit and lose the others. External units get "read" even when the team has "write".
      if (merged.empty() && (current->Permission == "read" || current->Permission == "write")) {
        for (auto unit : repositoryUnits) merged[std::string(unit)] = current->Permission;
        for (auto unit : externalUnits) merged[std::string(unit)] = "read";
      }
      for (const auto& [unit, level] : *given.Units) merged[unit] = level;
      send.Units = std::move(merged);
    }
  }
  // Tests given, not send: a permission merely copied from the current team does not cause a
  // second request. The name and permission go first, then the complete set with the units; if the
  // first request fails, the second is not sent.
  if (given.Permission && send.Units) {
    TeamOptions first;
    first.Name = given.Name;
    first.Permission = given.Permission;
    if (auto r = update(ctx, id, first); !r) return Fail(r.error());
  }
  return update(ctx, id, send);
}

Result<Team> Teams::update(const Ctx& ctx, std::int64_t id, const TeamOptions& o) const {
  sdk::EditTeamOption body;
  // Name and Permission have no absent form here and go out as empty strings, while the optional
  // fields keep "not given" apart from an empty or false value.
  body.Name = o.Name.value_or("");
  body.Description = o.Description;
  body.Permission = o.Permission.value_or("");
  body.CanCreateOrgRepo = o.CanCreateRepo;
  body.IncludesAllRepositories = o.AllRepositories;
  body.UnitsMap = o.Units;
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Organizations.UpdateTeam(c, id, body); });
  if (a.Err) {
    const transport::APIError* e = apiError(a.Err);
    // The conflict is recognised by the forge's message text. The extra View only supplies the
    // organization for the error; if it fails, the scope stays empty and the conflict is still
    // reported.
    if (e != nullptr && e->RawMessage.find("team already exists") != std::string::npos) {
      std::string scope;
      if (auto t = View(ctx, id)) scope = t->Organization;
      return Fail(conflict("exists", "team", text::Quote(body.Name), scope, "", a.Err));
    }
    return Fail(a.Err);
  }
  return teamFrom(a.Value);
}

Error Teams::Delete(const Ctx& ctx, std::int64_t id) const {
  return doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Organizations.DeleteTeam(c, id); });
}

Result<Page<TeamMember>> Teams::Members(const Ctx& ctx, std::int64_t id, std::int64_t size, std::int64_t page) const {
  auto p = callPage<sdk::User>(ctx, Client, size, page, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
    return api.Organizations.ListTeamMembers(c, id, {l});
  });
  if (!p) return Fail(p.error());
  Page<TeamMember> out;
  for (const auto& u : p->Items) {
    out.Items.push_back({u.ID, u.UserName, u.FullName});
  }
  out.More = p->More;
  out.Total = p->Total;
  out.Counted = p->Counted;
  out.Nulls = p->Nulls;
  return out;
}

Result<bool> Teams::IsMember(const Ctx& ctx, std::int64_t id, const std::string& login) const {
  // The shared check tells "not a member" from "no such user": an existing user who is not in the
  // team gives false, an unknown login gives an error.
  return Organizations{Client}.check(ctx, "", login, [&](const Ctx& c, sdk::Client& api) {
    return withoutValue(api.Organizations.GetTeamMember(c, id, login));
  });
}

Error Teams::SetMember(const Ctx& ctx, std::int64_t id, const std::string& login, bool add) const {
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return add ? api.Organizations.AddTeamMember(c, id, login) : api.Organizations.RemoveTeamMember(c, id, login);
  });
  if (!err) return {};
  // Failures of both adding and removing are reported in terms of the login, not the team ID.
  return Classify(err, "user", text::Quote(login), "");
}

Result<Page<Repository>> Teams::Repositories(const Ctx& ctx, std::int64_t id, std::int64_t size,
                                             std::int64_t page) const {
  auto p = callPage<sdk::Repository>(ctx, Client, size, page,
                                     [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
                                       return api.Organizations.ListTeamRepositories(c, id, {l});
                                     });
  if (!p) return Fail(p.error());
  Page<Repository> out;
  for (const auto& r : p->Items) {
    out.Items.push_back(repositoryFrom(r));
  }
  out.More = p->More;
  out.Total = p->Total;
  out.Counted = p->Counted;
  out.Nulls = p->Nulls;
  return out;
}

Error Teams::SetRepository(const Ctx& ctx, std::int64_t id, const std::string& repository, bool add) const {
  // The callback receives the owner and name taken from the repository text, since the team calls
  // want them as separate arguments.
  Error err = repoDo(ctx, Client, repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return add ? api.Organizations.AddTeamRepository(c, id, owner, name)
                                  : api.Organizations.RemoveTeamRepository(c, id, owner, name);
                     });
  if (!err) return {};
  return Classify(err, "repository", repository, "");
}

}  // namespace vn::services

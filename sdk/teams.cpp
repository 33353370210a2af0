#include "sdk/teams.h"

#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/organizations.h"

namespace vn::sdk {
namespace {

template <class T>
Answer<std::vector<T>> teamListing(Client& c, const Context& ctx, const std::string& path, ListOptions opt) {
  opt.setDefaults();
  return parsed<std::vector<T>>(c, ctx, "GET", path + "?" + encodeQuery(opt.getURLQuery()), nullptr, nullptr,
                                listCapacity(opt.PageSize));
}

// "owner" is what the server calls "admin"; the other levels are taken as
// they stand.
Error checkPermission(AccessMode& p) {
  if (p == "owner") {
    p = "admin";
    return {};
  }
  if (p == "read" || p == "write" || p == "admin") return {};
  return errors::New("permission mode invalid");
}

constexpr std::size_t kMaxLength = 255;  // bytes

}  // namespace

Error CreateTeamOption::Validate() {
  if (auto err = checkPermission(Permission)) return err;
  if (Name.empty()) return errors::New("name required");
  if (Name.size() > kMaxLength) return errors::New("name too long");
  if (Description.size() > kMaxLength) return errors::New("description too long");
  return {};
}

Error EditTeamOption::Validate() {
  if (!Permission.empty())
    if (auto err = checkPermission(Permission)) return err;
  if (Name.size() > kMaxLength) return errors::New("name too long");
  if (Description && Description->size() > kMaxLength) return errors::New("description to long");
  return {};
}

transport::QueryValues SearchTeamsOptions::getURLQuery() const {
  auto q = List.getURLQuery();
  q["q"] = {Query};
  q["include_desc"] = {IncludeDescription ? "true" : "false"};
  return q;
}

Answer<std::vector<Team>> OrganizationsService::ListOrgTeams(const Context& ctx, std::string org,
                                                             ListTeamsOptions opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<std::vector<Team>>(err);
  return teamListing<Team>(*client, ctx, fmt::format("/orgs/{}/teams", org), opt.List);
}

Answer<std::vector<Team>> OrganizationsService::ListMyTeams(const Context& ctx, ListTeamsOptions& opt) {
  opt.List.setDefaults();
  return parsed<std::vector<Team>>(*client, ctx, "GET", "/user/teams?" + encodeQuery(opt.List.getURLQuery()), nullptr,
                                   nullptr, listCapacity(opt.List.PageSize));
}

Answer<Team> OrganizationsService::GetTeam(const Context& ctx, std::int64_t id) {
  return parsed<Team>(*client, ctx, "GET", fmt::format("/teams/{}", id));
}

Answer<std::vector<Team>> OrganizationsService::SearchOrgTeams(const Context& ctx, std::string org,
                                                               SearchTeamsOptions& opt) {
  opt.List.setDefaults();
  // The organisation is one path segment like any other, so a name with a
  // slash cannot reach another route.
  if (auto err = escapeValidatePathSegments({&org})) return noSend<std::vector<Team>>(err);
  auto a = parsed<TeamSearchResults>(*client, ctx, "GET",
                                     fmt::format("/orgs/{}/teams/search?{}", org, encodeQuery(opt.getURLQuery())));
  if (a.Err) return {{}, a.Resp, a.Err};
  if (!a.Value.OK) return {{}, a.Resp, errors::Format("vorna error: {}", a.Value.Error)};
  return listedAnswer(std::move(a), &TeamSearchResults::Data);
}

Answer<Team> OrganizationsService::CreateTeam(const Context& ctx, std::string org, const CreateTeamOption& opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<Team>(err);
  CreateTeamOption o = opt;
  if (auto err = o.Validate()) return noSend<Team>(err);
  auto body = jsonBody(o);
  if (!body) return noSend<Team>(body.error());
  return parsed<Team>(*client, ctx, "POST", fmt::format("/orgs/{}/teams", org), &jsonHeader(), std::move(*body));
}

Answer<> OrganizationsService::EditTeam(const Context& ctx, std::int64_t id, const EditTeamOption& opt) {
  EditTeamOption o = opt;
  if (auto err = o.Validate()) return noSend<None>(err);
  auto body = jsonBody(o);
  if (!body) return noSend<None>(body.error());
  return client->doRequestWithStatusHandleAuth(ctx, "PATCH", fmt::format("/teams/{}", id), &jsonHeader(),
                                               std::move(*body));
}

Answer<Team> OrganizationsService::UpdateTeam(const Context& ctx, std::int64_t id, const EditTeamOption& opt) {
  EditTeamOption o = opt;
  if (auto err = o.Validate()) return noSend<Team>(err);
  auto body = jsonBody(o);
  if (!body) return noSend<Team>(body.error());
  return parsed<Team>(*client, ctx, "PATCH", fmt::format("/teams/{}", id), &jsonHeader(), std::move(*body));
}

Answer<> OrganizationsService::DeleteTeam(const Context& ctx, std::int64_t id) {
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/teams/{}", id), nullptr, nullptr);
}

Answer<std::vector<User>> OrganizationsService::ListTeamMembers(const Context& ctx, std::int64_t id,
                                                                ListTeamMembersOptions opt) {
  return teamListing<User>(*client, ctx, fmt::format("/teams/{}/members", id), opt.List);
}

Answer<User> OrganizationsService::GetTeamMember(const Context& ctx, std::int64_t id, std::string user) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<User>(err);
  return parsed<User>(*client, ctx, "GET", fmt::format("/teams/{}/members/{}", id, user));
}

Answer<> OrganizationsService::AddTeamMember(const Context& ctx, std::int64_t id, std::string user) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "PUT", fmt::format("/teams/{}/members/{}", id, user), nullptr,
                                               nullptr);
}

Answer<> OrganizationsService::RemoveTeamMember(const Context& ctx, std::int64_t id, std::string user) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/teams/{}/members/{}", id, user), nullptr,
                                               nullptr);
}

Answer<std::vector<Repository>> OrganizationsService::ListTeamRepositories(const Context& ctx, std::int64_t id,
                                                                           ListTeamRepositoriesOptions opt) {
  return teamListing<Repository>(*client, ctx, fmt::format("/teams/{}/repos", id), opt.List);
}

Answer<Repository> OrganizationsService::GetTeamRepository(const Context& ctx, std::int64_t id, std::string owner,
                                                           std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Repository>(err);
  return parsed<Repository>(*client, ctx, "GET", fmt::format("/teams/{}/repos/{}/{}", id, owner, repo));
}

Answer<> OrganizationsService::AddTeamRepository(const Context& ctx, std::int64_t id, std::string owner,
                                                 std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "PUT", fmt::format("/teams/{}/repos/{}/{}", id, owner, repo),
                                               nullptr, nullptr);
}

Answer<> OrganizationsService::RemoveTeamRepository(const Context& ctx, std::int64_t id, std::string owner,
                                                    std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/teams/{}/repos/{}/{}", id, owner, repo),
                                               nullptr, nullptr);
}

}  // namespace vn::sdk

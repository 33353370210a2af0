#include "sdk/orgs.h"

#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/organizations.h"

namespace vn::sdk {
namespace {

bool knownVisibility(const VisibleType& v) { return v == "public" || v == "limited" || v == "private"; }

Error checkVisibility(const VisibleType& v) {
  if (v.empty() || knownVisibility(v)) return {};
  return errors::New("invalid visibility option");
}

template <class T>
Answer<std::vector<T>> list(Client& c, const Context& ctx, const std::string& path, ListOptions opt,
                            const transport::Header* headers = nullptr) {
  opt.setDefaults();
  return parsed<std::vector<T>>(c, ctx, "GET", path + "?" + encodeQuery(opt.getURLQuery()), headers, nullptr,
                                listCapacity(opt.PageSize));
}

}  // namespace

Error CreateOrgOption::Validate() const {
  if (Name.empty()) return errors::New("empty org name");
  return checkVisibility(Visibility);
}

Error EditOrgOption::Validate() const { return checkVisibility(Visibility); }

Error UpdateOrgOption::Validate() const {
  if (Visibility && !knownVisibility(*Visibility)) return errors::New("invalid visibility option");
  return {};
}

Answer<std::vector<Organization>> OrganizationsService::ListOrgs(const Context& ctx, ListOrgsOptions opt) {
  return list<Organization>(*client, ctx, "/orgs", opt.List);
}

Answer<std::vector<Organization>> OrganizationsService::ListMyOrgs(const Context& ctx, ListOrgsOptions opt) {
  return list<Organization>(*client, ctx, "/user/orgs", opt.List);
}

Answer<std::vector<Organization>> OrganizationsService::ListUserOrgs(const Context& ctx, std::string user,
                                                                     ListOrgsOptions opt) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<std::vector<Organization>>(err);
  return list<Organization>(*client, ctx, fmt::format("/users/{}/orgs", user), opt.List);
}

Answer<Organization> OrganizationsService::GetOrg(const Context& ctx, std::string org) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<Organization>(err);
  return parsed<Organization>(*client, ctx, "GET", fmt::format("/orgs/{}", org));
}

Answer<Organization> OrganizationsService::CreateOrg(const Context& ctx, const CreateOrgOption& opt) {
  if (auto err = opt.Validate()) return noSend<Organization>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Organization>(body.error());
  return parsed<Organization>(*client, ctx, "POST", "/orgs", &jsonHeader(), std::move(*body));
}

Answer<> OrganizationsService::EditOrg(const Context& ctx, std::string org, const EditOrgOption& opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<None>(err);
  if (auto err = opt.Validate()) return noSend<None>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  return client->doRequestWithStatusHandleAuth(ctx, "PATCH", fmt::format("/orgs/{}", org), &jsonHeader(),
                                               std::move(*body));
}

Answer<Organization> OrganizationsService::UpdateOrg(const Context& ctx, std::string org, const UpdateOrgOption& opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<Organization>(err);
  if (auto err = opt.Validate()) return noSend<Organization>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Organization>(body.error());
  return parsed<Organization>(*client, ctx, "PATCH", fmt::format("/orgs/{}", org), &jsonHeader(), std::move(*body));
}

Answer<> OrganizationsService::DeleteOrg(const Context& ctx, std::string org) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/orgs/{}", org), &jsonHeader(), nullptr);
}

Answer<> OrganizationsService::DeleteOrgRepos(const Context& ctx, std::string org) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/orgs/{}/repos", org), &jsonHeader(),
                                               nullptr);
}

Answer<> OrganizationsService::UpdateOrgAvatar(const Context& ctx, std::string org, const UpdateUserAvatarOption& opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<None>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  return expectStatus(
      client->getStatusCode(ctx, "POST", fmt::format("/orgs/{}/avatar", org), &jsonHeader(), std::move(*body)));
}

Answer<> OrganizationsService::DeleteOrgAvatar(const Context& ctx, std::string org) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<None>(err);
  return expectStatus(
      client->getStatusCode(ctx, "DELETE", fmt::format("/orgs/{}/avatar", org), &jsonHeader(), nullptr));
}

Answer<> OrganizationsService::RenameOrg(const Context& ctx, std::string org, const RenameOrgOption& opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<None>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  return expectStatus(
      client->getStatusCode(ctx, "POST", fmt::format("/orgs/{}/rename", org), &jsonHeader(), std::move(*body)));
}

Answer<std::vector<User>> OrganizationsService::ListOrgBlocks(const Context& ctx, std::string org,
                                                              ListOrgBlocksOptions opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<std::vector<User>>(err);
  return list<User>(*client, ctx, fmt::format("/orgs/{}/blocks", org), opt.List, &jsonHeader());
}

Answer<bool> OrganizationsService::CheckOrgBlock(const Context& ctx, std::string org, std::string user) {
  if (auto err = escapeValidatePathSegments({&org, &user})) return noSend<bool>(err);
  auto a = client->getStatusCode(ctx, "GET", fmt::format("/orgs/{}/blocks/{}", org, user), &jsonHeader(), nullptr);
  if (a.Err) return {false, a.Resp, a.Err};
  return {a.Value == 204, a.Resp, {}};
}

Answer<> OrganizationsService::BlockOrgUser(const Context& ctx, std::string org, std::string user) {
  if (auto err = escapeValidatePathSegments({&org, &user})) return noSend<None>(err);
  return expectStatus(
      client->getStatusCode(ctx, "PUT", fmt::format("/orgs/{}/blocks/{}", org, user), &jsonHeader(), nullptr));
}

Answer<> OrganizationsService::UnblockOrgUser(const Context& ctx, std::string org, std::string user) {
  if (auto err = escapeValidatePathSegments({&org, &user})) return noSend<None>(err);
  return expectStatus(
      client->getStatusCode(ctx, "DELETE", fmt::format("/orgs/{}/blocks/{}", org, user), &jsonHeader(), nullptr));
}

Answer<OrgPermissions> OrganizationsService::GetOrgPermissions(const Context& ctx, std::string org, std::string user) {
  if (auto err = escapeValidatePathSegments({&org, &user})) return noSend<OrgPermissions>(err);
  return parsed<OrgPermissions>(*client, ctx, "GET", fmt::format("/users/{}/orgs/{}/permissions", user, org),
                                &jsonHeader());
}

}  // namespace vn::sdk

#include "sdk/org_members.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "sdk/client.h"
#include "sdk/organizations.h"

namespace vn::sdk {
namespace {

template <class T>
Answer<std::vector<T>> orgListing(Client& c, const Context& ctx, const std::string& path, ListOptions opt) {
  opt.setDefaults();
  return parsed<std::vector<T>>(c, ctx, "GET", path + "?" + encodeQuery(opt.getURLQuery()), &jsonHeader(), nullptr,
                                listCapacity(opt.PageSize));
}

// 204 is yes and 404 no; the membership probes know no other answer.
Answer<bool> probe(Answer<int> a) {
  if (a.Err) return {false, a.Resp, a.Err};
  if (a.Value == 204) return {true, a.Resp, {}};
  if (a.Value == 404) return {false, a.Resp, {}};
  return {false, a.Resp, errors::Format("unexpected Status: {}", a.Value)};
}

}  // namespace

Error CreateOrgLabelOption::Validate() const {
  if (!validLabelColor(Color)) return errors::New("invalid color format");
  if (text::TrimSpace(Name).empty()) return errors::New("empty name not allowed");
  return {};
}

Answer<std::vector<User>> OrganizationsService::ListOrgMembership(const Context& ctx, std::string org,
                                                                  ListOrgMembershipOption opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<std::vector<User>>(err);
  return orgListing<User>(*client, ctx, fmt::format("/orgs/{}/members", org), opt.List);
}

Answer<std::vector<User>> OrganizationsService::ListPublicOrgMembership(const Context& ctx, std::string org,
                                                                        ListOrgMembershipOption opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<std::vector<User>>(err);
  return orgListing<User>(*client, ctx, fmt::format("/orgs/{}/public_members", org), opt.List);
}

Answer<bool> OrganizationsService::CheckOrgMembership(const Context& ctx, std::string org, std::string user) {
  if (auto err = escapeValidatePathSegments({&org, &user})) return noSend<bool>(err);
  return probe(client->getStatusCode(ctx, "GET", fmt::format("/orgs/{}/members/{}", org, user), nullptr, nullptr));
}

Answer<bool> OrganizationsService::CheckPublicOrgMembership(const Context& ctx, std::string org, std::string user) {
  if (auto err = escapeValidatePathSegments({&org, &user})) return noSend<bool>(err);
  return probe(
      client->getStatusCode(ctx, "GET", fmt::format("/orgs/{}/public_members/{}", org, user), nullptr, nullptr));
}

Answer<> OrganizationsService::SetPublicOrgMembership(const Context& ctx, std::string org, std::string user,
                                                      bool visible) {
  if (auto err = escapeValidatePathSegments({&org, &user})) return noSend<None>(err);
  auto a = client->getStatusCode(ctx, visible ? "PUT" : "DELETE", fmt::format("/orgs/{}/public_members/{}", org, user),
                                 nullptr, nullptr);
  if (a.Err) return {{}, a.Resp, a.Err};
  if (a.Value == 204) return {{}, a.Resp, {}};
  if (a.Value == 404) return {{}, a.Resp, errors::New("forbidden")};
  return {{}, a.Resp, errors::Format("unexpected Status: {}", a.Value)};
}

Answer<> OrganizationsService::DeleteOrgMembership(const Context& ctx, std::string org, std::string user) {
  if (auto err = escapeValidatePathSegments({&org, &user})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/orgs/{}/members/{}", org, user), nullptr,
                                               nullptr);
}

Answer<std::vector<Label>> OrganizationsService::ListOrgLabels(const Context& ctx, std::string org,
                                                               ListOrgLabelsOptions opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<std::vector<Label>>(err);
  return orgListing<Label>(*client, ctx, fmt::format("/orgs/{}/labels", org), opt.List);
}

Answer<Label> OrganizationsService::CreateOrgLabel(const Context& ctx, std::string org,
                                                   const CreateOrgLabelOption& opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<Label>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Label>(body.error());
  return parsed<Label>(*client, ctx, "POST", fmt::format("/orgs/{}/labels", org), &jsonHeader(), std::move(*body));
}

Answer<Label> OrganizationsService::GetOrgLabel(const Context& ctx, std::string org, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<Label>(err);
  return parsed<Label>(*client, ctx, "GET", fmt::format("/orgs/{}/labels/{}", org, id));
}

Answer<Label> OrganizationsService::EditOrgLabel(const Context& ctx, std::string org, std::int64_t id,
                                                 const EditOrgLabelOption& opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<Label>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Label>(body.error());
  return parsed<Label>(*client, ctx, "PATCH", fmt::format("/orgs/{}/labels/{}", org, id), &jsonHeader(),
                       std::move(*body));
}

Answer<> OrganizationsService::DeleteOrgLabel(const Context& ctx, std::string org, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<None>(err);
  auto a = client->getResponseWithAuth(ctx, "DELETE", fmt::format("/orgs/{}/labels/{}", org, id), &jsonHeader(),
                                       nullptr);
  return {{}, a.Resp, a.Err};
}

}  // namespace vn::sdk

#include "sdk/users.h"

#include <fmt/format.h>

#include "sdk/client.h"

namespace vn::sdk {
namespace {
struct searchUsersResponse {
  data::Listed<User> Users;
};
VN_RECORD(searchUsersResponse, VN_FIELD(Users, "data"));
}  // namespace

std::string SearchUsersOption::QueryEncode() const {
  transport::QueryValues q;
  if (List.Page > 0) q["page"] = {std::to_string(List.Page)};
  if (List.PageSize > 0) q["limit"] = {std::to_string(List.PageSize)};
  if (!KeyWord.empty()) q["q"] = {KeyWord};
  if (UID > 0) q["uid"] = {std::to_string(UID)};
  return encodeQuery(q);
}

Answer<User> UsersService::GetUserInfo(const Context& ctx, std::string user) {
  if (auto err = escapeValidatePathSegments({&user})) return {{}, nullptr, err};
  return parsed<User>(*client, ctx, "GET", fmt::format("/users/{}", user));
}

Answer<User> UsersService::GetMyUserInfo(const Context& ctx) { return parsed<User>(*client, ctx, "GET", "/user"); }

Answer<std::vector<User>> UsersService::searchUsers(const Context& ctx, const std::string& query) {
  std::string path = "/users/search";
  if (!query.empty()) path += "?" + query;
  auto a = parsed<std::optional<searchUsersResponse>>(*client, ctx, "GET", path);
  if (!a.Value) return {{}, a.Resp, a.Err};
  return listedAnswer(Answer<searchUsersResponse>{std::move(*a.Value), a.Resp, a.Err}, &searchUsersResponse::Users);
}

Answer<User> UsersService::GetUserByID(const Context& ctx, std::int64_t id) {
  if (id < 0) return {{}, nullptr, errors::Format("invalid user id {}", id)};
  auto a = searchUsers(ctx, encodeQuery({{"uid", {std::to_string(id)}}}));
  if (a.Err) return {{}, a.Resp, a.Err};
  if (a.Value.size() != 1) return {{}, a.Resp, errors::Format("user not found with id {}", id)};
  return {std::move(a.Value.front()), a.Resp, {}};
}

Answer<std::vector<User>> UsersService::SearchUsers(const Context& ctx, const SearchUsersOption& opt) {
  return searchUsers(ctx, opt.QueryEncode());
}

namespace {}  // namespace

Answer<> UsersService::UpdateUserAvatar(const Context& ctx, const UpdateUserAvatarOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return expectStatus(client->getStatusCode(ctx, "POST", "/user/avatar", &jsonHeader(), *body));
}

Answer<> UsersService::DeleteUserAvatar(const Context& ctx) {
  return expectStatus(client->getStatusCode(ctx, "DELETE", "/user/avatar", &jsonHeader(), nullptr));
}

Answer<UserSettings> UsersService::GetUserSettings(const Context& ctx) {
  if (auto err = client->checkServerVersionGreaterThanOrEqual(ctx, versions::V("1.15.0"))) return {{}, nullptr, err};
  return parsed<UserSettings>(*client, ctx, "GET", "/user/settings");
}

Answer<UserSettings> UsersService::UpdateUserSettings(const Context& ctx, const UserSettingsOptions& opt) {
  if (auto err = client->checkServerVersionGreaterThanOrEqual(ctx, versions::V("1.15.0"))) return {{}, nullptr, err};
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return parsed<UserSettings>(*client, ctx, "PATCH", "/user/settings", &jsonHeader(), *body);
}

// E-mail addresses of the signed-in account.

Answer<std::vector<Email>> UsersService::ListEmails(const Context& ctx, ListEmailsOptions opt) {
  opt.List.setDefaults();
  return parsed<std::vector<Email>>(*client, ctx, "GET", "/user/emails?" + encodeQuery(opt.List.getURLQuery()), nullptr,
                                    nullptr, listCapacity(opt.List.PageSize));
}

Answer<std::vector<Email>> UsersService::AddEmail(const Context& ctx, const CreateEmailOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return parsed<std::vector<Email>>(*client, ctx, "POST", "/user/emails", &jsonHeader(), *body, 3);
}

Answer<> UsersService::DeleteEmail(const Context& ctx, const DeleteEmailOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", "/user/emails", &jsonHeader(), *body);
}

}  // namespace vn::sdk

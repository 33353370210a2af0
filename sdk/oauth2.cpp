#include "sdk/oauth2.h"

#include <fmt/format.h>

#include "sdk/client.h"

namespace vn::sdk {
namespace {

// The account's name as the tokens path holds it: escaped, not refused when
// empty ("." and ".." still are).
Result<std::string> tokensPath(std::string name) {
  if (!name.empty())
    if (auto err = escapeValidatePathSegments({&name})) return Fail(err);
  return fmt::format("/users/{}/tokens", name);
}

}  // namespace

// Applications -----------------------------------------------------------------

Answer<OAuth2Application> OAuth2Service::CreateApplication(const Context& ctx, const CreateApplicationOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return noSend<OAuth2Application>(body.error());
  return parsed<OAuth2Application>(*client, ctx, "POST", "/user/applications/oauth2", &jsonHeader(), *body);
}

Answer<OAuth2Application> OAuth2Service::UpdateApplication(const Context& ctx, std::int64_t id,
                                                           const CreateApplicationOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return noSend<OAuth2Application>(body.error());
  return parsed<OAuth2Application>(*client, ctx, "PATCH", fmt::format("/user/applications/oauth2/{}", id),
                                   &jsonHeader(), *body);
}

Answer<OAuth2Application> OAuth2Service::GetApplication(const Context& ctx, std::int64_t id) {
  return parsed<OAuth2Application>(*client, ctx, "GET", fmt::format("/user/applications/oauth2/{}", id));
}

Answer<std::vector<OAuth2Application>> OAuth2Service::ListApplications(const Context& ctx,
                                                                       ListApplicationsOptions opt) {
  opt.List.setDefaults();
  return parsed<std::vector<OAuth2Application>>(*client, ctx, "GET",
                                                "/user/applications/oauth2?" + encodeQuery(opt.List.getURLQuery()),
                                                nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<> OAuth2Service::DeleteApplication(const Context& ctx, std::int64_t id) {
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/user/applications/oauth2/{}", id), nullptr,
                                               nullptr);
}

// Access tokens ----------------------------------------------------------------

Result<std::string> UsersService::tokenManagementUsername(const Context& ctx) {
  auto own = client->ownCredentials();
  if (own.username.empty() && !own.hasToken)
    return Fail(errors::New("\"username\" not set: token management requires BasicAuth or a PAT"));
  if (!own.sudo.empty()) return own.sudo;
  if (!own.username.empty()) return own.username;
  auto me = GetMyUserInfo(ctx);
  if (me.Err) return Fail(errors::Wrap(me.Err, "discover authenticated Vorna user"));
  return me.Value.UserName;
}

Answer<std::vector<AccessToken>> UsersService::ListAccessTokens(const Context& ctx, ListAccessTokensOptions opt) {
  auto name = tokenManagementUsername(ctx);
  if (!name) return noSend<std::vector<AccessToken>>(name.error());
  auto path = tokensPath(*name);
  if (!path) return noSend<std::vector<AccessToken>>(path.error());
  opt.List.setDefaults();
  std::vector<AccessToken> out;
  out.reserve(listCapacity(opt.List.PageSize));
  auto a = client->getParsedResponseWithAuth(ctx, "GET", *path + "?" + encodeQuery(opt.List.getURLQuery()),
                                             &jsonHeader(), nullptr, out, *name);
  return {std::move(out), a.Resp, a.Err};
}

Answer<AccessToken> UsersService::CreateAccessToken(const Context& ctx, const CreateAccessTokenOption& opt) {
  auto name = tokenManagementUsername(ctx);
  if (!name) return noSend<AccessToken>(name.error());
  auto path = tokensPath(*name);
  if (!path) return noSend<AccessToken>(path.error());
  auto body = jsonBody(opt);
  if (!body) return noSend<AccessToken>(body.error());
  AccessToken out;
  auto a = client->getParsedResponseWithAuth(ctx, "POST", *path, &jsonHeader(), *body, out, *name);
  return {std::move(out), a.Resp, a.Err};
}

Answer<> UsersService::deleteAccessToken(const Context& ctx, const TokenRef& token) {
  auto name = tokenManagementUsername(ctx);
  if (!name) return noSend<None>(name.error());
  auto path = tokensPath(*name);
  if (!path) return noSend<None>(path.error());
  std::string last;
  if (const auto* id = std::get_if<std::int64_t>(&token)) {
    last = std::to_string(*id);
  } else if (const auto* text = std::get_if<std::string>(&token)) {
    last = *text;
    if (!last.empty())
      if (auto err = escapeValidatePathSegments({&last})) return noSend<None>(err);
  } else {
    return noSend<None>(errors::New("only string and int64 supported"));
  }
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", *path + "/" + last, &jsonHeader(), nullptr, *name);
}

Answer<CurrentAccessToken> UsersService::GetCurrentAccessToken(const Context& ctx) {
  return parsed<CurrentAccessToken>(*client, ctx, "GET", "/token", &jsonHeader());
}

Answer<> UsersService::DeleteCurrentAccessToken(const Context& ctx) {
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", "/token", &jsonHeader(), nullptr);
}

}  // namespace vn::sdk

// Deploy keys and deploy tokens of a repository.
#include "sdk/keys.h"

#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/repositories.h"

namespace vn::sdk {
std::string ListDeployKeysOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  if (KeyID > 0) q["key_id"] = {std::to_string(KeyID)};
  if (!Fingerprint.empty()) q["fingerprint"] = {Fingerprint};
  return encodeQuery(q);
}

Answer<std::vector<DeployKey>> RepositoriesService::ListDeployKeys(const Context& ctx, std::string owner,
                                                                   std::string repo, ListDeployKeysOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<DeployKey>>(err);
  opt.List.setDefaults();
  return parsed<std::vector<DeployKey>>(*client, ctx, "GET",
                                        fmt::format("/repos/{}/{}/keys?{}", owner, repo, opt.QueryEncode()), nullptr,
                                        nullptr, listCapacity(opt.List.PageSize));
}

Answer<std::vector<DeployKey>> RepositoriesService::ListDeployTokens(const Context& ctx, std::string owner,
                                                                     std::string repo, ListDeployKeysOptions opt) {
  auto a = ListDeployKeys(ctx, std::move(owner), std::move(repo), std::move(opt));
  if (a.Err) return {{}, a.Resp, a.Err};
  std::vector<DeployKey> tokens;
  for (auto& k : a.Value)
    if (k.KeyType == "token") tokens.push_back(std::move(k));
  return {std::move(tokens), a.Resp, {}};
}

Answer<DeployKey> RepositoriesService::GetDeployKey(const Context& ctx, std::string owner, std::string repo,
                                                    std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<DeployKey>(err);
  return parsed<DeployKey>(*client, ctx, "GET", fmt::format("/repos/{}/{}/keys/{}", owner, repo, id));
}

Answer<DeployKey> RepositoriesService::CreateDeployKey(const Context& ctx, std::string owner, std::string repo,
                                                       const CreateKeyOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<DeployKey>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<DeployKey>(body.error());
  return parsed<DeployKey>(*client, ctx, "POST", fmt::format("/repos/{}/{}/keys", owner, repo), &jsonHeader(), *body);
}

Answer<> RepositoriesService::DeleteDeployKey(const Context& ctx, std::string owner, std::string repo,
                                              std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/repos/{}/{}/keys/{}", owner, repo, id),
                                               nullptr, nullptr);
}

Answer<DeployKey> RepositoriesService::CreateDeployToken(const Context& ctx, std::string owner, std::string repo,
                                                         const CreateDeployKeyTokenOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<DeployKey>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<DeployKey>(body.error());
  return parsed<DeployKey>(*client, ctx, "POST", fmt::format("/repos/{}/{}/keys/tokens", owner, repo), &jsonHeader(),
                           *body);
}

}  // namespace vn::sdk

// An account's SSH and GPG keys ------------------------------------------------

namespace vn::sdk {
namespace {

// `list` already adjusted for sending.
template <class T>
Answer<std::vector<T>> listKeys(Client& c, const Context& ctx, const std::string& path, const ListOptions& list) {
  return parsed<std::vector<T>>(c, ctx, "GET", path + "?" + encodeQuery(list.getURLQuery()), nullptr, nullptr,
                                listCapacity(list.PageSize));
}

}  // namespace

Answer<std::vector<PublicKey>> UsersService::ListPublicKeys(const Context& ctx, std::string user,
                                                            ListPublicKeysOptions opt) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<std::vector<PublicKey>>(err);
  opt.List.setDefaults();
  return listKeys<PublicKey>(*client, ctx, fmt::format("/users/{}/keys", user), opt.List);
}

Answer<std::vector<PublicKey>> UsersService::ListMyPublicKeys(const Context& ctx, ListPublicKeysOptions opt) {
  opt.List.setDefaults();
  return listKeys<PublicKey>(*client, ctx, "/user/keys", opt.List);
}

Answer<std::optional<PublicKey>> UsersService::GetPublicKey(const Context& ctx, std::int64_t id) {
  return parsed<std::optional<PublicKey>>(*client, ctx, "GET", fmt::format("/user/keys/{}", id));
}

Answer<PublicKey> UsersService::CreatePublicKey(const Context& ctx, const CreateKeyOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return noSend<PublicKey>(body.error());
  return parsed<PublicKey>(*client, ctx, "POST", "/user/keys", &jsonHeader(), *body);
}

Answer<> UsersService::DeletePublicKey(const Context& ctx, std::int64_t id) {
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/user/keys/{}", id), nullptr, nullptr);
}

Answer<std::vector<GPGKey>> UsersService::ListGPGKeys(const Context& ctx, std::string user, ListGPGKeysOptions opt) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<std::vector<GPGKey>>(err);
  opt.List.setDefaults();
  return listKeys<GPGKey>(*client, ctx, fmt::format("/users/{}/gpg_keys", user), opt.List);
}

Answer<std::vector<GPGKey>> UsersService::ListMyGPGKeys(const Context& ctx, ListGPGKeysOptions& opt) {
  opt.List.setDefaults();
  return listKeys<GPGKey>(*client, ctx, "/user/gpg_keys", opt.List);
}

Answer<std::optional<GPGKey>> UsersService::GetGPGKey(const Context& ctx, std::int64_t id) {
  return parsed<std::optional<GPGKey>>(*client, ctx, "GET", fmt::format("/user/gpg_keys/{}", id));
}

Answer<GPGKey> UsersService::CreateGPGKey(const Context& ctx, const CreateGPGKeyOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return noSend<GPGKey>(body.error());
  return parsed<GPGKey>(*client, ctx, "POST", "/user/gpg_keys", &jsonHeader(), *body);
}

Answer<> UsersService::DeleteGPGKey(const Context& ctx, std::int64_t id) {
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/user/gpg_keys/{}", id), nullptr, nullptr);
}

Answer<std::string> UsersService::GetGPGKeyVerificationToken(const Context& ctx) {
  return client->getResponseWithAuth(ctx, "GET", "/user/gpg_key_token", nullptr, nullptr);
}

Answer<GPGKey> UsersService::VerifyGPGKey(const Context& ctx, const VerifyGPGKeyOption& opt) {
  auto body = jsonBody(opt);
  if (!body) return noSend<GPGKey>(body.error());
  return parsed<GPGKey>(*client, ctx, "POST", "/user/gpg_key_verify", &jsonHeader(), *body);
}

}  // namespace vn::sdk

// Deploy keys and deploy tokens of a repository.
#include "sdk/keys.h"

#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/repositories.h"

namespace vn::sdk {
namespace {

template <class T>
Answer<T> noSend(Error err) {
  return {{}, nullptr, std::move(err)};
}

}  // namespace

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
  return parsed<DeployKey>(*client, ctx, "POST", fmt::format("/repos/{}/{}/keys", owner, repo), &jsonHeader(),
                           *body);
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
  return parsed<DeployKey>(*client, ctx, "POST", fmt::format("/repos/{}/{}/keys/tokens", owner, repo),
                           &jsonHeader(), *body);
}

}  // namespace vn::sdk

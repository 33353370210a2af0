// Issue configuration, pins, licences, signing keys, subscribers and patches.
#include "sdk/miscellany.h"

#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/repositories.h"

namespace vn::sdk {
namespace {

template <class T>
Answer<T> getRecord(Client& c, const Context& ctx, std::string owner, std::string repo, std::string_view tail) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<T>(err);
  return parsed<T>(c, ctx, "GET", fmt::format("/repos/{}/{}/{}", owner, repo, tail));
}

}  // namespace

Error ApplyDiffPatchFileOptions::Validate() const {
  if (Content.empty()) return errors::New("empty Content field");
  return {};
}

Answer<IssueConfig> RepositoriesService::GetIssueConfig(const Context& ctx, std::string owner, std::string repo) {
  return getRecord<IssueConfig>(*client, ctx, std::move(owner), std::move(repo), "issue_config");
}

Answer<IssueConfigValidation> RepositoriesService::ValidateIssueConfig(const Context& ctx, std::string owner,
                                                                       std::string repo) {
  return getRecord<IssueConfigValidation>(*client, ctx, std::move(owner), std::move(repo), "issue_config/validate");
}

Answer<NewIssuePinsAllowed> RepositoriesService::CheckPinAllowed(const Context& ctx, std::string owner,
                                                                 std::string repo) {
  return getRecord<NewIssuePinsAllowed>(*client, ctx, std::move(owner), std::move(repo), "new_pin_allowed");
}

Answer<std::vector<std::string>> RepositoriesService::GetRepoLicenses(const Context& ctx, std::string owner,
                                                                      std::string repo) {
  return getRecord<std::vector<std::string>>(*client, ctx, std::move(owner), std::move(repo), "licenses");
}

Answer<std::string> RepositoriesService::GetRepoSigningKeyGPG(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::string>(err);
  return client->getResponseWithAuth(ctx, "GET", fmt::format("/repos/{}/{}/signing-key.gpg", owner, repo), nullptr,
                                     nullptr);
}

Answer<std::string> RepositoriesService::GetRepoSigningKeySSH(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::string>(err);
  return client->getResponseWithAuth(ctx, "GET", fmt::format("/repos/{}/{}/signing-key.pub", owner, repo), nullptr,
                                     nullptr);
}

Answer<std::vector<User>> RepositoriesService::ListRepoSubscribers(const Context& ctx, std::string owner,
                                                                   std::string repo, ListOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<User>>(err);
  opt.setDefaults();
  return parsed<std::vector<User>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/subscribers?{}", owner, repo, encodeQuery(opt.getURLQuery())),
      nullptr, nullptr, listCapacity(opt.PageSize));
}

Answer<FileResponse> RepositoriesService::ApplyRepoDiffPatch(const Context& ctx, std::string owner, std::string repo,
                                                             const ApplyDiffPatchFileOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<FileResponse>(err);
  if (auto err = opt.Validate()) return noSend<FileResponse>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<FileResponse>(body.error());
  return parsed<FileResponse>(*client, ctx, "POST", fmt::format("/repos/{}/{}/diffpatch", owner, repo), &jsonHeader(),
                              *body);
}

}  // namespace vn::sdk

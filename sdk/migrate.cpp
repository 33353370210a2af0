// Migration, push mirrors, transfers, forks and upstream merges.
#include "sdk/migrate.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "sdk/client.h"
#include "sdk/repositories.h"

namespace vn::sdk {
namespace {

// Characters, an invalid byte counting as one.
std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(static_cast<std::size_t>(text::DecodeRune(s).size));
    ++n;
  }
  return n;
}

}  // namespace

Error MigrateRepoOption::Validate(const Context& ctx, Client& c) const {
  if (CloneAddr.empty()) return errors::New("clone addr required");
  if (RepoName.empty()) return errors::New("repo name required");
  if (RepoName.size() > 100) return errors::New("repo name too long");
  if (runeCount(Description) > 2048) return errors::New("description too long");
  std::string_view need;
  if (Service == "gogs") need = "1.14.0";
  else if (Service == "vorna" || Service == "gitlab") need = "1.13.0";
  if (need.empty()) return {};
  auto old = older(c, ctx, need);
  if (!old) return old.error();
  if (*old) return errors::Format("migrate from service {} need vorna >= {}", Service, need);
  return {};
}

Answer<Repository> RepositoriesService::MigrateRepo(const Context& ctx, MigrateRepoOption opt) {
  if (auto err = opt.Validate(ctx, *client)) return noSend<Repository>(err);
  auto old = older(*client, ctx, "1.13.0");
  if (!old) return noSend<Repository>(old.error());
  if (*old) {
    // Older servers knew neither tokens nor owners by name.
    if (!opt.AuthToken.empty()) {
      opt.AuthUsername = opt.AuthToken;
      opt.AuthPassword.clear();
      opt.AuthToken.clear();
    }
    if (!opt.RepoOwner.empty()) {
      auto u = client->Users.GetUserInfo(ctx, opt.RepoOwner);
      if (u.Err) return {{}, u.Resp, u.Err};
      opt.RepoOwnerID = u.Value.ID;
    } else if (opt.RepoOwnerID == 0) {
      auto u = client->Users.GetMyUserInfo(ctx);
      if (u.Err) return {{}, u.Resp, u.Err};
      opt.RepoOwnerID = u.Value.ID;
    }
  }
  auto body = jsonBody(opt);
  if (!body) return noSend<Repository>(body.error());
  return parsed<Repository>(*client, ctx, "POST", "/repos/migrate", &jsonHeader(), *body);
}

Answer<PushMirrorResponse> RepositoriesService::PushMirrors(const Context& ctx, std::string owner, std::string repo,
                                                            const CreatePushMirrorOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<PushMirrorResponse>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<PushMirrorResponse>(body.error());
  return parsed<PushMirrorResponse>(*client, ctx, "POST", fmt::format("/repos/{}/{}/push_mirrors", owner, repo),
                                    &jsonHeader(), *body);
}

Answer<std::vector<PushMirrorResponse>> RepositoriesService::ListPushMirrors(const Context& ctx, std::string owner,
                                                                             std::string repo, ListOptions opt) {
  using Out = std::vector<PushMirrorResponse>;
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Out>(err);
  opt.setDefaults();
  return parsed<Out>(*client, ctx, "GET",
                     fmt::format("/repos/{}/{}/push_mirrors?{}", owner, repo, encodeQuery(opt.getURLQuery())), nullptr,
                     nullptr, listCapacity(opt.PageSize));
}

Answer<PushMirrorResponse> RepositoriesService::GetPushMirrorByRemoteName(const Context& ctx, std::string owner,
                                                                          std::string repo, std::string remote) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &remote})) return noSend<PushMirrorResponse>(err);
  return parsed<PushMirrorResponse>(*client, ctx, "GET",
                                    fmt::format("/repos/{}/{}/push_mirrors/{}", owner, repo, remote));
}

Answer<> RepositoriesService::DeletePushMirror(const Context& ctx, std::string owner, std::string repo,
                                               std::string remote) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &remote})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/push_mirrors/{}", owner, repo, remote), nullptr, nullptr);
}

Answer<> RepositoriesService::TriggerPushMirrorsSync(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "POST", fmt::format("/repos/{}/{}/push_mirrors-sync", owner, repo),
                                               nullptr, nullptr);
}

Answer<Repository> RepositoriesService::TransferRepo(const Context& ctx, std::string owner, std::string repo,
                                                     const TransferRepoOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Repository>(err);
  if (auto err = gate(*client, ctx, "1.12.0")) return noSend<Repository>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Repository>(body.error());
  return parsed<Repository>(*client, ctx, "POST", fmt::format("/repos/{}/{}/transfer", owner, repo), &jsonHeader(),
                            *body);
}

Answer<Repository> RepositoriesService::AcceptRepoTransfer(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Repository>(err);
  if (auto err = gate(*client, ctx, "1.16.0")) return noSend<Repository>(err);
  return parsed<Repository>(*client, ctx, "POST", fmt::format("/repos/{}/{}/transfer/accept", owner, repo),
                            &jsonHeader());
}

Answer<Repository> RepositoriesService::RejectRepoTransfer(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Repository>(err);
  if (auto err = gate(*client, ctx, "1.16.0")) return noSend<Repository>(err);
  return parsed<Repository>(*client, ctx, "POST", fmt::format("/repos/{}/{}/transfer/reject", owner, repo),
                            &jsonHeader());
}

Answer<std::vector<Repository>> RepositoriesService::ListForks(const Context& ctx, std::string owner, std::string repo,
                                                               ListForksOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Repository>>(err);
  opt.List.setDefaults();
  return parsed<std::vector<Repository>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/forks?{}", owner, repo, encodeQuery(opt.List.getURLQuery())),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<Repository> RepositoriesService::CreateFork(const Context& ctx, std::string owner, std::string repo,
                                                   const CreateForkOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Repository>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Repository>(body.error());
  return parsed<Repository>(*client, ctx, "POST", fmt::format("/repos/{}/{}/forks", owner, repo), &jsonHeader(), *body);
}

Answer<MergeUpstreamResponse> RepositoriesService::MergeUpstream(const Context& ctx, std::string owner,
                                                                 std::string repo, const MergeUpstreamRequest& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<MergeUpstreamResponse>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<MergeUpstreamResponse>(body.error());
  return parsed<MergeUpstreamResponse>(*client, ctx, "POST", fmt::format("/repos/{}/{}/merge-upstream", owner, repo),
                                       &jsonHeader(), *body);
}

}  // namespace vn::sdk

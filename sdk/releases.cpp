// Releases and their attached files.
#include "sdk/releases.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "sdk/client.h"

namespace vn::sdk {
namespace {

// Servers without the by-tag path: the release lists, page by page, until
// an empty page.
Answer<Release> fallbackGetReleaseByTag(ReleasesService& s, const Context& ctx, const std::string& owner,
                                        const std::string& repo, const std::string& tag) {
  for (int page = 1;; ++page) {
    auto a = s.ListReleases(ctx, owner, repo, ListReleasesOptions{{page, 0}, {}, {}});
    if (a.Err) return {{}, a.Resp, a.Err};
    if (a.Value.empty()) break;
    for (auto& r : a.Value)
      if (r.TagName == tag) return {std::move(r), a.Resp, {}};
  }
  auto http = std::make_shared<transport::Response>();
  http->status_code = 404;
  http->status = "404 Not Found";
  http->body = transport::BytesBody("");
  auto resp = std::make_shared<Response>();
  resp->HTTP = std::move(http);
  return {{}, resp, errors::Format("release with tag '{}' not found", tag)};
}

}  // namespace

Error CreateReleaseOption::Validate() const {
  if (text::TrimSpace(Title).empty()) return errors::New("title is empty");
  return {};
}

std::string ListReleasesOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  if (IsDraft) q["draft"] = {*IsDraft ? "true" : "false"};
  if (IsPreRelease) q["pre-release"] = {*IsPreRelease ? "true" : "false"};
  return encodeQuery(q);
}

Answer<std::vector<Release>> ReleasesService::ListReleases(const Context& ctx, std::string owner, std::string repo,
                                                           ListReleasesOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Release>>(err);
  opt.List.setDefaults();
  return parsed<std::vector<Release>>(*client, ctx, "GET",
                                      fmt::format("/repos/{}/{}/releases?{}", owner, repo, opt.QueryEncode()), nullptr,
                                      nullptr, listCapacity(opt.List.PageSize));
}

Answer<Release> ReleasesService::GetRelease(const Context& ctx, std::string owner, std::string repo, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Release>(err);
  return parsed<Release>(*client, ctx, "GET", fmt::format("/repos/{}/{}/releases/{}", owner, repo, id), &jsonHeader());
}

Answer<Release> ReleasesService::GetLatestRelease(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Release>(err);
  return parsed<Release>(*client, ctx, "GET", fmt::format("/repos/{}/{}/releases/latest", owner, repo), &jsonHeader());
}

Answer<Release> ReleasesService::GetReleaseByTag(const Context& ctx, std::string owner, std::string repo,
                                                 std::string tag) {
  auto old = older(*client, ctx, "1.13.0");
  if (!old) return noSend<Release>(old.error());
  if (*old) return fallbackGetReleaseByTag(*this, ctx, owner, repo, tag);
  if (auto err = escapeValidatePathSegments({&owner, &repo, &tag})) return noSend<Release>(err);
  return parsed<Release>(*client, ctx, "GET", fmt::format("/repos/{}/{}/releases/tags/{}", owner, repo, tag));
}

Answer<Release> ReleasesService::CreateRelease(const Context& ctx, std::string owner, std::string repo,
                                               const CreateReleaseOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Release>(err);
  if (auto err = opt.Validate()) return noSend<Release>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Release>(body.error());
  return parsed<Release>(*client, ctx, "POST", fmt::format("/repos/{}/{}/releases", owner, repo), &jsonHeader(), *body);
}

Answer<Release> ReleasesService::EditRelease(const Context& ctx, std::string owner, std::string repo, std::int64_t id,
                                             const EditReleaseOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Release>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Release>(body.error());
  return parsed<Release>(*client, ctx, "PATCH", fmt::format("/repos/{}/{}/releases/{}", owner, repo, id), &jsonHeader(),
                         *body);
}

Answer<> ReleasesService::DeleteRelease(const Context& ctx, std::string owner, std::string repo, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/repos/{}/{}/releases/{}", owner, repo, id),
                                               nullptr, nullptr);
}

Answer<> ReleasesService::DeleteReleaseByTag(const Context& ctx, std::string owner, std::string repo, std::string tag) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &tag})) return noSend<None>(err);
  if (auto err = gate(*client, ctx, "1.14.0")) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/releases/tags/{}", owner, repo, tag), nullptr, nullptr);
}

Answer<std::vector<Attachment>> ReleasesService::ListReleaseAttachments(const Context& ctx, std::string owner,
                                                                        std::string repo, std::int64_t release,
                                                                        ListReleaseAttachmentsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Attachment>>(err);
  opt.List.setDefaults();
  return parsed<std::vector<Attachment>>(
      *client, ctx, "GET",
      fmt::format("/repos/{}/{}/releases/{}/assets?{}", owner, repo, release, encodeQuery(opt.List.getURLQuery())),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<Attachment> ReleasesService::GetReleaseAttachment(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t release, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Attachment>(err);
  return parsed<Attachment>(*client, ctx, "GET",
                            fmt::format("/repos/{}/{}/releases/{}/assets/{}", owner, repo, release, id));
}

Answer<Attachment> ReleasesService::CreateReleaseAttachment(const Context& ctx, std::string owner, std::string repo,
                                                            std::int64_t release, transport::BodyPtr file,
                                                            std::string_view fileName) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) {
    if (file) (void)file->Close();
    return noSend<Attachment>(err);
  }
  return client->uploadAttachment(ctx, fmt::format("/repos/{}/{}/releases/{}/assets", owner, repo, release),
                                  std::move(file), fileName);
}

Answer<Attachment> ReleasesService::EditReleaseAttachment(const Context& ctx, std::string owner, std::string repo,
                                                          std::int64_t release, std::int64_t id,
                                                          const EditAttachmentOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Attachment>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Attachment>(body.error());
  return parsed<Attachment>(*client, ctx, "PATCH",
                            fmt::format("/repos/{}/{}/releases/{}/assets/{}", owner, repo, release, id), &jsonHeader(),
                            *body);
}

Answer<> ReleasesService::DeleteReleaseAttachment(const Context& ctx, std::string owner, std::string repo,
                                                  std::int64_t release, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/releases/{}/assets/{}", owner, repo, release, id), nullptr, nullptr);
}

}  // namespace vn::sdk

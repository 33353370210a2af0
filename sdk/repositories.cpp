#include "sdk/repositories.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "sdk/client.h"

namespace vn::sdk {
namespace {

struct searchRepoResponse {
  data::Listed<Repository> Repos;
};
VN_RECORD(searchRepoResponse, VN_FIELD(Repos, "data"));

Answer<std::vector<Repository>> listRepos(Client& c, const Context& ctx, std::string_view base, ListOptions list) {
  list.setDefaults();
  return parsed<std::vector<Repository>>(c, ctx, "GET", fmt::format("{}?{}", base, encodeQuery(list.getURLQuery())),
                                         nullptr, nullptr, listCapacity(list.PageSize));
}

// The archive path piece: the ref with its slashes, then the suffix.
Result<std::string> archivePath(std::string owner, std::string repo, const std::string& ref, const ArchiveType& ext) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return Fail(err);
  auto r = pathEscapeSegments(ref);
  if (!r) return Fail(r.error());
  return fmt::format("/repos/{}/{}/archive/{}{}", owner, repo, *r, transport::PathEscape(ext));
}

}  // namespace

std::string SearchRepoOptions::QueryEncode() const {
  transport::QueryValues q = List.getURLQuery();
  if (!Keyword.empty()) q["q"] = {Keyword};
  if (KeywordIsTopic) q["topic"] = {"true"};
  if (KeywordInDescription) q["includeDesc"] = {"true"};
  if (OwnerID > 0) {
    q["uid"] = {std::to_string(OwnerID)};
    q["exclusive"] = {"true"};
  }
  if (StarredByUserID > 0) q["starredBy"] = {std::to_string(StarredByUserID)};
  if (IsPrivate) q["is_private"] = {*IsPrivate ? "true" : "false"};
  if (IsArchived) q["archived"] = {*IsArchived ? "true" : "false"};
  if (ExcludeTemplate) q["template"] = {"false"};
  if (!Type.empty()) q["mode"] = {Type};
  if (!Sort.empty()) q["sort"] = {Sort};
  if (PrioritizedByOwnerID > 0) q["priority_owner_id"] = {std::to_string(PrioritizedByOwnerID)};
  if (!Order.empty()) q["order"] = {Order};
  return encodeQuery(q);
}

Error CreateRepoOption::Validate(const Context& ctx, Client& c) const {
  if (text::TrimSpace(Name).empty()) return errors::New("name is empty");
  if (Name.size() > 100) return errors::New("name has more than 100 chars");
  if (text::RuneCount(Description) > 2048) return errors::New("description has more than 2048 chars");
  if (DefaultBranch.size() > 100) return errors::New("default branch name has more than 100 chars");
  if (!TrustModel.empty())
    if (auto err = c.checkServerVersionGreaterThanOrEqual(ctx, versions::V("1.13.0"))) return err;
  if (!ObjectFormatName.empty() && ObjectFormatName != "sha1" && ObjectFormatName != "sha256")
    return errors::New("object format must be sha1 or sha256");
  return {};
}

Error CreateRepoFromTemplateOption::Validate() const {
  if (Owner.empty()) return errors::New("field Owner is required");
  if (Name.empty()) return errors::New("field Name is required");
  return {};
}

Answer<std::vector<Repository>> RepositoriesService::ListMyRepos(const Context& ctx, ListReposOptions opt) {
  return listRepos(*client, ctx, "/user/repos", opt.List);
}

Answer<std::vector<Repository>> RepositoriesService::ListUserRepos(const Context& ctx, std::string user,
                                                                   ListReposOptions opt) {
  if (auto err = escapeValidatePathSegments({&user})) return {{}, nullptr, err};
  return listRepos(*client, ctx, fmt::format("/users/{}/repos", user), opt.List);
}

Answer<std::vector<Repository>> RepositoriesService::ListOrgRepos(const Context& ctx, std::string org,
                                                                  ListOrgReposOptions opt) {
  if (auto err = escapeValidatePathSegments({&org})) return {{}, nullptr, err};
  return listRepos(*client, ctx, fmt::format("/orgs/{}/repos", org), opt.List);
}

Answer<std::vector<Repository>> RepositoriesService::SearchRepos(const Context& ctx, SearchRepoOptions opt) {
  opt.List.setDefaults();
  std::string query;
  if (!opt.RawQuery.empty()) {
    query = opt.RawQuery;
  } else {
    query = opt.QueryEncode();
    if (auto err = client->checkServerVersionGreaterThanOrEqual(ctx, versions::V("1.12.0"))) {
      if (opt.IsPrivate && *opt.IsPrivate) return {{}, nullptr, err};
      if (opt.IsPrivate) {
        auto q = transport::ParseQuery(query);
        q["private"] = {"false"};
        query = encodeQuery(q);
      }
    }
  }
  auto a = parsed<std::optional<searchRepoResponse>>(*client, ctx, "GET", "/repos/search?" + query);
  if (!a.Value) return {{}, a.Resp, a.Err};
  return listedAnswer(Answer<searchRepoResponse>{std::move(*a.Value), a.Resp, a.Err}, &searchRepoResponse::Repos);
}

Answer<Repository> RepositoriesService::CreateRepo(const Context& ctx, CreateRepoOption opt) {
  if (auto err = opt.Validate(ctx, *client)) return {{}, nullptr, err};
  // Older servers do not know the object format.
  if (client->checkServerVersionGreaterThanOrEqual(ctx, versions::V("1.22.0"))) opt.ObjectFormatName.clear();
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return parsed<Repository>(*client, ctx, "POST", "/user/repos", &jsonHeader(), *body);
}

Answer<Repository> RepositoriesService::CreateOrgRepo(const Context& ctx, std::string org, CreateRepoOption opt) {
  if (auto err = escapeValidatePathSegments({&org})) return {{}, nullptr, err};
  if (auto err = opt.Validate(ctx, *client)) return {{}, nullptr, err};
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return parsed<Repository>(*client, ctx, "POST", fmt::format("/orgs/{}/repos", org), &jsonHeader(), *body);
}

Answer<Repository> RepositoriesService::GetRepo(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  return parsed<Repository>(*client, ctx, "GET", fmt::format("/repos/{}/{}", owner, repo));
}

Answer<Repository> RepositoriesService::GetRepoByID(const Context& ctx, std::int64_t id) {
  return parsed<Repository>(*client, ctx, "GET", fmt::format("/repositories/{}", id));
}

Answer<Repository> RepositoriesService::EditRepo(const Context& ctx, std::string owner, std::string repo,
                                                 const EditRepoOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return parsed<Repository>(*client, ctx, "PATCH", fmt::format("/repos/{}/{}", owner, repo), &jsonHeader(), *body);
}

Answer<> RepositoriesService::DeleteRepo(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/repos/{}/{}", owner, repo), nullptr,
                                               nullptr);
}

Answer<> RepositoriesService::MirrorSync(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  return client->doRequestWithStatusHandleAuth(ctx, "POST", fmt::format("/repos/{}/{}/mirror-sync", owner, repo),
                                               nullptr, nullptr);
}

Answer<std::map<std::string, std::int64_t>> RepositoriesService::GetRepoLanguages(const Context& ctx, std::string owner,
                                                                                  std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  auto a = client->getResponseWithAuth(ctx, "GET", fmt::format("/repos/{}/{}/languages", owner, repo), &jsonHeader(),
                                       nullptr);
  if (a.Err) return {{}, a.Resp, a.Err};
  std::map<std::string, std::int64_t> langs;
  auto err = decodeFailure(data::FromJSON(a.Value, langs));
  return {std::move(langs), a.Resp, err};
}

Answer<std::string> RepositoriesService::GetArchive(const Context& ctx, std::string owner, std::string repo,
                                                    std::string ref, const ArchiveType& ext) {
  auto path = archivePath(std::move(owner), std::move(repo), ref, ext);
  if (!path) return {{}, nullptr, path.error()};
  return client->getResponseWithAuth(ctx, "GET", *path, nullptr, nullptr);
}

Answer<transport::BodyPtr> RepositoriesService::GetArchiveReader(const Context& ctx, std::string owner,
                                                                 std::string repo, std::string ref,
                                                                 const ArchiveType& ext) {
  auto path = archivePath(std::move(owner), std::move(repo), ref, ext);
  if (!path) return {nullptr, nullptr, path.error()};
  return client->getResponseReader(ctx, "GET", *path, nullptr, nullptr);
}

Answer<> RepositoriesService::UpdateRepoAvatar(const Context& ctx, std::string owner, std::string repo,
                                               const UpdateRepoAvatarOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return expectStatus(
      client->getStatusCode(ctx, "POST", fmt::format("/repos/{}/{}/avatar", owner, repo), &jsonHeader(), *body));
}

Answer<> RepositoriesService::DeleteRepoAvatar(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  return expectStatus(
      client->getStatusCode(ctx, "DELETE", fmt::format("/repos/{}/{}/avatar", owner, repo), &jsonHeader(), nullptr));
}

Answer<std::optional<Repository>> RepositoriesService::CreateRepoFromTemplate(const Context& ctx, std::string owner,
                                                                              std::string repo,
                                                                              const CreateRepoFromTemplateOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  if (auto err = opt.Validate()) return {{}, nullptr, err};
  auto body = jsonBody(opt);
  if (!body) return {{}, nullptr, body.error()};
  return parsed<std::optional<Repository>>(*client, ctx, "POST", fmt::format("/repos/{}/{}/generate", owner, repo),
                                           &jsonHeader(), *body);
}

}  // namespace vn::sdk

// Collaborators, reviewers, assignees and teams of a repository.
#include "sdk/collaborators.h"

#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/repositories.h"

namespace vn::sdk {
// Normalises as well as checks, so it must run before the options are encoded. The comparison is
// exact: "read", "write" and "admin" pass unchanged, while "Admin" is refused.
Error AddCollaboratorOption::Validate() {
  if (!Permission) return {};
  if (*Permission == "owner") {
    Permission = "admin";
    return {};
  }
  // Clearing the field makes "none" the same as a permission that was never given.
  if (*Permission == "none") {
    Permission.reset();
    return {};
  }
  if (*Permission == "read" || *Permission == "write" || *Permission == "admin") return {};
  return errors::New("permission mode invalid");
}

// The strings are taken by value because escaping rewrites them in place; the caller's copies stay
// as they were.
Answer<std::vector<User>> RepositoriesService::ListCollaborators(const Context& ctx, std::string owner,
                                                                 std::string repo, ListCollaboratorsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<User>>(err);
  // Has to come before both uses of the options below. With page -1 the size drops to 0, so the
  // query asks for limit=0 and no memory is reserved.
  opt.List.setDefaults();
  return parsed<std::vector<User>>(
      *client, ctx, "GET",
      fmt::format("/repos/{}/{}/collaborators?{}", owner, repo, encodeQuery(opt.List.getURLQuery())), nullptr, nullptr,
      listCapacity(opt.List.PageSize));
}

Answer<bool> RepositoriesService::IsCollaborator(const Context& ctx, std::string owner, std::string repo,
                                                 std::string collaborator) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &collaborator})) return noSend<bool>(err);
  // getStatusCode hands back a status such as 404 as a value without an error, so statusIs can
  // turn it into a yes or no.
  return statusIs(client->getStatusCode(
      ctx, "GET", fmt::format("/repos/{}/{}/collaborators/{}", owner, repo, collaborator), nullptr, nullptr));
}

Answer<std::optional<CollaboratorPermissionResult>> RepositoriesService::CollaboratorPermission(
    const Context& ctx, std::string owner, std::string repo, std::string collaborator) {
  using Out = std::optional<CollaboratorPermissionResult>;
  if (auto err = escapeValidatePathSegments({&owner, &repo, &collaborator})) return noSend<Out>(err);
  auto a = parsed<CollaboratorPermissionResult>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/collaborators/{}/permission", owner, repo, collaborator));
  if (a.Err) return {std::nullopt, a.Resp, a.Err};
  // A success other than 200 holds no permission record. The result is then empty without an
  // error, so callers must test the value as well as Err.
  if (!a.Resp || a.Resp->StatusCode() != 200) return {std::nullopt, a.Resp, {}};
  return {std::move(a.Value), a.Resp, {}};
}

Answer<> RepositoriesService::AddCollaborator(const Context& ctx, std::string owner, std::string repo,
                                              std::string collaborator, AddCollaboratorOption opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &collaborator})) return noSend<None>(err);
  // May change opt, so it precedes the encoding: "owner" goes into the body as "admin". An invalid
  // permission ends the call before anything is sent.
  if (auto err = opt.Validate()) return noSend<None>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  return client->doRequestWithStatusHandleAuth(
      ctx, "PUT", fmt::format("/repos/{}/{}/collaborators/{}", owner, repo, collaborator), &jsonHeader(), *body);
}

Answer<> RepositoriesService::DeleteCollaborator(const Context& ctx, std::string owner, std::string repo,
                                                 std::string collaborator) {
  // An empty name would leave the path ending at the collection, and a name with a slash would add
  // a segment. The first is refused and the second is escaped, so "a/b" is sent as "a%2Fb".
  if (auto err = escapeValidatePathSegments({&owner, &repo, &collaborator})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/collaborators/{}", owner, repo, collaborator), nullptr, nullptr);
}

Answer<std::vector<User>> RepositoriesService::GetReviewers(const Context& ctx, std::string owner, std::string repo) {
  // The gate comes before the path check, so its error is the one reported when both would fail.
  if (auto err = gate(*client, ctx, "1.15.0")) return noSend<std::vector<User>>(err);
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<User>>(err);
  return parsed<std::vector<User>>(*client, ctx, "GET", fmt::format("/repos/{}/{}/reviewers", owner, repo));
}

Answer<std::vector<User>> RepositoriesService::GetAssignees(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = gate(*client, ctx, "1.15.0")) return noSend<std::vector<User>>(err);
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<User>>(err);
  // No paging parameters are sent, so the list is whatever the server returns for this one
  // request.
  return parsed<std::vector<User>>(*client, ctx, "GET", fmt::format("/repos/{}/{}/assignees", owner, repo));
}

Answer<std::vector<Team>> RepositoriesService::GetRepoTeams(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = gate(*client, ctx, "1.15.0")) return noSend<std::vector<Team>>(err);
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Team>>(err);
  return parsed<std::vector<Team>>(*client, ctx, "GET", fmt::format("/repos/{}/{}/teams", owner, repo));
}

Answer<> RepositoriesService::AddRepoTeam(const Context& ctx, std::string owner, std::string repo, std::string team) {
  if (auto err = gate(*client, ctx, "1.15.0")) return noSend<None>(err);
  if (auto err = escapeValidatePathSegments({&owner, &repo, &team})) return noSend<None>(err);
  // The team is named in the path alone; the request has neither a body nor extra headers.
  return client->doRequestWithStatusHandleAuth(ctx, "PUT", fmt::format("/repos/{}/{}/teams/{}", owner, repo, team),
                                               nullptr, nullptr);
}

Answer<> RepositoriesService::RemoveRepoTeam(const Context& ctx, std::string owner, std::string repo,
                                             std::string team) {
  if (auto err = gate(*client, ctx, "1.15.0")) return noSend<None>(err);
  if (auto err = escapeValidatePathSegments({&owner, &repo, &team})) return noSend<None>(err);
  // Adding, removing and checking a team share this path, and only the HTTP method tells them
  // apart.
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/repos/{}/{}/teams/{}", owner, repo, team),
                                               nullptr, nullptr);
}

Answer<std::optional<Team>> RepositoriesService::CheckRepoTeam(const Context& ctx, std::string owner, std::string repo,
                                                               std::string team) {
  using Out = std::optional<Team>;
  if (auto err = gate(*client, ctx, "1.15.0")) return noSend<Out>(err);
  if (auto err = escapeValidatePathSegments({&owner, &repo, &team})) return noSend<Out>(err);
  auto a = parsed<Team>(*client, ctx, "GET", fmt::format("/repos/{}/{}/teams/{}", owner, repo, team));
  // Must stay ahead of the Err check, because a 404 also sets Err. Here it means "no such team"
  // and becomes an empty value without an error, whatever the cause of the 404 was.
  if (a.Resp && a.Resp->StatusCode() == 404) return {std::nullopt, a.Resp, {}};
  if (a.Err) return {std::nullopt, a.Resp, a.Err};
  return {std::move(a.Value), a.Resp, {}};
}

Answer<bool> RepositoriesService::CheckRepoIssueAssignee(const Context& ctx, std::string owner, std::string repo,
                                                         std::string assignee) {
  // The name is checked and escaped like any other segment, so it cannot
  // reach another path.
  if (auto err = escapeValidatePathSegments({&owner, &repo, &assignee})) return noSend<bool>(err);
  auto a = client->getResponseWithAuth(ctx, "GET", fmt::format("/repos/{}/{}/assignees/{}", owner, repo, assignee),
                                       nullptr, nullptr);
  // Tested before Err for the same reason as in CheckRepoTeam: a 404 is the answer "no", not a
  // failure.
  if (a.Resp && a.Resp->StatusCode() == 404) return {false, a.Resp, {}};
  if (a.Err) return {false, a.Resp, a.Err};
  // Reached only without an error, and relies on a response being present in that case.
  if (a.Resp->StatusCode() == 204) return {true, a.Resp, {}};
  // Other successes, such as a 200, are neither yes nor no. They are reported with status and
  // body, so the false here must not be read without looking at Err.
  return {false, a.Resp, errors::Format("unexpected status code {}, body: {}", a.Resp->StatusCode(), a.Value)};
}

}  // namespace vn::sdk

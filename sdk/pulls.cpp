/*
 * Builds and sends the HTTP requests for a repository's pull requests and turns the replies into
 * Answer values. Methods that address a repository share one path: the owner and repo strings,
 * taken by value, go by pointer through escapeValidatePathSegments, and an error there returns
 * through noSend before the client is used. After that the path is formatted, options become a
 * query string or a JSON body, and the call goes through the shared client pointer, which must be
 * set and stay valid for the whole call. Replies are decoded by parsed, handed over as text or a
 * reader, or reduced to a status.
 */
#include "sdk/pulls.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "sdk/client.h"

namespace vn::sdk {
// Starts from the paging query and adds a filter only when it is set, so default options leave
// nothing but the paging keys.
std::string ListPullRequestsOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!State.empty()) q["state"] = {State};
  if (!Sort.empty()) q["sort"] = {Sort};
  // Zero and negative milestones mean no filter and are left out of the query.
  if (Milestone > 0) q["milestone"] = {std::to_string(Milestone)};
  if (!Poster.empty()) q["poster"] = {Poster};
  if (!BaseBranch.empty()) q["base_branch"] = {BaseBranch};
  // Labels append where the other filters assign, so ids 3 and 7 become two values under one key.
  // Duplicate ids are kept, and an empty list never creates the key.
  for (auto id : Labels) q["labels"].push_back(std::to_string(id));
  return encodeQuery(q);
}

// Writes the flag in both cases, so false is sent as explicit text and not left out.
std::string PullRequestDiffOptions::QueryEncode() const {
  return encodeQuery({{"binary", {Binary ? "true" : "false"}}});
}

Error EditPullRequestOption::Validate(const Context&, Client&) const {
  // An empty title passes, and only one made up of whitespace is rejected: "" is accepted, "  " is
  // an error.
  if (!Title.empty() && text::TrimSpace(Title).empty()) return errors::New("title is empty");
  return {};
}

Error MergePullRequestOption::Validate(const Context&, Client&) const { return {}; }

Answer<std::vector<PullRequest>> PullRequestsService::ListRepoPullRequests(const Context& ctx, std::string owner,
                                                                           std::string repo,
                                                                           ListPullRequestsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<PullRequest>>(err);
  // Defaults must be filled in before the next statement, because both the query and the capacity
  // hint read the paging fields. opt is a copy, so the caller's options stay as they were.
  opt.List.setDefaults();
  return parsed<std::vector<PullRequest>>(*client, ctx, "GET",
                                          withQuery(fmt::format("/repos/{}/{}/pulls", owner, repo), opt.QueryEncode()),
                                          &jsonHeader(), nullptr, listCapacity(opt.List.PageSize), opt.Keys);
}

Answer<PullRequest> PullRequestsService::GetPullRequest(const Context& ctx, std::string owner, std::string repo,
                                                        std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<PullRequest>(err);
  return parsed<PullRequest>(*client, ctx, "GET", fmt::format("/repos/{}/{}/pulls/{}", owner, repo, index));
}

// Looks a pull request up by its two branches instead of its index. base is handled in place like
// owner and repo, while head is a view that can't be rewritten, so its escaped form comes back as
// a separate result with its own error to check.
Answer<PullRequest> PullRequestsService::GetPullRequestByBaseHead(const Context& ctx, std::string owner,
                                                                  std::string repo, std::string base,
                                                                  std::string_view head) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &base})) return noSend<PullRequest>(err);
  auto h = pathEscapeSegments(head);
  if (!h) return noSend<PullRequest>(h.error());
  return parsed<PullRequest>(*client, ctx, "GET", fmt::format("/repos/{}/{}/pulls/{}/{}", owner, repo, base, *h));
}

Answer<PullRequest> PullRequestsService::CreatePullRequest(const Context& ctx, std::string owner, std::string repo,
                                                           const CreatePullRequestOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<PullRequest>(err);
  auto body = jsonBody(opt);
  // The body must be checked before it is dereferenced and moved below; an encoding failure ends
  // the call with no request sent.
  if (!body) return noSend<PullRequest>(body.error());
  return parsed<PullRequest>(*client, ctx, "POST", fmt::format("/repos/{}/{}/pulls", owner, repo), &jsonHeader(),
                             std::move(*body));
}

Answer<PullRequest> PullRequestsService::EditPullRequest(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t index, const EditPullRequestOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<PullRequest>(err);
  // Runs before the body is built, so a rejected title costs no encoding and no request.
  if (auto err = opt.Validate(ctx, *client)) return noSend<PullRequest>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<PullRequest>(body.error());
  return parsed<PullRequest>(*client, ctx, "PATCH", fmt::format("/repos/{}/{}/pulls/{}", owner, repo, index),
                             &jsonHeader(), std::move(*body));
}

Answer<bool> PullRequestsService::MergePullRequest(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t index, const MergePullRequestOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<bool>(err);
  // The head is the caller's: reading it here would merge whatever the
  // branch holds now, including commits nobody has seen.
  auto body = jsonBody(opt);
  if (!body) return noSend<bool>(body.error());
  // The reply text is not passed on: success is judged by Err alone, and the value is true exactly
  // when Err is empty. Resp is returned in both cases, so a caller can still inspect a failed
  // merge.
  auto a = client->getResponseWithAuth(ctx, "POST", fmt::format("/repos/{}/{}/pulls/{}/merge", owner, repo, index),
                                       &jsonHeader(), std::move(*body));
  if (a.Err) return {false, a.Resp, a.Err};
  return {true, a.Resp, {}};
}

Answer<bool> PullRequestsService::IsPullRequestMerged(const Context& ctx, std::string owner, std::string repo,
                                                      std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<bool>(err);
  // Uses the same path as the merge call, but with GET it only asks for the state.
  auto a = client->getStatusCode(ctx, "GET", fmt::format("/repos/{}/{}/pulls/{}/merge", owner, repo, index), nullptr,
                                 nullptr);
  if (a.Err) return {false, a.Resp, a.Err};
  // Only 204 counts as merged. Any other status that arrives without Err, for example 404, gives
  // false with no error, so callers must check Err before trusting a false.
  return {a.Value == 204, a.Resp, {}};
}

Answer<std::string> PullRequestsService::getPullRequestDiffOrPatch(const Context& ctx, std::string owner,
                                                                   std::string repo, pullRequestDiffType kind,
                                                                   std::int64_t index, bool) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::string>(err);
  // kind becomes the path's extension: index 12 with "diff" requests /pulls/12.diff, and with
  // "patch" /pulls/12.patch.
  return client->getResponseWithAuth(ctx, "GET", fmt::format("/repos/{}/{}/pulls/{}.{}", owner, repo, index, kind),
                                     nullptr, nullptr);
}

Answer<std::string> PullRequestsService::GetPullRequestDiff(const Context& ctx, std::string owner, std::string repo,
                                                            std::int64_t index, PullRequestDiffOptions opt) {
  // owner and repo are passed on raw because the helper escapes them; escaping here too would
  // encode them twice.
  return getPullRequestDiffOrPatch(ctx, std::move(owner), std::move(repo), "diff", index, opt.Binary);
}

// Hands back the body as a reader rather than a string, so it formats the .diff path itself
// instead of using the string helper.
Answer<transport::BodyPtr> PullRequestsService::GetPullRequestDiffReader(const Context& ctx, std::string owner,
                                                                         std::string repo, std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<transport::BodyPtr>(err);
  return client->getResponseReader(ctx, "GET", fmt::format("/repos/{}/{}/pulls/{}.diff", owner, repo, index), nullptr,
                                   nullptr);
}

Answer<std::string> PullRequestsService::GetPullRequestPatch(const Context& ctx, std::string owner, std::string repo,
                                                             std::int64_t index) {
  return getPullRequestDiffOrPatch(ctx, std::move(owner), std::move(repo), "patch", index, false);
}

Answer<> PullRequestsService::CancelScheduledAutoMerge(const Context& ctx, std::string owner, std::string repo,
                                                       std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  // DELETE on the path that MergePullRequest posts to; the method alone separates cancelling from
  // merging.
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/pulls/{}/merge", owner, repo, index), nullptr, nullptr);
}

Answer<std::vector<Commit>> PullRequestsService::ListPullRequestCommits(const Context& ctx, std::string owner,
                                                                        std::string repo, std::int64_t index,
                                                                        ListPullRequestCommitsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Commit>>(err);
  // As in the pull request list, this has to come before the query and listCapacity read the page
  // size.
  opt.List.setDefaults();
  return parsed<std::vector<Commit>>(
      *client, ctx, "GET",
      withQuery(fmt::format("/repos/{}/{}/pulls/{}/commits", owner, repo, index), encodeQuery(opt.List.getURLQuery())),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<std::vector<ChangedFile>> PullRequestsService::ListPullRequestFiles(const Context& ctx, std::string owner,
                                                                           std::string repo, std::int64_t index,
                                                                           ListPullRequestFilesOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<ChangedFile>>(err);
  // Paging is the only query sent here, so the defaults set on this local copy decide which page
  // is requested when the caller leaves the fields unset.
  opt.List.setDefaults();
  return parsed<std::vector<ChangedFile>>(
      *client, ctx, "GET",
      withQuery(fmt::format("/repos/{}/{}/pulls/{}/files", owner, repo, index), encodeQuery(opt.List.getURLQuery())),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<std::vector<PullRequest>> PullRequestsService::ListRepoPinnedPullRequests(const Context& ctx, std::string owner,
                                                                                 std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<PullRequest>>(err);
  // Takes no paging options, so a fixed 5 stands where the other lists pass listCapacity.
  return parsed<std::vector<PullRequest>>(*client, ctx, "GET", fmt::format("/repos/{}/{}/pulls/pinned", owner, repo),
                                          &jsonHeader(), nullptr, 5);
}

Answer<std::optional<PullRequest>> PullRequestsService::GetCommitPullRequest(const Context& ctx, std::string owner,
                                                                             std::string repo, std::string sha) {
  // sha is a path segment too, so it is checked and escaped together with owner and repo.
  if (auto err = escapeValidatePathSegments({&owner, &repo, &sha})) return noSend<std::optional<PullRequest>>(err);
  // The optional result type leaves room for a reply that holds no pull request, so callers must
  // test the value as well as Err.
  return parsed<std::optional<PullRequest>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/commits/{}/pull", owner, repo, sha), &jsonHeader());
}

Answer<> PullRequestsService::UpdatePullRequest(const Context& ctx, std::string owner, std::string repo,
                                                std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  // The status code is fetched first and then compared by expectStatus with 200, the one code
  // named as success; the reply body is not returned.
  return expectStatus(
      client->getStatusCode(ctx, "POST", fmt::format("/repos/{}/{}/pulls/{}/update", owner, repo, index), &jsonHeader(),
                            nullptr),
      200);
}

}  // namespace vn::sdk

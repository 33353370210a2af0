/*
 * Builds and sends the requests for issue comments and the issue timeline. Each service method
 * first escapes owner and repo in place, then checks its option or fills in paging defaults where
 * it has one, and only then formats the path and hands it to the client. A failure before sending
 * comes back through noSend with no request made. Listings take their query string from
 * ListIssueCommentOptions, while creating and editing send a JSON body.
 */
#include "sdk/comments.h"

#include <fmt/format.h>

#include "internal/platform/data/time.h"
#include "sdk/client.h"
#include "sdk/issues.h"

namespace vn::sdk {
// An unset time is left out altogether, so no bound is sent for it. Times are written to whole
// seconds and keep their offset: 10:00:00.25+02:00 becomes 10:00:00+02:00, and encodeQuery then
// escapes the colons and the plus sign.
std::string ListIssueCommentOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!Since.IsZero()) q["since"] = {data::FormatTime(Since, data::RFC3339)};
  if (!Before.IsZero()) q["before"] = {data::FormatTime(Before, data::RFC3339)};
  return encodeQuery(q);
}

// Only a body of length zero is refused; a single blank passes and is sent.
Error CreateIssueCommentOption::Validate() const {
  if (Body.empty()) return errors::New("body is empty");
  return {};
}

Error EditIssueCommentOption::Validate() const {
  if (Body.empty()) return errors::New("body is empty");
  return {};
}

Answer<std::vector<Comment>> IssuesService::ListIssueComments(const Context& ctx, std::string owner, std::string repo,
                                                              std::int64_t index, ListIssueCommentOptions opt) {
  // owner and repo are taken by value because the escaping rewrites them through these pointers,
  // and the path below must use the escaped text.
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Comment>>(err);
  // Has to run before QueryEncode and listCapacity read the paging, so page 0 is sent as page=1.
  // opt is a copy, and the caller's options stay unchanged.
  opt.List.setDefaults();
  return parsed<std::vector<Comment>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/issues/{}/comments?{}", owner, repo, index, opt.QueryEncode()),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<std::vector<Comment>> IssuesService::ListRepoIssueComments(const Context& ctx, std::string owner,
                                                                  std::string repo, ListIssueCommentOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Comment>>(err);
  opt.List.setDefaults();
  return parsed<std::vector<Comment>>(*client, ctx, "GET",
                                      fmt::format("/repos/{}/{}/issues/comments?{}", owner, repo, opt.QueryEncode()),
                                      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

// A JSON null in a 200 reply gives an empty Value without an error, so callers have to test Value
// before reading it.
Answer<std::optional<Comment>> IssuesService::GetIssueComment(const Context& ctx, std::string owner, std::string repo,
                                                              std::int64_t comment) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::optional<Comment>>(err);
  return parsed<std::optional<Comment>>(*client, ctx, "GET",
                                        fmt::format("/repos/{}/{}/issues/comments/{}", owner, repo, comment));
}

Answer<Comment> IssuesService::CreateIssueComment(const Context& ctx, std::string owner, std::string repo,
                                                  std::int64_t index, const CreateIssueCommentOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Comment>(err);
  // Checked after the path, so with both an empty repo and an empty body the path error is the one
  // returned.
  if (auto err = opt.Validate()) return noSend<Comment>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Comment>(body.error());
  return parsed<Comment>(*client, ctx, "POST", fmt::format("/repos/{}/{}/issues/{}/comments", owner, repo, index),
                         &jsonHeader(), std::move(*body));
}

Answer<Comment> IssuesService::EditIssueComment(const Context& ctx, std::string owner, std::string repo,
                                                std::int64_t comment, const EditIssueCommentOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Comment>(err);
  if (auto err = opt.Validate()) return noSend<Comment>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Comment>(body.error());
  return parsed<Comment>(*client, ctx, "PATCH", fmt::format("/repos/{}/{}/issues/comments/{}", owner, repo, comment),
                         &jsonHeader(), std::move(*body));
}

// No comment record is decoded; the answer carries the status and, for a 404, the server's message
// as the error.
Answer<> IssuesService::DeleteIssueComment(const Context& ctx, std::string owner, std::string repo,
                                           std::int64_t comment) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/issues/comments/{}", owner, repo, comment), nullptr, nullptr);
}

Answer<std::vector<TimelineComment>> IssuesService::ListIssueTimeline(const Context& ctx, std::string owner,
                                                                      std::string repo, std::int64_t index,
                                                                      ListIssueCommentOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<TimelineComment>>(err);
  opt.List.setDefaults();
  return parsed<std::vector<TimelineComment>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/issues/{}/timeline?{}", owner, repo, index, opt.QueryEncode()),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

}  // namespace vn::sdk

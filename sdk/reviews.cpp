/*
 * Sends the client's pull request review calls: listing, reading, creating, submitting, dismissing
 * and deleting reviews, asking for reviewers, and replying to or resolving comments. The methods
 * that build a request first escape owner and repo, and return an unsent answer if that fails.
 * CreatePullReview and the comment reply also validate their options before the JSON body is
 * built, so a refused argument costs no request. Calls that return data go through parsed; the
 * others go through doRequestWithStatusHandleAuth and report just the outcome.
 */
#include "sdk/reviews.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "sdk/client.h"
#include "sdk/pulls.h"

namespace vn::sdk {
namespace {

// Text made of white space alone counts as empty, so "  " fails the body checks below just as ""
// does.
bool blank(std::string_view s) { return text::TrimSpace(s).empty(); }

}  // namespace

// The text is checked before the position, so a comment with both faults reports the empty body.
Error CreatePullReviewComment::Validate() const {
  if (blank(Body)) return errors::New("body is empty");
  // Zero means that a side is not set. Old 3 with new 0 passes, and so does 0 with 0; old 3 with
  // new 5 is refused, because the comment would point at two places.
  if (OldLineNum != 0 && NewLineNum != 0)
    return errors::New("old and new line num are set, cant identify the code comment position");
  return {};
}

// A review needs some content unless it approves: with another State, either a non-blank Body or
// at least one comment will do. An approval with neither passes.
Error CreatePullReviewOptions::Validate() const {
  // Comments may be unset or an empty list; both count as no comments.
  bool commented = Comments && !Comments->empty();
  if (State != "APPROVED" && !commented && blank(Body)) return errors::New("body is empty");
  // Runs for approvals too, so State "APPROVED" does not excuse a comment with a blank body. The
  // first failing comment ends the check and its error is returned without saying which one it
  // was.
  if (Comments)
    for (const auto& c : *Comments)
      if (auto err = c.Validate()) return err;
  return {};
}

Error CreatePullReviewCommentReplyOptions::Validate() const {
  if (blank(Body)) return errors::New("body is empty");
  return {};
}

// Owner and repo are taken by value because the escaping step rewrites them in place through the
// pointers; the caller's strings stay as they were. The same pattern runs through the methods
// below.
Answer<std::vector<PullReview>> PullRequestsService::ListPullReviews(const Context& ctx, std::string owner,
                                                                     std::string repo, std::int64_t index,
                                                                     ListPullReviewsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<PullReview>>(err);
  // Must come before the query is encoded and the capacity is derived, since both read the page
  // values that this call adjusts. It works on the method's own copy of opt.
  opt.List.setDefaults();
  return parsed<std::vector<PullReview>>(
      *client, ctx, "GET",
      fmt::format("/repos/{}/{}/pulls/{}/reviews?{}", owner, repo, index, encodeQuery(opt.List.getURLQuery())),
      &jsonHeader(), nullptr, listCapacity(opt.List.PageSize));
}

// Index and review are put into the path as given, with no range check, so a zero or negative id
// is left for the server to refuse. The optional result leaves room for an answer without a
// record.
Answer<std::optional<PullReview>> PullRequestsService::GetPullReview(const Context& ctx, std::string owner,
                                                                     std::string repo, std::int64_t index,
                                                                     std::int64_t review) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::optional<PullReview>>(err);
  return parsed<std::optional<PullReview>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/pulls/{}/reviews/{}", owner, repo, index, review), &jsonHeader());
}

Answer<std::vector<PullReviewComment>> PullRequestsService::ListPullReviewComments(const Context& ctx,
                                                                                   std::string owner, std::string repo,
                                                                                   std::int64_t index,
                                                                                   std::int64_t review) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<PullReviewComment>>(err);
  // This call takes no page options, so a fixed 4 fills the argument that ListPullReviews derives
  // from its page size.
  return parsed<std::vector<PullReviewComment>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/pulls/{}/reviews/{}/comments", owner, repo, index, review),
      &jsonHeader(), nullptr, 4);
}

Answer<> PullRequestsService::DeletePullReview(const Context& ctx, std::string owner, std::string repo,
                                               std::int64_t index, std::int64_t review) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/pulls/{}/reviews/{}", owner, repo, index, review), &jsonHeader(),
      nullptr);
}

Answer<PullReview> PullRequestsService::CreatePullReview(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t index, const CreatePullReviewOptions& opt) {
  // The path is checked before the options, so an empty owner is reported even when the review is
  // invalid as well.
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<PullReview>(err);
  if (auto err = opt.Validate()) return noSend<PullReview>(err);
  // Encoding can fail; the error is then passed on unsent. On success the body is moved into the
  // request and must not be read afterwards.
  auto body = jsonBody(opt);
  if (!body) return noSend<PullReview>(body.error());
  return parsed<PullReview>(*client, ctx, "POST", fmt::format("/repos/{}/{}/pulls/{}/reviews", owner, repo, index),
                            &jsonHeader(), std::move(*body));
}

// Posts to an existing review's path, where CreatePullReview posts to the list. The options are
// encoded without a Validate call, so an empty text is not refused here.
Answer<PullReview> PullRequestsService::SubmitPullReview(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t index, std::int64_t review,
                                                         const SubmitPullReviewOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<PullReview>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<PullReview>(body.error());
  return parsed<PullReview>(*client, ctx, "POST",
                            fmt::format("/repos/{}/{}/pulls/{}/reviews/{}", owner, repo, index, review), &jsonHeader(),
                            std::move(*body));
}

Answer<> PullRequestsService::DismissPullReview(const Context& ctx, std::string owner, std::string repo,
                                                std::int64_t index, std::int64_t review,
                                                const DismissPullReviewOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  return client->doRequestWithStatusHandleAuth(
      ctx, "POST", fmt::format("/repos/{}/{}/pulls/{}/reviews/{}/dismissals", owner, repo, index, review),
      &jsonHeader(), std::move(*body));
}

// The counterpart of DismissPullReview; it has no options, hence the null body.
Answer<> PullRequestsService::UnDismissPullReview(const Context& ctx, std::string owner, std::string repo,
                                                  std::int64_t index, std::int64_t review) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "POST", fmt::format("/repos/{}/{}/pulls/{}/reviews/{}/undismissals", owner, repo, index, review),
      &jsonHeader(), nullptr);
}

// Shared by adding and removing reviewers, which use the same path and body and differ in the HTTP
// method alone. The body is therefore sent with DELETE too: it names the reviewers concerned.
Answer<> PullRequestsService::changeReviewRequests(const Context& ctx, std::string_view method, std::string owner,
                                                   std::string repo, std::int64_t index,
                                                   const PullReviewRequestOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  return client->doRequestWithStatusHandleAuth(
      ctx, method, fmt::format("/repos/{}/{}/pulls/{}/requested_reviewers", owner, repo, index), &jsonHeader(),
      std::move(*body));
}

Answer<> PullRequestsService::CreateReviewRequests(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t index, const PullReviewRequestOptions& opt) {
  return changeReviewRequests(ctx, "POST", std::move(owner), std::move(repo), index, opt);
}

Answer<> PullRequestsService::DeleteReviewRequests(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t index, const PullReviewRequestOptions& opt) {
  return changeReviewRequests(ctx, "DELETE", std::move(owner), std::move(repo), index, opt);
}

// The comment id is part of the path, so the options carry the reply's content; Validate refuses a
// blank text before anything is sent.
Answer<PullReviewComment> PullRequestsService::CreatePullReviewCommentReply(
    const Context& ctx, std::string owner, std::string repo, std::int64_t index, std::int64_t comment,
    const CreatePullReviewCommentReplyOptions& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<PullReviewComment>(err);
  if (auto err = opt.Validate()) return noSend<PullReviewComment>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<PullReviewComment>(body.error());
  return parsed<PullReviewComment>(
      *client, ctx, "POST", fmt::format("/repos/{}/{}/pulls/{}/comments/{}/replies", owner, repo, index, comment),
      &jsonHeader(), std::move(*body));
}

// The path names the comment within the repository and needs no pull request index. With no body
// to send, the JSON header is left out as well.
Answer<> PullRequestsService::ResolvePullReviewComment(const Context& ctx, std::string owner, std::string repo,
                                                       std::int64_t comment) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "POST", fmt::format("/repos/{}/{}/pulls/comments/{}/resolve", owner, repo, comment), nullptr, nullptr);
}

Answer<> PullRequestsService::UnresolvePullReviewComment(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t comment) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "POST", fmt::format("/repos/{}/{}/pulls/comments/{}/unresolve", owner, repo, comment), nullptr, nullptr);
}

}  // namespace vn::sdk

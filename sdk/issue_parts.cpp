// The smaller parts of an issue: its labels, assignees, pins, subscriptions,
// reactions, and the repository's issue templates.
#include <fmt/format.h>
#include <strings.h>

#include "sdk/client.h"
#include "sdk/issues.h"
#include "sdk/labels.h"

namespace vn::sdk {
namespace {

// 201 changed the subscription; 200 says it already was as asked.
Answer<> subscription(Answer<int> a, std::string_view already) {
  // An Err from the client is passed on before the status is looked at. A refusal by the server is
  // not such an error here: a 404 comes with Err unset, falls past both known codes and ends as
  // "unexpected Status: 404".
  if (a.Err) return {{}, a.Resp, a.Err};
  if (a.Value == 201) return {{}, a.Resp, {}};
  // Nothing changed on the server, yet the caller gets an Err with this text. Resp stays attached,
  // so a caller that accepts "already so" can tell it from a real failure by its status 200.
  if (a.Value == 200) return {{}, a.Resp, errors::New(std::string(already))};
  return {{}, a.Resp, errors::Format("unexpected Status: {}", a.Value)};
}

// Body of both the posting and the deleting of a reaction, on issues and on comments alike.
struct editReactionOption {
  std::string Reaction;
};
// The server knows the field as "content", so a Reaction of "+1" is sent as {"content":"+1"}.
VN_RECORD(editReactionOption, VN_FIELD(Reaction, "content"));

// Inserts every part as it stands, so owner and repo must already be escaped, and so must any
// caller's text inside rest. The slash before rest is added here: "o", "r", 7 and "labels/3" give
// /repos/o/r/issues/7/labels/3. A query string may be part of rest.
std::string issuePath(const std::string& owner, const std::string& repo, std::int64_t index, std::string_view rest) {
  return fmt::format("/repos/{}/{}/issues/{}/{}", owner, repo, index, rest);
}

// A comment is addressed by its own id, without the issue's index: comment 12 with "reactions"
// gives /repos/o/r/issues/comments/12/reactions. The escaping rule of issuePath holds here too.
std::string commentPath(const std::string& owner, const std::string& repo, std::int64_t comment,
                        std::string_view rest) {
  return fmt::format("/repos/{}/{}/issues/comments/{}/{}", owner, repo, comment, rest);
}

}  // namespace

// Labels of an issue.

Answer<std::vector<Label>> IssuesService::GetIssueLabels(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t index, ListLabelsOptions opt) {
  // The check also escapes the strings in place through the pointers, which is why owner and repo
  // are taken by value and why the path may be built only afterwards. A refused segment is named
  // by its position in this list, so an empty repo gives "path segment [1] is empty", and noSend
  // returns that error without a response.
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Label>>(err);
  // This listing sends its page numbers as they stand.
  return parsed<std::vector<Label>>(*client, ctx, "GET",
                                    issuePath(owner, repo, index, "labels?" + encodeQuery(opt.List.getURLQuery())),
                                    nullptr, nullptr, 5);
}

// Shares path and body with ReplaceIssueLabels; the POST alone makes it add to the labels instead
// of replacing them.
Answer<std::vector<Label>> IssuesService::AddIssueLabels(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t index, const IssueLabelsOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Label>>(err);
  // Encoded before anything is sent, so an option that cannot be encoded ends in noSend and leaves
  // the issue untouched.
  auto body = jsonBody(opt);
  if (!body) return noSend<std::vector<Label>>(body.error());
  return parsed<std::vector<Label>>(*client, ctx, "POST", issuePath(owner, repo, index, "labels"), &jsonHeader(),
                                    std::move(*body));
}

// The body becomes the issue's whole set of labels. A default option is not refused here: it goes
// out as {"labels":null}, not as an empty array.
Answer<std::vector<Label>> IssuesService::ReplaceIssueLabels(const Context& ctx, std::string owner, std::string repo,
                                                             std::int64_t index, const IssueLabelsOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Label>>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<std::vector<Label>>(body.error());
  return parsed<std::vector<Label>>(*client, ctx, "PUT", issuePath(owner, repo, index, "labels"), &jsonHeader(),
                                    std::move(*body));
}

// The label is given by its numeric id, not its name, so it needs no escaping and is not among the
// checked segments.
Answer<> IssuesService::DeleteIssueLabel(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                         std::int64_t label) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  // No body is decoded on success. A refusing status becomes an Err with the server's message, as
  // a 403 with "no" does in the tests.
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", issuePath(owner, repo, index, fmt::format("labels/{}", label)), nullptr, nullptr);
}

// The path is that of DeleteIssueLabel without the id at its end. That id is all that keeps the
// other method from clearing every label.
Answer<> IssuesService::ClearIssueLabels(const Context& ctx, std::string owner, std::string repo, std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", issuePath(owner, repo, index, "labels"), nullptr,
                                               nullptr);
}

// Assignees.

Answer<Issue> IssuesService::AddIssueAssignees(const Context& ctx, std::string owner, std::string repo,
                                               std::int64_t index, const IssueAssigneesOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Issue>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Issue>(body.error());
  return parsed<Issue>(*client, ctx, "POST", issuePath(owner, repo, index, "assignees"), &jsonHeader(),
                       std::move(*body));
}

// The people to remove travel in the body of the DELETE, since the path names only the issue. The
// reply is decoded as an Issue, as it is after adding.
Answer<Issue> IssuesService::DeleteIssueAssignees(const Context& ctx, std::string owner, std::string repo,
                                                  std::int64_t index, const IssueAssigneesOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Issue>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Issue>(body.error());
  return parsed<Issue>(*client, ctx, "DELETE", issuePath(owner, repo, index, "assignees"), &jsonHeader(),
                       std::move(*body));
}

// Turns a status into a yes or no: 204 is true, 404 is false without an error, and anything else
// is false with an error. Callers must therefore look at Err before they trust a false. Note that
// assignee comes before index in the parameters.
Answer<bool> IssuesService::CheckIssueAssignee(const Context& ctx, std::string owner, std::string repo,
                                               std::string assignee, std::int64_t index) {
  // An empty assignee is sent as it is; "." and ".." are refused like any
  // other segment.
  std::vector<std::string*> segments = {&owner, &repo};
  // Pushed only when filled, because the check refuses empty segments. The pointer lets the check
  // escape the name itself, so "a b" reaches the path below as "a%20b".
  if (!assignee.empty()) segments.push_back(&assignee);
  if (auto err = escapeValidatePathSegments(segments)) return noSend<bool>(err);
  auto a = client->getResponseWithAuth(ctx, "GET", issuePath(owner, repo, index, "assignees/" + assignee), nullptr,
                                       nullptr);
  // Must come before the test of Err: an error status such as 500 arrives with Err set, while a
  // 404 is a valid "not assigned" here. Resp is tested first because a request that got no
  // response has no status to read.
  if (a.Resp && a.Resp->StatusCode() == 404) return {false, a.Resp, {}};
  if (a.Err) return {false, a.Resp, a.Err};
  // Relies on an answer without Err carrying a response, since Resp is no longer tested from here
  // on.
  if (a.Resp->StatusCode() == 204) return {true, a.Resp, {}};
  // A success code other than 204 proves nothing about the assignee, so a 200 with "[]" is
  // reported as an error that quotes the raw body.
  return {false, a.Resp, errors::Format("unexpected status code {}, body: {}", a.Resp->StatusCode(), a.Value)};
}

// Pinned issues.

Answer<std::vector<Issue>> IssuesService::ListRepoPinnedIssues(const Context& ctx, std::string owner,
                                                               std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Issue>>(err);
  // "pinned" stands where an issue's index would, so issuePath cannot build this path.
  return parsed<std::vector<Issue>>(*client, ctx, "GET", fmt::format("/repos/{}/{}/issues/pinned", owner, repo),
                                    &jsonHeader(), nullptr, 5);
}

Answer<> IssuesService::PinIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  // expectStatus takes 204 as success and refuses even a 200. Since only the status is fetched,
  // the server's own message is lost: a 404 reads "unexpected status: 404".
  return expectStatus(client->getStatusCode(ctx, "POST", issuePath(owner, repo, index, "pin"), &jsonHeader(), nullptr));
}

Answer<> IssuesService::UnpinIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return expectStatus(
      client->getStatusCode(ctx, "DELETE", issuePath(owner, repo, index, "pin"), &jsonHeader(), nullptr));
}

// The new position is part of the path and there is no body: position 2 on issue 7 ends in
// issues/7/pin/2. Its range is not checked here.
Answer<> IssuesService::MoveIssuePin(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                     std::int64_t position) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return expectStatus(client->getStatusCode(
      ctx, "PATCH", issuePath(owner, repo, index, fmt::format("pin/{}", position)), &jsonHeader(), nullptr));
}

// Subscriptions.

Answer<std::vector<User>> IssuesService::ListIssueSubscribers(const Context& ctx, std::string owner, std::string repo,
                                                              std::int64_t index, ListIssueSubscribersOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<User>>(err);
  // Must run before the query is built and the capacity is taken, as both read the adjusted
  // values. Page 0 with size 25 becomes limit=25&page=1, whereas GetIssueLabels would send page=0.
  // opt is a copy, so the caller's options do not change.
  opt.List.setDefaults();
  return parsed<std::vector<User>>(
      *client, ctx, "GET", issuePath(owner, repo, index, "subscriptions?" + encodeQuery(opt.List.getURLQuery())),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<> IssuesService::AddIssueSubscription(const Context& ctx, std::string owner, std::string repo,
                                             std::int64_t index, std::string user) {
  // The user is a path segment as well and has to be escaped with the others. An empty name stops
  // here as "path segment [2] is empty".
  if (auto err = escapeValidatePathSegments({&owner, &repo, &user})) return noSend<None>(err);
  return subscription(
      client->getStatusCode(ctx, "PUT", issuePath(owner, repo, index, "subscriptions/" + user), nullptr, nullptr),
      "already subscribed");
}

Answer<> IssuesService::DeleteIssueSubscription(const Context& ctx, std::string owner, std::string repo,
                                                std::int64_t index, std::string user) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &user})) return noSend<None>(err);
  // Removing answers with the same codes as adding, 201 for a change and 200 for none, so both
  // share one helper and differ in the text for 200.
  return subscription(
      client->getStatusCode(ctx, "DELETE", issuePath(owner, repo, index, "subscriptions/" + user), nullptr, nullptr),
      "already unsubscribed");
}

Answer<WatchInfo> IssuesService::CheckIssueSubscription(const Context& ctx, std::string owner, std::string repo,
                                                        std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<WatchInfo>(err);
  return parsed<WatchInfo>(*client, ctx, "GET", issuePath(owner, repo, index, "subscriptions/check"));
}

// Needs two requests, as the path must name the user: one reads the account behind the client, the
// other subscribes it. owner and repo are handed on unchecked on purpose of order:
// AddIssueSubscription escapes them, and escaping here as well would do it twice.
Answer<> IssuesService::IssueSubscribe(const Context& ctx, std::string owner, std::string repo, std::int64_t index) {
  auto me = client->Users.GetMyUserInfo(ctx);
  // Without a user name there is no path to send. The response of the account request is dropped,
  // so the caller gets its error with a null Resp.
  if (me.Err) return noSend<None>(me.Err);
  return AddIssueSubscription(ctx, std::move(owner), std::move(repo), index, me.Value.UserName);
}

// Follows the same two steps as IssueSubscribe. A bad owner or repo is therefore noticed only
// after the account has been read.
Answer<> IssuesService::IssueUnSubscribe(const Context& ctx, std::string owner, std::string repo, std::int64_t index) {
  auto me = client->Users.GetMyUserInfo(ctx);
  if (me.Err) return noSend<None>(me.Err);
  return DeleteIssueSubscription(ctx, std::move(owner), std::move(repo), index, me.Value.UserName);
}

// Reactions.

Answer<std::vector<Reaction>> IssuesService::ListIssueReactions(const Context& ctx, std::string owner, std::string repo,
                                                                std::int64_t index, ListIssueReactionsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Reaction>>(err);
  // Fills in paging before the query and the capacity are derived from it; values already set,
  // such as page 2 with size 10, go out unchanged.
  opt.List.setDefaults();
  return parsed<std::vector<Reaction>>(
      *client, ctx, "GET", issuePath(owner, repo, index, "reactions?" + encodeQuery(opt.List.getURLQuery())), nullptr,
      nullptr, listCapacity(opt.List.PageSize));
}

// Takes no list options and sends no query, unlike ListIssueReactions.
Answer<std::vector<Reaction>> IssuesService::GetIssueCommentReactions(const Context& ctx, std::string owner,
                                                                      std::string repo, std::int64_t comment) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Reaction>>(err);
  return parsed<std::vector<Reaction>>(*client, ctx, "GET", commentPath(owner, repo, comment, "reactions"), nullptr,
                                       nullptr, 10);
}

namespace {

// Takes a finished path, so issues and comments share it; the caller must have escaped the
// segments. The reaction's name is not checked, and even an empty one is sent for the server to
// judge.
Answer<Reaction> postReaction(Client& c, const Context& ctx, const std::string& path, std::string reaction) {
  auto body = jsonBody(editReactionOption{std::move(reaction)});
  if (!body) return noSend<Reaction>(body.error());
  return parsed<Reaction>(c, ctx, "POST", path, &jsonHeader(), std::move(*body));
}

Answer<> deleteReaction(Client& c, const Context& ctx, const std::string& path, std::string reaction) {
  auto body = jsonBody(editReactionOption{std::move(reaction)});
  if (!body) return noSend<None>(body.error());
  return c.doRequestWithStatusHandleAuth(ctx, "DELETE", path, &jsonHeader(), std::move(*body));
}

}  // namespace

Answer<Reaction> IssuesService::PostIssueReaction(const Context& ctx, std::string owner, std::string repo,
                                                  std::int64_t index, std::string reaction) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Reaction>(err);
  // The path is built after the check above has escaped owner and repo in place; moving it ahead
  // would send them raw.
  return postReaction(*client, ctx, issuePath(owner, repo, index, "reactions"), std::move(reaction));
}

Answer<> IssuesService::DeleteIssueReaction(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                            std::string reaction) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return deleteReaction(*client, ctx, issuePath(owner, repo, index, "reactions"), std::move(reaction));
}

Answer<Reaction> IssuesService::PostIssueCommentReaction(const Context& ctx, std::string owner, std::string repo,
                                                         std::int64_t comment, std::string reaction) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Reaction>(err);
  return postReaction(*client, ctx, commentPath(owner, repo, comment, "reactions"), std::move(reaction));
}

Answer<> IssuesService::DeleteIssueCommentReaction(const Context& ctx, std::string owner, std::string repo,
                                                   std::int64_t comment, std::string reaction) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return deleteReaction(*client, ctx, commentPath(owner, repo, comment, "reactions"), std::move(reaction));
}

// Templates.

Answer<std::vector<IssueTemplate>> IssuesService::GetIssueTemplates(const Context& ctx, std::string owner,
                                                                    std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<IssueTemplate>>(err);
  // issue_templates lies directly under the repository, not under its issues, hence no issuePath.
  return parsed<std::vector<IssueTemplate>>(*client, ctx, "GET",
                                            fmt::format("/repos/{}/{}/issue_templates", owner, repo));
}

}  // namespace vn::sdk

namespace vn::data {

// Flattens a form's options into plain strings. Items may be strings or objects with a label, even
// mixed in one array: ["A",{"label":"B"}] decodes to "A" and "B".
vn::Error Codec<vn::sdk::IssueFormElementOptions>::Decode(const Value& in, vn::sdk::IssueFormElementOptions& out) {
  // A null is accepted and leaves out as it was; it does not empty it.
  if (in.IsNull()) return {};
  if (!in.IsArray()) return detail::mismatch(in, "array");
  // Collected apart from out, so that a bad item halfway through returns its error without leaving
  // a partly filled list behind.
  vn::sdk::IssueFormElementOptions items;
  for (const auto& item : in.GetArray()) {
    if (item.IsString()) {
      items.push_back(item.GetString());
      continue;
    }
    // One item of another type, such as a number or a null, fails the whole list.
    if (!item.IsObject()) return detail::mismatch(item, "object");
    // The member "label", matched exactly first, else in any letter case.
    const Value* label = nullptr;
    for (const auto& m : item.GetObject()) {
      // An exact match ends the search and overrides a looser one found earlier:
      // {"Label":"x","label":"y"} gives "y".
      if (m.key == "label") {
        label = &m.value;
        break;
      }
      // Testing label first keeps the earliest loose match when there are several. The size test
      // is needed because strcasecmp stops at a NUL, so a longer key with a NUL after "label"
      // would otherwise match.
      if (!label && m.key.size() == 5 && strcasecmp(m.key.c_str(), "label") == 0) label = &m.value;
    }
    std::string text;
    if (label)
      if (auto err = Codec<std::string>::Decode(*label, text)) return err;
    // An object without a label still adds an empty string, so the result has one entry for each
    // item of the array.
    items.push_back(std::move(text));
  }
  out = std::move(items);
  return {};
}

}  // namespace vn::data

/*
 * Turns issue calls into HTTP requests and hands them to the service's Client. A call escapes and
 * checks the owner and repository names where it takes them, then checks its options or fills in
 * paging defaults, builds a query or a JSON body, and sends. A failure before sending comes back
 * through noSend, with no request made. The parsed helper decodes answers into issues, while
 * locking and unlocking look only at the status code. The four changes to blocks and dependencies
 * share one private method.
 */
#include "sdk/issues.h"

#include <fmt/format.h>

#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "sdk/client.h"
#include "sdk/listed.h"

namespace vn::sdk {
namespace {

// The separator depends on whether s is still empty, not on the position in v. So {"bug", "ui"}
// gives "bug,ui", an empty list gives "", and an empty element at the front adds no comma.
std::string joinComma(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& e : v) s += (s.empty() ? "" : ",") + e;
  return s;
}

}  // namespace

// Starts from the paging keys of List, so setDefaults has to run on List first, as ListIssues and
// repoIssuesPath do. A filter left at its empty value adds no key, with type as the one exception.
std::string ListIssueOption::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!State.empty()) q["state"] = {State};
  // Set even when Type is empty, unlike the filters around it, so the key is present in each
  // listing's query.
  q["type"] = {Type};
  // Several names travel as one value under a single key, not as a repeated key: {"bug", "ui"}
  // becomes "bug,ui" before encoding.
  if (!Labels.empty()) q["labels"] = {joinComma(Labels)};
  if (!Milestones.empty()) q["milestones"] = {joinComma(Milestones)};
  if (!KeyWord.empty()) q["q"] = {KeyWord};
  // A zero time stands for "no bound". Without the test it would be formatted and sent as a real,
  // very early date.
  if (!Since.IsZero()) q["since"] = {data::FormatTime(Since, data::RFC3339)};
  if (!Before.IsZero()) q["before"] = {data::FormatTime(Before, data::RFC3339)};
  if (!CreatedBy.empty()) q["created_by"] = {CreatedBy};
  if (!AssignedBy.empty()) q["assigned_by"] = {AssignedBy};
  if (!MentionedBy.empty()) q["mentioned_by"] = {MentionedBy};
  if (!Owner.empty()) q["owner"] = {Owner};
  if (!Team.empty()) q["team"] = {Team};
  // These flags are sent only when true. False adds no key, so it means "do not filter on this"
  // and cannot ask for the opposite.
  if (Assigned) q["assigned"] = {"true"};
  if (Created) q["created"] = {"true"};
  if (Mentioned) q["mentioned"] = {"true"};
  if (ReviewRequested) q["review_requested"] = {"true"};
  if (Reviewed) q["reviewed"] = {"true"};
  return encodeQuery(q);
}

// Trims only for the test: "  " is refused just like "", while " a " passes and keeps its spaces
// in the request.
Error CreateIssueOption::Validate() const {
  if (text::TrimSpace(Title).empty()) return errors::New("title is empty");
  return {};
}

// An edit may leave Title empty, so "" passes here where CreateIssueOption refuses it. Only a
// title made up of whitespace, such as "  ", is an error.
Error EditIssueOption::Validate() const {
  if (!Title.empty() && text::TrimSpace(Title).empty()) return errors::New("title is empty");
  return {};
}

Answer<std::vector<Issue>> IssuesService::ListIssues(const Context& ctx, ListIssueOption opt) {
  // Works on this method's own copy of opt. It must come before QueryEncode and listCapacity so
  // that both see the same page size.
  opt.List.setDefaults();
  return parsed<std::vector<Issue>>(*client, ctx, "GET", withQuery("/repos/issues/search", opt.QueryEncode()),
                                    &jsonHeader(), nullptr, listCapacity(opt.List.PageSize));
}

// Checks the names first, so on an error neither opt nor path has been touched. opt is a reference
// because the caller needs the page size that setDefaults leaves in it.
Error repoIssuesPath(std::string owner, std::string repo, ListIssueOption& opt, std::string& path) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return err;
  opt.List.setDefaults();
  path = withQuery(fmt::format("/repos/{}/{}/issues", owner, repo), opt.QueryEncode());
  return {};
}

Answer<std::vector<Issue>> IssuesService::ListRepoIssues(const Context& ctx, std::string owner, std::string repo,
                                                         ListIssueOption opt) {
  std::string path;
  if (auto err = repoIssuesPath(std::move(owner), std::move(repo), opt, path)) return noSend<std::vector<Issue>>(err);
  // The capacity uses the page size already filled in by repoIssuesPath. Keys goes to the decoder
  // and has no part in the path.
  return parsed<std::vector<Issue>>(*client, ctx, "GET", path, &jsonHeader(), nullptr, listCapacity(opt.List.PageSize),
                                    opt.Keys);
}

Answer<Issue> IssuesService::GetIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Issue>(err);
  return parsed<Issue>(*client, ctx, "GET", fmt::format("/repos/{}/{}/issues/{}", owner, repo, index));
}

Answer<Issue> IssuesService::CreateIssue(const Context& ctx, std::string owner, std::string repo,
                                         const CreateIssueOption& opt) {
  // Names, options and body are checked in turn, and each failure returns before the POST, so a
  // refused call creates nothing on the server.
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Issue>(err);
  if (auto err = opt.Validate()) return noSend<Issue>(err);
  auto body = jsonBody(opt);
  // The body has to be tested before it is dereferenced and moved into the request below.
  if (!body) return noSend<Issue>(body.error());
  return parsed<Issue>(*client, ctx, "POST", fmt::format("/repos/{}/{}/issues", owner, repo), &jsonHeader(),
                       std::move(*body));
}

// Takes the same steps as CreateIssue, but with the milder title check and a PATCH on the path of
// the existing issue.
Answer<Issue> IssuesService::EditIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                       const EditIssueOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Issue>(err);
  if (auto err = opt.Validate()) return noSend<Issue>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Issue>(body.error());
  return parsed<Issue>(*client, ctx, "PATCH", fmt::format("/repos/{}/{}/issues/{}", owner, repo, index), &jsonHeader(),
                       std::move(*body));
}

Answer<> IssuesService::DeleteIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/repos/{}/{}/issues/{}", owner, repo, index),
                                               nullptr, nullptr);
}

Answer<std::vector<Issue>> IssuesService::ListIssueBlocks(const Context& ctx, std::string owner, std::string repo,
                                                          std::int64_t index, ListIssueBlocksOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Issue>>(err);
  // Paging is the only query here. Defaults come first, since both the query and the reserved
  // capacity are taken from List.
  opt.List.setDefaults();
  return parsed<std::vector<Issue>>(
      *client, ctx, "GET",
      withQuery(fmt::format("/repos/{}/{}/issues/{}/blocks", owner, repo, index), encodeQuery(opt.List.getURLQuery())),
      &jsonHeader(), nullptr, listCapacity(opt.List.PageSize));
}

Answer<std::vector<Issue>> IssuesService::ListIssueDependencies(const Context& ctx, std::string owner, std::string repo,
                                                                std::int64_t index, ListIssueDependenciesOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Issue>>(err);
  opt.List.setDefaults();
  return parsed<std::vector<Issue>>(*client, ctx, "GET",
                                    withQuery(fmt::format("/repos/{}/{}/issues/{}/dependencies", owner, repo, index),
                                              encodeQuery(opt.List.getURLQuery())),
                                    &jsonHeader(), nullptr, listCapacity(opt.List.PageSize));
}

// The path names the issue being changed and the JSON body names the other one, for DELETE as well
// as POST. With index 3 and other.Index 7, "blocks" sends 7 in the body to ".../issues/3/blocks".
Answer<std::optional<Issue>> IssuesService::changeIssueRelation(const Context& ctx, std::string_view method,
                                                                std::string owner, std::string repo, std::int64_t index,
                                                                std::string_view relation, IssueMeta other) {
  // The other issue defaults to this repository, named as the caller gave it.
  if (other.Owner.empty() && other.Name.empty()) {
    // Must run before the escaping below: the body needs the plain names, while the path needs the
    // escaped ones. If the caller set only one of Owner and Name, neither is filled in.
    other.Owner = owner;
    other.Name = repo;
  }
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::optional<Issue>>(err);
  auto body = jsonBody(other);
  if (!body) return noSend<std::optional<Issue>>(body.error());
  // relation goes into the path as it is, so it has to be a plain path segment. The callers pass
  // the literals "blocks" and "dependencies".
  return parsed<std::optional<Issue>>(*client, ctx, method,
                                      fmt::format("/repos/{}/{}/issues/{}/{}", owner, repo, index, relation),
                                      &jsonHeader(), std::move(*body));
}

Answer<std::optional<Issue>> IssuesService::CreateIssueBlocking(const Context& ctx, std::string owner, std::string repo,
                                                                std::int64_t index, IssueMeta other) {
  return changeIssueRelation(ctx, "POST", std::move(owner), std::move(repo), index, "blocks", std::move(other));
}

Answer<std::optional<Issue>> IssuesService::RemoveIssueBlocking(const Context& ctx, std::string owner, std::string repo,
                                                                std::int64_t index, IssueMeta other) {
  // Path and body match those of CreateIssueBlocking and only the method differs, so a removal
  // must name the same other issue.
  return changeIssueRelation(ctx, "DELETE", std::move(owner), std::move(repo), index, "blocks", std::move(other));
}

Answer<std::optional<Issue>> IssuesService::CreateIssueDependency(const Context& ctx, std::string owner,
                                                                  std::string repo, std::int64_t index,
                                                                  IssueMeta other) {
  return changeIssueRelation(ctx, "POST", std::move(owner), std::move(repo), index, "dependencies", std::move(other));
}

Answer<std::optional<Issue>> IssuesService::RemoveIssueDependency(const Context& ctx, std::string owner,
                                                                  std::string repo, std::int64_t index,
                                                                  IssueMeta other) {
  return changeIssueRelation(ctx, "DELETE", std::move(owner), std::move(repo), index, "dependencies", std::move(other));
}

Answer<> IssuesService::LockIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index,
                                  const LockIssueOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  // No issue is decoded here; expectStatus turns the status code into success or an error.
  return expectStatus(client->getStatusCode(ctx, "PUT", fmt::format("/repos/{}/{}/issues/{}/lock", owner, repo, index),
                                            &jsonHeader(), std::move(*body)));
}

Answer<> IssuesService::UnlockIssue(const Context& ctx, std::string owner, std::string repo, std::int64_t index) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return expectStatus(client->getStatusCode(
      ctx, "DELETE", fmt::format("/repos/{}/{}/issues/{}/lock", owner, repo, index), &jsonHeader(), nullptr));
}

// Sends the option without a check of its own, so a missing Deadline still makes a request. The
// optional result leaves room for an answer that carries no issue.
Answer<std::optional<Issue>> IssuesService::UpdateIssueDeadline(const Context& ctx, std::string owner, std::string repo,
                                                                std::int64_t index, const EditDeadlineOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::optional<Issue>>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<std::optional<Issue>>(body.error());
  return parsed<std::optional<Issue>>(*client, ctx, "POST",
                                      fmt::format("/repos/{}/{}/issues/{}/deadline", owner, repo, index), &jsonHeader(),
                                      std::move(*body));
}

}  // namespace vn::sdk

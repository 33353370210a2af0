/*
 * Turns administration calls into HTTP requests under /admin and their replies into typed answers.
 * A call first escapes the names that go into its path, then encodes its options as a query or a
 * JSON body, and sends only if both steps succeed; a failure before that comes back through
 * noSend. Calls that return data go through parsed, most others through the client's shared status
 * handling, and the badge changes judge the status code themselves. Calls that carry a password
 * send with a context that knows it as a secret. The service keeps no state between calls beyond
 * its client pointer.
 */
#include "sdk/admin.h"

#include <fmt/format.h>

#include "internal/transport/redact.h"
#include "sdk/client.h"

namespace vn::sdk {
namespace {

// Writes a three-way filter: an empty optional leaves the key out, while a set one is sent as
// "true" or "false". Testing the optional rather than its value is what lets is_active=false reach
// the server.
void flag(transport::QueryValues& q, const char* key, const std::optional<bool>& v) {
  if (v) q[key] = {*v ? "true" : "false"};
}

// The request's context with the password registered as a secret, so the
// transport's debug log, its errors and the dry-run report redact it.
Context withPassword(const Context& ctx, const std::string& password) {
  // ctx itself is not changed, so the request has to be sent with the returned context for the
  // redaction to apply.
  return transport::WithSecrets(ctx, {password});
}

}  // namespace

// Starts from the paging values and adds only the filters that are set. It does not apply the
// paging defaults itself; ListUsers does that beforehand. With page 2, size 5 and Query "ann" the
// result is limit=5&page=2&q=ann.
std::string AdminListUsersOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  // Zero and negative ids count as unset, so a caller cannot filter on source 0: SourceID = -2
  // leaves only the paging keys.
  if (SourceID > 0) q["source_id"] = {std::to_string(SourceID)};
  if (!LoginName.empty()) q["login_name"] = {LoginName};
  if (!Query.empty()) q["q"] = {Query};
  if (!Sort.empty()) q["sort"] = {Sort};
  if (!Order.empty()) q["order"] = {Order};
  if (!Visibility.empty()) q["visibility"] = {Visibility};
  flag(q, "is_active", IsActive);
  flag(q, "is_admin", IsAdmin);
  flag(q, "is_restricted", IsRestricted);
  flag(q, "is_2fa_enabled", Is2FAEnabled);
  flag(q, "is_prohibit_login", IsProhibitLogin);
  return encodeQuery(q);
}

// Checks for emptiness only, not for form, and stops at the first problem: if both fields are
// empty, the error names the email.
Error CreateUserOption::Validate() const {
  if (Email.empty()) return errors::New("email is empty");
  if (Username.empty()) return errors::New("username is empty");
  return {};
}

Answer<std::vector<User>> AdminService::ListUsers(const Context& ctx, AdminListUsersOptions opt) {
  // opt is the method's own copy, so the caller's options stay as they were. The defaults must be
  // set before the query is encoded, or an unset page would go out as 0 instead of 1.
  opt.List.setDefaults();
  return parsed<std::vector<User>>(*client, ctx, "GET", "/admin/users?" + opt.QueryEncode(), nullptr, nullptr,
                                   listCapacity(opt.List.PageSize));
}

// Validation comes before encoding, so a request without an email or user name is never sent and
// the answer has status 0.
Answer<User> AdminService::CreateUser(const Context& ctx, CreateUserOption opt) {
  if (auto err = opt.Validate()) return noSend<User>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<User>(body.error());
  // The body holds the password in clear, because the server needs it. Only what is logged or
  // reported is redacted, through the wrapped context.
  return parsed<User>(*client, withPassword(ctx, opt.Password), "POST", "/admin/users", &jsonHeader(), *body);
}

Answer<> AdminService::EditUser(const Context& ctx, std::string user, EditUserOption opt) {
  // Escapes user in place, which is why it is taken by value: "a b" becomes "a%20b". It must run
  // before the path is formatted, and an empty name ends the call here.
  if (auto err = escapeValidatePathSegments({&user})) return noSend<None>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  // Only the outcome is returned. A user object in the reply, as servers may send with a 200, is
  // not decoded.
  return client->doRequestWithStatusHandleAuth(withPassword(ctx, opt.Password), "PATCH",
                                               fmt::format("/admin/users/{}", user), &jsonHeader(), *body);
}

Answer<> AdminService::DeleteUserWithOption(const Context& ctx, std::string user, DeleteUserOption opt) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<None>(err);
  std::string path = fmt::format("/admin/users/{}", user);
  // The key is added only when purging. Without it the path has no query at all, not purge=false.
  if (opt.Purge) path += "?" + encodeQuery({{"purge", {"true"}}});
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", path, nullptr, nullptr);
}

Answer<> AdminService::DeleteUser(const Context& ctx, std::string user) {
  // The empty options leave Purge at false, so this form never purges.
  return DeleteUserWithOption(ctx, std::move(user), {});
}

// Only the current name goes into the path and is checked. The new name travels in the body, and
// an empty one is left for the server to judge.
Answer<> AdminService::RenameUser(const Context& ctx, std::string user, RenameUserOption opt) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<None>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  return client->doRequestWithStatusHandleAuth(ctx, "POST", fmt::format("/admin/users/{}/rename", user), &jsonHeader(),
                                               *body);
}

Answer<PublicKey> AdminService::CreateUserPublicKey(const Context& ctx, std::string user, CreateKeyOption opt) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<PublicKey>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<PublicKey>(body.error());
  return parsed<PublicKey>(*client, ctx, "POST", fmt::format("/admin/users/{}/keys", user), &jsonHeader(), *body);
}

// The id is written into the path as given, so zero or a negative number is still sent.
Answer<> AdminService::DeleteUserPublicKey(const Context& ctx, std::string user, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/admin/users/{}/keys/{}", user, id), nullptr,
                                               nullptr);
}

// Unlike CreateUser, this does not validate the options: an empty repository name is sent, and the
// server's refusal becomes the error.
Answer<Repository> AdminService::CreateRepo(const Context& ctx, std::string user, CreateRepoOption opt) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<Repository>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Repository>(body.error());
  return parsed<Repository>(*client, ctx, "POST", fmt::format("/admin/users/{}/repos", user), &jsonHeader(), *body);
}

Answer<Organization> AdminService::CreateOrg(const Context& ctx, std::string user, CreateOrgOption opt) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<Organization>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Organization>(body.error());
  return parsed<Organization>(*client, ctx, "POST", fmt::format("/admin/users/{}/orgs", user), &jsonHeader(), *body);
}

Answer<std::vector<Organization>> AdminService::ListOrgs(const Context& ctx, AdminListOrgsOptions opt) {
  opt.List.setDefaults();
  return parsed<std::vector<Organization>>(*client, ctx, "GET", "/admin/orgs?" + encodeQuery(opt.List.getURLQuery()),
                                           nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<std::vector<std::string>> AdminService::ListUnadoptedRepos(const Context& ctx, ListUnadoptedReposOptions opt) {
  opt.List.setDefaults();
  auto q = opt.List.getURLQuery();
  // An empty pattern is left out, so the server does not receive an empty pattern= key.
  if (!opt.Pattern.empty()) q["pattern"] = {opt.Pattern};
  return parsed<std::vector<std::string>>(*client, ctx, "GET", "/admin/unadopted?" + encodeQuery(q), &jsonHeader(),
                                          nullptr, listCapacity(opt.List.PageSize));
}

Answer<> AdminService::AdoptUnadoptedRepo(const Context& ctx, std::string owner, std::string repo) {
  // Both names are checked together and the error gives the position of the empty one: owner "a"
  // with no repo yields "path segment [1] is empty".
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "POST", fmt::format("/admin/unadopted/{}/{}", owner, repo),
                                               &jsonHeader(), nullptr);
}

// Uses the same path as AdoptUnadoptedRepo, so the HTTP method alone decides between adopting and
// deleting.
Answer<> AdminService::DeleteUnadoptedRepo(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/admin/unadopted/{}/{}", owner, repo),
                                               &jsonHeader(), nullptr);
}

Answer<std::vector<CronTask>> AdminService::ListCronTasks(const Context& ctx, ListCronTaskOptions opt) {
  opt.List.setDefaults();
  return parsed<std::vector<CronTask>>(*client, ctx, "GET", "/admin/cron?" + encodeQuery(opt.List.getURLQuery()),
                                       &jsonHeader(), nullptr, listCapacity(opt.List.PageSize));
}

Answer<> AdminService::RunCronTasks(const Context& ctx, std::string task) {
  // Task names may hold spaces: "repo health" is requested as /admin/cron/repo%20health.
  if (auto err = escapeValidatePathSegments({&task})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "POST", fmt::format("/admin/cron/{}", task), &jsonHeader(),
                                               nullptr);
}

Answer<std::vector<Email>> AdminService::ListEmails(const Context& ctx, ListAdminEmailsOptions opt) {
  opt.List.setDefaults();
  return parsed<std::vector<Email>>(*client, ctx, "GET", "/admin/emails?" + encodeQuery(opt.List.getURLQuery()),
                                    &jsonHeader(), nullptr, listCapacity(opt.List.PageSize));
}

Answer<std::vector<Email>> AdminService::SearchEmails(const Context& ctx, SearchAdminEmailsOptions opt) {
  opt.List.setDefaults();
  auto q = opt.List.getURLQuery();
  if (!opt.Query.empty()) q["q"] = {opt.Query};
  return parsed<std::vector<Email>>(*client, ctx, "GET", "/admin/emails/search?" + encodeQuery(q), &jsonHeader(),
                                    nullptr, listCapacity(opt.List.PageSize));
}

// This list has no paging options, so the last argument is a fixed 5 where the other lists work it
// out from the page size.
Answer<std::vector<Badge>> AdminService::ListUserBadges(const Context& ctx, std::string user) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<std::vector<Badge>>(err);
  return parsed<std::vector<Badge>>(*client, ctx, "GET", fmt::format("/admin/users/{}/badges", user), &jsonHeader(),
                                    nullptr, 5);
}

namespace {
// Common path for adding and removing badges. It reads the bare status code because the accepted
// codes differ between the two. As a result the server's message is not reported: a 422 with a
// message gives "unexpected status: 422".
Answer<> badges(Client& c, const Context& ctx, std::string_view method, std::string user, const UserBadgeOption& opt,
                bool createdToo) {
  if (auto err = escapeValidatePathSegments({&user})) return noSend<None>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<None>(body.error());
  auto a = c.getStatusCode(ctx, method, fmt::format("/admin/users/{}/badges", user), &jsonHeader(), *body);
  // A failed request has to be passed on before the status is judged, or its own error would be
  // replaced by one about the status.
  if (a.Err) return {{}, a.Resp, a.Err};
  // 204 is success for both directions, 201 only when createdToo is set. A 200 is an error in
  // both.
  if (a.Value == 204 || (createdToo && a.Value == 201)) return {{}, a.Resp, {}};
  return {{}, a.Resp, errors::Format("unexpected status: {}", a.Value)};
}
}  // namespace

Answer<> AdminService::AddUserBadges(const Context& ctx, std::string user, UserBadgeOption opt) {
  return badges(*client, ctx, "POST", std::move(user), opt, true);
}

Answer<> AdminService::DeleteUserBadge(const Context& ctx, std::string user, UserBadgeOption opt) {
  return badges(*client, ctx, "DELETE", std::move(user), opt, false);
}

}  // namespace vn::sdk

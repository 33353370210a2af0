// CI runners, secrets and variables.
#include <fmt/format.h>

#include "internal/transport/redact.h"
#include "sdk/actions.h"
#include "sdk/client.h"

namespace vn::sdk {
namespace {

// Fetches one page of a list and parses it as T, which the caller has to name because it appears
// only in the return type. The options are taken by value, so the defaults filled in here never
// reach the caller's copy.
template <class T>
Answer<T> listed(Client& c, const Context& ctx, const std::string& path, ListOptions opt) {
  // Has to come before both uses of opt below: the query string and the capacity are then worked
  // out from the same, already defaulted, PageSize.
  opt.setDefaults();
  // The path is joined to the query with a bare "?", so callers must pass a path that has no query
  // of its own. The last argument is a size hint derived from the page size, not a limit the
  // caller sets.
  return parsed<T>(c, ctx, "GET", path + "?" + encodeQuery(opt.getURLQuery()), &jsonHeader(), nullptr,
                   listCapacity(opt.PageSize));
}

// A create or change whose answer is only its status.
template <class O>
Answer<> sendOption(Client& c, const Context& ctx, std::string_view method, const std::string& path, const O& opt) {
  // Validation runs before the body is built, so a refused option costs neither encoding nor a
  // request, and the caller gets Validate's own error back.
  if (auto err = opt.Validate()) return noSend<None>(err);
  auto body = jsonBody(opt);
  // The encoding result is tested before it is dereferenced below; a failed encoding ends here
  // with its error and no request is made.
  if (!body) return noSend<None>(body.error());
  return c.doRequestWithStatusHandleAuth(ctx, method, path, &jsonHeader(), *body);
}

// Shared by the runner, secret and variable deletions. It sends neither extra headers nor a body,
// so the path alone picks what is removed, and the answer carries a status but no parsed value.
Answer<> deleted(Client& c, const Context& ctx, const std::string& path) {
  return c.doRequestWithStatusHandleAuth(ctx, "DELETE", path, nullptr, nullptr);
}

}  // namespace

// Builds on the paging query from List and adds the runner filter to it. It is const and fills in
// no defaults, so whoever calls it must have done that first, as listActionRunners does.
std::string ListActionsRunnersOptions::QueryEncode() const {
  auto q = List.getURLQuery();
  // Disabled has three states. Unset leaves the key out, so no filter is sent; set to false sends
  // disabled=false and set to true sends disabled=true. Testing *Disabled alone would lose the
  // difference between unset and false.
  if (Disabled) q["disabled"] = {*Disabled ? "true" : "false"};
  return encodeQuery(q);
}

// Checks only that Disabled has been set, not which value it holds: an explicit false passes, and
// that is how a runner is switched back on. An empty Error, as returned at the end, tests as false
// and means the option is acceptable.
Error EditActionsRunnerOption::Validate() const {
  if (!Disabled) return errors::New("nil Disabled field");
  return {};
}

// Only emptiness is refused; a value of one space passes. The message names the field and never
// quotes the value, so this error cannot carry the secret.
Error CreateOrUpdateSecretOption::Validate() const {
  if (Data.empty()) return errors::New("empty Data field");
  return {};
}

// Looks at Value alone, so other fields may stay empty; CreateRepoVariable relies on this when it
// passes an empty second field.
Error CreateActionsVariableOption::Validate() const {
  if (Value.empty()) return errors::New("empty Value field");
  return {};
}

// Value is required on every update, even one meant to change another field, so a caller must
// supply the value it wants to keep. The remaining fields are not checked.
Error UpdateActionsVariableOption::Validate() const {
  if (Value.empty()) return errors::New("empty Value field");
  return {};
}

// Runner family steps ----------------------------------------------------------------

Answer<RegistrationToken> ActionsService::createActionRegistrationToken(const Context& ctx, const std::string& path) {
  // A POST with no body: the path alone says which repository, organisation, account or instance
  // the token is for. The public methods build that path and share this step.
  return parsed<RegistrationToken>(*client, ctx, "POST", path);
}

// Common step behind the repository, organisation, instance and account listings. The path must
// arrive finished and without a query, since the "?" is added here.
Answer<ActionsRunnersResponse> ActionsService::listActionRunners(const Context& ctx, const std::string& path,
                                                                 ListActionsRunnersOptions opt) {
  // Must precede QueryEncode, which reads List as it stands. opt is this method's own copy, so
  // changing it has no effect outside.
  opt.List.setDefaults();
  return parsed<ActionsRunnersResponse>(*client, ctx, "GET", path + "?" + opt.QueryEncode(), &jsonHeader());
}

// Expects a path that already ends in the runner's number, with any owner, repository or
// organisation names in it checked by the caller.
Answer<ActionsRunner> ActionsService::getActionRunner(const Context& ctx, const std::string& path) {
  return parsed<ActionsRunner>(*client, ctx, "GET", path, &jsonHeader());
}

// Does the same validate, encode and send steps as sendOption, but parses the changed runner out
// of the answer where sendOption hands back only the status.
Answer<ActionsRunner> ActionsService::updateActionRunner(const Context& ctx, const std::string& path,
                                                         const EditActionsRunnerOption& opt) {
  // Stops an option with Disabled unset before anything is encoded, so a PATCH goes out only when
  // it states the wanted value.
  if (auto err = opt.Validate()) return noSend<ActionsRunner>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<ActionsRunner>(body.error());
  return parsed<ActionsRunner>(*client, ctx, "PATCH", path, &jsonHeader(), *body);
}

// Runners of a repository --------------------------------------------------------------

Answer<RegistrationToken> ActionsService::CreateRepoRunnerRegistrationToken(const Context& ctx, std::string owner,
                                                                            std::string repo) {
  // The names are passed by address and are this method's own copies, so the helper can rewrite
  // them in place without touching the caller's strings. It has to run before fmt::format, which
  // reads the same variables. The other methods that take names follow this order.
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<RegistrationToken>(err);
  return createActionRegistrationToken(ctx,
                                       fmt::format("/repos/{}/{}/actions/runners/registration-token", owner, repo));
}

Answer<ActionsRunnersResponse> ActionsService::ListRepoRunners(const Context& ctx, std::string owner, std::string repo,
                                                               ListActionsRunnersOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsRunnersResponse>(err);
  // opt is moved because it is not used again here; the defaults and the filter are applied in
  // listActionRunners.
  return listActionRunners(ctx, fmt::format("/repos/{}/{}/actions/runners", owner, repo), std::move(opt));
}

Answer<ActionsRunner> ActionsService::GetRepoRunner(const Context& ctx, std::string owner, std::string repo,
                                                    std::int64_t runner) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsRunner>(err);
  // The number is formatted as plain decimal and so needs no escaping. With owner "o", repo "r"
  // and runner 7 the path is /repos/o/r/actions/runners/7.
  return getActionRunner(ctx, fmt::format("/repos/{}/{}/actions/runners/{}", owner, repo, runner));
}

Answer<> ActionsService::DeleteRepoRunner(const Context& ctx, std::string owner, std::string repo,
                                          std::int64_t runner) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return deleted(*client, ctx, fmt::format("/repos/{}/{}/actions/runners/{}", owner, repo, runner));
}

// Two checks can refuse the call without a request, in a fixed order: the names here, then the
// option in updateActionRunner. If both are bad, the caller sees the error about the names.
Answer<ActionsRunner> ActionsService::UpdateRepoRunner(const Context& ctx, std::string owner, std::string repo,
                                                       std::int64_t runner, const EditActionsRunnerOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<ActionsRunner>(err);
  return updateActionRunner(ctx, fmt::format("/repos/{}/{}/actions/runners/{}", owner, repo, runner), opt);
}

// Runners of an organisation -------------------------------------------------------------

Answer<RegistrationToken> ActionsService::CreateOrgRunnerRegistrationToken(const Context& ctx, std::string org) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<RegistrationToken>(err);
  return createActionRegistrationToken(ctx, fmt::format("/orgs/{}/actions/runners/registration-token", org));
}

Answer<ActionsRunnersResponse> ActionsService::ListOrgRunners(const Context& ctx, std::string org,
                                                              ListActionsRunnersOptions opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<ActionsRunnersResponse>(err);
  // Differs from the repository listing only in its path prefix; query building and parsing are
  // shared, so a change to the filter reaches both.
  return listActionRunners(ctx, fmt::format("/orgs/{}/actions/runners", org), std::move(opt));
}

Answer<ActionsRunner> ActionsService::GetOrgRunner(const Context& ctx, std::string org, std::int64_t runner) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<ActionsRunner>(err);
  return getActionRunner(ctx, fmt::format("/orgs/{}/actions/runners/{}", org, runner));
}

Answer<> ActionsService::DeleteOrgRunner(const Context& ctx, std::string org, std::int64_t runner) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<None>(err);
  return deleted(*client, ctx, fmt::format("/orgs/{}/actions/runners/{}", org, runner));
}

// Only org needs checking as a path segment, since the runner is an integer. The option is checked
// later, in updateActionRunner.
Answer<ActionsRunner> ActionsService::UpdateOrgRunner(const Context& ctx, std::string org, std::int64_t runner,
                                                      const EditActionsRunnerOption& opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<ActionsRunner>(err);
  return updateActionRunner(ctx, fmt::format("/orgs/{}/actions/runners/{}", org, runner), opt);
}

// Runners of the instance and of the account ----------------------------------------------

Answer<RegistrationToken> ActionsService::CreateGlobalRunnerRegistrationToken(const Context& ctx) {
  // The path is a fixed text with no caller input, so there is nothing to check before sending.
  return createActionRegistrationToken(ctx, "/admin/actions/runners/registration-token");
}

Answer<ActionsRunnersResponse> ActionsService::ListGlobalRunners(const Context& ctx, ListActionsRunnersOptions opt) {
  return listActionRunners(ctx, "/admin/actions/runners", std::move(opt));
}

Answer<ActionsRunner> ActionsService::GetGlobalRunner(const Context& ctx, std::int64_t runner) {
  return getActionRunner(ctx, fmt::format("/admin/actions/runners/{}", runner));
}

Answer<> ActionsService::DeleteGlobalRunner(const Context& ctx, std::int64_t runner) {
  return deleted(*client, ctx, fmt::format("/admin/actions/runners/{}", runner));
}

// With only a number in the path there is no segment check, but the call can still end without a
// request if updateActionRunner refuses the option.
Answer<ActionsRunner> ActionsService::UpdateGlobalRunner(const Context& ctx, std::int64_t runner,
                                                         const EditActionsRunnerOption& opt) {
  return updateActionRunner(ctx, fmt::format("/admin/actions/runners/{}", runner), opt);
}

Answer<RegistrationToken> ActionsService::CreateUserRunnerRegistrationToken(const Context& ctx) {
  // Names no user: the path is the same for every caller, so the account is the one the client's
  // request is authenticated as.
  return createActionRegistrationToken(ctx, "/user/actions/runners/registration-token");
}

Answer<ActionsRunnersResponse> ActionsService::ListUserRunners(const Context& ctx, ListActionsRunnersOptions opt) {
  return listActionRunners(ctx, "/user/actions/runners", std::move(opt));
}

Answer<ActionsRunner> ActionsService::GetUserRunner(const Context& ctx, std::int64_t runner) {
  return getActionRunner(ctx, fmt::format("/user/actions/runners/{}", runner));
}

Answer<> ActionsService::DeleteUserRunner(const Context& ctx, std::int64_t runner) {
  return deleted(*client, ctx, fmt::format("/user/actions/runners/{}", runner));
}

Answer<ActionsRunner> ActionsService::UpdateUserRunner(const Context& ctx, std::int64_t runner,
                                                       const EditActionsRunnerOption& opt) {
  return updateActionRunner(ctx, fmt::format("/user/actions/runners/{}", runner), opt);
}

// Secrets ------------------------------------------------------------------------------------

// The value travels as a secret of the request's context, so the transport
// blanks it out of debug lines, dry-run records and failed answers; an error
// made here from the server's answer is blanked the same way.
Answer<> ActionsService::putSecret(const Context& ctx, const std::string& path, const CreateOrUpdateSecretOption& opt) {
  // Made before the request so that the value is already registered when the transport first
  // handles the body. Only Data is registered; the secret's name, which is part of the path, is
  // not.
  Context sctx = transport::WithSecrets(ctx, {opt.Data});
  // Must be given sctx and not ctx. With the plain context the request would still work, but the
  // transport would not know which text to blank out.
  auto a = sendOption(*client, sctx, "PUT", path, opt);
  if (a.Err) {
    std::string text = a.Err.Message();
    // Uses the same sctx, which is where the value to look for is kept.
    std::string clean = transport::RedactSecrets(sctx, text);
    // The error is replaced only if blanking changed its text. Otherwise the original object
    // stays, with whatever it holds beyond the message; a replacement is a new error built from
    // the text alone. The rest of the answer is left as it was.
    if (clean != text) a.Err = errors::New(clean);
  }
  return a;
}

Answer<std::vector<Secret>> ActionsService::ListRepoSecrets(const Context& ctx, std::string owner, std::string repo,
                                                            ListRepoActionsSecretOption opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Secret>>(err);
  // Only the inner List is handed on, and listed copies it before filling in defaults. The vector
  // type is named explicitly because listed cannot deduce it.
  return listed<std::vector<Secret>>(*client, ctx, fmt::format("/repos/{}/{}/actions/secrets", owner, repo), opt.List);
}

Answer<> ActionsService::CreateRepoSecret(const Context& ctx, std::string owner, std::string repo, std::string secret,
                                          const CreateOrUpdateSecretOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &secret})) return noSend<None>(err);
  // Goes through putSecret and not straight to sendOption, which would send the same PUT but
  // without registering the value for blanking. Any new method that writes a secret needs the same
  // route.
  return putSecret(ctx, fmt::format("/repos/{}/{}/actions/secrets/{}", owner, repo, secret), opt);
}

Answer<> ActionsService::DeleteRepoSecret(const Context& ctx, std::string owner, std::string repo, std::string secret) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &secret})) return noSend<None>(err);
  // The value is not involved in a deletion, so the plain context is enough here.
  return deleted(*client, ctx, fmt::format("/repos/{}/{}/actions/secrets/{}", owner, repo, secret));
}

Answer<std::vector<Secret>> ActionsService::ListOrgSecrets(const Context& ctx, std::string org,
                                                           ListOrgActionsSecretOption opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<std::vector<Secret>>(err);
  return listed<std::vector<Secret>>(*client, ctx, fmt::format("/orgs/{}/actions/secrets", org), opt.List);
}

Answer<> ActionsService::CreateOrgSecret(const Context& ctx, std::string org, std::string secret,
                                         const CreateOrUpdateSecretOption& opt) {
  // Both names are checked in one call, so a problem with either ends the method before the value
  // is put into a context or a body.
  if (auto err = escapeValidatePathSegments({&org, &secret})) return noSend<None>(err);
  return putSecret(ctx, fmt::format("/orgs/{}/actions/secrets/{}", org, secret), opt);
}

Answer<> ActionsService::DeleteOrgSecret(const Context& ctx, std::string org, std::string secret) {
  if (auto err = escapeValidatePathSegments({&org, &secret})) return noSend<None>(err);
  return deleted(*client, ctx, fmt::format("/orgs/{}/actions/secrets/{}", org, secret));
}

Answer<> ActionsService::CreateUserSecret(const Context& ctx, std::string secret,
                                          const CreateOrUpdateSecretOption& opt) {
  if (auto err = escapeValidatePathSegments({&secret})) return noSend<None>(err);
  // With no owner or organisation in the path, the secret's name is the only segment that needs
  // checking.
  return putSecret(ctx, fmt::format("/user/actions/secrets/{}", secret), opt);
}

Answer<> ActionsService::DeleteUserSecret(const Context& ctx, std::string secret) {
  if (auto err = escapeValidatePathSegments({&secret})) return noSend<None>(err);
  return deleted(*client, ctx, fmt::format("/user/actions/secrets/{}", secret));
}

// Variables ------------------------------------------------------------------------------------

Answer<std::vector<RepoActionsVariable>> ActionsService::ListRepoVariables(const Context& ctx, std::string owner,
                                                                           std::string repo,
                                                                           ListRepoActionsVariableOption opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<RepoActionsVariable>>(err);
  // Parses into RepoActionsVariable, while the organisation and account listings use
  // ActionsVariable, so the results are not interchangeable.
  return listed<std::vector<RepoActionsVariable>>(*client, ctx,
                                                  fmt::format("/repos/{}/{}/actions/variables", owner, repo), opt.List);
}

Answer<RepoActionsVariable> ActionsService::GetRepoVariable(const Context& ctx, std::string owner, std::string repo,
                                                            std::string variable) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &variable})) return noSend<RepoActionsVariable>(err);
  return parsed<RepoActionsVariable>(*client, ctx, "GET",
                                     fmt::format("/repos/{}/{}/actions/variables/{}", owner, repo, variable));
}

// Create and update use the same path for a variable; the verb, POST here and PUT in
// UpdateRepoVariableWithOption, tells them apart.
Answer<> ActionsService::CreateRepoVariableWithOption(const Context& ctx, std::string owner, std::string repo,
                                                      std::string variable, const CreateActionsVariableOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &variable})) return noSend<None>(err);
  return sendOption(*client, ctx, "POST", fmt::format("/repos/{}/{}/actions/variables/{}", owner, repo, variable), opt);
}

// Shorthand that wraps a bare value in an option. The names are passed on unescaped on purpose:
// the method it calls escapes them, and doing it here too would escape them twice.
Answer<> ActionsService::CreateRepoVariable(const Context& ctx, std::string owner, std::string repo,
                                            std::string variable, std::string value) {
  return CreateRepoVariableWithOption(ctx, std::move(owner), std::move(repo), std::move(variable),
                                      CreateActionsVariableOption{std::move(value), ""});
}

Answer<> ActionsService::UpdateRepoVariableWithOption(const Context& ctx, std::string owner, std::string repo,
                                                      std::string variable, const UpdateActionsVariableOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &variable})) return noSend<None>(err);
  return sendOption(*client, ctx, "PUT", fmt::format("/repos/{}/{}/actions/variables/{}", owner, repo, variable), opt);
}

Answer<> ActionsService::UpdateRepoVariable(const Context& ctx, std::string owner, std::string repo,
                                            std::string variable, std::string value) {
  // Copies variable into the option before the next line moves it away; swapping the two would put
  // a moved-from string in the body. The body therefore keeps the name as the caller wrote it,
  // while the copy used for the path goes through escapeValidatePathSegments.
  UpdateActionsVariableOption opt{variable, std::move(value), ""};
  return UpdateRepoVariableWithOption(ctx, std::move(owner), std::move(repo), std::move(variable), opt);
}

Answer<> ActionsService::DeleteRepoVariable(const Context& ctx, std::string owner, std::string repo,
                                            std::string variable) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &variable})) return noSend<None>(err);
  return deleted(*client, ctx, fmt::format("/repos/{}/{}/actions/variables/{}", owner, repo, variable));
}

Answer<std::vector<ActionsVariable>> ActionsService::ListOrgVariables(const Context& ctx, std::string org,
                                                                      ListOrgActionsVariableOption opt) {
  if (auto err = escapeValidatePathSegments({&org})) return noSend<std::vector<ActionsVariable>>(err);
  return listed<std::vector<ActionsVariable>>(*client, ctx, fmt::format("/orgs/{}/actions/variables", org), opt.List);
}

Answer<ActionsVariable> ActionsService::GetOrgVariable(const Context& ctx, std::string org, std::string variable) {
  if (auto err = escapeValidatePathSegments({&org, &variable})) return noSend<ActionsVariable>(err);
  return parsed<ActionsVariable>(*client, ctx, "GET", fmt::format("/orgs/{}/actions/variables/{}", org, variable),
                                 &jsonHeader());
}

Answer<> ActionsService::CreateOrgVariable(const Context& ctx, std::string org, std::string variable,
                                           const CreateActionsVariableOption& opt) {
  if (auto err = escapeValidatePathSegments({&org, &variable})) return noSend<None>(err);
  // An empty Value is caught in sendOption after the path has been built, so a bad name is
  // reported ahead of a bad value.
  return sendOption(*client, ctx, "POST", fmt::format("/orgs/{}/actions/variables/{}", org, variable), opt);
}

Answer<> ActionsService::UpdateOrgVariable(const Context& ctx, std::string org, std::string variable,
                                           const UpdateActionsVariableOption& opt) {
  if (auto err = escapeValidatePathSegments({&org, &variable})) return noSend<None>(err);
  // The name in the path picks the variable to change. This method passes opt on as given and,
  // unlike UpdateRepoVariable, does not fill the name into it.
  return sendOption(*client, ctx, "PUT", fmt::format("/orgs/{}/actions/variables/{}", org, variable), opt);
}

Answer<> ActionsService::DeleteOrgVariable(const Context& ctx, std::string org, std::string variable) {
  if (auto err = escapeValidatePathSegments({&org, &variable})) return noSend<None>(err);
  return deleted(*client, ctx, fmt::format("/orgs/{}/actions/variables/{}", org, variable));
}

// Takes plain ListOptions where the repository and organisation listings take a type wrapping
// them, so opt is passed on directly. The path is fixed, so no name check is needed.
Answer<std::vector<ActionsVariable>> ActionsService::ListUserVariables(const Context& ctx, ListOptions opt) {
  return listed<std::vector<ActionsVariable>>(*client, ctx, "/user/actions/variables", opt);
}

Answer<ActionsVariable> ActionsService::GetUserVariable(const Context& ctx, std::string variable) {
  // The check covers the single name that goes into the path; the formatting below must use this
  // same variable, not an earlier copy of it.
  if (auto err = escapeValidatePathSegments({&variable})) return noSend<ActionsVariable>(err);
  return parsed<ActionsVariable>(*client, ctx, "GET", fmt::format("/user/actions/variables/{}", variable),
                                 &jsonHeader());
}

Answer<> ActionsService::CreateUserVariable(const Context& ctx, std::string variable,
                                            const CreateActionsVariableOption& opt) {
  if (auto err = escapeValidatePathSegments({&variable})) return noSend<None>(err);
  return sendOption(*client, ctx, "POST", fmt::format("/user/actions/variables/{}", variable), opt);
}

Answer<> ActionsService::UpdateUserVariable(const Context& ctx, std::string variable,
                                            const UpdateActionsVariableOption& opt) {
  if (auto err = escapeValidatePathSegments({&variable})) return noSend<None>(err);
  // Success is reported through the status alone; a caller that wants the stored variable has to
  // fetch it with GetUserVariable.
  return sendOption(*client, ctx, "PUT", fmt::format("/user/actions/variables/{}", variable), opt);
}

Answer<> ActionsService::DeleteUserVariable(const Context& ctx, std::string variable) {
  if (auto err = escapeValidatePathSegments({&variable})) return noSend<None>(err);
  return deleted(*client, ctx, fmt::format("/user/actions/variables/{}", variable));
}

}  // namespace vn::sdk

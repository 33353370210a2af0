/*
 * Reads repositories, organisations, users and refs, and turns failed requests into errors that
 * name what is missing. A 404 on an item does not say whether the item or its owner is absent, so
 * the explaining functions read the owner again and blame it when that read confirms it. An empty
 * Error from such a helper means it has no explanation, and the caller then classifies the error
 * it started with.
 */
#include "internal/services/lookups.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

#include "internal/platform/text/text.h"
#include "internal/services/patterns.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"
#include "sdk/commits.h"

namespace vn::services {

namespace {

// A copy of a not-found error under another kind word.
Error rekind(const Error& err, const std::string& kind) {
  // Key, scope and cause are kept and just the kind changes, so user "ghost" becomes --sudo user
  // "ghost"; an error of another type passes through untouched.
  auto nf = errors::As<NotFoundError>(err);
  if (nf == nullptr) return err;
  return notFound(kind, nf->Key, nf->Scope, nf->Err);
}
}  // namespace

Result<sdk::Repository> Repositories::get(const Ctx& ctx, const std::string& repository) const {
  auto r = repoCall(ctx, Client, repository,
                    [](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.GetRepo(c, owner, name);
                    });
  if (!r) {
    // An error with no server answer in it goes back as it is; classifying it would tie a failed
    // connection to this repository.
    if (errors::As<transport::APIError>(r.error()) == nullptr) return Fail(r.error());
    return Fail(Classify(r.error(), "repository", repository, ""));
  }
  return std::move(*r);
}

Result<std::string> Repositories::DefaultBranch(const Ctx& ctx, const std::string& repository) const {
  auto r = get(ctx, repository);
  if (!r) return Fail(r.error());
  return std::move(r->DefaultBranch);
}

Result<OrganizationLookup> organization(const Ctx& ctx, const transport::Client& client, const std::string& name) {
  auto a = call(ctx, client, [&](const Ctx& c, sdk::Client& api) { return api.Organizations.GetOrg(c, name); });
  if (a.Err) {
    // Callers must test Found as well as the result, since a missing organisation is a successful
    // lookup with ID 0.
    if (IsNotFound(a.Err)) return OrganizationLookup{};
    return Fail(a.Err);
  }
  // An answer without a positive ID proves neither presence nor absence, so it is an error and not
  // Found = false.
  if (a.Value.ID > 0) return OrganizationLookup{a.Value.ID, true};
  return Fail(errors::Format("cannot verify the identity of organization {}", name));
}

Error userExists(const Ctx& ctx, const transport::Client& client, const std::string& name) {
  auto a = call(ctx, client, [&](const Ctx& c, sdk::Client& api) { return api.Users.GetUserInfo(c, name); });
  if (!a.Err) return {};
  // 404 alone means missing. A 403 still shows that the name is taken, and other failures go back
  // unchanged because they say nothing about the user.
  if (hasStatus(a.Err, 404)) return notFound("user", text::Quote(name), "", a.Err);
  if (hasStatus(a.Err, 403)) return {};
  return a.Err;
}

Error OwnerExists(const Ctx& ctx, const transport::Client& client, const std::string& name) {
  // A single user lookup covers both kinds of owner; the result is merely reworded.
  Error err = userExists(ctx, client, name);
  if (errors::As<NotFoundError>(err) != nullptr) return rekind(err, "user or organization");
  return err;
}

Error requireRef(const Ctx& ctx, const transport::Client& client, const std::string& repository, const std::string& ref,
                 const std::string& kind) {
  auto r = repoCall(ctx, client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      // Asking for one commit is enough to make the server resolve the ref without
                      // listing its history. The commits are not looked at, so an empty list
                      // passes too.
                      sdk::ListCommitOptions opt;
                      opt.List = listOptions(1, 1);
                      opt.SHA = ref;
                      return api.Repositories.ListRepoCommits(c, owner, name, opt);
                    });
  if (r) return {};
  const Error& err = r.error();
  // The server's text is tested before the status: a missing ref can also answer 404, which
  // Classify below would pin on the repository.
  if (auto* a = apiError(err); a && RE2::PartialMatch(a->RawMessage, patterns().missingObject)) {
    return notFound(kind, text::Quote(ref), repository, err);
  }
  if (Error empty = emptyRepository(err, repository, "first")) return empty;
  return Classify(err, "repository", repository, "");
}

Error missingRepository(const Ctx& ctx, const transport::Client& client, const std::string& repository) {
  auto r = Repositories{client}.get(ctx, repository);
  // A second read that fails in another way, say with a 500, proves nothing, so the caller keeps
  // its first error.
  if (!r && IsNotFound(r.error())) return r.error();
  return {};
}

Error repositoryItemError(const Ctx& ctx, const transport::Client& client, const std::string& repository,
                          const Error& err, const std::string& kind, const std::string& key) {
  // Other statuses skip the extra request; a 404 costs one more read of the repository.
  if (IsNotFound(err)) {
    if (Error gone = missingRepository(ctx, client, repository)) return gone;
    // The repository is there: only the server's own words can name what is missing.
    if (kind == "repository") return Classify(err, "", "", repository);
  }
  return Classify(err, kind, key, repository);
}

Error unitError(const Ctx& ctx, const transport::Client& client, const std::string& repository, const Error& err,
                const std::string& unit) {
  // This guard keeps unitOff from sending a request for errors that a disabled unit does not
  // explain.
  if (!IsNotFound(err)) return {};
  return unitOff(ctx, client, repository, err, unit);
}

Error unitOff(const Ctx& ctx, const transport::Client& client, const std::string& repository, const Error& err,
              const std::string& unit) {
  // The lookup is kept apart from the decision so that a caller already holding the record can use
  // unitOffIn without a request.
  auto r = Repositories{client}.get(ctx, repository);
  if (!r) return unitOffIn(nullptr, r.error(), repository, err, unit);
  return unitOffIn(&*r, {}, repository, err, unit);
}

Error unitOffIn(const sdk::Repository* record, const Error& lookupErr, const std::string& repository, const Error& err,
                const std::string& unit) {
  std::string instance;
  if (auto* a = apiError(err)) instance = a->Instance;
  // A repository that is gone outranks a disabled unit. With any other lookup failure, or no
  // record, the flags are unknown and nothing is claimed.
  if (IsNotFound(lookupErr)) return lookupErr;
  if (lookupErr || record == nullptr) return {};
  const bool issuesOff = !record->HasIssues, pullsOff = !record->HasPullRequests;
  auto unitErr = [&](std::string tracker) {
    auto e = std::make_shared<UnitError>();
    e->Repository = repository;
    e->Unit = unit;
    e->Tracker = std::move(tracker);
    e->Instance = instance;
    return Error(std::shared_ptr<const ErrorNode>(std::move(e)));
  };
  // The combined unit needs both flags off: with issues off and pull requests on, "issues" gives
  // an error but "issues and pull requests" gives none.
  if ((unit == "issues and pull requests" && issuesOff && pullsOff) || (unit == "issues" && issuesOff) ||
      (unit == "pull requests" && pullsOff)) {
    return unitErr({});
  }
  // Reached with issues switched on; the tracker's URL travels in the error so that the message
  // can point there.
  if (unit == "issues" && record->ExternalTracker && !record->ExternalTracker->ExternalTrackerURL.empty()) {
    return unitErr(record->ExternalTracker->ExternalTrackerURL);
  }
  return {};
}

Error issueError(const Ctx& ctx, const transport::Client& client, const std::string& repository, bool pulls,
                 const Error& err, std::int64_t number) {
  const std::string key = fmt::format("#{}", number);
  const std::string kind = pulls ? "pull request" : "issue";
  // The server's own words settle it first, whatever the status, which saves the repository read
  // that unitError makes on a 404.
  if (auto* a = apiError(err)) {
    std::string msg = text::ToLower(a->RawMessage);
    if (msg.find("issue does not exist") != std::string::npos) return notFound(kind, key, repository, err);
  }
  // This also reports a missing repository, because unitOffIn hands back a not-found lookup error.
  if (Error off = unitError(ctx, client, repository, err, pulls ? "pull requests" : "issues")) return off;
  return Classify(err, kind, key, repository);
}

Error OwnerScope::listError(const Error& err) const {
  // Global and Account win over the names, and Organization wins over Repository, so Repository
  // counts when the other three are unset.
  if (Global || Account) return err;
  if (Organization.empty()) return Classify(err, "repository", Repository, "");
  return Classify(err, "organization", text::Quote(Organization), "");
}

Error OwnerScope::itemError(const Ctx& ctx, const transport::Client& client, const Error& err, const std::string& kind,
                            std::int64_t id) const {
  const std::string key = fmt::format("{}", id);
  if (Global || Account) return Classify(err, kind, key, "");
  if (Organization.empty()) return repositoryItemError(ctx, client, Repository, err, kind, key);
  // The organisation is blamed when a second read finds it absent; if it exists or that read
  // fails, the item's own error stands.
  if (IsNotFound(err)) {
    auto org = organization(ctx, client, Organization);
    if (org && !org->Found) return listError(err);
  }
  return Classify(err, kind, key, Organization);
}

Error MissingSudoUser(const Ctx& ctx, const transport::Client* client) {
  if (client == nullptr || client->Sudo.empty()) return {};
  // The check must run as the caller: with Sudo still set, the request would be made in the name
  // of the very user in doubt.
  transport::Client plain = *client;
  plain.Sudo.clear();
  Error err = userExists(ctx, plain, client->Sudo);
  // Covers an existing user, a hidden one and a failed lookup alike: without a confirmed 404 there
  // is nothing to report.
  if (!IsNotFound(err)) return {};
  return rekind(err, "--sudo user");
}

}  // namespace vn::services

/*
 * Reads and writes the secrets and variables of an account, an organisation or a repository over
 * the forge's API. Each operation turns its ActionScope into an endpoint first, so a malformed
 * owner fails before a request, then makes the call for that level and converts the answer to the
 * service's own records. Failures pass through the classify helpers, which decide whether the
 * owner or the named value is missing. Setting a variable depends on that decision: it views the
 * variable first and creates it only when the variable itself was not found.
 */
#include "internal/services/action_values.h"

#include <utility>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/scoped.h"
#include "internal/services/sdk.h"

namespace vn::services {

// The account wins over an organisation, and that over the repository. classifyValue puts this
// text into its messages, as in "variable X not found in organization acme".
std::string ActionScope::String() const {
  if (Account) return "your account";
  if (!Organization.empty()) return "organization " + Organization;
  return Repository;
}

namespace {

OwnerScope ownerOf(const ActionScope& s) {
  OwnerScope o;
  o.Repository = s.Repository;
  o.Organization = s.Organization;
  o.Account = s.Account;
  return o;
}

// A failure of the owner itself: a missing organisation or repository.
Error classifyScope(const Error& err, const ActionScope& s) {
  // An account has no name that could be reported as missing, so the error is handed on unchanged.
  if (s.Account) return err;
  if (!s.Organization.empty()) return Classify(err, "organization", s.Organization, "");
  return Classify(err, "repository", s.Repository, "");
}

// A 404 that does not name the kind is taken to be about the owner.
Error classifyValue(const Error& err, const std::string& kind, const std::string& name, const ActionScope& s) {
  // The kind is searched for in the server's raw message, with case respected. "variable not
  // found" is blamed on the variable; a bare "Not Found" goes to classifyScope. Statuses other
  // than 404 skip this branch.
  if (const auto* a = apiError(err);
      a != nullptr && a->Status == 404 && a->RawMessage.find(kind) == std::string::npos) {
    return classifyScope(err, s);
  }
  return Classify(err, kind, text::ToUpper(name), s.String());
}

// Wraps the lambda in an EndpointFetch, so that callers need to spell out only the record type.
template <class T, class F>
Result<Page<T>> pageOf(const Ctx& ctx, const transport::Client& client, std::int64_t size, std::int64_t page,
                       F&& fetch) {
  return callPage<T>(ctx, client, size, page, EndpointFetch<T>(std::forward<F>(fetch)));
}

template <class From, class To, class Convert>
Page<To> converted(Page<From>&& in, Convert&& convert) {
  Page<To> out;
  for (auto& item : in.Items) {
    out.Items.push_back(convert(item));
  }
  // The paging figures are carried over as they are; without them a caller could not tell whether
  // more pages follow.
  out.More = in.More;
  out.Total = in.Total;
  out.Counted = in.Counted;
  out.Nulls = in.Nulls;
  return out;
}

// Two converters are needed because the API types differ: organisation and account variables hold
// their value in Data, repository ones in Value.
ActionVariable variableFrom(const sdk::ActionsVariable& v) { return {v.Name, v.Data, v.Description}; }
ActionVariable repoVariableFrom(const sdk::RepoActionsVariable& v) { return {v.Name, v.Value, v.Description}; }

}  // namespace

// Secrets ----------------------------------------------------------------------

Result<Page<ActionSecret>> ActionSecrets::ListPage(const Ctx& ctx, std::int64_t size, std::int64_t page) const {
  // Has to come before the endpoint is chosen: the lambda below knows only organisation and
  // repository, and an account would fall through to the repository call.
  if (Scope.Account) {
    return Fail(Error::Make<CapabilityError>("account secret listing",
                                             "Vorna exposes account secret set/delete operations only"));
  }
  auto e = endpointOf(ownerOf(Scope));
  if (!e) return Fail(e.error());
  auto got = pageOf<sdk::Secret>(ctx, Client, size, page,
                                 [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opt) {
                                   if (e->at == scopeLevel::organization) {
                                     return api.Actions.ListOrgSecrets(c, e->owner, {opt});
                                   }
                                   return api.Actions.ListRepoSecrets(c, e->owner, e->name, {opt});
                                 });
  if (!got) return Fail(classifyScope(got.error(), Scope));
  return converted<sdk::Secret, ActionSecret>(std::move(*got), [](const sdk::Secret& s) {
    return ActionSecret{s.Name, s.Description, timestamp(s.Created)};
  });
}

Result<SetActionSecret> ActionSecrets::Set(const Ctx& ctx, const std::string& name, const std::string& value,
                                           const std::string& description) const {
  auto e = endpointOf(ownerOf(Scope));
  if (!e) return Fail(e.error());
  sdk::CreateOrUpdateSecretOption opt{value, description};
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    // Calls exactly one of the three lambdas, the one that fits the endpoint's level: account,
    // organisation or repository.
    return scoped(
        *e, api.Actions, nullptr, [&](sdk::ActionsService& x) { return x.CreateUserSecret(c, name, opt); },
        [&](sdk::ActionsService& x, const std::string& org) { return x.CreateOrgSecret(c, org, name, opt); },
        [&](sdk::ActionsService& x, const std::string& owner, const std::string& repo) {
          return x.CreateRepoSecret(c, owner, repo, name, opt);
        });
  });
  if (err) return Fail(classifyValue(err, "secret", name, Scope));
  // Built from the arguments and not from an answer. The secret's value is left out of the record.
  return SetActionSecret{text::ToUpper(name), description};
}

Error ActionSecrets::Delete(const Ctx& ctx, const std::string& name) const {
  auto e = endpointOf(ownerOf(Scope));
  if (!e) return e.error();
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return scoped(
        *e, api.Actions, nullptr, [&](sdk::ActionsService& x) { return x.DeleteUserSecret(c, name); },
        [&](sdk::ActionsService& x, const std::string& org) { return x.DeleteOrgSecret(c, org, name); },
        [&](sdk::ActionsService& x, const std::string& owner, const std::string& repo) {
          return x.DeleteRepoSecret(c, owner, repo, name);
        });
  });
  // A 404 that mentions the secret names it in upper case; one that does not is put down to the
  // owner.
  return err ? classifyValue(err, "secret", name, Scope) : Error();
}

// Variables --------------------------------------------------------------------

Result<Page<ActionVariable>> ActionVariables::ListPage(const Ctx& ctx, std::int64_t size, std::int64_t page) const {
  auto e = endpointOf(ownerOf(Scope));
  if (!e) return Fail(e.error());
  // Repository variables arrive as a different record type, so they need their own fetch and
  // converter. Organisation and account share the code below.
  if (e->at == scopeLevel::repository) {
    auto got = pageOf<sdk::RepoActionsVariable>(ctx, Client, size, page,
                                                [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opt) {
                                                  return api.Actions.ListRepoVariables(c, e->owner, e->name, {opt});
                                                });
    if (!got) return Fail(classifyScope(got.error(), Scope));
    return converted<sdk::RepoActionsVariable, ActionVariable>(std::move(*got), repoVariableFrom);
  }
  auto got = pageOf<sdk::ActionsVariable>(ctx, Client, size, page,
                                          [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opt) {
                                            if (e->at == scopeLevel::organization) {
                                              return api.Actions.ListOrgVariables(c, e->owner, {opt});
                                            }
                                            return api.Actions.ListUserVariables(c, opt);
                                          });
  if (!got) return Fail(classifyScope(got.error(), Scope));
  return converted<sdk::ActionsVariable, ActionVariable>(std::move(*got), variableFrom);
}

Result<ActionVariable> ActionVariables::View(const Ctx& ctx, const std::string& name) const {
  auto e = endpointOf(ownerOf(Scope));
  if (!e) return Fail(e.error());
  // Split for the same reason as in ListPage: the two calls return different types, which one
  // lambda could not do.
  if (e->at == scopeLevel::repository) {
    auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return api.Actions.GetRepoVariable(c, e->owner, e->name, name);
    });
    if (a.Err) return Fail(classifyValue(a.Err, "variable", name, Scope));
    return repoVariableFrom(a.Value);
  }
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    if (e->at == scopeLevel::organization) return api.Actions.GetOrgVariable(c, e->owner, name);
    return api.Actions.GetUserVariable(c, name);
  });
  if (a.Err) return Fail(classifyValue(a.Err, "variable", name, Scope));
  return variableFrom(a.Value);
}

Result<ActionVariable> ActionVariables::Set(const Ctx& ctx, const std::string& name, const std::string& value,
                                            const std::optional<std::string>& description) const {
  auto e = endpointOf(ownerOf(Scope));
  if (!e) return Fail(e.error());
  bool exists = true;
  std::string stored;
  // The lookup decides between update and create, and also fetches the description that may have
  // to be kept.
  if (auto current = View(ctx, name)) {
    stored = current->Description;
  } else {
    const auto* missing = errors::As<NotFoundError>(current.error());
    // Only a missing variable leads on to creation. A missing repository or organisation has
    // another Kind, and a plain API error has none; both stop here before anything is written.
    if (missing == nullptr || missing->Kind != "variable") return Fail(current.error());
    exists = false;
  }
  // An absent description keeps the stored one, while a present but empty one clears it. With
  // "kept" stored, nullopt sends "kept" and "" sends "". For a new variable stored is empty, so
  // nullopt sends "".
  const std::string sent = description ? *description : stored;
  Error err;
  if (exists) {
    // The update body repeats the name as it was given; the create body below has no name, which
    // goes only into the call.
    sdk::UpdateActionsVariableOption opt{name, value, sent};
    err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return scoped(
          *e, api.Actions, nullptr, [&](sdk::ActionsService& x) { return x.UpdateUserVariable(c, name, opt); },
          [&](sdk::ActionsService& x, const std::string& org) { return x.UpdateOrgVariable(c, org, name, opt); },
          [&](sdk::ActionsService& x, const std::string& owner, const std::string& repo) {
            return x.UpdateRepoVariableWithOption(c, owner, repo, name, opt);
          });
    });
  } else {
    sdk::CreateActionsVariableOption opt{value, sent};
    err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return scoped(
          *e, api.Actions, nullptr, [&](sdk::ActionsService& x) { return x.CreateUserVariable(c, name, opt); },
          [&](sdk::ActionsService& x, const std::string& org) { return x.CreateOrgVariable(c, org, name, opt); },
          [&](sdk::ActionsService& x, const std::string& owner, const std::string& repo) {
            return x.CreateRepoVariableWithOption(c, owner, repo, name, opt);
          });
    });
  }
  if (err) return Fail(classifyValue(err, "variable", name, Scope));
  // The record is put together from what was sent, with the name in upper case as in the error
  // messages.
  return ActionVariable{text::ToUpper(name), value, sent};
}

Error ActionVariables::Delete(const Ctx& ctx, const std::string& name) const {
  auto e = endpointOf(ownerOf(Scope));
  if (!e) return e.error();
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return scoped(
        *e, api.Actions, nullptr, [&](sdk::ActionsService& x) { return x.DeleteUserVariable(c, name); },
        [&](sdk::ActionsService& x, const std::string& org) { return x.DeleteOrgVariable(c, org, name); },
        [&](sdk::ActionsService& x, const std::string& owner, const std::string& repo) {
          return x.DeleteRepoVariable(c, owner, repo, name);
        });
  });
  // Only failures are classified; success gives an empty error.
  return err ? classifyValue(err, "variable", name, Scope) : Error();
}

}  // namespace vn::services

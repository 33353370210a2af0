/*
 * Manages webhooks in four scopes through one set of methods, each request going to the endpoint
 * of the scope. Scope flags are tested in a fixed order: Global, Account, Organization, and the
 * repository when none of them is set. Hooks from the server pass through webhookFrom, which
 * redacts the delivery URL unless RevealURL is set, while get returns the raw hook. Edit depends
 * on that raw hook, as it reads the current state first and merges the caller's changes into it.
 */
#include "internal/services/webhooks.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/platform/urls/urls.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"

namespace vn::services {

const std::vector<std::pair<std::string, std::vector<std::string>>>& webhookEventGroups() {
  // A local static is built once, on the first call, and lives until the program ends, so the
  // returned reference stays valid.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"issues", {"issue_assign", "issue_comment", "issue_label", "issue_milestone"}},
      {"pull_request",
       {"pull_request_assign", "pull_request_comment", "pull_request_label", "pull_request_milestone",
        "pull_request_review", "pull_request_review_request", "pull_request_sync"}},
  };
  return groups;
}

namespace {

// Chat services carry their secret token in the URL path.
constexpr std::string_view chatWebhookTypes[] = {"slack", "discord", "telegram", "msteams", "feishu"};

bool holds(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

// A key the server left out gives an empty string, so callers can't tell it from an empty value.
std::string configEntry(const sdk::Hook& h, const std::string& key) {
  auto it = h.Config.find(key);
  return it == h.Config.end() ? std::string() : it->second;
}

}  // namespace

std::string redactURL(std::string_view url, std::string_view type) {
  auto u = urls::Parse(url, urls::Dialect::Transport);
  // A relative URL can parse and still have no host, so the host is tested too.
  if (!u || u->host.empty()) return "";
  std::string path = u->EscapedPath();
  // The hook's type decides, not the host. An empty path or a bare "/" holds nothing to hide and
  // is kept.
  if (std::ranges::find(chatWebhookTypes, type) != std::end(chatWebhookTypes) && !path.empty() && path != "/") {
    path = "/…";
  }
  std::string out = u->scheme + "://" + u->host + path;
  if (!u->raw_query.empty() || u->force_query) out += "?…";
  return out;
}

// Works in two passes that must keep this order. The first folds the three review outcomes into
// pull_request_review and drops duplicates; the second renames a group whose members are not all
// present. So {"issues", "push"} becomes {"issues_only", "push"}, while "issues" with its four
// members stays as it is.
std::vector<std::string> narrowedEvents(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string name = e;
    // The group table knows only the folded name, so without this step a pull_request group with
    // all its members could look incomplete.
    if (name == "pull_request_review_approved" || name == "pull_request_review_rejected" ||
        name == "pull_request_review_comment") {
      name = "pull_request_review";
    }
    if (!holds(out, name)) out.push_back(std::move(name));
  }
  for (const auto& [group, members] : webhookEventGroups()) {
    auto at = std::ranges::find(out, group);
    if (at == out.end()) continue;
    bool whole = std::ranges::all_of(members, [&out](const std::string& m) { return holds(out, m); });
    // Replacing the element in place keeps the order of the list and leaves the iterator valid.
    if (!whole) *at = group + "_only";
  }
  return out;
}

// The type must come from the hook itself, since redaction depends on it. The events are sorted in
// the copy only; h keeps the server's order.
Webhook webhookFrom(const sdk::Hook& h, bool reveal) {
  Webhook out;
  out.ID = h.ID;
  out.Type = h.Type;
  out.Active = h.Active;
  out.BranchFilter = h.BranchFilter;
  out.URL = configEntry(h, "url");
  if (!reveal) out.URL = redactURL(out.URL, h.Type);
  out.ContentType = configEntry(h, "content_type");
  out.Events = h.Events;
  std::ranges::sort(out.Events);
  out.CreatedAt = timestamp(h.Created);
  out.UpdatedAt = timestamp(h.Updated);
  return out;
}

namespace {

// The owner and name of a repository scope; empty for the other scopes.
Result<std::pair<std::string, std::string>> repositoryOf(const OwnerScope& s) {
  // An empty pair is a success. The other scopes carry on with it and never use owner or name, so
  // an error from here means that the repository could not be split.
  if (s.Global || s.Account || !s.Organization.empty()) return std::pair<std::string, std::string>{};
  return splitRepository(s.Repository);
}

}  // namespace

Result<Page<Webhook>> Webhooks::List(const Ctx& ctx, std::int64_t size, std::int64_t page) const {
  auto repo = repositoryOf(Scope);
  if (!repo) return Fail(repo.error());
  const auto& [owner, name] = *repo;
  auto got = callPage<sdk::Hook>(ctx, Client, size, page,
                                 [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opt) {
                                   // The tests here, in get and in the other methods follow the
                                   // same order as repositoryOf. They must agree, or a repository
                                   // call could go out with an empty owner and name.
                                   if (Scope.Global) return api.Hooks.ListGlobalHooks(c, {opt, ""});
                                   if (Scope.Account) return api.Hooks.ListMyHooks(c, {opt});
                                   if (!Scope.Organization.empty()) {
                                     return api.Hooks.ListOrgHooks(c, Scope.Organization, {opt});
                                   }
                                   return api.Hooks.ListRepoHooks(c, owner, name, {opt});
                                 });
  if (!got) return Fail(Scope.listError(got.error()));
  Page<Webhook> out;
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  // Null elements are counted apart from the items, so a page can hold fewer items than the server
  // sent.
  out.Nulls = got->Nulls;
  for (const auto& h : got->Items) {
    out.Items.push_back(webhookFrom(h, RevealURL));
  }
  return out;
}

// Returns the hook unredacted and with its whole config, which Edit needs. Anything meant for
// display should go through webhookFrom, as View does.
Result<sdk::Hook> Webhooks::get(const Ctx& ctx, std::int64_t id) const {
  auto repo = repositoryOf(Scope);
  if (!repo) return Fail(repo.error());
  const auto& [owner, name] = *repo;
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    if (Scope.Global) return api.Hooks.GetGlobalHook(c, id);
    if (Scope.Account) return api.Hooks.GetMyHook(c, id);
    if (!Scope.Organization.empty()) return api.Hooks.GetOrgHook(c, Scope.Organization, id);
    return api.Hooks.GetRepoHook(c, owner, name, id);
  });
  if (a.Err) return Fail(Scope.itemError(ctx, Client, a.Err, "webhook", id));
  return std::move(a.Value);
}

Result<Webhook> Webhooks::View(const Ctx& ctx, std::int64_t id) const {
  auto h = get(ctx, id);
  if (!h) return Fail(h.error());
  return webhookFrom(*h, RevealURL);
}

Result<Webhook> Webhooks::Create(const Ctx& ctx, const WebhookOptions& opt) const {
  auto repo = repositoryOf(Scope);
  if (!repo) return Fail(repo.error());
  const auto& [owner, name] = *repo;
  sdk::CreateHookOption body;
  body.Type = opt.Type;
  body.Config = opt.Config;
  // A global hook is marked as a system webhook through its config. The marker is set on a copy,
  // after the caller's entries, so it replaces a value given under the same key, and it is sent
  // even when no config was given.
  if (Scope.Global) {
    auto config = opt.Config.value_or(std::map<std::string, std::string>{});
    config["is_system_webhook"] = "true";
    body.Config = std::move(config);
  }
  body.Events = opt.Events;
  // Options left out get a fixed value here, unlike in Edit: no branch filter, no authorization
  // header, and a hook that is not active.
  body.BranchFilter = opt.BranchFilter.value_or("");
  body.Active = opt.Active.value_or(false);
  body.AuthorizationHeader = opt.AuthorizationHeader.value_or("");
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    if (Scope.Global) return api.Hooks.CreateGlobalHook(c, body);
    if (Scope.Account) return api.Hooks.CreateMyHook(c, body);
    if (!Scope.Organization.empty()) return api.Hooks.CreateOrgHook(c, Scope.Organization, body);
    return api.Hooks.CreateRepoHook(c, owner, name, body);
  });
  // There is no ID yet to name in the message, so the error is worded as for a listing.
  if (a.Err) return Fail(Scope.listError(a.Err));
  return webhookFrom(a.Value, RevealURL);
}

Result<Webhook> Webhooks::Edit(const Ctx& ctx, std::int64_t id, const WebhookOptions& opt) const {
  // Both refusals come before the first request, so nothing has been read or changed when they are
  // returned.
  if (opt.Config && opt.Config->contains("secret")) {
    return Fail(Error::Make<CapabilityError>(
        "webhook secret editing",
        "Vorna's edit API does not update the signing secret; recreate the hook to rotate it"));
  }
  if (!opt.AuthorizationHeader) {
    return Fail(Error::Make<CapabilityError>(
        "webhook editing without an authorization choice",
        "Vorna drops the stored authorization header on every edit and never returns it, so the caller must send "
        "it again or clear it"));
  }
  // This read supplies the values to keep, and it also reports a missing hook before any edit is
  // sent.
  auto current = get(ctx, id);
  if (!current) return Fail(current.error());
  sdk::EditHookOption body;
  // Events that are kept have to be narrowed first: the server lists them under names that
  // creation does not accept. Events from the caller are sent as given.
  body.Events = opt.Events ? *opt.Events : narrowedEvents(current->Events);
  body.BranchFilter = opt.BranchFilter.value_or(current->BranchFilter);
  // Passed on while still optional, so a choice the caller did not make is not turned into false.
  body.Active = opt.Active;
  body.AuthorizationHeader = *opt.AuthorizationHeader;
  if (opt.Config) {
    auto config = current->Config;
    // The caller's entries are laid over the stored ones, so giving only "channel" keeps "url" and
    // "content_type". Entries can be replaced this way but not removed.
    for (const auto& [k, v] : *opt.Config) config[k] = v;
    body.Config = std::move(config);
  }
  // The global edit answers with the edited hook, which is converted directly. The other endpoints
  // yield only an error or none, so the hook is read again at the end.
  if (Scope.Global) {
    auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Hooks.EditGlobalHook(c, id, body); });
    if (a.Err) return Fail(a.Err);
    return webhookFrom(a.Value, RevealURL);
  }
  auto repo = repositoryOf(Scope);
  if (!repo) return Fail(repo.error());
  const auto& [owner, name] = *repo;
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    if (Scope.Account) return api.Hooks.EditMyHook(c, id, body);
    if (!Scope.Organization.empty()) return api.Hooks.EditOrgHook(c, Scope.Organization, id, body);
    return api.Hooks.EditRepoHook(c, owner, name, id, body);
  });
  if (err) return Fail(err);
  return View(ctx, id);
}

Error Webhooks::Delete(const Ctx& ctx, std::int64_t id) const {
  auto repo = repositoryOf(Scope);
  if (!repo) return repo.error();
  const auto& [owner, name] = *repo;
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    if (Scope.Global) return api.Hooks.DeleteGlobalHook(c, id);
    if (Scope.Account) return api.Hooks.DeleteMyHook(c, id);
    if (!Scope.Organization.empty()) return api.Hooks.DeleteOrgHook(c, Scope.Organization, id);
    return api.Hooks.DeleteRepoHook(c, owner, name, id);
  });
  // An empty Error means success and is returned as it is; itemError is only for wording a
  // failure.
  if (!err) return err;
  return Scope.itemError(ctx, Client, err, "webhook", id);
}

Error Webhooks::Test(const Ctx& ctx, std::int64_t id) const {
  if (Scope.Global || Scope.Account || !Scope.Organization.empty()) {
    return Error::Make<CapabilityError>("testing webhooks outside a repository",
                                        "Vorna tests only repository webhooks");
  }
  Error err = repoDo(ctx, Client, Scope.Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Hooks.TestWebhook(c, owner, name, id, "");
                     });
  if (!err) return err;
  // Checked before the general wording, because the cause is the repository having no commit and
  // not the webhook. An empty Error means that this was not the cause.
  if (Error empty = emptyRepository(err, Scope.Repository, "before testing its webhooks")) return empty;
  return Scope.itemError(ctx, Client, err, "webhook", id);
}

}  // namespace vn::services

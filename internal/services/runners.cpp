/*
 * Lists, reads, enables, disables and deletes Actions runners, and creates the tokens that
 * register new ones, for the whole instance, a user, an organization or a repository. Each method
 * first resolves Scope with endpointOf and returns its error before sending anything. Then scoped
 * picks one of four SDK calls, and the answer is turned into a service record. Failures are worded
 * by Scope: itemError where a runner ID is involved, listError otherwise.
 */
#include "internal/services/runners.h"

#include <utility>

#include "internal/services/scoped.h"
#include "internal/services/sdk.h"

namespace vn::services {

// Runner is filled by position, so this list must follow the order of its fields; swapping
// neighbours of the same type would still compile. Labels start empty and keep only their names,
// in the order received.
Runner runnerFrom(const sdk::ActionsRunner& r) {
  Runner out{r.ID, r.Name, r.Status, r.Busy, r.Disabled, r.Ephemeral, {}};
  for (const auto& l : r.Labels) {
    out.Labels.push_back(l.Name);
  }
  return out;
}

Result<Page<Runner>> Runners::List(const Ctx& ctx, std::int64_t size, std::int64_t page,
                                   std::optional<bool> disabled) const {
  auto e = endpointOf(Scope);
  if (!e) return Fail(e.error());
  // instancePage decides which size and page to ask for, so the callback uses its own s and p. It
  // captures locals by reference and must not outlive this call.
  PageFetch<Runner> fetch = [&](std::int64_t s, std::int64_t p) -> Result<FetchedPage<Runner>> {
    sdk::ListActionsRunnersOptions opt;
    opt.List = listOptions(s, p);
    // Passed on as an optional, so an unset filter stays distinct from false.
    opt.Disabled = disabled;
    auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      // The callbacks are matched by position: global, user, organization, repository. The first
      // two have the same signature, so swapping them would compile and address the wrong runners.
      return scoped(
          *e, api.Actions, [&](sdk::ActionsService& x) { return x.ListGlobalRunners(c, opt); },
          [&](sdk::ActionsService& x) { return x.ListUserRunners(c, opt); },
          [&](sdk::ActionsService& x, const std::string& org) { return x.ListOrgRunners(c, org, opt); },
          [&](sdk::ActionsService& x, const std::string& owner, const std::string& name) {
            return x.ListRepoRunners(c, owner, name, opt);
          });
    });
    // Returned unworded, because listError is applied once, after instancePage.
    if (a.Err) return Fail(a.Err);
    FetchedPage<Runner> out;
    for (const auto& r : a.Value.Runners) out.Items.push_back(runnerFrom(r));
    out.Nulls = a.Value.Runners.Nulls;
    // Comes last because entries() reads the page, so the items and the null count must already be
    // in place.
    out.Header = bodyCounted(a.Resp, a.Value.TotalCount, out.entries());
    return out;
  };
  auto got = instancePage<Runner>(ctx, Client, size, page, fetch);
  if (!got) return Fail(Scope.listError(got.error()));
  return got;
}

Result<Runner> Runners::View(const Ctx& ctx, std::int64_t id) const {
  auto e = endpointOf(Scope);
  if (!e) return Fail(e.error());
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return scoped(
        *e, api.Actions, [&](sdk::ActionsService& x) { return x.GetGlobalRunner(c, id); },
        [&](sdk::ActionsService& x) { return x.GetUserRunner(c, id); },
        [&](sdk::ActionsService& x, const std::string& org) { return x.GetOrgRunner(c, org, id); },
        [&](sdk::ActionsService& x, const std::string& owner, const std::string& name) {
          return x.GetRepoRunner(c, owner, name, id);
        });
  });
  // Unlike listError, itemError also gets the context and client, along with the kind and ID to
  // name.
  if (a.Err) return Fail(Scope.itemError(ctx, Client, a.Err, "runner", id));
  return runnerFrom(a.Value);
}

// The result is built from the answer to the update itself, without reading the runner again.
Result<Runner> Runners::SetDisabled(const Ctx& ctx, std::int64_t id, bool disabled) const {
  auto e = endpointOf(Scope);
  if (!e) return Fail(e.error());
  sdk::EditActionsRunnerOption opt{disabled};
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return scoped(
        *e, api.Actions, [&](sdk::ActionsService& x) { return x.UpdateGlobalRunner(c, id, opt); },
        [&](sdk::ActionsService& x) { return x.UpdateUserRunner(c, id, opt); },
        [&](sdk::ActionsService& x, const std::string& org) { return x.UpdateOrgRunner(c, org, id, opt); },
        [&](sdk::ActionsService& x, const std::string& owner, const std::string& name) {
          return x.UpdateRepoRunner(c, owner, name, id, opt);
        });
  });
  if (a.Err) return Fail(Scope.itemError(ctx, Client, a.Err, "runner", id));
  return runnerFrom(a.Value);
}

// There is no record to return, so doCall gives a bare error, and an empty one means success.
Error Runners::Delete(const Ctx& ctx, std::int64_t id) const {
  auto e = endpointOf(Scope);
  if (!e) return e.error();
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return scoped(
        *e, api.Actions, [&](sdk::ActionsService& x) { return x.DeleteGlobalRunner(c, id); },
        [&](sdk::ActionsService& x) { return x.DeleteUserRunner(c, id); },
        [&](sdk::ActionsService& x, const std::string& org) { return x.DeleteOrgRunner(c, org, id); },
        [&](sdk::ActionsService& x, const std::string& owner, const std::string& name) {
          return x.DeleteRepoRunner(c, owner, name, id);
        });
  });
  if (err) return Scope.itemError(ctx, Client, err, "runner", id);
  return {};
}

Result<RegistrationToken> Runners::RegistrationToken(const Ctx& ctx) const {
  auto e = endpointOf(Scope);
  if (!e) return Fail(e.error());
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return scoped(
        *e, api.Actions, [&](sdk::ActionsService& x) { return x.CreateGlobalRunnerRegistrationToken(c); },
        [&](sdk::ActionsService& x) { return x.CreateUserRunnerRegistrationToken(c); },
        [&](sdk::ActionsService& x, const std::string& org) { return x.CreateOrgRunnerRegistrationToken(c, org); },
        [&](sdk::ActionsService& x, const std::string& owner, const std::string& name) {
          return x.CreateRepoRunnerRegistrationToken(c, owner, name);
        });
  });
  if (a.Err) return Fail(Scope.listError(a.Err));
  // Inside this method the plain name finds the method itself, so the type needs its namespace.
  return services::RegistrationToken{a.Value.Token};
}

}  // namespace vn::services

// vn notification list, also across every logged-in account.
#include <fmt/format.h>

#include <algorithm>

#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/frame/flags.h"
#include "internal/app/notification/notification.h"
#include "internal/clierr/clierr.h"
#include "internal/git/selection.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// Lists notifications either for one scope or merged across the logged-in accounts. Both paths
// build the same filter options, wrap the items with their host and user, and print through one
// table description that can leave those two columns out. The merged path picks accounts from the
// settings, asks them one after another, sorts the result by update time and cuts it to the limit.
// A failing account is remembered while the rest are listed, and its error is returned at the end.
// Flags that make no sense for the merged list are refused before the options are even read.
struct notificationAccount {
  std::string host;
  std::string user;
};

// Takes the items by value so that they can be moved into the result; callers pass their page's
// items with std::move.
std::vector<accountNotification> withAccount(std::vector<services::Notification> items, const std::string& host,
                                             const std::string& user) {
  std::vector<accountNotification> out;
  out.reserve(items.size());
  for (auto& n : items) out.push_back({host, user, std::move(n)});
  return out;
}

// Columns and Row must agree on withHost, or the cells would shift under the wrong headers. The
// lambda copies the flag because it is called after this function has returned.
listSpec<accountNotification> accountSpec(bool withHost) {
  listSpec<accountNotification> spec;
  if (withHost) spec.Columns = {{.Header = "Host"}, {.Header = "User"}};
  for (auto& c : notificationColumns()) spec.Columns.push_back(c);
  spec.Row = [withHost](const accountNotification& a) {
    std::vector<terminal::Cell> row;
    if (withHost) row = {{.Text = a.Host}, {.Text = a.User}};
    for (auto& c : notificationRow(a.Notification)) row.push_back(std::move(c));
    return row;
  };
  return spec;
}

// Picks the accounts that match the chosen host and user, where a missing choice matches
// everything. The result is never an empty list: finding nothing is returned as an error, and
// listAccountNotifications relies on that.
Result<std::vector<notificationAccount>> selectedAccounts(commandEnv& env, const settings::Snapshot& snap) {
  const auto& instances = snap.Hosts.Hosts;
  std::string instance = env.global().host;
  // The --host flag wins; the environment is asked only when the flag is empty.
  if (instance.empty()) instance = git::EnvHost([&](std::string_view n) { return env.getenv(n); }).value;
  if (!text::TrimSpace(instance).empty()) {
    auto resolved = settings::ResolveHost(instance, instances);
    if (!resolved) return Fail(clierr::Wrap(clierr::Exit::Usage, resolved.error()));
    instance = *resolved;
  } else {
    // A host of only spaces counts as no host. Without the clear it would match no URL in the loop
    // below.
    instance.clear();
  }
  const std::string user = env.selectedUser().first;
  std::vector<notificationAccount> out;
  for (const auto& [url, host] : instances) {  // a map: ascending URLs
    if (!instance.empty() && url != instance) continue;
    for (const auto& [name, account] : host.Users) {
      // User names are compared without regard to case, so --user Ann selects ann. The stored
      // spelling is the one passed on.
      if (user.empty() || text::EqualFold(name, user)) out.push_back({url, name});
    }
  }
  if (!out.empty()) return out;
  const Error none = errors::New("not logged in to any Vorna instance; run vn auth login");
  // The most specific reason is reported first: an unknown user, then a host without a login, then
  // no login at all. If unknownAccountError finds nothing to say, the general message takes its
  // place.
  if (!user.empty()) {
    Error unknown = unknownAccountError(instances, instance, user);
    return Fail(clierr::Wrap(clierr::Exit::Auth, unknown ? unknown : none));
  }
  if (!instance.empty()) {
    return Fail(clierr::Wrap(clierr::Exit::Auth,
                             errors::Format("not logged in to {}; run vn auth login --host {}", instance, instance)));
  }
  return Fail(clierr::Wrap(clierr::Exit::Auth, none));
}

// The target of one account.
Partial<target> accountTarget(commandEnv& env, const std::string& host, const std::string& user) {
  targetRequest req;
  req.withClient = true;
  req.explicitRepoOnly = true;
  return env.resolveAccount(host, user, req);
}

// Only the first clash is named, in the order tested: -R together with --page reports --repo. The
// test on --this-repo asks whether the flag was given, not its value, so --this-repo=false is
// refused too.
Error refuseAllAccounts(commandEnv& env, const notificationListOptions& o) {
  const char* with = nullptr;
  if (!env.global().repo.empty()) {
    with = "--repo";
  } else if (o.given("this-repo")) {
    with = "--this-repo";
  } else if (o.given("page")) {
    with = "--page";
  } else if (!env.getenv("VORNA_TOKEN").empty()) {
    with = "VORNA_TOKEN";
  }
  if (with) return clierr::Usage("--all-accounts cannot be combined with {}", with);
  return {};
}

Error listAccountNotifications(commandEnv& env, const std::vector<std::string>& statuses,
                               const services::NotificationOptions& opt) {
  auto [snap, err] = env.loadSettings();
  if (err) return err;
  auto accounts = selectedAccounts(env, snap);
  if (!accounts) return accounts.error();
  std::vector<accountNotification> merged;
  std::vector<Error> failures;
  bool more = false;
  for (const auto& a : *accounts) {
    // The lambda is called on the spot. It folds a failed account lookup and a failed request into
    // one Result, so both are handled by the same branch below.
    auto page = [&]() -> Result<services::Page<services::Notification>> {
      auto [t, terr] = accountTarget(env, a.host, a.user);
      if (terr) return Fail(terr);
      return services::Notifications{*t.client, ""}.List(env.ctx(), opt);
    }();
    if (!page) {
      // The prefix, such as "bob on HOST", tells the joined errors apart.
      failures.push_back(errors::Wrapf(page.error(), "{} on {}", a.user, a.host));
      continue;
    }
    more = more || page->More;
    for (auto& n : withAccount(std::move(page->Items), a.host, a.user)) merged.push_back(std::move(n));
  }
  // When no account could be read, the function stops before writing, so the output stays empty
  // instead of showing an empty list. The accounts are not empty here, so zero failures cannot
  // meet this condition.
  if (failures.size() == accounts->size()) return errors::Join(std::move(failures));
  // A notification without an update time is parsed from an empty text and is treated as undated
  // by the sort.
  auto when = [](const accountNotification& n) { return data::ParseTime(n.Notification.UpdatedAt.value_or("")); };
  std::stable_sort(merged.begin(), merged.end(), [&](const auto& l, const auto& r) {
    const data::Time a = when(l), b = when(r);
    // Undated items go last. Two undated ones give false both ways, as a sort predicate must, and
    // the stable sort then keeps them in account order.
    if (a.IsZero() || b.IsZero()) return !a.IsZero() && b.IsZero();
    return a.After(b);
  });
  // The same limit goes to every account, so the merged list can be longer than it: with --limit
  // 2, two items from each of two accounts make four, and the last two are dropped. Dropping items
  // also sets the hint that more exist.
  if (static_cast<std::int64_t>(merged.size()) > opt.Limit) {
    merged.resize(static_cast<std::size_t>(opt.Limit));
    more = true;
  }
  // Counts the selected accounts, including those that failed.
  const std::size_t n = accounts->size();
  const std::string noun = fmt::format("{} across {} account{}", statusPhrase(statuses), n, n == 1 ? "" : "s");
  auto spec = accountSpec(true);
  spec.Empty = "no " + noun;
  spec.Context = more ? "" : noun;
  // A successful write adds an empty error, which leaves the joined result empty if no account
  // failed. An earlier failure still makes the command fail after the table is written.
  failures.push_back(env.writeTable(merged, spec, 1, false, 0, false));
  if (more) env.feedback("!", "yellow", "More notifications exist; raise --limit to list them");
  return errors::Join(std::move(failures));
}

Error runNotificationList(commandEnv& env, notificationListOptions& o, const notificationScopeFunc& scope) {
  if (o.allAccounts) {
    if (Error err = refuseAllAccounts(env, o)) return err;
  }
  auto opt = notificationOptions(env, o.filters, o.given);
  if (!opt) return opt.error();
  if (o.allAccounts) return listAccountNotifications(env, o.filters.statuses, *opt);
  auto s = scope(env);
  if (!s) return s.error();
  auto page = s->List(env.ctx(), *opt);
  if (!page) return page.error();
  const std::string phrase = statusPhrase(o.filters.statuses);
  auto spec = accountSpec(false);
  spec.Context = phrase + " " + s->where;
  // --status is not counted as a filter here, because the phrase already names the statuses. With
  // --type pull the text is "no unread or pinned notifications match your filters in your inbox";
  // with only --status unread and -R o/r it is "no unread notifications in o/r".
  const bool filtered = o.given("type") || o.given("since") || o.given("until");
  spec.Empty = filtered ? "no " + phrase + " match your filters " + s->where : "no " + spec.Context;
  return env.writeTable(withAccount(std::move(page->Items), s->host, s->user), spec, static_cast<int>(o.filters.page),
                        page->More, page->Total, page->Counted);
}

}  // namespace

std::unique_ptr<cli::Command> notificationListCommand(application& app, notificationScopeFunc scope,
                                                      runFunc<notificationListOptions> run) {
  // The flags write into this shared object and bindRun receives the same one, so the run function
  // sees the parsed values.
  auto o = std::make_shared<notificationListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Long =
      "List the notifications of your account or, with --all-accounts, those of every account you\n"
      "are logged in to, most recently updated first, each with its host and user. --host and\n"
      "--user narrow --all-accounts to the accounts they name, and --limit applies to the merged\n"
      "list. An account that fails does not hide the others: they are listed, and vn exits with\n"
      "the failure.";
  cmd->Example =
      "$ vn notification list\n"
      "\n"
      "# Every status in one repository\n"
      "$ vn notification list --status unread,read,pinned -R OWNER/REPO\n"
      "\n"
      "# Pull requests updated today\n"
      "$ vn notification list --type pull --since 24h\n"
      "\n"
      "# Every account, or every account on one instance\n"
      "$ vn notification list --all-accounts\n"
      "$ vn notification list --all-accounts --host HOST";
  cmd->Args = usageArgs(cli::NoArgs);
  notificationFilters(*cmd, o->filters);
  cmd->Flags().BoolVar(&o->allAccounts, "all-accounts", "", false,
                       "List the notifications of every account you are logged in to");
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<accountNotification>()});
  if (!run) {
    // The scope is moved into the default run function only; a run function passed by the caller
    // has to bring its own.
    run = [scope = std::move(scope)](commandEnv& env, notificationListOptions& opts) {
      return runNotificationList(env, opts, scope);
    };
  }
  bindRun<notificationListOptions>(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

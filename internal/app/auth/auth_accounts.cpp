// vn auth switch and vn auth logout, and the completion of account names.
#include <algorithm>

#include <fmt/format.h>

#include "internal/app/frame/command.h"
#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/frame/completion.h"
#include "internal/app/config/config.h"
#include "internal/app/frame/dependencies.h"
#include "internal/auth/manager.h"
#include "internal/clierr/clierr.h"
#include "internal/git/credentials.h"
#include "internal/platform/text/text.h"
#include "internal/settings/keys.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace authcmd {
namespace {

// Changes the active account of an instance and removes accounts, for the switch and logout
// commands. Both runs first turn the optional account argument into the run's user selection and
// only then resolve the instance target, so the target already reflects that argument. Writes to
// the settings go through the store's update callbacks, which check the state again on the
// snapshot they are handed. Logout removes the account first; the steps after it, moving the
// default instance and asking git's helpers to forget the token, can only warn.
std::vector<std::string> sortedNames(const settings::Host& host) {
  std::vector<std::string> names;
  for (const auto& [name, account] : host.Users) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

// The optional account argument becomes --user for the rest of the run.
Error positionalAccount(commandEnv& env, const cli::Args& args) {
  if (args.empty()) return Error();
  // The names are compared without regard to case, so "--user alice Alice" passes, while "--user
  // alice bob" is a usage error rather than one silently winning over the other.
  if (!env.global().user.empty() && !text::EqualFold(env.global().user, args[0])) {
    return clierr::Usage("the account argument {} does not match --user {}", args[0], env.global().user);
  }
  env.userFromArgument(args[0]);
  return Error();
}

// Needs both a chooser form and permission to prompt. Without them the result is a usage error
// that lists the accounts, so a script learns which names it could have passed.
Result<std::string> chooseAccount(commandEnv& env, const std::string& instance, const std::vector<std::string>& names,
                                  const std::string& active) {
  auto* chooser = env.form<terminal::Chooser>();
  if (chooser && env.canPrompt()) {
    std::vector<terminal::Choice> choices;
    // The " (active)" suffix belongs to the label alone. The second field stays the bare name,
    // because the caller uses the result as a key into the host's users.
    for (const auto& n : names) choices.push_back({n == active ? n + " (active)" : n, n});
    return chooser->Choose(env.ctx(), "Which account of " + instance + " should be active?", choices, active);
  }
  return Fail(
      clierr::Usage("{} requires a user argument (accounts on {}: {})", env.name(), instance, text::Join(names, ", ")));
}

// After the last account of the default instance is gone, default_host
// moves to the only other instance with accounts, or is unset.
void replaceRemovedDefault(commandEnv& env, const std::string& instance) {
  constexpr auto defaultHost = settings::PreferenceKey("default_host").name;
  if (!env.settingsStore()) return;
  // A missing host record counts the same as a record without users. The test runs twice: on a
  // fresh load, to skip a needless update, and again inside the update.
  auto applies = [&instance](const settings::Snapshot& s) {
    auto it = s.Hosts.Hosts.find(instance);
    bool empty = it == s.Hosts.Hosts.end() || it->second.Users.empty();
    return empty && s.Preferences.DefaultHost == instance;
  };
  auto [fresh, err] = env.settingsStore()->Load();
  if (err || !applies(fresh)) return;
  bool changed = false;
  std::string value;
  auto uerr = env.settingsStore()->Update(settings::TargetConfig, [&](settings::Snapshot& s) -> Error {
    // The settings may have changed since the load above, so the condition is checked again on the
    // snapshot that will be saved.
    if (!applies(s)) return Error();
    std::vector<std::string> withAccounts;
    for (const auto& [url, host] : s.Hosts.Hosts) {
      if (!host.Users.empty()) withAccounts.push_back(url);
    }
    // With exactly one instance left that has accounts, that one becomes the default. With none,
    // or with two or more, the value is empty, which unsets the preference instead of picking one
    // arbitrarily.
    value = withAccounts.size() == 1 ? withAccounts.front() : "";
    s.Preferences.DefaultHost = value;
    changed = true;
    return Error();
  });
  // The account is already gone by now, so a failure here is a warning and the logout still counts
  // as done.
  if (uerr) {
    env.warn(
        fmt::format("Could not update {}, which names {} without accounts: {}", defaultHost, instance, uerr.Message()));
    return;
  }
  // Stays false when the second check declined, so no change is reported that did not happen.
  if (!changed) return;
  env.done(value.empty() ? fmt::format("Unset {}", defaultHost) : fmt::format("Set {} to {}", defaultHost, value));
}

}  // namespace

// Picks the new active account by name, by toggling between two, or by asking, and then stores it.
// This changes only which account is active; no credential is touched.
Error runAuthSwitch(commandEnv& env, authSwitchOptions& o) {
  const auto& args = o.args;
  if (auto e = positionalAccount(env, args)) return e;
  auto [t, terr] = env.instanceTarget();
  if (terr) return terr;
  if (t.host.Users.empty()) {
    return clierr::Usage("not logged in to {}; run vn auth login --host {}", t.Host, t.Host);
  }
  auto names = sortedNames(t.host);
  const std::string& active = t.host.User;
  std::string choice;
  // Holds the positional argument too, since positionalAccount has already run. The lookup returns
  // the key as stored, which may be spelled differently from what was typed.
  if (!env.global().user.empty()) {
    auto key = findAccountKey(t.host.Users, env.global().user);
    if (!key) {
      return clierr::Usage("account {} is not logged in on {} (accounts: {})", text::Quote(env.global().user), t.Host,
                           text::Join(names, ", "));
    }
    choice = *key;
  } else if (names.size() == 1) {
    return clierr::Usage("{} is the only account on {}; log in to another with vn auth login --host {}", names[0],
                         t.Host, t.Host);
  } else if (names.size() == 2 && !active.empty()) {
    // With alice and bob stored and alice active, this picks bob, and the next run picks alice
    // again. Without an active account there is nothing to toggle from, so two accounts then go to
    // the chooser.
    choice = names[0] == active ? names[1] : names[0];
  } else {
    auto picked = chooseAccount(env, t.Host, names, active);
    if (!picked) return picked.error();
    choice = *picked;
  }
  // Ends successfully without writing to the settings.
  if (choice == active) {
    env.warn(fmt::format("{} is already the active account on {}", choice, t.Host));
    return Error();
  }
  // The choice was made on an earlier snapshot, possibly after waiting for an answer. Looking the
  // account up again keeps the active name from pointing at an account that another run has logged
  // out.
  auto err = env.settingsStore()->Update(settings::TargetHosts, [&](settings::Snapshot& s) -> Error {
    auto it = s.Hosts.Hosts.find(t.Host);
    if (it == s.Hosts.Hosts.end() || !it->second.Users.contains(choice)) {
      return errors::Format("account {} was logged out meanwhile", text::Quote(choice));
    }
    it->second.User = choice;
    return Error();
  });
  if (err) return err;
  env.done(fmt::format("Switched active account for {} to {}", t.Host, choice));
  return Error();
}

// Everything that can refuse the logout comes before the account manager is asked to remove the
// account. After that, problems no longer change the result of the command.
Error runLogout(commandEnv& env, logoutOptions& o) {
  const auto& args = o.args;
  if (auto e = positionalAccount(env, args)) return e;
  auto ctx = env.ctx();
  auto [t, terr] = env.instanceTarget(ctx);
  if (terr) return terr;
  if (t.host.Users.empty()) return clierr::Usage("not logged in to {}", t.Host);
  // t.User is the account this run acts on, while t.host.User is the active one stored for the
  // instance. They differ when --user or the argument names another account.
  if (t.User.empty()) {
    return clierr::Usage("no active account on {}; {} requires a user argument (accounts: {})", t.Host, env.name(),
                         text::Join(sortedNames(t.host), ", "));
  }
  if (!t.host.Users.contains(t.User)) return clierr::Wrap(clierr::Exit::Usage, t.accountError(t.User));
  const std::string account = t.User;
  // Kept for the comparison at the end, which tells whether the logout changed the active account.
  const std::string activeBefore = t.host.User;

  terminal::Confirmation q;
  q.Prompt = fmt::format("Log out {} from {}?", account, t.Host);
  if (auto e = env.confirm(q)) return e;

  auto mgr = env.accountManager();
  if (!mgr) return mgr.error();
  // The result carries the removed credential. Its access token is needed below to tell git's
  // helpers which entry to drop.
  auto removed = mgr->Logout(t.Host, account);
  if (!removed) return removed.error();
  env.done(fmt::format("Logged out of {} ({})", t.Host, account));
  // Must follow the removal, because it acts only when the instance has no accounts left in the
  // stored settings.
  replaceRemovedDefault(env, t.Host);

  // Other helpers may keep a copy of the token from an earlier push.
  if (auto runner = quietGit(env)) {
    if (git::RejectCredentials(ctx, *runner, env.global().cwd, t.Host, account, removed->AccessToken)) {
      env.warn(fmt::format("Could not ask git's credential helpers to forget {} on {}", account, t.Host));
    }
  }

  // Loaded again because the target still describes the state before the logout. A load error is
  // ignored, as only the closing message depends on it.
  auto [snap, serr] = env.loadSettings();
  if (serr) return Error();
  if (auto it = snap.Hosts.Hosts.find(t.Host); it != snap.Hosts.Hosts.end()) {
    const auto& now = it->second.User;
    // If alice was active and bob is active now, the switch is reported. Logging out an inactive
    // account leaves the name unchanged, and an instance without an active account has an empty
    // one; neither prints anything.
    if (!now.empty() && now != activeBefore) {
      env.done(fmt::format("Switched active account for {} to {}", t.Host, now));
    }
  }
  return Error();
}

std::unique_ptr<cli::Command> authSwitchCommand(application& app, runFunc<authSwitchOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "switch [<user>]";
  cmd->Long =
      "Switch the active account of an instance. Commands use the active account unless --user or VORNA_CLI_USER "
      "selects another.\n\nWith two accounts, vn auth switch toggles between them; with more, it asks which one on "
      "a terminal.";
  cmd->Example =
      "$ vn auth switch\n"
      "$ vn auth switch alice\n"
      "$ vn auth switch alice --host vorna.example.com";
  declare(*cmd, {.output = outputKind::text, .reason = "switching accounts does not return a resource"});
  // At most one argument, and a blank one is refused, so positionalAccount never gets an empty
  // name from the command line.
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"account"});
  cmd->ValidArgsFunction = firstArg(completeAccounts(app));
  bindRun(app, *cmd, std::make_shared<authSwitchOptions>(), std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> logoutCommand(application& app, runFunc<logoutOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "logout [<user>]";
  cmd->Long = fmt::format(
      "Log out of an account: vn forgets the account and deletes its stored credential. Git's other credential "
      "helpers are asked to forget what they stored for the account on the instance, such as a copy of its token "
      "that a keychain kept after a push.\n\nWhen the instance of {} has no account left, {} "
      "moves to the only other instance with accounts, or is unset.",
      settings::PreferenceKey("default_host").name, settings::PreferenceKey("default_host").name);
  cmd->Example =
      "$ vn auth logout\n"
      "$ vn auth logout alice --host vorna.example.com\n"
      "# Without confirmation\n"
      "$ vn auth logout alice --yes";
  // Marked as confirming because runLogout puts a question before it removes anything.
  declare(*cmd, {.output = outputKind::text, .reason = "logout does not return a resource", .confirms = true});
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"account"});
  cmd->ValidArgsFunction = firstArg(completeAccounts(app));
  bindRun(app, *cmd, std::make_shared<logoutOptions>(), std::move(run));
  return cmd;
}

}  // namespace authcmd
}  // namespace vn::app

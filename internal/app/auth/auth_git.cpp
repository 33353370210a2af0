// vn auth setup-git, and the git arguments vn's own network git runs carry
// so they authenticate without any lasting configuration.
#include <filesystem>

#include <fmt/format.h>

#include "internal/app/frame/command.h"
#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/config/config.h"
#include "internal/app/frame/dependencies.h"
#include "internal/clierr/clierr.h"
#include "internal/git/credentials.h"
#include "internal/settings/addresses.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

// Configures git to ask vn for the credentials of one instance and mirrors the instance's TLS
// settings into git's configuration. The command's run checks the clone, the target and the
// account before it hands over to the function that writes; login calls that same function
// directly after its form. Each step returns on the first error, and success is reported only
// after the last one.
Error setupGit(commandEnv& env, const std::string& instance, bool local, bool keepHelpers) {
  auto helper = env.credentialHelper();
  if (!helper) return helper.error();
  auto [snap, serr] = env.loadSettings();
  if (serr) return serr;
  // An instance without a stored record keeps the empty defaults, so the TLS steps below treat it
  // as having no client certificate and no insecure setting.
  settings::Host record;
  if (auto it = snap.Hosts.Hosts.find(instance); it != snap.Hosts.Hosts.end()) record = it->second;
  // The record and the adjusted copy are kept apart on purpose: values written to git come from
  // the record, and the copy only tells whether the environment asks for insecure TLS in this run.
  auto adjusted = authcmd::environmentHosts(env, snap.Hosts.Hosts);
  if (!adjusted) return adjusted.error();
  bool envInsecure = false;
  if (auto it = adjusted->find(instance); it != adjusted->end()) envInsecure = it->second.Insecure;
  if (!env.git()) return errors::New(std::string(git::kFailedText));
  const auto& runner = *env.git();
  auto ctx = env.ctx();
  const auto& dir = env.global().cwd;
  // Without an account named, git gets whichever account is active when it asks.
  const std::string account = env.selectedUser().first;
  if (auto e = git::SetupCredentials(ctx, runner, dir, instance, helper->first, account, helper->second, local,
                                     keepHelpers)) {
    return e;
  }
  // The configured insecure flag only: VORNA_INSTANCE_INSECURE is never saved.
  if (auto e = git::SetupTLS(ctx, runner, dir, local, instance, record.ClientCert, record.ClientKey, record.Insecure))
    return e;
  // Clears a certificate that an earlier setup may have written, so git stops presenting it once
  // the instance no longer has one.
  if (record.ClientCert.empty()) {
    if (auto e = git::UnsetTLSCertificate(ctx, runner, dir, local, instance)) return e;
  }
  // The insecure setting is removed only when neither source asks for it. With the record false
  // and the environment true, an earlier setting in git's configuration is left as it is: not
  // written, but not removed either.
  if (!record.Insecure && !envInsecure) {
    if (auto e = git::UnsetInsecureTLS(ctx, runner, dir, local, instance)) return e;
  }
  env.done(fmt::format("Configured git to use vn for {} ({})", instance,
                       local ? "this repository" : "global git configuration"));
  return Error();
}

namespace authcmd {
namespace {

// Checks that git would have an account to use on the target instance: a token from the
// environment, the account asked for, or the active one.
Error requireGitAccount(commandEnv& env, const target& t) {
  // A token in the environment stands in for a stored account, but only when the environment's
  // host resolves to this very instance. If the settings do not load or the host does not resolve,
  // the stored accounts decide.
  if (!env.getenv("VORNA_TOKEN").empty()) {
    auto [snap, err] = env.loadSettings();
    if (!err) {
      auto named = settings::ResolveHost(git::EnvHost(envOf(env)).value, snap.Hosts.Hosts);
      if (named && *named == t.Host) return Error();
    }
  }
  const std::string asked = env.selectedUser().first;
  std::optional<std::string> key = findAccountKey(t.host.Users, asked);
  // The active name counts only when nobody was asked for and an account is really stored under
  // it; a stale active name leaves the key empty and ends in the error below.
  if (asked.empty() && !t.host.Users.empty() && t.host.Users.contains(t.host.User)) key = t.host.User;
  if (!key) return clierr::Wrap(clierr::Exit::Auth, t.accountError(asked));
  // An account that signs its requests is refused here, before anything is written to git's
  // configuration.
  if (signing(t.host.Users.at(*key))) return signingRefusal(*key, t.Host);
  return Error();
}

}  // namespace

Error runSetupGit(commandEnv& env, setupGitOptions& f) {
  auto ctx = env.ctx();
  // Checked before the instance is resolved, so a run outside a clone fails on that first. Having
  // no git runner gives the same usage error.
  if (f.local) {
    auto probe = quietGit(env);
    if (!probe || !git::InsideClone(ctx, *probe, env.global().cwd))
      return clierr::Usage("setup-git --local requires a Git clone");
  }
  auto [t, terr] = env.instanceTarget(ctx);
  if (terr) return terr;
  // Has to come before setupGit, which does not check for itself that an account exists.
  if (auto e = requireGitAccount(env, t)) return e;
  return setupGit(env, t.Host, f.local, f.keepHelpers);
}

std::unique_ptr<cli::Command> setupGitCommand(application& app, runFunc<setupGitOptions> run) {
  // The flags below write into this object and bindRun receives the same one, so the run sees the
  // parsed values. Shared ownership keeps it alive after the builder returns.
  auto f = std::make_shared<setupGitOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "setup-git";
  cmd->Long =
      "Configure git to ask vn for the credentials of an instance, so that git push and fetch\nover HTTPS use the "
      "active account, or the account of --user. vn's own clone and checkout\ncommands do not need this. The "
      "instance's stored TLS client certificate and --insecure setting\nare configured for git too; "
      "VORNA_INSTANCE_INSECURE is never saved, and keeps an earlier\n--insecure setting in Git's configuration.\n\n"
      "Other credential helpers, such as a system keychain, are turned off for the instance:\notherwise they "
      "answer first and keep a copy of vn's token. --keep-helpers keeps them.";
  cmd->Example =
      "$ vn auth setup-git\n"
      "$ vn auth setup-git --host vorna.example.com\n"
      "# Only for the current repository, always as one account\n"
      "$ vn auth setup-git --local --user alice";
  declare(*cmd, {.output = outputKind::text, .reason = "setup-git configures Git"});
  cmd->Args = usageArgs(cli::NoArgs);
  cmd->Flags().BoolVar(&f->local, "local", "", false,
                       "Configure only the current Git repository instead of global Git configuration");
  cmd->Flags().BoolVar(&f->keepHelpers, "keep-helpers", "", false,
                       "Keep other credential helpers for the instance; they are asked first and store vn's token");
  bindRun(app, *cmd, f, std::move(run));
  return cmd;
}

}  // namespace authcmd
}  // namespace vn::app

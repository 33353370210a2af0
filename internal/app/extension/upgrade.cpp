// vn extension upgrade: installed extensions to their newest release or
// commit, refused when the repository is no longer the one trusted at install.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/extension/extension.h"
#include "internal/app/extension/extension_sources.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"
#include "internal/extensions/launch.h"

namespace vn::app {

namespace ext = vn::extensions;

namespace {

// What a manifest installs, for the refusal of a release that changed kind.
std::string installs(const ext::Manifest& m) {
  // Any kind other than binary is described by its executable.
  return m.Kind == "binary" ? "the asset " + m.Asset : "the script " + m.Executable();
}

}  // namespace

// The checks run from cheap to costly: what the installed manifest tells, the policy, the resolved
// candidate, then the staged files and their digest. The store is not written before Publish near
// the end, so a refusal or a declined question leaves the installed extension in place. Having
// nothing to upgrade is a success, not an error.
Error upgradeExtension(commandEnv& env, bool dryRun, bool force, const ext::Extension& old) {
  // Local and pinned extensions warn and return no error, so a run with --all goes on past them
  // and does not fail because of them.
  if (old.Kind == "local") {
    env.warn(fmt::format("Extension {} runs from {}; it has nothing to upgrade", old.Name, ext::Origin(old)));
    return {};
  }
  const std::string origin = ext::Origin(old);
  const std::string oldVersion = extensionVersion(old);
  if (old.Pinned) {
    env.warn(
        fmt::format("Extension {} is pinned to {}; reinstall it with vn extension install --force {} to change "
                    "that",
                    old.Name, oldVersion, origin));
    return {};
  }
  auto policy = env.extensionPolicyInForce();
  if (!policy) return policy.error();
  // The policy is asked about the installed extension before its origin is contacted, and again
  // below about the host and owner that the candidate resolved to.
  if (auto err = policy->allowsInstalled(old)) return err;

  auto source = extensionSourceFor(env, origin);
  if (!source) return source.error();
  auto c = resolveExtension(env, *source, "");
  if (!c) return c.error();
  auto& m = c->manifest;
  // The ID catches a different repository that now answers at the same address. Owners are
  // compared in lower case, so Org and org are the same owner, while hosts must match exactly.
  if (m.RepoID != old.RepoID || m.Host != old.Host || text::ToLower(m.Owner) != text::ToLower(old.Owner))
    return errors::Format(
        "{} is no longer the repository extension {} was installed from, such as after a transfer; reinstall it "
        "with vn extension install --force {} to trust it",
        origin, old.Name, ext::Origin(m));
  // A renamed repository can keep its ID, host and owner and so pass the check above; the name
  // needs a check of its own.
  if (m.Name != old.Name)
    return errors::Format("the repository of extension {} is now named {}; reinstall it to use the new name", old.Name,
                          c->repository.name);
  if (auto err = policy->allows(m.Host, m.Owner)) return err;
  // Two empty tags are not the same release: an extension that follows commits has no tag to hold
  // to its earlier content, so the refusals for a changed release do not apply to it.
  const bool sameTag = !m.Tag.empty() && m.Tag == old.Tag;
  if (sameTag && m.Kind != old.Kind)
    return errors::Format(
        "release {} of {} now installs {} instead of {}; vn refuses a release that changed after "
        "it was installed",
        m.Tag, old.Repository(), installs(m), installs(old));

  const std::string newVersion = extensionVersion(m);
  // The digest is left out here because it is compared only after staging; equal tag, commit and
  // kind do not yet prove that the asset is the same.
  const bool unchanged = m.Tag == old.Tag && m.Commit == old.Commit && m.Kind == old.Kind;
  // An unchanged commit settles it for a script, so nothing is staged. A binary goes on even when
  // unchanged, because the asset under its tag may have been replaced.
  if (unchanged && m.Kind == "script" && !force) {
    env.done(fmt::format("Extension {} is up to date ({})", old.Name, oldVersion));
    return {};
  }
  // A dry run that finds a new version stops here, before staging. An unchanged binary is still
  // staged, so that a dry run also reports a replaced asset.
  if (!unchanged && dryRun)
    return env.writeOut(
        fmt::format("{}\t{}\t{}\n", old.Name, terminal::SafeLine(oldVersion), terminal::SafeLine(newVersion)));
  const bool yes = env.global().yes;
  // Unchanged without --force never reaches the question, so it must not demand one: an up-to-date
  // binary can be checked from a pipe without --yes. Where a question will follow, the refusal
  // comes before staging, not after it.
  const bool asks = !(unchanged && !force) && !dryRun && !yes;
  if (asks && !env.canPrompt())
    return clierr::Usage("confirmation required to upgrade extension {}; rerun with --yes", old.Name);

  auto staged = stageExtension(env, *c);
  if (!staged) return staged.error();
  // The guard holds the staged directory through the returns below. Its dir is cleared after
  // Publish succeeds, so that the guard no longer acts on it.
  stagingGuard keep{*staged};

  // The same tag must keep the same digest. This comes before the up-to-date report and applies
  // with --force and --yes too, so neither flag accepts a replaced asset.
  if (sameTag && m.SHA256 != old.SHA256)
    return errors::Format(
        "release {} of {} now holds a different {} (SHA-256 {}, installed {}); vn refuses a "
        "release that changed after it was installed",
        m.Tag, old.Repository(), m.Executable(), m.SHA256, old.SHA256);
  if (unchanged && !force) {
    env.done(fmt::format("Extension {} is up to date ({})", old.Name, oldVersion));
    return {};
  }
  // Reached in a dry run only by an unchanged extension with --force: a changed one returned
  // before staging, and an unchanged one without --force just above.
  if (dryRun) return {};
  // Without a published digest there is nothing to compare the asset with. Under --yes that gives
  // a warning; otherwise the question says so and its default answer becomes no.
  const bool unverified = m.DigestSource == "none";
  if (unverified && yes)
    env.warn(fmt::format("Release {} of {} publishes no SHA-256 for {}; upgrading to it because of --yes", m.Tag,
                         m.Repository(), m.Asset));
  warnExtensionAliases(env, m);
  // The versions and digests are printed just when someone can be asked, and go to error output,
  // which keeps standard output free for results.
  if (!yes && env.canPrompt()) {
    auto facts = fmt::format("Extension {}: {} \u2192 {}\n  {:<13}{}\n{}", old.Name, terminal::SafeLine(oldVersion),
                             terminal::SafeLine(newVersion), "installed", old.SHA256, describeCandidate(*c));
    if (auto err = env.writeErr(facts)) return err;
  }
  terminal::Confirmation confirm;
  confirm.Prompt = "Upgrade extension " + old.Name + " to " + newVersion +
                   (unverified ? ", which vn cannot verify?" : "?");
  confirm.DefaultYes = !unverified;
  confirm.NonTTY = "upgrade extension " + old.Name;
  if (auto err = env.confirm(confirm)) return err;

  // The candidate's manifest does not know what the user chose at install, so those choices are
  // copied from the old one before Publish stores it. Permission for credentials carries over only
  // while the policy's own credentials setting is empty.
  m.Credentials = old.Credentials && policy->credentials.empty();
  m.CompatGH = old.CompatGH;
  // Warns when the request for the token is new. An extension that asked before, or was already
  // allowed, does not repeat the warning at each upgrade.
  if (m.Metadata.Credentials && !old.Metadata.Credentials && !old.Credentials)
    env.warn(fmt::format(
        "Extension {} {} asks for your Vorna token; allow it with vn extension install --force --allow-credentials {}",
        old.Name, newVersion, origin));
  if (auto err = env.extensionStore().Publish(*staged, true, m)) return err;
  keep.dir.clear();
  env.done(fmt::format("Upgraded extension {} from {} to {}", old.Name, oldVersion, newVersion));
  return {};
}

// Named extensions stop at the first failure, while --all carries on and reports the failures
// together at the end.
Error runExtensionUpgrade(commandEnv& env, extensionUpgradeOptions& o) {
  if (o.args.empty() && !o.all) return clierr::Usage("extension upgrade requires extension names or --all");
  if (!o.args.empty() && o.all) return clierr::Usage("--all cannot be combined with extension names");
  // Checked once up front, so that a run that cannot ask fails as a whole instead of once for each
  // extension. A dry run installs nothing and needs no confirmation.
  if (o.all && !o.dryRun && !env.global().yes && !env.canPrompt())
    return clierr::Usage("confirmation required to upgrade all extensions; rerun with --yes");
  const auto store = env.extensionStore();
  if (!o.all) {
    // Every name is looked up before the first upgrade starts, so a mistyped second name fails
    // before the first extension is changed.
    std::vector<ext::Extension> named;
    for (const auto& name : o.args) {
      auto e = lookupInstalled(store, name);
      if (!e) return e.error();
      named.push_back(std::move(*e));
    }
    for (const auto& e : named) {
      if (auto err = upgradeExtension(env, o.dryRun, o.force, e)) return err;
    }
    return {};
  }
  auto listed = store.List();
  std::vector<Error> failures;
  // List can return an error together with the extensions it did read. Those are still upgraded,
  // and the error joins the final report.
  if (listed.Err) failures.push_back(listed.Err);
  for (const auto& e : listed.Value) {
    auto err = upgradeExtension(env, o.dryRun, o.force, e);
    if (!err) continue;
    // Cancelling ends the whole run instead of moving on to a question about the next extension.
    // Other errors are kept under the extension's name.
    if (errors::Is(err, terminal::ErrCanceled)) return err;
    failures.push_back(errors::Wrap(err, e.Name));
  }
  return errors::Join(std::move(failures));
}

std::unique_ptr<cli::Command> extensionUpgradeCommand(application& app, runFunc<extensionUpgradeOptions> run) {
  auto o = std::make_shared<extensionUpgradeOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "upgrade {<name>... | --all}";
  cmd->Long =
      "Upgrade extensions to their latest release, or script extensions to the latest commit of the default "
      "branch. vn shows the old and the new version and digest and asks first.\n\n"
      "An upgrade is refused when the repository is no longer the one the extension was installed from, such as "
      "after a transfer, and when a release tag it installed now holds a different asset.\n\n"
      "Extensions installed with --pin and local extensions are not upgraded; reinstall them with vn extension "
      "install --force.";
  cmd->Example =
      "$ vn extension upgrade hello\n\n"
      "# Show what would change\n"
      "$ vn extension upgrade --all --dry-run\n\n"
      "$ vn extension upgrade --all --yes";
  cmd->Args = cli::ArbitraryArgs;
  cmd->ValidArgsFunction = completeExtensions(app);
  auto& f = cmd->Flags();
  f.BoolVar(&o->all, "all", "", false, "Upgrade every installed extension");
  f.BoolVar(&o->dryRun, "dry-run", "", false, "Show the upgrades without installing them");
  f.BoolVar(&o->force, "force", "", false, "Reinstall the current version too");
  declare(*cmd,
          {.output = outputKind::text, .reason = "extension upgrade does not return a resource", .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

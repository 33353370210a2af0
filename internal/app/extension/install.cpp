// vn extension install: the checks around putting one extension into the
// store, shared with the upgrade.
#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/extension/extension.h"
#include "internal/app/extension/extension_sources.h"
#include "internal/clierr/clierr.h"
#include "internal/extensions/verify.h"
#include "internal/settings/files.h"
#include "internal/extensions/launch.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace ext = vn::extensions;

// Tells whether name is free to install; an empty Error means yes. A built-in command or a
// configured alias of that name is a usage error that force does not lift. Force lifts just the
// last check, the one for an extension already in the store.
Error checkExtensionName(commandEnv& env, const std::string& name, bool force) {
  if (isCommand(name)) return clierr::Usage("extension {0} cannot be installed: vn {0} is a built-in command", name);
  auto [snap, err] = env.loadSettings();
  if (err) return err;
  if (snap.Preferences.Aliases.count(name))
    return clierr::Usage(
        "extension {0} cannot be installed: the alias {0} has that name; delete it with vn alias "
        "delete {0}",
        name);
  auto installed = env.extensionStore().Lookup(name);
  if (!installed || force) return {};
  const std::string origin = ext::Origin(*installed);
  // A local extension has no releases and a pinned one stays where it is, so the message offers a
  // reinstall or removal here and leaves out the upgrade named below.
  if (installed->Kind == "local" || installed->Pinned)
    return errors::Format(
        "extension {0} is already installed from {1}; reinstall it with --force, or remove it with vn extension "
        "remove {0}",
        name, origin);
  return errors::Format(
      "extension {0} is already installed from {1}; upgrade it with vn extension upgrade {0}, or reinstall it with "
      "--force",
      name, origin);
}

// Tells the user which command names change hands or are ignored once m is installed. It only
// warns: the manifest keeps every alias it declares, and settings that fail to load count as
// having no aliases.
void warnExtensionAliases(commandEnv& env, const ext::Manifest& m) {
  auto [snap, err] = env.loadSettings();
  // Named so that the reference below can bind to it without copying a map, whichever side is
  // chosen.
  const settings::AliasMap none;
  const auto& configured = err ? none : snap.Preferences.Aliases;
  std::vector<ext::Extension> others;
  for (auto& e : env.extensionStore().List().Value) {
    // An earlier install of the same extension is left out, so a reinstall does not report
    // conflicts with itself.
    if (e.Name != m.Name) others.push_back(std::move(e));
  }
  // The name of an extension goes before an alias that another one declares, so the new name can
  // take over a command that worked until now.
  for (const auto& [alias, run] : resolveExtensionAliases(others, configured)) {
    if (alias == m.Name)
      env.warn(fmt::format("vn {0} now runs extension {0} instead of the alias extension {1} declares", m.Name,
                           run.extension.Name));
  }
  std::set<std::string> installed;
  for (const auto& e : others) installed.insert(e.Name);
  // The tests run in order and the first that applies gives the reason. An empty reason at the end
  // means the alias will work.
  for (const auto& [alias, _] : m.Metadata.Aliases) {
    std::string reason;
    if (auto words = m.Metadata.Alias(alias); !words) {
      reason = words.error().Message();
    } else if (isCommand(alias)) {
      reason = "vn " + alias + " is a built-in command";
    } else if (alias == m.Name) {
      reason = "it is the name of the extension";
    } else if (configured.count(alias)) {
      reason = "you have an alias of that name";
    } else if (installed.count(alias)) {
      reason = "extension " + alias + " is installed";
    } else {
      for (const auto& e : others) {
        if (!e.Metadata.Aliases.count(alias)) continue;
        // When two extensions declare one alias, the smaller name gets it. Installing beta while
        // alpha declares the alias ignores it for beta; installing alpha while beta declares it
        // moves the alias to alpha, with a warning.
        if (e.Name < m.Name) {
          reason = "extension " + e.Name + " declares it too";
        } else {
          env.warn(fmt::format("vn {} now runs extension {} instead of extension {}", alias, m.Name, e.Name));
        }
        // One message per alias is enough, so the search ends at the first extension that declares
        // it.
        break;
      }
    }
    if (!reason.empty()) env.warn(fmt::format("Ignoring the alias vn {} of extension {}: {}", alias, m.Name, reason));
  }
}

// Decides whether the extension receives the token. The flag grants it at once, so both install
// paths refuse the flag under a denying policy before they come here. An extension that does not
// ask, or a policy that denies, gives false without a question or a warning.
Result<bool> grantCredentials(commandEnv& env, bool allow, const ext::Manifest& m, const ext::Policy& policy) {
  if (allow) return true;
  if (!m.Metadata.Credentials || !policy.credentials.empty()) return false;
  // The answer defaults to no, and --yes plays no part: agreeing to the install does not hand over
  // the token. Without a terminal the warning below gives the command that would.
  if (env.canPrompt())
    return env.prompter().ConfirmDefault(env.ctx(), "Give extension " + m.Name + " your Vorna token?", false);
  env.warn(fmt::format(
      "Extension {} asks for your Vorna token; allow it with vn extension install --force --allow-credentials {}",
      m.Name, ext::Origin(m)));
  return false;
}

namespace {

// A path has to look like one: ./vn-mine is local, while o/vn-mine is taken as a repository even
// if such a directory exists.
bool localForm(std::string_view argument) {
  return argument == "." || argument.starts_with("./") || argument.starts_with("../") || argument.starts_with("/");
}

// Refusals that hold whatever the repository is, so they can be decided before its address is
// looked at.
Error checkPolicy(const ext::Policy& policy, bool allow) {
  if (allow && !policy.credentials.empty())
    return errors::Format("extensions cannot be given credentials: {} denies them", policy.credentials);
  if (!policy.disabled.empty()) return errors::Format("extensions are disabled by {}", policy.disabled);
  return {};
}

// vn-extension.yml beside a local executable; none when it cannot be read.
Result<ext::Metadata> localMetadata(const std::string& dir) {
  auto bytes = settings::readFile(dir + "/vn-extension.yml");
  // A file over the reader's size limit stops the install; other read failures count as having no
  // metadata.
  if (!bytes && bytes.error().tooLarge) return Fail(bytes.error().err);
  if (!bytes) return ext::Metadata{};
  return ext::ParseMetadata(*bytes);
}

// Registers a directory without copying it: the manifest records the path of the executable, which
// goes on running from where it is. The name comes from the directory, so vn-mine must hold an
// executable called vn-mine and runs as vn mine.
Error installLocalExtension(commandEnv& env, const extensionInstallOptions& o, const std::string& argument) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path(argument);
  // A relative argument starts from the global cwd option when it is set, else from the directory
  // of the process. With /w/vn-mine as cwd, "." becomes /w/vn-mine/. and is normalised below to
  // /w/vn-mine/.
  if (path.is_relative()) {
    const std::string base = env.global().cwd;
    path = base.empty() ? fs::current_path(ec) / path : fs::path(base) / path;
    if (ec) return errors::New("cannot tell the current directory: " + ec.message());
  }
  path = fs::absolute(path, ec).lexically_normal();
  if (ec) return errors::New("cannot make " + argument + " absolute: " + ec.message());
  // The trailing slash has to go, as the filename of /w/vn-mine/ is empty and the extension would
  // lose its name. The size test leaves the root directory as it is.
  std::string dir = path.string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string base = fs::path(dir).filename().string();
  auto parsed = ext::ParseRepositoryName(base);
  if (!parsed)
    return clierr::Wrap(
        clierr::Exit::Usage,
        errors::WithCause(parsed.error().Message() + "; the directory is named " + base, parsed.error()));
  const std::string& name = parsed->Name;
  if (auto err = checkExtensionName(env, name, o.force)) return err;
  auto policy = env.extensionPolicyInForce();
  if (!policy) return policy.error();
  // A local extension has no host or owner to judge, so its kind is all the policy is given.
  ext::Extension probe;
  probe.Kind = "local";
  if (auto err = policy->allowsInstalled(probe)) return err;
  // This path does not go through checkPolicy, so the flag is held against the policy here.
  if (o.allowCredentials && !policy->credentials.empty())
    return errors::Format("extensions cannot be given credentials: {} denies them", policy->credentials);

  const std::string exe = dir + "/" + base;
  struct stat st {};
  // stat follows links, so a link to a regular file passes, and one execute bit of the three is
  // enough. Who may write to the file is left to CheckLocal.
  if (::stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0)
    return errors::Format("{} has no executable {}", dir, base);
  if (auto err = ext::CheckLocal(exe)) return errors::Wrapf(err, "cannot install extension {}", name);

  ext::Manifest m;
  m.Name = name;
  m.Prefix = parsed->Prefix;
  m.Kind = "local";
  m.Path = exe;
  m.CompatGH = o.compatGH;
  auto metadata = localMetadata(dir);
  if (!metadata) return metadata.error();
  m.Metadata = std::move(*metadata);
  // Comes before the warnings and the token question, so refused metadata leads to neither.
  if (auto err = checkExtensionMetadata(name, m.Metadata)) return err;
  warnExtensionAliases(env, m);
  auto granted = grantCredentials(env, o.allowCredentials, m, *policy);
  if (!granted) return granted.error();
  m.Credentials = *granted;

  const auto store = env.extensionStore();
  auto staged = store.Stage();
  if (!staged) return staged.error();
  // Holds the staged directory while Publish can still fail.
  stagingGuard guard{*staged};
  if (auto err = store.Publish(*staged, o.force, m)) return err;
  // Published, so the guard must let go of the directory.
  guard.dir.clear();
  env.done(fmt::format("Installed local extension {0} from {1}; run it with vn {0}", name, dir));
  return {};
}

// Installs from a repository, with the checks that need no network first: name, means of
// confirming, policy. Then it resolves a candidate, stages it, asks, and publishes last, so a
// refusal or a "no" leaves the store's installed extensions as they were.
Error installExtension(commandEnv& env, const extensionInstallOptions& o, const std::string& argument) {
  if (localForm(argument)) {
    if (!o.pin.empty()) return clierr::Usage("--pin cannot be combined with a local extension");
    return installLocalExtension(env, o, argument);
  }
  if (auto gh = githubRepository(argument); !gh) return gh.error();
  auto parsed = ext::ParseRepositoryName(extensionRepositoryName(argument));
  if (!parsed) return clierr::Wrap(clierr::Exit::Usage, parsed.error());
  const std::string name = parsed->Name;
  if (auto err = checkExtensionName(env, name, o.force)) return err;
  const bool yes = env.global().yes;
  // Without --yes or a terminal the question could not be answered later, so the run ends before
  // the first request.
  if (!yes && !env.canPrompt())
    return clierr::Usage("confirmation required to install extension {}; rerun with --yes", name);
  auto policy = env.extensionPolicyInForce();
  if (!policy) return policy.error();
  if (auto err = checkPolicy(*policy, o.allowCredentials)) return err;

  // The policy refuses by what the argument names before any request; the
  // owner the server reports is checked again below.
  auto source = extensionSourceFor(env, argument, [&policy](const std::string& host, const std::string& owner) {
    return policy->allows(host, owner);
  });
  if (!source) return source.error();
  auto c = resolveExtension(env, *source, o.pin);
  if (!c) return c.error();
  auto& m = c->manifest;
  if (auto err = policy->allows(m.Host, m.Owner)) return err;
  // The server may report another name than the argument gave, as after a rename. The reported one
  // is what gets installed, so it goes through the same checks.
  if (m.Name != name) {
    if (auto err = checkExtensionName(env, m.Name, o.force)) return err;
  }
  auto staged = stageExtension(env, *c);
  if (!staged) return staged.error();
  stagingGuard guard{*staged};

  // Without a published digest the default answer turns to no, while --yes goes ahead with a
  // warning.
  const bool unverified = m.DigestSource == "none";
  if (unverified && yes)
    env.warn(fmt::format("Release {} of {} publishes no SHA-256 for {}; installing it because of --yes", m.Tag,
                         m.Repository(), m.Asset));
  warnExtensionAliases(env, m);
  // The facts are there to answer the question by, so they are printed only when one will be
  // asked.
  if (!yes && env.canPrompt()) {
    if (auto err = env.writeErr(fmt::format("Extension {}\n{}", m.Name, describeCandidate(*c)))) return err;
  }
  terminal::Confirmation confirm;
  confirm.Prompt = "Install extension " + m.Name + (unverified ? ", which vn cannot verify?" : "?");
  confirm.DefaultYes = !unverified;
  confirm.NonTTY = "install extension " + m.Name;
  if (auto err = env.confirm(confirm)) return err;

  m.CompatGH = o.compatGH;
  // Asked after the confirmation, so the token comes up only for an install the user has accepted.
  auto granted = grantCredentials(env, o.allowCredentials, m, *policy);
  if (!granted) return granted.error();
  m.Credentials = *granted;
  if (auto err = env.extensionStore().Publish(*staged, o.force, m)) return err;
  guard.dir.clear();
  env.done(fmt::format("Installed extension {0} {1}; run it with vn {0}", m.Name, extensionVersion(m)));
  return {};
}

}  // namespace

// at(0) is there because the command takes exactly one argument.
Error runExtensionInstall(commandEnv& env, extensionInstallOptions& o) {
  return installExtension(env, o, o.args.at(0));
}

std::unique_ptr<cli::Command> extensionInstallCommand(application& app, runFunc<extensionInstallOptions> run) {
  // The flags below write through pointers into these options, so they are shared with bindRun and
  // must live until the command has run.
  auto o = std::make_shared<extensionInstallOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "install <repository>";
  cmd->Long =
      "Install an extension from a repository named vn-NAME or gh-NAME; it then runs as vn NAME.\n\n"
      "The repository is OWNER/REPO, HOST/OWNER/REPO or a URL on a forge instance, or GitHub's web address of "
      "OWNER/gh-NAME for a GitHub CLI extension, which is read without any credentials. \".\" installs the "
      "vn-NAME executable of the current directory, which runs in place while you develop it, as long as it, or "
      "what it links to, is a file of yours or of root that not every user can write to or replace.\n\n"
      "From the latest release, or the release --pin names, vn installs the asset for this system: "
      "NAME-OS-ARCH or REPO-OS-ARCH (with .exe on Windows), else one whose name ends in OS-ARCH. Without such "
      "an asset it clones the repository at the release, the pinned commit or the default branch, which must "
      "hold an executable vn-NAME at its root.\n\n"
      "A downloaded asset is checked against the SHA-256 GitHub recorded for it, else against the release's "
      "checksums.txt; when the release publishes neither, vn asks with a default of no, or installs with --yes. "
      "The SHA-256 is recorded, and the extension is refused once its executable changes.\n\n"
      "Extensions run with your privileges but without your token, which is passed as VORNA_TOKEN only to "
      "extensions you allow, by answering yes or with --allow-credentials. See vn help extensions.";
  cmd->Example =
      "$ vn extension install OWNER/vn-hello\n"
      "$ vn extension install https://code.example.com/OWNER/vn-hello --pin v1.2.0\n"
      "$ vn extension install https://github.com/OWNER/gh-hello\n"
      "$ vn extension install .";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"repository"});
  auto& f = cmd->Flags();
  f.StringVar(&o->pin, "pin", "", "", "Install the release `tag` or the commit and never upgrade it");
  f.BoolVar(&o->allowCredentials, "allow-credentials", "", false, "Give the extension your Vorna token");
  f.BoolVar(&o->compatGH, "compat-gh", "", false,
            "Let the extension call gh, which vn answers for gh api, gh repo view with vn's JSON fields and gh auth "
            "token");
  f.BoolVar(&o->force, "force", "", false, "Reinstall an extension that is already installed");
  declare(*cmd,
          {.output = outputKind::text, .reason = "extension install does not return a resource", .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app

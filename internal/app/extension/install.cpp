// vn extension install: the checks around putting one extension into the
// store, shared with the upgrade.
#include <fmt/format.h>

#include "internal/app/extension/extension.h"
#include "internal/clierr/clierr.h"

namespace vn::app {

namespace ext = vn::extensions;

Error checkExtensionName(commandEnv& env, const std::string& name, bool force) {
  if (isCommand(*env.command().Root(), name))
    return clierr::Usage("extension {0} cannot be installed: vn {0} is a built-in command", name);
  auto [snap, err] = env.frame().loadSettings();
  if (err) return err;
  if (snap.Preferences.Aliases.count(name))
    return clierr::Usage("extension {0} cannot be installed: the alias {0} has that name; delete it with vn alias "
                         "delete {0}",
                         name);
  auto installed = extensionStore(env.frame().deps).Lookup(name);
  if (!installed || force) return {};
  const std::string origin = extensionOrigin(*installed);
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

void warnExtensionAliases(commandEnv& env, const ext::Manifest& m) {
  auto& root = *env.command().Root();
  auto [snap, err] = env.frame().loadSettings();
  const std::map<std::string, std::string> none;
  const auto& configured = err ? none : snap.Preferences.Aliases;
  std::vector<ext::Extension> others;
  for (auto& e : extensionStore(env.frame().deps).List().Value) {
    if (e.Name != m.Name) others.push_back(std::move(e));
  }
  for (const auto& [alias, run] : resolveExtensionAliases(root, others, configured)) {
    if (alias == m.Name)
      env.warn(fmt::format("vn {0} now runs extension {0} instead of the alias extension {1} declares", m.Name,
                           run.extension.Name));
  }
  std::set<std::string> installed;
  for (const auto& e : others) installed.insert(e.Name);
  for (const auto& [alias, _] : m.Metadata.Aliases) {
    std::string reason;
    if (auto words = m.Metadata.Alias(alias); !words) {
      reason = words.error().Message();
    } else if (isCommand(root, alias)) {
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
        if (e.Name < m.Name) {
          reason = "extension " + e.Name + " declares it too";
        } else {
          env.warn(fmt::format("vn {} now runs extension {} instead of extension {}", alias, m.Name, e.Name));
        }
        break;
      }
    }
    if (!reason.empty())
      env.warn(fmt::format("Ignoring the alias vn {} of extension {}: {}", alias, m.Name, reason));
  }
}

Result<bool> grantCredentials(commandEnv& env, bool allow, const ext::Manifest& m, const extensionPolicy& policy) {
  if (allow) return true;
  if (!m.Metadata.Credentials || !policy.credentials.empty()) return false;
  if (env.canPrompt()) return env.prompter().ConfirmDefault(env.ctx(), "Give extension " + m.Name + " your Vorna token?", false);
  env.warn(fmt::format(
      "Extension {} asks for your Vorna token; allow it with vn extension install --force --allow-credentials {}",
      m.Name, extensionOrigin(m)));
  return false;
}

}  // namespace vn::app

// The preferences in force for one command line and where each came from.
#include <fmt/format.h>

#include "internal/app/frame/preferences.h"

#include "internal/app/frame/app.h"
#include "internal/clierr/clierr.h"
#include "internal/git/selection.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"
#include "internal/settings/keys.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {
// The sources below are named by key.
std::string key(std::string_view name) { return std::string(name); }

constexpr const auto& defaultHostKey = settings::PreferenceKey("default_host");

using preferenceKey = settings::KeyOf<settings::Preferences>;

std::string variable(const application& app, const preferenceKey& k, std::string_view name) {
  auto v = app.getenv(name);
  return k.verbatim ? v : std::string(text::TrimSpace(v));
}

// What the key's own variable sets, held to the key's rule; empty when the
// variable says nothing.
Result<std::string> environmentPreference(const application& app, const preferenceKey& k) {
  if (k.environment.empty()) return std::string();
  if (!k.environmentSets.empty())
    return app.getenv(k.environment).empty() ? std::string() : std::string(k.environmentSets);
  auto v = variable(app, k, k.environment);
  if (v.empty()) return v;
  if (auto err = settings::CheckText(k, v))
    return Fail(clierr::Wrap(clierr::Exit::Usage, errors::Wrapf(err, "invalid {} {}", k.environment, text::Quote(v))));
  return v;
}
}  // namespace

Result<std::string> application::colorEnvironment() {
  return environmentPreference(*this, settings::PreferenceKey("color"));
}

application::effective application::effectivePreferences(const settings::Snapshot& snap) {
  effective out;
  out.prefs = snap.Preferences;
  auto& p = out.prefs;
  auto& src = out.sources;
  for (const auto& key : snap.Configured) src[key] = "config.yml";
  auto fail = [&out](Error err) {
    out.err = clierr::Wrap(clierr::Exit::Usage, std::move(err));
    return out;
  };

  // The default instance.
  std::string candidate, candidateSource;
  auto env = git::EnvHost([this](std::string_view n) { return getenv(n); });
  if (!opts.host.empty()) {
    candidate = opts.host;
    candidateSource = "--host";
  } else if (!env.value.empty()) {
    candidate = env.value;
    candidateSource = env.name;
  } else if (!p.DefaultHost.empty()) {
    candidate = p.DefaultHost;
    candidateSource = src.contains(key(defaultHostKey.name)) ? src[key(defaultHostKey.name)] : "config.yml";
  } else if (auto selectable = git::SelectableInstances(snap.Hosts.Hosts); selectable.size() == 1) {
    candidate = selectable.begin()->first;
    candidateSource = git::SoleInstanceSource(!selectable.begin()->second.Users.empty());
  }
  if (!candidate.empty()) {
    auto resolved = settings::ResolveHost(candidate, snap.Hosts.Hosts);
    if (!resolved) return fail(resolved.error());
    p.DefaultHost = *resolved;
    src[key(defaultHostKey.name)] = candidateSource;
    if (auto it = snap.Hosts.Hosts.find(*resolved); it != snap.Hosts.Hosts.end() && !it->second.GitProtocol.empty()) {
      p.GitProtocol = it->second.GitProtocol;
      src[key(settings::PreferenceKey("git_protocol").name)] = "hosts.yml " + *resolved;
    }
  }

  if (!opts.remote.empty()) {
    p.Remote = opts.remote;
    src[key(settings::PreferenceKey("remote").name)] = "--remote";
  }

  // Each preference its row gives a variable: the program's own wins, the
  // general ones count only where config.yml is silent.
  for (const auto& k : settings::PreferenceKeys) {
    auto v = environmentPreference(*this, k);
    if (!v) {
      out.err = v.error();
      return out;
    }
    if (!v->empty()) {
      p.*(k.text) = std::move(*v);
      src[key(k.name)] = k.environment;
      continue;
    }
    if (snap.Configured.contains(key(k.name))) continue;
    for (auto name : k.fallbacks) {
      if (auto plain = variable(*this, k, name); !plain.empty()) {
        p.*(k.text) = std::move(plain);
        src[key(k.name)] = name;
        break;
      }
    }
  }
  return out;
}

preferencesWithSources preferencesInForce(
    const Partial<settings::Snapshot>& loaded,
    const std::function<preferencesWithSources(const settings::Snapshot&)>& effectiveOf) {
  const auto& [snap, err] = loaded;
  if (err) {
    // Output still works without readable settings: auto everything, no
    // pager.
    preferencesWithSources out;
    out.prefs.Pager.clear();
    out.err = err;
    return out;
  }
  auto e = effectiveOf(snap);
  if (e.err) {
    // An invalid environment value fails the command elsewhere; output
    // meanwhile follows config.yml.
    preferencesWithSources out;
    out.prefs = snap.Preferences;
    out.err = e.err;
    return out;
  }
  return e;
}

application::effective application::preferencesInForce() {
  // Output follows config.yml: a start that needs no instance (help, the
  // version) reads no hosts.yml for it.
  return app::preferencesInForce(loadPreferences(),
                                 [this](const settings::Snapshot& snap) { return effectivePreferences(snap); });
}

Result<settings::Preferences> application::preferences() {
  auto e = preferencesInForce();
  if (e.err) return Fail(e.err);
  return std::move(e.prefs);
}

}  // namespace vn::app

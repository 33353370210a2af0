// The preferences in force for one command line and where each came from.
#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/clierr/clierr.h"
#include "internal/git/selection.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"
#include "internal/settings/keys.h"

namespace vn::app {

namespace {
// The sources below are named by key.
std::string key(std::string_view name) { return std::string(name); }

constexpr const auto& defaultHostKey = settings::PreferenceKey("default_host");
constexpr const auto& pagerKey = settings::PreferenceKey("pager");
constexpr const auto& timeoutKey = settings::PreferenceKey("http_timeout");
constexpr const auto& colorKey = settings::PreferenceKey("color");
constexpr const auto& editorKey = settings::PreferenceKey("editor");
constexpr const auto& browserKey = settings::PreferenceKey("browser");
constexpr const auto& extensionsKey = settings::PreferenceKey("extensions");
}  // namespace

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
  auto trimmed = [this](std::string_view name) { return std::string(text::TrimSpace(getenv(name))); };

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

  if (auto pager = trimmed(pagerKey.environment); !pager.empty()) {
    p.Pager = pager;
    src[key(pagerKey.name)] = pagerKey.environment;
  } else if (auto plain = trimmed("PAGER"); !plain.empty() && !snap.Configured.contains(key(pagerKey.name))) {
    p.Pager = plain;
    src[key(pagerKey.name)] = "PAGER";
  }

  if (auto timeout = trimmed(timeoutKey.environment); !timeout.empty()) {
    auto d = settings::ParseTimeout(timeout);
    if (!d) {
      return fail(errors::Wrapf(d.error(), "invalid {} {}", timeoutKey.environment, text::Quote(timeout)));
    }
    p.HTTPTimeout = timeout;
    src[key(timeoutKey.name)] = timeoutKey.environment;
  }

  auto color = colorEnvironment();
  if (!color) {
    out.err = color.error();
    return out;
  }
  if (!color->empty()) {
    p.Color = *color;
    src[key(colorKey.name)] = colorKey.environment;
  }

  if (auto editor = getenv(editorKey.environment); !editor.empty()) {
    p.Editor = editor;
    src[key(editorKey.name)] = editorKey.environment;
  } else if (!snap.Configured.contains(key(editorKey.name))) {
    for (const char* name : {"VISUAL", "EDITOR"}) {
      if (auto v = getenv(name); !v.empty()) {
        p.Editor = v;
        src[key(editorKey.name)] = name;
        break;
      }
    }
  }

  if (auto browser = getenv("BROWSER"); !browser.empty() && !snap.Configured.contains(key(browserKey.name))) {
    p.Browser = browser;
    src[key(browserKey.name)] = "BROWSER";
  }

  if (!getenv(extensionsKey.environment).empty()) {
    p.Extensions = "disabled";
    src[key(extensionsKey.name)] = extensionsKey.environment;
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

// The preferences in force for one command line and where each came from.
#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/clierr/clierr.h"
#include "internal/git/selection.h"
#include "internal/platform/text/text.h"
#include "internal/settings/addresses.h"

namespace vn::app {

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
    candidateSource = src.contains("default_host") ? src["default_host"] : "config.yml";
  } else if (auto selectable = git::SelectableInstances(snap.Hosts.Hosts); selectable.size() == 1) {
    candidate = selectable.begin()->first;
    candidateSource = git::SoleInstanceSource(!selectable.begin()->second.Users.empty());
  }
  if (!candidate.empty()) {
    auto resolved = settings::ResolveHost(candidate, snap.Hosts.Hosts);
    if (!resolved) return fail(resolved.error());
    p.DefaultHost = *resolved;
    src["default_host"] = candidateSource;
    if (auto it = snap.Hosts.Hosts.find(*resolved); it != snap.Hosts.Hosts.end() && !it->second.GitProtocol.empty()) {
      p.GitProtocol = it->second.GitProtocol;
      src["git_protocol"] = "hosts.yml " + *resolved;
    }
  }

  if (!opts.remote.empty()) {
    p.Remote = opts.remote;
    src["remote"] = "--remote";
  }

  if (auto pager = trimmed("VORNA_CLI_PAGER"); !pager.empty()) {
    p.Pager = pager;
    src["pager"] = "VORNA_CLI_PAGER";
  } else if (auto plain = trimmed("PAGER"); !plain.empty() && !snap.Configured.contains("pager")) {
    p.Pager = plain;
    src["pager"] = "PAGER";
  }

  if (auto timeout = trimmed("VORNA_CLI_HTTP_TIMEOUT"); !timeout.empty()) {
    auto d = settings::ParseTimeout(timeout);
    if (!d) {
      return fail(errors::Wrapf(d.error(), "invalid VORNA_CLI_HTTP_TIMEOUT {}", text::Quote(timeout)));
    }
    p.HTTPTimeout = timeout;
    src["http_timeout"] = "VORNA_CLI_HTTP_TIMEOUT";
  }

  auto color = colorEnvironment();
  if (!color) {
    out.err = color.error();
    return out;
  }
  if (!color->empty()) {
    p.Color = *color;
    src["color"] = "VORNA_CLI_COLOR";
  }

  if (auto editor = getenv("VORNA_CLI_EDITOR"); !editor.empty()) {
    p.Editor = editor;
    src["editor"] = "VORNA_CLI_EDITOR";
  } else if (!snap.Configured.contains("editor")) {
    for (const char* name : {"VISUAL", "EDITOR"}) {
      if (auto v = getenv(name); !v.empty()) {
        p.Editor = v;
        src["editor"] = name;
        break;
      }
    }
  }

  if (auto browser = getenv("BROWSER"); !browser.empty() && !snap.Configured.contains("browser")) {
    p.Browser = browser;
    src["browser"] = "BROWSER";
  }

  if (!getenv("VORNA_CLI_NO_EXTENSIONS").empty()) {
    p.Extensions = "disabled";
    src["extensions"] = "VORNA_CLI_NO_EXTENSIONS";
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

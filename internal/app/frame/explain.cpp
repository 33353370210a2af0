/*
 * Rewords failures so that the message names a cause and a remedy, and keeps the original error
 * beneath the new text. Explain is the general entry: it tries the rules in a fixed order, from a
 * disabled unit through server refusals and connection failures to timeouts, and returns the error
 * unchanged when none applies. failedAt and timeoutError serve callers that have words of their
 * own to add. unreachable supplies the short reason that both Explain and failedAt put in their
 * messages. Settings and environment are read only to choose the remedy.
 */
#include "internal/app/frame/explain.h"

#include <fmt/format.h>

#include <cerrno>

#include "internal/app/frame/app.h"
#include "internal/app/frame/dependencies.h"
#include "internal/platform/context/context.h"
#include "internal/platform/text/duration.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/settings/keys.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"
#include "internal/transport/api_error.h"
#include "internal/transport/http.h"

namespace vn::app {

// True when the operation as a whole ran out of time. The limit on a single request is excluded,
// because httpTimeoutError has a different remedy for it.
bool expired(const Error& err) { return errors::Is(err, context::DeadlineExceeded) && !errors::HasRequestTimeout(err); }

// Errors other than an expired deadline pass through untouched, so a caller can hand over any
// result without testing it first.
Error timeoutError(const Error& err, std::chrono::nanoseconds d, const std::string& suffix) {
  if (!expired(err)) return err;
  std::string msg = "timed out after " + text::ShortDuration(d);
  if (!suffix.empty()) msg += " " + suffix;
  return Error::Make<explainedError>(std::move(msg), err);
}

namespace {

Error explained(std::string msg, const Error& err) { return Error::Make<explainedError>(std::move(msg), err); }

std::string getenv(const Dependencies& deps, std::string_view name) { return deps.Getenv ? deps.Getenv(name) : ""; }

// The first network error in the chain.
const transport::NetError* netError(const Error& err) { return errors::As<transport::NetError>(err); }

// A disabled unit of an instance other than the default one: the remedy's
// -R names the instance too. Empty when the rule does not apply.
Error otherInstanceUnit(const Error& err, const Dependencies& deps) {
  // The rule needs an instance to name, settings and an environment to compare it with, and a unit
  // without an external tracker; otherwise the empty error tells Explain to go on.
  const auto* unit = errors::As<services::UnitError>(err);
  if (!unit || !unit->Tracker.empty() || unit->Instance.empty() || !deps.Settings || !deps.Getenv) return {};
  std::string instance = unit->Instance;
  // One trailing slash is dropped so that it cannot make the default host look like another one.
  if (instance.back() == '/') instance.pop_back();
  if (application(deps).isDefaultHost(instance)) return {};
  // The change is made on a copy, since the error in the chain is const and stays as the cause.
  auto named = *unit;
  named.NamesInstance = true;
  std::string msg = err.Message();
  auto own = unit->Message();
  // Only the unit's own words are swapped, so text that a command put around them survives. If
  // they do not occur in the message, it stays as it was.
  if (auto at = msg.find(own); at != std::string::npos) msg.replace(at, own.size(), named.Message());
  return explained(std::move(msg), err);
}

}  // namespace

// Looks for a refused connection anywhere in the chain, then for an unknown host, and only then at
// the first network error, which counts if it happened while dialing. An empty result means that
// the failure is not known to be one of reaching the server, and callers then fall back to other
// wording.
std::string unreachable(const Error& cause) {
  bool refused = errors::Walk(cause, [](const Error& e) {
    auto* n = dynamic_cast<const transport::NetError*>(e.node());
    return n && n->Errno == ECONNREFUSED;
  });
  if (refused) return "connection refused";
  bool noHost = errors::Walk(cause, [](const Error& e) {
    auto* n = dynamic_cast<const transport::NetError*>(e.node());
    return n && n->NotFound;
  });
  if (noHost) return "no such host";
  auto* op = netError(cause);
  if (op && op->Op == "dial") return op->Timeout ? "connection timed out" : op->Text;
  return "";
}

// Names the server and the remedy only when the request never reached it; any other failure is
// just wrapped with what was being done.
Error failedAt(const Error& err, const std::string& what, std::string_view remedy) {
  if (const auto* f = errors::As<transport::RequestFailure>(err); f && !f->Server.empty()) {
    if (auto reason = unreachable(f->Err); !reason.empty())
      return explained(fmt::format("{}: cannot reach {} ({}); {}", what, f->Server, reason, remedy), err);
  }
  return errors::Wrap(err, what);
}

// Reports whether the instance has OAuth accounts and whether it has accounts of another kind;
// both can be true. Settings that fail to load count as no accounts, which leads explainAPIError
// to the plain token remedy.
std::pair<bool, bool> instanceAuthMethods(const std::string& instance, const Dependencies& deps) {
  if (!deps.Settings) return {false, false};
  auto [snap, err] = deps.Settings->Load();
  if (err) return {false, false};
  bool oauth = false, other = false;
  auto it = snap.Hosts.Hosts.find(instance);
  if (it == snap.Hosts.Hosts.end()) return {false, false};
  for (const auto& [name, account] : it->second.Users) (account.AuthMethod == "oauth" ? oauth : other) = true;
  return {oauth, other};
}

// Takes the scopes from the server's message: "required=[a b]" gives "--scopes a,b". Without a
// closed, non-empty list the placeholder SCOPES stays for the person to fill in.
std::string oauthScopeLogin(const transport::APIError& api) {
  std::string scopes = "SCOPES";
  const auto& m = api.ServerMessage;
  auto start = m.find("required=[");
  if (start != std::string::npos) {
    start += std::string_view("required=[").size();
    auto end = m.find(']', start);
    if (end != std::string::npos) {
      auto words = text::Fields(m.substr(start, end - start));
      if (!words.empty()) scopes = text::Join(words, ",");
    }
  }
  return "vn auth login --host " + api.Instance + " --oauth --scopes " + scopes;
}

// Picks a next step from the reason of the conflict, or returns an empty string when there is none
// to offer. Most cases also require the key or scope that their command line would contain, so
// that no incomplete command is suggested.
std::string conflictHint(const transport::APIError& api, const services::ConflictError& c) {
  const auto& k = c.Key;
  // A key such as "#12" becomes "12", the form used in the suggested command.
  std::string n = !k.empty() && k[0] == '#' ? k.substr(1) : k;
  if (c.Reason == "draft" && !k.empty() && k[0] == '#') return "mark it ready with: vn pr ready " + n;
  if (c.Reason == "merged" && api.Method == "PATCH") return "its state can no longer change";
  if (c.Reason == "archived" && !c.Scope.empty()) return "unarchive it with: vn repo unarchive " + c.Scope;
  if (c.Reason == "disabled" && !k.empty()) return "enable it with: vn workflow enable " + k;
  if (c.Reason == "not done" && c.Kind == "run" && !k.empty()) return "cancel it first: vn run cancel " + k;
  if (c.Reason == "no changes") return "check out your feature branch or pass --head";
  if (c.Reason == "own review") return "leave a comment instead";
  if (c.Reason == "owns repositories") return "transfer them with vn repo transfer or delete them first";
  return "";
}

Error explainAPIError(const Error& err, const transport::APIError& api, const Dependencies& deps) {
  // Only a bare server refusal is reworded: words a command added stay.
  if (api.Instance.empty()) return err;
  auto text = err.Message();
  const auto* nf = errors::As<services::NotFoundError>(err);
  const auto* conflict = errors::As<services::ConflictError>(err);
  // The text must equal the message of the API error, or of the not-found or conflict error around
  // it; anything else means that a command has added its own words.
  if (text != api.Message() && !(nf && text == nf->Message()) && !(conflict && text == conflict->Message())) return err;
  // A token from the environment changes the advice below: the remedy is then to change the
  // variable, not to log in.
  bool envToken = !getenv(deps, "VORNA_TOKEN").empty();
  if (api.Status == 401) {
    if (envToken)
      return explained(fmt::format("VORNA_TOKEN was rejected by {}; fix or unset VORNA_TOKEN", api.Instance), err);
    return explained(fmt::format("authentication rejected by {}; run vn auth login", api.Instance), err);
  }
  if (services::IsMissingScope(err)) {
    const auto& m = api.ServerMessage;
    if (envToken) return explained(m + "; set VORNA_TOKEN to a token with that scope", err);
    constexpr std::string_view tokenRemedy =
        "create a token with that scope and log in with it: vn auth login --with-token";
    // With both kinds of account it is unclear which one was used, so both remedies are given.
    auto [oauth, other] = instanceAuthMethods(api.Instance, deps);
    if (oauth && other)
      return explained(fmt::format("{}; {}, or for an OAuth account: {}", m, tokenRemedy, oauthScopeLogin(api)), err);
    if (oauth) return explained(fmt::format("{}; log in again with that scope: {}", m, oauthScopeLogin(api)), err);
    return explained(fmt::format("{}; {}", m, tokenRemedy), err);
  }
  // A conflict that already carries a hint is not given a second one.
  if (conflict && conflict->Hint.empty()) {
    auto hint = conflictHint(api, *conflict);
    if (!hint.empty()) return explained(conflict->Message() + "; " + hint, err);
  }
  return err;
}

// Names the setting behind the limit, its value if known, and the place to change it. The
// environment comes first, then the loaded preferences, then the built-in default when loading
// fails or the preference is empty.
Error httpTimeoutError(const Error& err, const Dependencies& deps) {
  std::string server = "the instance";
  if (const auto* f = errors::As<transport::RequestFailure>(err); f && !f->Server.empty()) server = f->Server;
  constexpr const auto& key = settings::PreferenceKey("http_timeout");
  std::string setting(key.name);
  std::string remedy = fmt::format("raise it with: vn config set {} DURATION", key.name);
  if (deps.Settings && deps.Getenv) {
    std::string value(text::TrimSpace(getenv(deps, key.environment)));
    bool fromEnv = !value.empty();
    if (!fromEnv) {
      auto [snap, loadErr] = deps.Settings->Load();
      value = loadErr ? std::string(key.byDefault) : snap.Preferences.HTTPTimeout;
      if (value.empty()) value = key.byDefault;
    }
    auto timeout = settings::ParseTimeout(value);
    // A value that does not parse, or is not positive, is left out of the message.
    if (timeout && timeout->count() > 0) setting += " (" + text::ShortDuration(*timeout) + ")";
    if (fromEnv) remedy = fmt::format("raise {}", key.environment);
  }
  return explained(fmt::format("{} did not respond within {}; {}", server, setting, remedy), err);
}

// The order matters: a unit error is tried before the API error that may lie in the same chain,
// and an API error ends the search. An error already explained is returned as it is, so a second
// call does not reword it.
Error Explain(const Context&, const Error& err, const Dependencies& deps) {
  if (!err || errors::As<explainedError>(err)) return err;
  if (auto e = otherInstanceUnit(err, deps)) return e;
  if (const auto* api = errors::As<transport::APIError>(err)) return explainAPIError(err, *api, deps);
  if (const auto* f = errors::As<transport::RequestFailure>(err)) {
    auto* op = netError(f->Err);
    // A failure to connect to the proxy is handled before the server is blamed, since the server
    // was not the one that could not be reached.
    if (op && op->Op == "proxyconnect") {
      auto reason = unreachable(op->Err);
      if (!reason.empty()) {
        std::string proxy = "the configured proxy";
        // Uses the first address found beneath the proxy error; without one the general wording
        // above stays.
        errors::Walk(op->Err, [&](const Error& e) {
          auto* n = dynamic_cast<const transport::NetError*>(e.node());
          if (!n || n->Addr.empty()) return false;
          proxy = "the proxy " + n->Addr;
          return true;
        });
        return explained(fmt::format("cannot reach {} ({}); check HTTPS_PROXY and HTTP_PROXY", proxy, reason), err);
      }
    }
    auto reason = unreachable(f->Err);
    if (!reason.empty() && !f->Server.empty())
      return explained(fmt::format("cannot reach {} ({}); check --host or your network", f->Server, reason), err);
    bool plain = errors::Walk(f->Err, [](const Error& e) {
      auto* n = dynamic_cast<const transport::NetError*>(e.node());
      return n && n->PlainHTTP;
    });
    if (text::HasPrefix(f->Server, "https://") && plain)
      return explained(fmt::format("{} answered with plain HTTP; if the instance serves HTTP, use http://{}", f->Server,
                                   f->Server.substr(8)),
                       err);
  }
  if (errors::HasRequestTimeout(err)) return httpTimeoutError(err, deps);
  if (expired(err)) return explained("timed out before the operation finished", err);
  return err;
}

}  // namespace vn::app

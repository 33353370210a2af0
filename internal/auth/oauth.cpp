/*
 * Trades a browser approval or a stored refresh token for a credential. The login binds a loopback
 * port, puts that port, a random state and the hash of a random verifier into the authorisation
 * URL, and passes the URL to the caller's handler. The callback server's thread then hands over a
 * code or a failure through two one-slot queues under one mutex, while the login waits on them and
 * on its deadline. The code goes to the token endpoint through postToken, which the refresh uses
 * too. postToken separates a refusal from an unreadable or absent answer, and the two callers turn
 * these into errors with their own advice.
 */
#include "internal/auth/oauth.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <condition_variable>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "internal/auth/oauth_callback.h"
#include "internal/auth/sha256.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/data/value.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/duration.h"
#include "internal/platform/text/text.h"
#include "internal/settings/settings.h"
#include "internal/transport/api_error.h"
#include "internal/transport/client.h"
#include "internal/transport/url.h"

namespace vn::auth {

namespace {
constexpr std::string_view defaultScopeList[] = {"write:issue",        "write:misc",    "write:notification",
                                                 "write:organization", "write:package", "write:repository",
                                                 "write:user"};
}  // namespace
// The span points into an array with static storage, so it never dangles, and constinit makes it
// usable from other static initialisers.
constinit const std::span<const std::string_view> defaultScopes = defaultScopeList;

namespace {

// Limit handed to ReadAll for the token endpoint's body: 1 << 20 is 1,048,576 bytes.
constexpr std::size_t maxTokenAnswer = 1 << 20;

// Encodes without '=' padding and with '-' and '_', the form PKCE asks for. 32 bytes become 43
// characters: ten full groups give 40, and the two bytes left over give 3.
std::string base64URL(std::string_view bytes) {
  static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts stop bytes from 0x80 up from being sign-extended into the higher bits. v then
    // stays within 24 bits, so v >> 18 is at most 63 and needs no mask.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
  }
  // One leftover byte fills two characters: 0xFF gives v = 0xFF0000, then indexes 63 and 48, which
  // is "_w".
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {abc[v >> 18], abc[(v >> 12) & 63]};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63]};
  }
  return out;
}

// Serves for both the state and the PKCE verifier; 43 characters is also the shortest verifier
// PKCE permits.
Result<std::string> randomToken() {
  std::string bytes(32, '\0');
  std::size_t got = 0;
  // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop goes on
  // from what it already has.
  while (got < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errors::New(std::string("cannot read random bytes: ") + errors::ErrnoText(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  return base64URL(bytes);
}

// Keeps the order of the pairs and escapes both names and values. The same encoding serves the
// authorisation URL's query and the token request's body.
std::string form(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += transport::QueryEscape(k) + "=" + transport::QueryEscape(v);
  }
  return out;
}

// The token endpoint's answer.
struct TokenAnswer {
  std::string access_token, refresh_token, oauth_error;
  std::optional<std::chrono::system_clock::time_point> expiry;
};

// Outcome of one token request. At most one of failure and refused is set, and the token may be
// used when neither is.
struct Exchange {
  // No answer, or an answer that could not be read.
  Error failure;
  // The endpoint refused: status and OAuth error code.
  bool refused = false;
  // Stays 0 when the request fails or its body cannot be read, since it is filled in after both
  // succeed.
  int status = 0;
  std::string status_text;
  std::string oauth_error;
  TokenAnswer token;
};

Exchange postToken(const Context& ctx, const std::string& instance, std::shared_ptr<transport::HTTPClient> http,
                   const std::vector<std::pair<std::string, std::string>>& params) {
  Exchange ex;
  if (!http) http = transport::New(instance, "", false).HTTP;
  auto req = transport::NewRequest(transport::RequestContext(ctx), "POST", instance + std::string(tokenPath),
                                   transport::BytesBody(form(params)));
  if (!req) {
    ex.failure = req.error();
    return ex;
  }
  (*req)->header.Set("Content-Type", "application/x-www-form-urlencoded");
  (*req)->header.Set("Accept", "application/json");
  auto resp = http->Do(*req);
  if (!resp) {
    ex.failure = resp.error();
    return ex;
  }
  // Taken before the body is read, so a slow body does not push the computed expiry later.
  const auto answered = std::chrono::system_clock::now();
  auto body = transport::ReadAll(*(*resp)->body, maxTokenAnswer);
  (void)(*resp)->body->Close();
  if (!body) {
    ex.failure = body.error();
    return ex;
  }
  ex.status = (*resp)->status_code;
  ex.status_text = (*resp)->status;

  // Held as text so that form and JSON answers share the one conversion further down.
  std::string expires_in;
  const std::string ctype = (*resp)->header.Get("Content-Type");
  bool parsed = false;
  // A substring match lets parameters such as "; charset=utf-8" through. Any other content type,
  // or none, is tried as JSON.
  if (ctype.find("application/x-www-form-urlencoded") != std::string::npos ||
      ctype.find("text/plain") != std::string::npos) {
    auto q = transport::ParseQuery(*body);
    auto first = [&](const char* k) { return q.contains(k) && !q[k].empty() ? q[k].front() : std::string(); };
    ex.token.access_token = first("access_token");
    ex.token.refresh_token = first("refresh_token");
    ex.oauth_error = first("error");
    expires_in = first("expires_in");
    parsed = true;
  } else {
    // Text that is not valid UTF-8 never reaches the JSON parser. An answer that is no JSON object
    // leaves parsed false, which matters only if the status was a success.
    auto j = text::ValidUTF8(*body) ? data::ParseJSON(*body) : Result<data::Value>();
    if (j && j->IsObject()) {
      auto str = [&](const char* k) {
        const data::Value* v = j->Find(k);
        return v != nullptr && v->IsString() ? v->GetString() : std::string();
      };
      ex.token.access_token = str("access_token");
      ex.token.refresh_token = str("refresh_token");
      ex.oauth_error = str("error");
      if (const data::Value* v = j->Find("expires_in")) {
        using Kind = data::Value::Kind;
        // Servers may send the lifetime as a number or a string. A fractional number is cut, so
        // 3600.9 becomes "3600".
        if (v->kind() == Kind::Int) expires_in = std::to_string(v->GetInt());
        else if (v->kind() == Kind::Uint) expires_in = std::to_string(static_cast<std::int64_t>(v->GetUint()));
        else if (v->IsNumber()) expires_in = std::to_string(static_cast<std::int64_t>(v->AsDouble()));
        else if (v->IsString()) expires_in = v->GetString();
      }
      parsed = true;
    }
  }
  // Must precede the parsed check: a 503 with an HTML page is then reported by its status and not
  // as an unreadable answer. An error field counts as a refusal even under status 200.
  if (ex.status < 200 || ex.status > 299 || !ex.oauth_error.empty()) {
    ex.refused = true;
    return ex;
  }
  if (!parsed) {
    ex.failure = errors::New("cannot read the token answer");
    return ex;
  }
  if (ex.token.access_token.empty()) {
    ex.failure = errors::New("server response missing access_token");
    return ex;
  }
  // A missing, empty or "0" lifetime leaves expiry unset. With "7200" the token expires two hours
  // after the answer arrived; text that is not a number fails the whole exchange, even though an
  // access token came with it.
  if (!expires_in.empty() && expires_in != "0") {
    auto secs = text::ParseInt(expires_in, 10, 64);
    if (!secs) {
      ex.failure = errors::New("invalid expires_in in the token answer");
      return ex;
    }
    ex.token.expiry = answered + std::chrono::seconds(*secs);
  }
  return ex;
}

std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> toExpiry(
    const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) return std::nullopt;
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(*t);
}

// A one-slot queue that drops what arrives when it is full.
template <typename T>
class OneSlot {
 public:
  // The first value wins: if a second code arrives, the waiter still sees the first. A dropped
  // value also notifies, which is harmless because the waiter tests its condition again.
  void Offer(T v) {
    std::lock_guard lk(*mu);
    if (!slot) slot = std::move(v);
    cv->notify_all();
  }
  // Both queues of a login get the same mutex and condition variable, which is what lets one wait
  // cover the two slots.
  std::shared_ptr<std::mutex> mu;
  std::shared_ptr<std::condition_variable> cv;
  std::optional<T> slot;
};

}  // namespace

// Drops a trailing zero seconds part: "2m0s" becomes "2m". Testing for "m0s" and not "0s" keeps
// "1m30s" from being cut to "1m3".
std::string waitText(std::chrono::nanoseconds wait) {
  std::string s = text::FormatDuration(wait.count());
  if (s.ends_with("m0s")) s.resize(s.size() - 2);
  return s;
}

// Builds the error for an answer that is no OAuth refusal. The APIError inside keeps the status
// for callers that look through the causes, while the text names the instance.
Error unanswered(const std::string& action, const std::string& instance, int status, const std::string& status_text) {
  auto api = std::make_shared<transport::APIError>();
  api->Status = status;
  api->Method = "POST";
  api->Endpoint = std::string(tokenPath);
  return Error::Make<outageError>(
      fmt::format("{}: {} answered HTTP {}; try again later", action, instance, status_text), transport::AsError(api));
}

Result<Credential> OAuthLogin(const Context& ctx, const std::string& instance, std::string client_id,
                              std::shared_ptr<transport::HTTPClient> http, const URLHandler& open,
                              std::chrono::nanoseconds wait, std::vector<std::string> scopes) {
  if (wait.count() == 0) wait = std::chrono::minutes(2);
  if (scopes.empty()) scopes.assign(defaultScopes.begin(), defaultScopes.end());
  if (client_id.empty()) client_id = std::string(settings::DefaultOAuthClientID);
  // One deadline covers the handler, the wait for the browser and the token exchange, so time
  // spent in the browser is lost to the exchange. ctx stays at hand to tell the caller's
  // cancellation from this timeout.
  auto [dctx, cancel] = WithTimeout(ctx, std::chrono::duration_cast<Clock::duration>(wait));
  struct Release {
    CancelFunc& f;
    ~Release() { f(); }
  } release{cancel};

  // Shared ownership, because the OnDone callback below keeps its own copies and may then run late
  // without touching a destroyed mutex.
  auto mu = std::make_shared<std::mutex>();
  auto cv = std::make_shared<std::condition_variable>();
  OneSlot<std::string> codes{mu, cv, std::nullopt};
  OneSlot<Error> fails{mu, cv, std::nullopt};

  // The queues outlive the server, whose thread fills them until it closes.
  CallbackServer server;
  // Comes first because the kernel picks the port here and the redirect address is built from it.
  if (auto err = server.Listen()) return Fail(err);
  auto state = randomToken();
  if (!state) return Fail(state.error());
  auto verifier = randomToken();
  if (!verifier) return Fail(verifier.error());
  // Sent in the authorisation URL and again in the exchange; OAuth requires the two to be
  // identical.
  const std::string redirect = "http://127.0.0.1:" + std::to_string(server.Port());

  // Has to run before the handler is called, since the handler may trigger the redirect before it
  // returns. The callbacks use the queues by reference but keep their own copy of the state.
  server.Serve(
      [&, want = *state](const std::string& method, const std::string& query) -> CallbackAnswer {
        if (method != "GET") return {405, ""};
        auto q = transport::ParseQuery(query);
        auto first = [&](const char* k) { return q.contains(k) && !q[k].empty() ? q[k].front() : std::string(); };
        // Checked before the code and the decline, so a request without this login's state fills
        // neither queue and the wait goes on.
        if (first("state") != want) return {400, "Invalid OAuth state\n"};
        // With the right state, a missing or empty code counts as declined, whatever error the
        // query names.
        if (auto code = first("code"); !code.empty()) {
          codes.Offer(code);
          return {200, "Authorization received. Return to vn.\n"};
        }
        fails.Offer(errors::New("OAuth authorization declined"));
        return {400, "Authorization declined\n"};
      },
      [&] { fails.Offer(errors::New("OAuth callback server failed")); });

  // The hash covers the verifier's 43 characters, not the 32 bytes behind them, because the server
  // hashes the text it later receives as code_verifier.
  const std::string challenge = [&] {
    auto d = Sha256(*verifier);
    return base64URL(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  }();
  const std::string auth_url = instance + std::string(authorizePath) + "?" +
                               form({{"response_type", "code"},
                                     {"client_id", client_id},
                                     {"redirect_uri", redirect},
                                     {"scope", text::Join(scopes, " ")},
                                     {"state", *state},
                                     {"code_challenge", challenge},
                                     {"code_challenge_method", "S256"}});

  if (!open) return Fail(errors::New("OAuth requires an authorization URL handler"));
  // An error from the handler ends the login. A redirect that arrives while the handler still runs
  // is kept in its queue until the wait below.
  if (auto err = open(dctx, auth_url)) return Fail(err);

  // Wakes the wait on timeout or cancellation. Holding the mutex keeps the notification from
  // falling between the waiter's test and its sleep, where it would be lost.
  auto id = dctx.OnDone([mu, cv] {
    std::lock_guard lk(*mu);
    cv->notify_all();
  });
  std::string code;
  {
    std::unique_lock lk(*mu);
    cv->wait(lk, [&] { return codes.slot || fails.slot || dctx.Done(); });
    // A code takes precedence over a failure, and both over an expired deadline, if several are
    // there at wake-up.
    if (codes.slot) {
      code = *codes.slot;
    } else if (fails.slot) {
      Error e = *fails.slot;
      // The OnDone callback locks this mutex, so it is released before the removal; a removal that
      // waited for a running callback would otherwise deadlock.
      lk.unlock();
      dctx.RemoveCallback(id);
      return Fail(e);
    }
  }
  dctx.RemoveCallback(id);
  // The callback never offers an empty code, so empty here means the context ended first. ctx is
  // asked before blaming the deadline, so a cancelled caller gets its own error.
  if (code.empty()) {
    if (ctx.Done()) return Fail(ctx.Err());
    return Fail(
        clierr::Wrap(clierr::Exit::Canceled,
                     errors::Format("the browser authorization was not completed within {}; run vn auth login again",
                                    waitText(wait))));
  }
  // Joins the server thread and frees the port before the exchange; the code is already copied.
  server.Close();

  auto ex = postToken(dctx, instance, http,
                      {{"grant_type", "authorization_code"},
                       {"code", code},
                       {"redirect_uri", redirect},
                       {"client_id", client_id},
                       {"code_verifier", *verifier}});
  if (!ex.refused && !ex.failure)
    return Credential{ex.token.access_token, ex.token.refresh_token, toExpiry(ex.token.expiry), {}};
  // A cancelled or expired context also makes the request fail, so it is checked first and
  // reported as the cause.
  if (dctx.Done()) return Fail(dctx.Err());
  if (ex.refused) {
    // Without an OAuth error code, a status other than 400 or 401 is taken as an outage: 503 says
    // try again later, while a bare 401 points to the client settings.
    if (ex.oauth_error.empty() && ex.status != 400 && ex.status != 401)
      return Fail(unanswered("OAuth token exchange failed", instance, ex.status, ex.status_text));
    return Fail(clierr::Wrap(
        clierr::Exit::Auth,
        errors::New("OAuth token exchange failed; verify client ID and registered loopback redirect URI")));
  }
  return Fail(transport::RequestError(transport::RequestContext(dctx), "OAuth token exchange failed", ex.failure));
}

Result<Credential> refreshExchange(const Context& ctx, const std::string& instance, std::string client_id,
                                   std::shared_ptr<transport::HTTPClient> http, const Credential& stored,
                                   std::chrono::system_clock::time_point /*now*/, std::chrono::nanoseconds timeout) {
  if (client_id.empty()) client_id = std::string(settings::DefaultOAuthClientID);
  auto [rctx, cancel] = WithTimeout(ctx, std::chrono::duration_cast<Clock::duration>(timeout));
  struct Release {
    CancelFunc& f;
    ~Release() { f(); }
  } release{cancel};
  // The stored expiry is not consulted: a refresh always asks the endpoint.
  auto ex = postToken(
      rctx, instance, std::move(http),
      {{"grant_type", "refresh_token"}, {"refresh_token", stored.RefreshToken}, {"client_id", client_id}});
  if (!ex.refused && !ex.failure) {
    // Starts from the stored credential so that fields the answer does not cover survive. A server
    // that does not rotate refresh tokens sends none, and the old one is then kept.
    Credential next = stored;
    next.AccessToken = ex.token.access_token;
    if (!ex.token.refresh_token.empty()) next.RefreshToken = ex.token.refresh_token;
    if (ex.token.expiry) {
      next.ExpiresAt = toExpiry(ex.token.expiry);
      // Reset together with the time, so the old offset is not paired with the new expiry.
      next.ExpiresAtOffset = std::chrono::seconds(0);
    }
    return next;
  }
  // rctx derives from ctx and ends with it, so ctx must be tested first or a cancellation would be
  // reported as a timeout.
  if (ctx.Done()) return Fail(ctx.Err());
  if (rctx.Done()) {
    return Fail(Error::Make<outageError>(
        "OAuth refresh timed out; try again",
        Error::Make<transport::RequestFailure>(
            "OAuth refresh", instance, errors::New("no answer within " + text::FormatDuration(timeout.count())))));
  }
  if (ex.refused) {
    if (ex.oauth_error.empty() && ex.status != 400 && ex.status != 401)
      return Fail(unanswered("OAuth refresh failed", instance, ex.status, ex.status_text));
    return Fail(clierr::Wrap(clierr::Exit::Auth, errors::New("OAuth refresh failed; run vn auth login")));
  }
  return Fail(transport::RequestError(transport::RequestContext(rctx), "OAuth refresh failed", ex.failure));
}

}  // namespace vn::auth

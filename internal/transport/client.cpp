/*
 * Builds the stack of transport layers a client sends through and turns endpoints into URLs under
 * the instance's API base. New lays the bottom, and a deriving call such as WithHeaders copies the
 * client, puts a layer on top or rebuilds the bottom, and leaves the source's stack as it was. A
 * request enters at the layer added last and passes down to an HTTP transport, so the order of the
 * deriving calls decides what a layer sees. Calls that rebuild the bottom must walk down through
 * the layers, and stop at a kind they do not know.
 */
#include "internal/transport/client.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/transport/layers.h"
#include "internal/transport/shown.h"
#include "internal/version/platform.h"
#include "internal/version/version.h"

namespace vn::transport {
namespace {

// Lets a base path be joined to a prefix that starts with a slash: "/forge/" becomes "/forge", and
// "/" becomes empty.
std::string trimRightSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string trimLeftSlashes(std::string s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == '/') ++i;
  // For a string of slashes only, i equals the size here, and substr gives an empty string rather
  // than throwing.
  return s.substr(i);
}

}  // namespace

const std::string& UserAgent() {
  // Formatted once, on the first call; the reference stays valid for later callers.
  static const std::string ua = fmt::format("vn/{} ({}/{})", version::Current(), version::OS(), version::Arch());
  return ua;
}

LayerPtr defaultTransport() {
  static const LayerPtr t = std::make_shared<HTTPTransport>(TransportConfig{});
  return t;
}

// Bytes read before a failure come back together with the error. An empty error means the body
// ended or the limit was reached; the caller cannot tell which.
Partial<std::string> readPrefix(Body& body, std::size_t limit) {
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    // Asking for no more than what is left keeps the result within the limit: with 20000, a full
    // first read of 16384 leaves 3616 to ask for.
    auto n = body.Read(buf, std::min(sizeof buf, limit - out.size()));
    if (!n) return {out, n.error()};
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return {out, Error()};
}

// Layers of the stack -------------------------------------------------------

Result<ResponsePtr> hostTransport::RoundTrip(const RequestPtr& req) const {
  if (text::EqualFold(req->url.host, host)) return instance->RoundTrip(req);
  return other->RoundTrip(req);
}

// Adds the configured headers to requests for the one host, so a request to another host passes on
// unchanged. A header the request already has wins over the configured one.
Result<ResponsePtr> headerTransport::RoundTrip(const RequestPtr& req) const {
  if (!text::EqualFold(req->url.host, host)) return base->RoundTrip(req);
  std::vector<std::string> names;
  for (const auto& [name, values] : headers)
    if (!req->header.Has(name)) names.push_back(name);
  // Only the names really added are noted, which is what ConfiguredHeaders later reads back.
  RequestContext ctx = req->ctx.WithConfiguredHeaders(names);
  for (const auto& name : names) {
    std::vector<std::string> secret;
    for (const auto& v : headers.at(name))
      for (auto& c : HeaderCredentials(v))
        if (c.size() >= kLongSecret) secret.push_back(std::move(c));
    ctx = WithSecrets(ctx, secret);
  }
  // The caller still holds the request, so the headers go on a copy. Written on the original, they
  // would look like the caller's own when it is sent again and would no longer be noted as
  // configured.
  auto copy = std::make_shared<Request>(*req);
  copy->ctx = ctx;
  for (const auto& name : names) copy->header.SetValues(name, headers.at(name));
  return base->RoundTrip(copy);
}

Result<ResponsePtr> failingTransport::RoundTrip(const RequestPtr& req) const {
  // No lower layer will receive the request, so its body has to be closed here.
  closeRequestBody(*req);
  return Fail(err);
}

// Walks down to the HTTP transport and rebuilds the layers above it on the way back, because
// layers are shared between clients and must not be changed. With a false flag nothing was
// replaced, so the caller has to check it before using the stack.
std::pair<LayerPtr, bool> replaceHTTPTransport(
    const LayerPtr& layer, const std::function<LayerPtr(const std::shared_ptr<const HTTPTransport>&)>& replace) {
  if (auto t = std::dynamic_pointer_cast<const HTTPTransport>(layer)) return {replace(t), true};
  if (auto d = std::dynamic_pointer_cast<const debugTransport>(layer)) {
    auto [b, ok] = replaceHTTPTransport(d->base, replace);
    return {std::make_shared<debugTransport>(b, d->out), ok};
  }
  if (auto h = std::dynamic_pointer_cast<const headerTransport>(layer)) {
    auto [b, ok] = replaceHTTPTransport(h->base, replace);
    return {std::make_shared<headerTransport>(b, h->host, h->headers), ok};
  }
  if (auto h = std::dynamic_pointer_cast<const hostTransport>(layer)) {
    auto [b, ok] = replaceHTTPTransport(h->instance, replace);
    // Only the instance's side is replaced; the transport for other hosts is passed on as it is.
    return {std::make_shared<hostTransport>(h->host, b, h->other), ok};
  }
  if (auto r = std::dynamic_pointer_cast<const responseTimeout>(layer)) {
    auto [b, ok] = replaceHTTPTransport(r->base, replace);
    // The last flag is carried over, so a replacement must keep the response timeout of the
    // transport it stands for. WithClientCertificate does so by starting from that transport's
    // config.
    return {std::make_shared<responseTimeout>(b, r->timeout, r->unsent, r->bodiless_below), ok};
  }
  return {layer, false};
}

// Client ----------------------------------------------------------------------

Client New(std::string instance_url, std::string token, bool insecure) {
  LayerPtr bottom;
  // The bottom sends the program's User-Agent unless a request has its own.
  auto http = std::make_shared<HTTPTransport>(TransportConfig{insecure, nullptr, UserAgent()});
  // A URL that cannot be parsed is no error here; it is stored as given, and apiURL reports it
  // later.
  auto base = ParseURL(instance_url);
  if (insecure && base) {
    // Verification is skipped for the instance's own host only.
    auto verifying = http->CloneWith(TransportConfig{false, nullptr, UserAgent()});
    bottom = std::make_shared<hostTransport>(base->host, http, verifying);
  } else {
    bottom = http;
  }
  Client c;
  c.BaseURL = std::move(instance_url);
  c.Token = std::move(token);
  c.Retries = 2;
  c.HTTP = std::make_shared<HTTPClient>();
  c.HTTP->transport = bottom;
  // This policy belongs to the plain client; API requests get theirs from the chain built on top.
  c.HTTP->check_redirect = [](const Request&, const std::vector<RequestPtr>&) { return RedirectDecision::kStop; };
  c.chain_cache = std::make_shared<Client::ChainCache>();
  return c;
}

void Client::freshCache() {
  // Replaced rather than emptied, since the source client may still be using the old cache. A
  // client without a cache stays without one.
  if (chain_cache) chain_cache = std::make_shared<ChainCache>();
}

Client Client::wrapTransport(const std::function<LayerPtr(LayerPtr)>& wrap) const {
  Client c = *this;
  c.freshCache();
  // HTTPClient is held by a shared pointer, so it is copied before its transport is set; otherwise
  // the source client would change too. The copy keeps the redirect policy.
  auto http = HTTP ? std::make_shared<HTTPClient>(*HTTP) : std::make_shared<HTTPClient>();
  LayerPtr source = http->transport ? http->transport : defaultTransport();
  http->transport = wrap(source);
  c.HTTP = http;
  return c;
}

Client Client::WithHeaders(const HeaderMap& headers) const {
  auto base = ParseURL(BaseURL);
  // With nothing to add, or no host to bind the headers to, the result is a plain copy that still
  // shares the cache.
  if (headers.empty() || !base) return *this;
  if (Secrets) {
    std::vector<std::string> long_values;
    for (const auto& [name, values] : headers)
      for (const auto& v : values)
        for (auto& c : HeaderCredentials(v))
          if (c.size() >= kLongSecret) long_values.push_back(std::move(c));
    Secrets->Add(long_values);
  }
  std::string host = base->host;
  // Capturing by reference works because wrapTransport calls the function before it returns; the
  // layer is constructed from the values at that point.
  return wrapTransport([&](LayerPtr b) { return std::make_shared<headerTransport>(b, host, headers); });
}

Client Client::WithClientCertificate(const std::string& cert_file, const std::string& key_file) const {
  auto base = ParseURL(BaseURL);
  if (cert_file.empty() || !base) return *this;
  auto loader = std::make_shared<CertLoader>(cert_file, key_file);
  std::string host = base->host;
  Client c = *this;
  c.freshCache();
  auto http = HTTP ? std::make_shared<HTTPClient>(*HTTP) : std::make_shared<HTTPClient>();
  LayerPtr source = http->transport ? http->transport : defaultTransport();
  // After New with insecure, host(A, unverified, verified) becomes host(A, host(A, unverified with
  // certificate, unverified), verified). Other hosts still take the outer verified side.
  auto [rebuilt, reached] = replaceHTTPTransport(source,
                                                 [&](const std::shared_ptr<const HTTPTransport>& t) -> LayerPtr {
                                                   // Starting from the existing config keeps the
                                                   // verification setting, User-Agent and timeout.
                                                   TransportConfig cfg = t->config();
                                                   cfg.client_cert = loader;
                                                   return std::make_shared<hostTransport>(host, t->CloneWith(cfg), t);
                                                 });
  if (reached) {
    http->transport = rebuilt;
  } else {
    // Takes the place of the whole stack, so requests fail with this message instead of going out
    // without the certificate.
    http->transport = std::make_shared<failingTransport>(
        errors::Format("cannot present the client certificate {}: the HTTP transport cannot be configured", cert_file));
  }
  c.HTTP = http;
  return c;
}

namespace {

// The stack below `layer` with every HTTP transport it reaches limiting its
// waits to `timeout`; the flag says whether every way down ends at one.
std::pair<LayerPtr, bool> timedTransports(const LayerPtr& layer, std::chrono::nanoseconds timeout) {
  if (auto t = std::dynamic_pointer_cast<const HTTPTransport>(layer)) {
    TransportConfig cfg = t->config();
    // A limit set before stays when it is the shorter.
    if (cfg.response_timeout.count() <= 0 || timeout < cfg.response_timeout) cfg.response_timeout = timeout;
    return {t->CloneWith(std::move(cfg)), true};
  }
  if (auto d = std::dynamic_pointer_cast<const debugTransport>(layer)) {
    auto [b, ok] = timedTransports(d->base, timeout);
    return {std::make_shared<debugTransport>(b, d->out), ok};
  }
  if (auto h = std::dynamic_pointer_cast<const headerTransport>(layer)) {
    auto [b, ok] = timedTransports(h->base, timeout);
    return {std::make_shared<headerTransport>(b, h->host, h->headers), ok};
  }
  if (auto h = std::dynamic_pointer_cast<const hostTransport>(layer)) {
    // Both sides get the limit, unlike in replaceHTTPTransport, and one side that cannot be timed
    // makes the whole answer false.
    auto [instance, a] = timedTransports(h->instance, timeout);
    auto [other, b] = timedTransports(h->other, timeout);
    return {std::make_shared<hostTransport>(h->host, instance, other), a && b};
  }
  if (auto r = std::dynamic_pointer_cast<const responseTimeout>(layer)) {
    auto [b, ok] = timedTransports(r->base, timeout);
    // The layer keeps its own timeout, but its flag is worked out again from the stack now below
    // it.
    return {std::make_shared<responseTimeout>(b, r->timeout, r->unsent, ok), ok};
  }
  return {layer, false};
}

}  // namespace

Client Client::WithResponseTimeout(std::chrono::nanoseconds timeout, UnsentBytes unsent) const {
  // Zero or a negative timeout adds no limit and leaves an earlier one in place.
  if (timeout <= std::chrono::nanoseconds::zero()) return *this;
  if (!unsent) unsent = [](int fd) { return QueuedBytes(fd); };
  // Requests without a body are timed inside the transfer's own wait when
  // every transport below is an HTTP one; the layer times the rest.
  return wrapTransport([&](LayerPtr b) -> LayerPtr {
    auto [timed, all] = timedTransports(b, timeout);
    // A stack that could only be timed in part is dropped for the original one. Calls add up to
    // the shortest limit: 30 s and then 10 s gives the transports 10 s, and a later 60 s leaves
    // that at 10 s.
    return std::make_shared<responseTimeout>(all ? timed : b, timeout, unsent, all);
  });
}

Client Client::Debug(Writer out) const {
  // Headers from a later WithHeaders call are already on the request when it gets here; those from
  // an earlier call are added further down.
  return wrapTransport([&](LayerPtr b) { return std::make_shared<debugTransport>(b, out); });
}

Client Client::DryRun(std::shared_ptr<DryRunRecorder> recorder) const {
  // WithClientCertificate must come before this call: its walk does not know this layer and would
  // end in a failingTransport.
  return wrapTransport([&](LayerPtr b) { return std::make_shared<dryRunTransport>(b, recorder); });
}

Client Client::Storage() const {
  Client c = *this;
  // The cached chain depends on the client's fields, so the copy must not share it once the
  // credentials are cleared.
  c.freshCache();
  c.Token.clear();
  c.Sudo.clear();
  c.Signer.reset();
  return c;
}

// The scheme must match exactly, the host in any letter case. With base path "/forge" and prefix
// "/api/", "/forge/api/v1/x" passes while "/forge2/api/x" and "/forge/apix" do not.
bool within(const ParsedURL& base, const ParsedURL& target, std::string_view prefix) {
  return base.scheme == target.scheme && text::EqualFold(base.host, target.host) &&
         text::HasPrefix(target.path, trimRightSlashes(base.path) + std::string(prefix));
}

namespace {

// Whether a "." or ".." segment stands between slashes or backslashes.
bool dotSegment(std::string_view p) {
  for (std::size_t i = 0; i <= p.size();) {
    // When no separator is left, find_first_of gives npos and min turns it into the end. In "a/.."
    // the segments are "a" and then "..", which is a match; "a..b" is one segment and is none.
    std::size_t j = std::min(p.find_first_of("/\\", i), p.size());
    auto seg = p.substr(i, j - i);
    if (seg == "." || seg == "..") return true;
    i = j + 1;
  }
  return false;
}

// The parsed instance URL, kept per thread for the last instance asked for:
// every API request starts from it.
Result<const ParsedURL*> parsedBase(const std::string& raw) {
  thread_local std::string last_raw;
  thread_local std::optional<ParsedURL> last;
  // Testing `last` as well matters for an empty URL on a thread's first call, which would equal
  // the empty last_raw with nothing parsed yet.
  if (!last || last_raw != raw) {
    auto u = ParseURL(raw);
    if (!u) return Fail(u.error());
    last = std::move(*u);
    last_raw = raw;
  }
  // Points into this thread's slot, which a later call with another URL overwrites, so callers
  // copy what they keep.
  return &*last;
}

}  // namespace

// Parses both URLs and refuses unwanted forms of the target. Whether the target belongs to the
// instance is left to the caller.
Result<std::pair<ParsedURL, ParsedURL>> Client::scoped(std::string_view raw, std::string_view what) const {
  auto base = parsedBase(BaseURL);
  if (!base) return Fail(errors::New("invalid instance URL"));
  auto target = ParseURL(raw);
  // The search for '#' catches an empty fragment, as in "repos#", which leaves the parsed fragment
  // empty.
  if (!target || target->user || !target->fragment.empty() || raw.find('#') != std::string_view::npos)
    return Fail(errors::New("invalid " + std::string(what)));
  // The decoded path is tested, so "%2e%2e" counts as "..".
  if (dotSegment(target->path)) return Fail(errors::New(std::string(what) + " cannot contain path traversal"));
  if (target->raw_path.find('\\') != std::string::npos)
    return Fail(errors::New(std::string(what) + " cannot contain backslashes"));
  return std::make_pair(**base, *target);
}

Result<std::string> Client::URL(std::string_view endpoint) const {
  auto u = apiURL(endpoint);
  if (!u) return Fail(u.error());
  return u->String();
}

namespace {

// An endpoint of plain path characters ("repos/o/r/issues") reads as itself,
// with no query and nothing to escape.
bool plainEndpoint(std::string_view e) {
  // A leading "//" would be read as a host, so it takes the full check.
  if (e.empty() || e.starts_with("//")) return false;
  for (char c : e) {
    // Leaving out ':', '?', '#' and '%' means a plain endpoint can hold no scheme, query, fragment
    // or escape.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (!plain) return false;
  }
  // Dot segments take the full check, which refuses them.
  return e.find('.') == std::string_view::npos || !dotSegment(e);
}

std::string withAPIPrefix(std::string p) { return "/api/v1/" + trimLeftSlashes(std::move(p)); }

}  // namespace

// Plain endpoints take a short way that skips parsing and must give the same URL as the full one
// below it. A base path with an escaped form of its own takes the full way too.
Result<ParsedURL> Client::apiURL(std::string_view endpoint) const {
  if (plainEndpoint(endpoint)) {
    auto base = parsedBase(BaseURL);
    if (!base) return Fail(errors::New("invalid instance URL"));
    // Both paths escape to themselves, so the joined one does too.
    if ((*base)->raw_path.empty()) {
      ParsedURL u = **base;
      // Built in place: the instance's path, the API prefix, the endpoint.
      while (!u.path.empty() && u.path.back() == '/') u.path.pop_back();
      // Only a leading "/api/" counts as prefixed. With base path "/forge/", "repos/o/r" gives
      // "/forge/api/v1/repos/o/r" and "/api/v2/x" gives "/forge/api/v2/x", but "api/v1/x" gives
      // "/forge/api/v1/api/v1/x".
      if (text::HasPrefix(endpoint, "/api/")) {
        u.path += endpoint;
      } else {
        while (!endpoint.empty() && endpoint.front() == '/') endpoint.remove_prefix(1);
        u.path += "/api/v1/";
        u.path += endpoint;
      }
      // A query or fragment in the instance URL must not end up in API requests.
      u.raw_query.clear();
      u.force_query = false;
      u.fragment.clear();
      return u;
    }
  }
  auto sc = scoped(endpoint, "API endpoint");
  if (!sc) return Fail(sc.error());
  auto& [base, ep] = *sc;
  if (!ep.scheme.empty() || !ep.host.empty()) {
    if (!within(base, ep, "/api/"))
      return Fail(errors::New("API URL must belong to the selected instance and its API base path"));
    // A full URL is returned with its own path and query; no version prefix is added.
    return std::move(ep);
  }
  // The prefix goes in front of the decoded and the escaped path alike (the
  // test is on the decoded one).
  bool prefixed = text::HasPrefix(ep.path, "/api/");
  // Both forms must get the same prefix to stay in step. For "repos/o/a%2Fb" the decoded path ends
  // in "a/b", and only the escaped one shows that the slash is part of a name.
  std::string decoded = prefixed ? ep.path : withAPIPrefix(ep.path);
  std::string escaped = prefixed ? ep.EscapedPath() : withAPIPrefix(ep.EscapedPath());
  ParsedURL u = base;
  u.path = trimRightSlashes(base.path) + decoded;
  u.raw_path = trimRightSlashes(base.EscapedPath()) + escaped;
  u.raw_query = ep.raw_query;
  u.force_query = ep.force_query;
  u.fragment.clear();
  // The path as reading the written URL back would give it.
  if (Error err = u.SetPath(u.EscapedPath())) return Fail(err);
  return u;
}

// The mark sits on the copy that headerTransport passes down, so the request the caller made does
// not show it.
std::vector<std::string> ConfiguredHeaders(const Request& req) { return req.ctx.ConfiguredHeaders(); }

}  // namespace vn::transport

// The HTTP client of one forge instance: a stack of layers over libcurl and
// the API request chain on top of it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/transport/api_error.h"
#include "internal/transport/client_cert.h"
#include "internal/transport/http.h"
#include "internal/transport/redact.h"

namespace vn::transport {

class DryRunRecorder;

// Signs an API request when the account has no token. `body` holds the body
// bytes when the chain did not compute the Digest header itself.
class RequestSigner {
 public:
  virtual ~RequestSigner() = default;
  virtual Error SignRequest(Request& req, const std::optional<std::string>& body) = 0;
};

// Configured headers: canonical name to values.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

// Where debug lines go; each call gets one whole line.
using Writer = std::function<void(std::string_view)>;

// The bytes still queued on a connection's socket, or nullopt when unknown.
using UnsentBytes = std::function<std::optional<long>(int fd)>;

struct Client {
  std::string BaseURL;
  std::string Token;
  std::string Sudo;
  std::shared_ptr<RequestSigner> Signer;
  std::shared_ptr<HTTPClient> HTTP;
  int Retries = 2;
  // Where the secrets of every request are noted for the outputs made after
  // it (shared by the clients of one command line); none when null.
  std::shared_ptr<SecretRecord> Secrets;

  // Derived copies; the source client is never changed.
  Client WithClientCertificate(const std::string& cert_file, const std::string& key_file) const;
  Client WithHeaders(const HeaderMap& headers) const;
  // `unsent` reads the bytes still queued on a connection's socket (the
  // socket's own count when not given).
  Client WithResponseTimeout(std::chrono::nanoseconds timeout, UnsentBytes unsent = {}) const;
  Client Debug(Writer out) const;
  Client DryRun(std::shared_ptr<DryRunRecorder> recorder) const;
  // A copy without Token, Sudo and Signer, sharing the stack.
  Client Storage() const;

  // The full API URL of an endpoint of this instance.
  Result<std::string> URL(std::string_view endpoint) const;
  // The same, parsed.
  Result<ParsedURL> apiURL(std::string_view endpoint) const;

  // An HTTP client over the API request chain (redirect policy, capture,
  // retry, authentication) on top of this client's stack.
  std::shared_ptr<HTTPClient> API() const;
  // Sends one API request; the answer comes back whatever its status.
  Result<ResponsePtr> Send(const RequestContext& ctx, const std::string& method, std::string_view endpoint,
                           BodyPtr body = nullptr, const Header* header = nullptr) const;
  // As Send, but an answer outside 200-299 becomes its APIError.
  Result<ResponsePtr> Do(const RequestContext& ctx, const std::string& method, std::string_view endpoint,
                         BodyPtr body = nullptr, const Header* header = nullptr) const;

  // Fetches a file of the instance with the account's credentials.
  Result<ResponsePtr> Download(const RequestContext& ctx, std::string_view url) const;
  // As Download, following one redirect to a storage host without credentials.
  Result<ResponsePtr> DownloadSigned(const RequestContext& ctx, std::string_view url) const;

  // The API chain Send uses, kept while the fields it is built from stay the
  // same (New gives a client its cache; copies share it).
  struct ChainCache;
  std::shared_ptr<ChainCache> chain_cache;
  std::shared_ptr<const HTTPClient> apiChain() const;
  // A derived client gets a cache of its own.
  void freshCache();

  // Internal steps, exposed for the package's tests.
  Client wrapTransport(const std::function<LayerPtr(LayerPtr)>& wrap) const;
  Result<std::pair<ParsedURL, ParsedURL>> scoped(std::string_view raw, std::string_view what) const;
  Result<std::pair<ParsedURL, ParsedURL>> downloadTarget(std::string_view raw) const;
  RedirectDecision checkRedirect(const Request& next, const std::vector<RequestPtr>& via) const;
  Result<ResponsePtr> get(const RequestContext& ctx, const ParsedURL& target, bool keep_redirects) const;
};

// A client for the instance at `instance_url`; never fails. With `insecure`
// the instance's own host is reached without certificate verification.
Client New(std::string instance_url, std::string token, bool insecure);

// The names of the configured headers the header layer added to `req`.
std::vector<std::string> ConfiguredHeaders(const Request& req);

// Context marks.
std::pair<RequestContext, std::function<std::shared_ptr<const APIError>()>> CaptureErrors(const RequestContext& ctx);
RequestContext WithoutRedirects(const RequestContext& ctx);
RequestContext UnboundedResponse(const RequestContext& ctx);

// The "User-Agent" every request carries unless the caller set one.
const std::string& UserAgent();

bool within(const ParsedURL& base, const ParsedURL& target, std::string_view prefix);

// Whether a failed send is worth sending again.
bool transient(const Error& err);

}  // namespace vn::transport

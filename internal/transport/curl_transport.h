// The bottom of every stack: HTTP over libcurl, with a pool of connections
// kept alive between requests.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "internal/transport/client_cert.h"
#include "internal/transport/http.h"

namespace vn::transport {

struct TransportConfig {
  // Skip certificate verification (only ever for an instance configured so).
  bool insecure = false;
  // Presented when a TLS server asks for a client certificate.
  std::shared_ptr<CertLoader> client_cert;
  // Sent as "User-Agent" when the request has none; "" sends none.
  std::string user_agent;
  // For a request without a body, the longest wait for the answer head and
  // then for each body read (zero: no limit). A request with a body is timed
  // by the response-timeout layer above, which follows its sending.
  std::chrono::nanoseconds response_timeout{};
};

class HTTPTransport : public Layer {
 public:
  explicit HTTPTransport(TransportConfig cfg);
  ~HTTPTransport() override;
  // A copy with its own connection pool and the given configuration.
  std::shared_ptr<HTTPTransport> CloneWith(TransportConfig cfg) const;
  const TransportConfig& config() const { return cfg_; }
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override;

  struct Pool;

 private:
  TransportConfig cfg_;
  std::string user_agent_line_;  // "User-Agent: ..." or ""
  std::shared_ptr<Pool> pool_;
};

// The proxy URL for a request ("" for a direct connection), chosen from
// HTTPS_PROXY, HTTP_PROXY and NO_PROXY (or their lower-case forms) read once;
// requests to localhost and loopback addresses never use a proxy.
std::string ProxyFor(const ParsedURL& url);
// Reads the proxy environment again (for tests).
void ReloadProxyEnvironment();

// How many bytes the socket's send queue still holds (TIOCOUTQ); nullopt
// when the query is not available.
std::optional<long> QueuedBytes(int fd);

}  // namespace vn::transport

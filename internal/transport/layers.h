// The layer types of a client's stack (internal to the package).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "internal/transport/client.h"
#include "internal/transport/curl_transport.h"

namespace vn::transport {

class hostTransport : public Layer {
 public:
  hostTransport(std::string host, LayerPtr instance, LayerPtr other)
      : host(std::move(host)), instance(std::move(instance)), other(std::move(other)) {}
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override;
  std::string host;
  LayerPtr instance;
  LayerPtr other;
};

class headerTransport : public Layer {
 public:
  headerTransport(LayerPtr base, std::string host, HeaderMap headers)
      : base(std::move(base)), host(std::move(host)), headers(std::move(headers)) {}
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override;
  LayerPtr base;
  std::string host;
  HeaderMap headers;
};

class failingTransport : public Layer {
 public:
  explicit failingTransport(Error err) : err(std::move(err)) {}
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override;
  Error err;
};

class debugTransport : public Layer {
 public:
  debugTransport(LayerPtr base, Writer out) : base(std::move(base)), out(std::move(out)) {}
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override;
  LayerPtr base;
  Writer out;
};

class responseTimeout : public Layer {
 public:
  // `bodiless_below`: the HTTP transports below time requests without a
  // body themselves, so those pass straight through.
  responseTimeout(LayerPtr base, std::chrono::nanoseconds timeout, UnsentBytes unsent, bool bodiless_below = false)
      : base(std::move(base)), timeout(timeout), unsent(std::move(unsent)), bodiless_below(bodiless_below) {}
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override;
  LayerPtr base;
  std::chrono::nanoseconds timeout;
  UnsentBytes unsent;
  bool bodiless_below;
};

// How often the send queue of an upload is looked at while it drains: a
// quarter of the timeout, within 10 ms and 250 ms.
std::chrono::milliseconds drainInterval(std::chrono::nanoseconds timeout);

// The error of a wait that outlasted the response timeout ("no answer
// within 2m0s"): it reads and matches as the context deadline and carries
// the request-timeout mark.
Error responseTimeoutError(const char* what, std::chrono::nanoseconds d);

class dryRunTransport : public Layer {
 public:
  dryRunTransport(LayerPtr base, std::shared_ptr<DryRunRecorder> rec) : base(std::move(base)), rec(std::move(rec)) {}
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override;
  LayerPtr base;
  std::shared_ptr<DryRunRecorder> rec;
};

class captureTransport : public Layer {
 public:
  captureTransport(LayerPtr base, std::string token) : base(std::move(base)), token(std::move(token)) {}
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override;
  LayerPtr base;
  std::string token;
};

class retryTransport : public Layer {
 public:
  // Waits `d` unless `ctx` ends first; true when it ended.
  using Wait = std::function<bool(const Context& ctx, Clock::duration d)>;
  retryTransport(LayerPtr base, int retries, Wait wait = {})
      : base(std::move(base)), retries(retries), wait(std::move(wait)) {}
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override;
  LayerPtr base;
  int retries;
  Wait wait;  // empty: the context's own wait
};

class authTransport : public Layer {
 public:
  authTransport(LayerPtr base, std::string token, std::string sudo, std::shared_ptr<RequestSigner> signer,
                std::shared_ptr<SecretRecord> record = nullptr)
      : base(std::move(base)),
        token(std::move(token)),
        authorization("token " + this->token),
        sudo(std::move(sudo)),
        signer(std::move(signer)),
        record(std::move(record)) {}
  // Sends the request with the account's credential, which from here on is
  // a secret of the request, and notes the request's secrets in `record`.
  Result<ResponsePtr> RoundTrip(const RequestPtr& req) const override;
  LayerPtr base;
  std::string token;
  std::string authorization;  // the header value, made once
  std::string sudo;
  std::shared_ptr<RequestSigner> signer;
  std::shared_ptr<SecretRecord> record;

 private:
  // `h` with the Authorization header. Most requests share one list, so
  // the last list and its authorised copy are kept.
  Header authorized(const Header& h) const;
  mutable std::mutex mu_;
  mutable Header in_, out_;
};

struct Client::ChainCache {
  std::mutex mu;
  std::string base_url, token, sudo;
  const Layer* base = nullptr;
  const void* signer = nullptr;
  const SecretRecord* secrets = nullptr;
  int retries = 0;
  std::shared_ptr<const HTTPClient> chain;
};

// The transport used when a client has none.
LayerPtr defaultTransport();

// Rebuilds the stack below `layer` with `replace` applied to the HTTP
// transport it reaches; the flag says whether one was reached.
std::pair<LayerPtr, bool> replaceHTTPTransport(
    const LayerPtr& layer, const std::function<LayerPtr(const std::shared_ptr<const HTTPTransport>&)>& replace);

// Reads at most `limit` bytes; the bytes read come back even when reading failed.
Partial<std::string> readPrefix(Body& body, std::size_t limit);

// Closes the request's body (the contract of a layer that fails without
// passing the request on).
inline void closeRequestBody(const Request& req) {
  if (HasBody(req.body)) (void)req.body->Close();
}

}  // namespace vn::transport

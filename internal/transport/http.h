// The HTTP vocabulary of the transport: request contexts with the
// transport's marks, headers, bodies, requests, answers, layers and the HTTP
// client that follows redirects.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/transport/url.h"

namespace vn::transport {

class APIError;
struct Request;

// The slot in which the capture layer leaves the last failed answer.
class CaptureSlot {
 public:
  std::shared_ptr<const APIError> Load() const {
    std::lock_guard lk(mu_);
    return err_;
  }
  void Store(std::shared_ptr<const APIError> e) {
    std::lock_guard lk(mu_);
    err_ = std::move(e);
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const APIError> err_;
};

// Events of a request's connection, reported by the bottom transport.
struct ConnTrace {
  // The connection's socket, once it is in use for the request.
  std::function<void(int fd)> got_conn;
};

// A request's context: the command's Context (cancellation, deadline, cause)
// plus the values the transport's layers attach. Copies share nothing
// mutable; each With* derives a new one and leaves the source alone.
class RequestContext {
 public:
  RequestContext() : RequestContext(Context::Background()) {}
  RequestContext(Context ctx);  // NOLINT: a plain Context is a context without marks
  const Context& ctx() const { return ctx_; }
  // Same values over another Context (a derived cancellable one).
  RequestContext WithContext(Context ctx) const;

  const std::vector<std::string>& Secrets() const;
  const std::vector<std::string>& ConfiguredHeaders() const;
  const std::shared_ptr<CaptureSlot>& Slot() const;
  bool NoRedirects() const;
  bool Unbounded() const;
  const std::shared_ptr<const ConnTrace>& Trace() const;

  RequestContext WithSecretList(std::vector<std::string> secrets) const;
  RequestContext WithConfiguredHeaders(std::vector<std::string> names) const;
  RequestContext WithSlot(std::shared_ptr<CaptureSlot> slot) const;
  RequestContext WithNoRedirects() const;
  RequestContext WithUnbounded() const;
  RequestContext WithTrace(std::shared_ptr<const ConnTrace> trace) const;

  struct Values;

 private:
  Context ctx_;
  std::shared_ptr<const Values> v_;
};

// Header names are kept in canonical form ("Content-Type").
std::string CanonicalHeaderKey(std::string_view name);

class Header {
 public:
  // Name and values, sorted by name: a request carries a handful of headers,
  // which a flat list holds with fewer allocations than a tree.
  using Entry = std::pair<std::string, std::vector<std::string>>;
  using Entries = std::vector<Entry>;
  std::string Get(std::string_view name) const;
  const std::vector<std::string>* Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Set(std::string_view name, std::string value);
  void SetValues(std::string_view name, std::vector<std::string> values);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  bool empty() const { return entries().empty(); }
  // Whether the two share one list (copies that neither has changed since).
  bool Shares(const Header& other) const { return m_ && m_ == other.m_; }
  const Entries& entries() const;
  Entries::const_iterator begin() const { return entries().begin(); }
  Entries::const_iterator end() const { return entries().end(); }

 private:
  // The entry of a canonical name, or end().
  Entries::const_iterator find(std::string_view name) const;
  std::vector<std::string>& slot(std::string_view name);
  // Copies share the list until one of them changes it: a request passes
  // through several layers that copy it and few that add a header.
  Entries& mut();
  std::shared_ptr<Entries> m_;
};

// A byte source with a close, like a request or answer body. Read returns
// the count of bytes placed in `buf`; 0 with success means the end.
class Body {
 public:
  virtual ~Body() = default;
  virtual Result<std::size_t> Read(char* buf, std::size_t n) = 0;
  virtual Error Close() { return {}; }
  // Appends the rest of the body to `out`, `limit` bytes at most, as Read
  // would give them; a body may place them there without a copy between.
  virtual Error AppendRest(std::string& out, std::size_t limit);
  // Hands the rest of the body to `sink` in pieces, in order, as it
  // arrives, and returns the count of bytes handed over; a body may hand
  // over the bytes where they already lie, without a copy. A failure of the
  // sink ends the body with that failure.
  using Sink = std::function<Error(std::string_view)>;
  virtual Result<std::int64_t> WriteTo(const Sink& sink);
};
using BodyPtr = std::shared_ptr<Body>;

// The marker for a request that has an empty body.
const BodyPtr& NoBody();
inline bool HasBody(const BodyPtr& b) { return b != nullptr && b != NoBody(); }

// A body over bytes in memory.
BodyPtr BytesBody(std::string bytes);
// Yields `prefix`, then the rest of `rest`; closing closes `rest`.
BodyPtr PrefixBody(std::string prefix, BodyPtr rest);
// Reads at most `limit` bytes (everything by default).
Result<std::string> ReadAll(Body& body, std::size_t limit = static_cast<std::size_t>(-1));

// A request body that can be produced again (for redirects, signing and
// re-sends): `reader` is read on the first send, `open` gives a fresh source.
class ReplayableBody : public Body {
 public:
  ReplayableBody(BodyPtr reader, std::function<Result<BodyPtr>()> open, std::int64_t length = -1)
      : reader_(std::move(reader)), open_(std::move(open)), length_(length) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override { return reader_->Read(buf, n); }
  Error Close() override { return reader_->Close(); }
  Result<BodyPtr> Open() const { return open_(); }
  // The bytes each source yields; -1 when unknown.
  std::int64_t Length() const { return length_; }

 private:
  BodyPtr reader_;
  std::function<Result<BodyPtr>()> open_;
  std::int64_t length_;
};
// With a known length the request announces it instead of going chunked.
std::shared_ptr<ReplayableBody> Replayable(BodyPtr reader, std::function<Result<BodyPtr>()> open,
                                           std::int64_t length = -1);

struct Request {
  std::string method = "GET";
  ParsedURL url;
  Header header;
  BodyPtr body;  // none, NoBody(), or the bytes to send
  // Re-opens the body for another send; absent when it cannot.
  std::function<Result<BodyPtr>()> get_body;
  // Bytes in the body; -1 when unknown (sent chunked).
  std::int64_t content_length = 0;
  RequestContext ctx;
};
using RequestPtr = std::shared_ptr<const Request>;

// A request for `url` with `body` (the length is known for in-memory bodies,
// which also get a re-opener).
Result<std::shared_ptr<Request>> NewRequest(const RequestContext& ctx, std::string method, std::string_view url,
                                            BodyPtr body);
Result<std::shared_ptr<Request>> NewRequest(const RequestContext& ctx, std::string method, ParsedURL&& url,
                                            BodyPtr body);

struct Response {
  int status_code = 0;
  std::string status;  // "200 OK"
  std::string proto = "HTTP/1.1";
  Header header;
  BodyPtr body;  // never null
  std::int64_t content_length = -1;
  RequestPtr request;  // the request as the bottom of the stack sent it
};
using ResponsePtr = std::shared_ptr<Response>;

// The standard reason phrase of a status code ("Created"), or "".
std::string StatusText(int code);

// One layer of a client's stack: sends one request, returns one answer.
class Layer {
 public:
  virtual ~Layer() = default;
  virtual Result<ResponsePtr> RoundTrip(const RequestPtr& req) const = 0;
};
using LayerPtr = std::shared_ptr<const Layer>;

enum class RedirectDecision { kFollow, kStop };
using RedirectPolicy = std::function<RedirectDecision(const Request& next, const std::vector<RequestPtr>& via)>;

// The HTTP client record: a transport and a redirect policy (no cookie jar,
// no overall time limit in this program).
struct HTTPClient {
  LayerPtr transport;
  RedirectPolicy check_redirect;  // absent: follow up to 10 redirects
  // Sends `req`, following redirects as the policy allows. A failure is a
  // URLError around the transport's error.
  Result<ResponsePtr> Do(RequestPtr req) const;
};

// A failed send: the operation ("Get"), the URL and the cause.
class URLError : public ErrorNode {
 public:
  URLError(std::string op, std::string url, Error err) : Op(std::move(op)), URL(std::move(url)), Err(std::move(err)) {}
  std::string Message() const override;
  std::vector<Error> Causes() const override { return {Err}; }
  std::string Op;
  std::string URL;
  Error Err;
};

// A network failure below HTTP.
class NetError : public ErrorNode {
 public:
  NetError(std::string op, std::string text, bool timeout = false, int sys_errno = 0, bool not_found = false)
      : Op(std::move(op)), Text(std::move(text)), Timeout(timeout), Errno(sys_errno), NotFound(not_found) {}
  std::string Message() const override { return Text; }
  std::vector<Error> Causes() const override;
  std::string Op;  // "dial", "read", "write", "lookup", "tls", "proxyconnect"
  std::string Text;
  bool Timeout;
  int Errno;
  bool NotFound;     // a name lookup that found no such host
  std::string Addr;  // the host:port it tried to reach, when known
  Error Err;         // the failure underneath, whose text Text already holds
  // A TLS handshake that got plain HTTP back: the server does not speak TLS.
  bool PlainHTTP = false;
};

namespace errs {
// The connection closed before the answer came.
extern const errors::Sentinel EndOfInput;
// The connection closed inside the answer body.
extern const errors::Sentinel UnexpectedEndOfInput;
}  // namespace errs

}  // namespace vn::transport

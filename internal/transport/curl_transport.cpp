#include "internal/transport/curl_transport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/transport/curl_shim.h"
#include "internal/transport/layers.h"

namespace vn::transport {

namespace {
struct Waker;
}  // namespace

// Idle handle pairs: a multi handle owns the connection cache, and its easy
// handle keeps the DNS and TLS session caches.
struct HTTPTransport::Pool {
  // What stays with an easy handle between its requests: the callbacks'
  // target and what the handle was last set to, so that a request like the
  // one before sets nothing again.
  struct Prepared {
    void* current = nullptr;  // the transfer the callbacks serve
    char errbuf[CURL_ERROR_SIZE]{};
    std::shared_ptr<Waker> waker;
    std::optional<ParsedURL> url;  // the URL set last, when it went out as it is
    unsigned proxy_generation = 0;
    std::optional<ParsedURL> proxy;  // the proxy the URL set last goes through
    // The header list set last and its lines, each ended by a NUL.
    curl_slist* headers = nullptr;
    std::string header_lines;
    std::string scratch;
    bool plain_get = false;
    bool basic = false;
    bool trace = false;
  };
  struct Handle {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    // Made when the per-transport options are set.
    std::unique_ptr<Prepared> prep;
  };
  std::mutex mu;
  std::vector<Handle> idle;
  const shim::Curl* curl = nullptr;
  static constexpr std::size_t kMaxIdle = 8;

  Result<Handle> take(const shim::Curl* c) {
    {
      std::lock_guard lk(mu);
      curl = c;
      if (!idle.empty()) {
        Handle h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    Handle h;
    h.multi = c->multi_init();
    h.easy = c->easy_init();
    if (!h.multi || !h.easy) {
      if (h.multi) c->multi_cleanup(h.multi);
      if (h.easy) c->easy_cleanup(h.easy);
      return Fail(errors::New("cannot create a libcurl handle"));
    }
    c->multi_setopt(h.multi, CURLMOPT_MAXCONNECTS, 8L);
    return h;
  }
  void give(Handle h) {
    std::unique_lock lk(mu);
    if (idle.size() < kMaxIdle) {
      idle.push_back(std::move(h));
      return;
    }
    lk.unlock();
    dispose(h);
  }
  void dispose(Handle& h) {
    curl->easy_cleanup(h.easy);
    curl->multi_cleanup(h.multi);
    if (h.prep && h.prep->headers) curl->slist_free_all(h.prep->headers);
  }
  ~Pool() {
    for (auto& h : idle) dispose(h);
  }
};

namespace {

// Proxy choice -----------------------------------------------------------

struct IPAddr {
  int family = 0;
  unsigned char bytes[16]{};
  int len() const { return family == AF_INET ? 4 : 16; }
};

std::optional<IPAddr> parseIP(const std::string& s) {
  IPAddr a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes) == 1) {
    a.family = AF_INET;
    return a;
  }
  if (inet_pton(AF_INET6, s.c_str(), a.bytes) == 1) {
    a.family = AF_INET6;
    // An IPv4-mapped address compares as IPv4.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(a.bytes, mapped, 12) == 0) {
      std::memmove(a.bytes, a.bytes + 12, 4);
      a.family = AF_INET;
    }
    return a;
  }
  return std::nullopt;
}

bool isLoopback(const IPAddr& a) {
  if (a.family == AF_INET) return a.bytes[0] == 127;
  static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(a.bytes, one, 16) == 0;
}

struct NoProxyRule {
  enum Kind { kAll, kCIDR, kIP, kDomain } kind;
  IPAddr ip;
  int prefix = 0;
  std::string host;  // ".example.com"
  std::string port;
  bool match_host = false;
};

struct ProxyEnv {
  std::optional<ParsedURL> http, https;
  bool cgi = false;
  std::vector<NoProxyRule> no_proxy;
};

std::string envAny(const char* a, const char* b) {
  const char* v = std::getenv(a);
  if (v && *v) return v;
  v = std::getenv(b);
  return v ? v : "";
}

std::optional<ParsedURL> parseProxy(const std::string& p) {
  if (p.empty()) return std::nullopt;
  auto u = ParseURL(p);
  if (!u || u->scheme.empty() || u->host.empty()) {
    auto v = ParseURL("http://" + p);
    if (v) return *v;
    return std::nullopt;
  }
  return *u;
}

// host:port split as for an address; false when it is not one.
bool splitHostPort(const std::string& addr, std::string& host, std::string& port) {
  if (!addr.empty() && addr[0] == '[') {
    auto close = addr.find(']');
    if (close == std::string::npos || close + 1 >= addr.size() || addr[close + 1] != ':') return false;
    host = addr.substr(1, close - 1);
    port = addr.substr(close + 2);
    return true;
  }
  auto colon = addr.rfind(':');
  if (colon == std::string::npos || addr.find(':') != colon) return false;
  host = addr.substr(0, colon);
  port = addr.substr(colon + 1);
  return true;
}

ProxyEnv loadProxyEnv() {
  ProxyEnv e;
  e.http = parseProxy(envAny("HTTP_PROXY", "http_proxy"));
  e.https = parseProxy(envAny("HTTPS_PROXY", "https_proxy"));
  const char* rm = std::getenv("REQUEST_METHOD");
  e.cgi = rm && *rm;
  for (auto& raw : text::Split(envAny("NO_PROXY", "no_proxy"), ",")) {
    std::string p = text::ToLower(std::string(text::TrimSpace(raw)));
    if (p.empty()) continue;
    NoProxyRule r;
    if (p == "*") {
      e.no_proxy = {NoProxyRule{NoProxyRule::kAll, {}, 0, "", "", false}};
      return e;
    }
    if (auto slash = p.find('/'); slash != std::string::npos) {
      auto ip = parseIP(p.substr(0, slash));
      auto bits = text::Atoi(p.substr(slash + 1));
      if (ip && bits && *bits >= 0 && *bits <= ip->len() * 8) {
        r.kind = NoProxyRule::kCIDR;
        r.ip = *ip;
        r.prefix = static_cast<int>(*bits);
        e.no_proxy.push_back(r);
        continue;
      }
    }
    std::string phost, pport;
    if (splitHostPort(p, phost, pport)) {
      if (phost.empty()) continue;
    } else {
      phost = p;
    }
    if (auto ip = parseIP(phost)) {
      r.kind = NoProxyRule::kIP;
      r.ip = *ip;
      r.port = pport;
      e.no_proxy.push_back(r);
      continue;
    }
    if (phost.empty()) continue;
    if (phost.rfind("*.", 0) == 0) phost = phost.substr(1);
    if (phost[0] != '.') {
      r.match_host = true;
      phost = "." + phost;
    }
    r.kind = NoProxyRule::kDomain;
    r.host = phost;
    r.port = pport;
    e.no_proxy.push_back(r);
  }
  return e;
}

std::mutex proxy_mu;
// Raised each time the proxy environment is read again: a handle's proxy
// setting is kept only for the environment it was chosen from.
std::atomic<unsigned> proxy_generation{1};
std::optional<ProxyEnv>& proxyEnv() {
  static std::optional<ProxyEnv> e;
  return e;
}

bool inCIDR(const IPAddr& ip, const IPAddr& net, int prefix) {
  if (ip.family != net.family) return false;
  int full = prefix / 8, rest = prefix % 8;
  if (std::memcmp(ip.bytes, net.bytes, static_cast<std::size_t>(full)) != 0) return false;
  if (rest == 0) return true;
  unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (ip.bytes[full] & mask) == (net.bytes[full] & mask);
}

bool useProxy(const ProxyEnv& e, const ParsedURL& url) {
  std::string host = text::ToLower(url.Hostname());
  std::string port = url.Port();
  if (port.empty()) port = url.scheme == "https" ? "443" : "80";
  if (host == "localhost") return false;
  auto ip = parseIP(host);
  if (ip && isLoopback(*ip)) return false;
  for (const auto& r : e.no_proxy) {
    switch (r.kind) {
      case NoProxyRule::kAll: return false;
      case NoProxyRule::kCIDR:
        if (ip && inCIDR(*ip, r.ip, r.prefix)) return false;
        break;
      case NoProxyRule::kIP:
        if (ip && ip->family == r.ip.family &&
            std::memcmp(ip->bytes, r.ip.bytes, static_cast<std::size_t>(ip->len())) == 0 &&
            (r.port.empty() || r.port == port))
          return false;
        break;
      case NoProxyRule::kDomain:
        if ((text::HasSuffix(host, r.host) || (r.match_host && host == r.host.substr(1))) &&
            (r.port.empty() || r.port == port))
          return false;
        break;
    }
  }
  return true;
}

// Errors -----------------------------------------------------------------

std::string lowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// The TLS library's words for a handshake answered by a server that speaks
// plain HTTP: its first bytes ("HTTP/1.1 400") read as a record header.
bool plainHTTPAnswer(std::string_view detail) {
  return detail.find("wrong version number") != std::string_view::npos ||
         detail.find("packet length too long") != std::string_view::npos;
}

std::string hostPort(const ParsedURL& u) {
  if (!u.Port().empty()) return u.host;
  std::string h = u.Hostname();
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + (u.scheme == "https" ? "443" : "80");
}

Error lookupError(const ParsedURL& u) {
  std::string host = u.Hostname();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (res) freeaddrinfo(res);
  if (rc == EAI_NONAME)
    return Error::Make<NetError>("dial", fmt::format("dial tcp: lookup {}: no such host", host), false, 0, true);
  std::string why = rc == 0 ? "temporary failure" : lowerFirst(gai_strerror(rc));
  return Error::Make<NetError>("dial", fmt::format("dial tcp: lookup {}: {}", host, why));
}

// One transfer in progress -------------------------------------------------

struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
  const shim::Curl* curl = nullptr;
  void wake() {
    std::lock_guard lk(mu);
    if (multi) curl->multi_wakeup(multi);
  }
  // A handle's waker serves each of its transfers in turn; a transfer that
  // ended may still call it.
  void attach(const shim::Curl* c, CURLM* m) {
    std::lock_guard lk(mu);
    curl = c;
    multi = m;
  }
  void detach() {
    std::lock_guard lk(mu);
    multi = nullptr;
  }
};

thread_local std::shared_ptr<CertLoader> tls_cert_loader;
thread_local Error* tls_cert_error = nullptr;

int clientCertCallback(SSL* ssl, X509** x509, EVP_PKEY** pkey) {
  auto lib = shim::LoadSSL();
  if (!lib || !tls_cert_loader) return 0;
  auto cert = tls_cert_loader->Get();
  if (!cert) {
    if (tls_cert_error) *tls_cert_error = cert.error();
    return 0;
  }
  const shim::SSLLib& s = **lib;
  const auto& chain = (*cert)->chain();
  for (std::size_t i = 1; i < chain.size(); ++i) {
    // SSL_add1_chain_cert
    s.SSL_ctrl(ssl, 89 /* SSL_CTRL_CHAIN_CERT */, 1, chain[i].get());
  }
  s.X509_up_ref(chain[0].get());
  s.EVP_PKEY_up_ref((*cert)->key());
  *x509 = chain[0].get();
  *pkey = (*cert)->key();
  return 1;
}

CURLcode sslContextCallback(CURL*, void* ssl_ctx, void*) {
  auto lib = shim::LoadSSL();
  if (!lib) return CURLE_SSL_CERTPROBLEM;
  (*lib)->SSL_CTX_set_client_cert_cb(static_cast<SSL_CTX*>(ssl_ctx), clientCertCallback);
  return CURLE_OK;
}

// One transfer in progress, and the answer body it reads.
class Transfer : public Body {
 public:
  Transfer(const shim::Curl* c, std::shared_ptr<HTTPTransport::Pool> pool, HTTPTransport::Pool::Handle h,
           RequestPtr req, std::shared_ptr<CertLoader> cert)
      : c_(c), pool_(std::move(pool)), h_(std::move(h)), req_(std::move(req)), cert_(std::move(cert)) {}
  ~Transfer() { finish(false); }

  // `user_agent_line` goes out when the request has no User-Agent of its own.
  Error setup(bool insecure, const std::string& user_agent_line);
  // Limits the wait for the answer head, from now, and each body read.
  void limitWaits(std::chrono::nanoseconds timeout) {
    timeout_ = timeout;
    deadline_ = std::chrono::steady_clock::now() + timeout;
  }
  // Drives the transfer until the answer head arrived or it ended.
  Result<ResponsePtr> awaitHead();
  Result<std::size_t> read(char* buf, std::size_t n);
  Error appendRest(std::string& out, std::size_t limit);
  Result<std::int64_t> writeTo(const Sink& sink);
  void close();
  Result<std::size_t> Read(char* buf, std::size_t n) override { return read(buf, n); }
  Error AppendRest(std::string& out, std::size_t limit) override { return appendRest(out, limit); }
  Result<std::int64_t> WriteTo(const Sink& sink) override { return writeTo(sink); }
  Error Close() override {
    close();
    return {};
  }

 private:
  static size_t onHeader(char* data, size_t size, size_t n, void* self);
  static size_t onWrite(char* data, size_t size, size_t n, void* self);
  static size_t onRead(char* data, size_t size, size_t n, void* self);
  static int onSeek(void* self, curl_off_t offset, int origin);
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static int onPrereq(void* self, char* primary_ip, char* local_ip, int primary_port, int local_port);
  // The transfer a callback's data pointer (the handle's prepared state) serves.
  static Transfer* of(void* prepared) {
    return static_cast<Transfer*>(static_cast<HTTPTransport::Pool::Prepared*>(prepared)->current);
  }
  void setHeaders(const std::string& user_agent_line, bool posts);

  // One round of work: perform, then wait for the sockets when nothing is
  // ready. Sets done_ when the transfer ended.
  void step(bool wait);
  // `k` buffered bytes were taken: a paused transfer resumes once most of
  // the buffer is.
  void consumed(std::size_t k);
  // The body bytes the head announced and that are still to come, `most` at
  // most; 0 when unknown.
  std::size_t expected(std::size_t most) const;
  // A reader's turn with nothing buffered: resumes a paused transfer, ends
  // the body (kEnd; `err` on failure) or waits for data, the wait limited
  // from the first turn after `waited` was cleared. What arrives meanwhile
  // goes into `sink`, `room` bytes at most, else into the buffer, or to
  // the drain while one is set.
  enum class Turn { kAgain, kEnd };
  Turn turn(bool& waited, Error& err, std::string* sink, std::size_t room);
  // Whether the wait limit passed; if so the transfer ends with `what` as
  // its error ("no answer").
  bool expired(const char* what);
  Error failure();
  void reportConn();
  // Takes the easy handle off the multi handle and gives both back to the
  // pool; a transfer cut short loses its connection.
  void finish(bool /*complete*/);

  const shim::Curl* c_;
  std::shared_ptr<HTTPTransport::Pool> pool_;
  HTTPTransport::Pool::Handle h_;
  RequestPtr req_;
  std::shared_ptr<CertLoader> cert_;
  std::shared_ptr<Waker> waker_;
  Context::CallbackId ctx_cb_ = 0;
  bool attached_ = false;
  bool released_ = false;

  // Answer head.
  int status_ = 0;
  std::string proto_, reason_;
  Header header_;
  bool head_done_ = false;
  // The first Content-Length of the head, read as it arrives, and whether
  // the head names a transfer coding.
  bool length_seen_ = false;
  std::int64_t length_ = -1;
  // Body bytes taken in so far.
  std::int64_t received_ = 0;
  bool coded_ = false;

  // Answer body.
  std::string buf_;
  std::size_t buf_off_ = 0;
  // A reader taking the rest whole, while it waits: the body goes straight
  // into its string, `sink_room_` bytes at most; `sank_` once some did.
  std::string* sink_ = nullptr;
  std::size_t sink_room_ = 0;
  bool sank_ = false;
  // A reader taking the rest piece by piece: what arrives is handed to it
  // from the library's own buffer. Its first failure ends the transfer.
  const Sink* drain_ = nullptr;
  Error drain_err_;
  bool paused_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::atomic<bool> closed_{false};
  std::mutex read_mu_;

  // Request body.
  BodyPtr upload_;
  std::int64_t uploaded_ = 0;
  bool upload_end_seen_ = false;
  Error upload_err_;
  bool conn_reported_ = false;
  Error cert_err_;

  // The wait limit, when the transport has one for this request.
  std::chrono::nanoseconds timeout_{};
  std::chrono::steady_clock::time_point deadline_{};
  Error timeout_err_;
};

// Whether two URLs write the same text.
bool sameURL(const ParsedURL& a, const ParsedURL& b) {
  return a.host == b.host && a.path == b.path && a.raw_path == b.raw_path && a.raw_query == b.raw_query &&
         a.scheme == b.scheme && a.opaque == b.opaque && a.force_query == b.force_query && a.omit_host == b.omit_host &&
         a.fragment == b.fragment && !a.user && !b.user;
}

Error Transfer::setup(bool insecure, const std::string& user_agent_line) {
  CURL* e = h_.easy;
  const Request& r = *req_;
  if (!h_.prep) {
    h_.prep = std::make_unique<HTTPTransport::Pool::Prepared>();
    auto* p = h_.prep.get();
    // What is the same for every request this transport sends, set once per
    // handle; the callbacks find the transfer they serve through `p`.
    c_->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    c_->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    c_->easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    c_->easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    c_->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    c_->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    c_->easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    c_->easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 30L);
    c_->easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 30L);
    c_->easy_setopt(e, CURLOPT_MAXAGE_CONN, 90L);
    c_->easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    c_->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, insecure ? 0L : 1L);
    c_->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, insecure ? 0L : 2L);
    c_->easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The proxy choice applies NO_PROXY itself; libcurl must not apply its own rules.
    c_->easy_setopt(e, CURLOPT_NOPROXY, "");
    c_->easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    c_->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    // Large transfers (release assets, artifacts) move in fewer, bigger steps.
    c_->easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    c_->easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
    c_->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    c_->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    c_->easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::onRead);
    c_->easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
    c_->easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    c_->easy_setopt(e, CURLOPT_ERRORBUFFER, p->errbuf);
    c_->easy_setopt(e, CURLOPT_HEADERDATA, p);
    c_->easy_setopt(e, CURLOPT_WRITEDATA, p);
    c_->easy_setopt(e, CURLOPT_XFERINFODATA, p);
    c_->easy_setopt(e, CURLOPT_READDATA, p);
    c_->easy_setopt(e, CURLOPT_SEEKDATA, p);
    c_->easy_setopt(e, CURLOPT_PREREQDATA, p);
    if (cert_) {
      c_->easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &sslContextCallback);
      // Sessions resumed from another connection would skip the certificate request.
      c_->easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    p->waker = std::make_shared<Waker>();
  }
  auto& p = *h_.prep;
  p.current = this;
  p.errbuf[0] = '\0';

  // The URL and its proxy, unless the handle's last request went to the same.
  // Credentials and a fragment never go on the wire in the URL.
  bool asWritten = !r.url.user && r.url.fragment.empty();
  unsigned generation = proxy_generation.load(std::memory_order_relaxed);
  if (!asWritten || !p.url || p.proxy_generation != generation || !sameURL(*p.url, r.url)) {
    std::string url;
    if (!asWritten) {
      ParsedURL target = r.url;
      target.user.reset();
      target.fragment.clear();
      url = target.String();
      p.url.reset();
    } else {
      url = r.url.String();
      p.url = r.url;
    }
    c_->easy_setopt(e, CURLOPT_URL, url.c_str());
    std::string proxy = ProxyFor(r.url);
    if (text::HasPrefix(proxy, "socks5://")) proxy = "socks5h://" + proxy.substr(9);
    c_->easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    p.proxy.reset();
    if (auto parsed = ParseURL(proxy); parsed && !proxy.empty()) p.proxy = *parsed;
    p.proxy_generation = generation;
  }
  bool trace = r.ctx.Trace() && r.ctx.Trace()->got_conn;
  if (trace != p.trace) {
    c_->easy_setopt(e, CURLOPT_PREREQFUNCTION, trace ? &Transfer::onPrereq : nullptr);
    p.trace = trace;
  }

  // Every method option is set each time the method differs from a plain GET
  // before it, so nothing of the handle's last request carries over (no-body
  // goes first: clearing it resets the method).
  const char* method = r.method.c_str();
  std::string_view m = r.method;
  bool body = HasBody(r.body);
  bool posts = body || m == "POST" || m == "PUT" || m == "PATCH";
  bool plainGet = !body && m == "GET";
  if (body) upload_ = r.body;
  if (!plainGet || !p.plain_get) {
    c_->easy_setopt(e, CURLOPT_NOBODY, m == "HEAD" && !body ? 1L : 0L);
    if (body) {
      c_->easy_setopt(e, CURLOPT_POST, 1L);
      c_->easy_setopt(e, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
      c_->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                      static_cast<curl_off_t>(r.content_length >= 0 ? r.content_length : -1));
      c_->easy_setopt(e, CURLOPT_CUSTOMREQUEST, m != "POST" ? method : nullptr);
    } else if (posts) {
      c_->easy_setopt(e, CURLOPT_POST, 1L);
      c_->easy_setopt(e, CURLOPT_POSTFIELDS, "");
      c_->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      c_->easy_setopt(e, CURLOPT_CUSTOMREQUEST, m != "POST" ? method : nullptr);
    } else if (m == "HEAD") {
      c_->easy_setopt(e, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    } else {
      c_->easy_setopt(e, CURLOPT_HTTPGET, 1L);
      c_->easy_setopt(e, CURLOPT_CUSTOMREQUEST, m != "GET" ? method : nullptr);
    }
  }
  p.plain_get = plainGet;

  setHeaders(user_agent_line, posts);
  // Credentials from the URL are set or cleared for each request: they must
  // not reach the next request on this handle.
  bool basic = r.url.user && !r.header.Has("Authorization");
  if (basic || p.basic) {
    c_->easy_setopt(e, CURLOPT_USERNAME, basic ? r.url.user->username.c_str() : nullptr);
    c_->easy_setopt(e, CURLOPT_PASSWORD, basic ? r.url.user->password.c_str() : nullptr);
  }
  p.basic = basic;

  if (c_->multi_add_handle(h_.multi, e) != CURLM_OK) return errors::New("cannot start the transfer");
  attached_ = true;
  waker_ = p.waker;
  waker_->attach(c_, h_.multi);
  auto waker = waker_;
  ctx_cb_ = r.ctx.ctx().OnDone([waker] { waker->wake(); });
  return {};
}

// Headers exactly as the request has them; libcurl's own defaults that the
// request did not ask for are removed. The list is made again only when it
// differs from the handle's last one.
void Transfer::setHeaders(const std::string& user_agent_line, bool posts) {
  const Request& r = *req_;
  auto& p = *h_.prep;
  std::string& lines = p.scratch;
  lines.clear();
  auto add = [&](std::string_view line) {
    lines += line;
    lines += '\0';
  };
  // The default agent takes its place in the name order, as if the request
  // had it; names come sorted, so the first one past it shows it is missing.
  bool agent = !user_agent_line.empty();
  bool accept = false, expect = false, type = false;
  for (const auto& [name, values] : r.header) {
    std::string_view n = name;
    if (agent && n >= "User-Agent") {
      if (n != "User-Agent") add(user_agent_line);
      agent = false;
    }
    accept = accept || n == "Accept";
    expect = expect || n == "Expect";
    type = type || n == "Content-Type";
    if (n == "Host" || n == "Content-Length" || n == "Transfer-Encoding") continue;
    for (const auto& v : values) {
      lines += name;
      if (v.empty()) {
        lines += ';';
      } else {
        lines += ": ";
        lines += v;
      }
      lines += '\0';
    }
  }
  if (agent) add(user_agent_line);
  if (!accept) add("Accept:");
  // libcurl adds these two only to a request that posts; each entry costs a
  // scan of the list for every header libcurl considers.
  if (posts && !expect) add("Expect:");
  if (posts && !type) add("Content-Type:");
  if (lines == p.header_lines) return;
  curl_slist* list = nullptr;
  for (std::size_t at = 0; at < lines.size();) {
    const char* line = lines.c_str() + at;
    list = c_->slist_append(list, line);
    at += std::strlen(line) + 1;
  }
  c_->easy_setopt(h_.easy, CURLOPT_HTTPHEADER, list);
  if (p.headers) c_->slist_free_all(p.headers);
  p.headers = list;
  std::swap(p.header_lines, lines);
}

size_t Transfer::onHeader(char* data, size_t size, size_t n, void* self) {
  auto* t = of(self);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->header_ = Header();
    t->length_seen_ = false;
    t->length_ = -1;
    t->received_ = 0;
    t->coded_ = false;
    auto sp = line.find(' ');
    t->proto_.assign(line.substr(0, sp));
    if (t->proto_ == "HTTP/1.1" || t->proto_ == "HTTP/1.0") {
    } else if (t->proto_ == "HTTP/2") {
      t->proto_ = "HTTP/2.0";
    }
    auto rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    auto sp2 = rest.find(' ');
    auto code = text::Atoi(rest.substr(0, sp2));
    t->status_ = code ? static_cast<int>(*code) : 0;
    t->reason_.assign(sp2 == std::string_view::npos ? std::string_view() : rest.substr(sp2 + 1));
  } else if (line.empty()) {
    if (t->status_ >= 200 || t->status_ == 101) t->head_done_ = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    auto name = line.substr(0, colon);
    auto value = text::TrimSpace(line.substr(colon + 1));
    // Both names are plain tokens, so any spelling of them is the canonical one.
    if (!t->length_seen_ && text::EqualFold(name, "Content-Length")) {
      t->length_seen_ = true;
      if (auto n = text::ParseInt(value, 10, 64)) t->length_ = *n;
    } else if (text::EqualFold(name, "Transfer-Encoding")) {
      t->coded_ = true;
    }
    t->header_.Add(name, std::string(value));
  }
  return size * n;
}

size_t Transfer::onWrite(char* data, size_t size, size_t n, void* self) {
  auto* t = of(self);
  const std::size_t len = size * n;
  if (t->drain_ && t->buf_off_ == t->buf_.size()) {
    if (len == 0) return 0;
    t->sank_ = true;
    if (Error err = (*t->drain_)(std::string_view(data, len))) {
      t->drain_err_ = std::move(err);
      return 0;
    }
    t->received_ += static_cast<std::int64_t>(len);
    return len;
  }
  if (t->sink_ && t->sink_room_ > 0 && t->buf_off_ == t->buf_.size()) {
    const std::size_t k = std::min(len, t->sink_room_);
    t->sink_->append(data, k);
    t->sink_room_ -= k;
    t->sank_ = true;
    t->received_ += static_cast<std::int64_t>(len);
    if (k == len) return len;
    // A write is taken whole or not at all: what is past the reader's limit
    // waits in the buffer.
    t->buf_.assign(data + k, len - k);
    t->buf_off_ = 0;
    return len;
  }
  if (t->buf_.size() - t->buf_off_ >= 256 * 1024) {
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->buf_off_ > 0 && t->buf_off_ == t->buf_.size()) {
    t->buf_.clear();
    t->buf_off_ = 0;
  }
  // Room for what the head announced, as far as the buffer holds it before
  // the transfer pauses.
  if (t->buf_.empty()) t->buf_.reserve(t->expected(512 * 1024));
  t->buf_.append(data, len);
  t->received_ += static_cast<std::int64_t>(len);
  return len;
}

std::size_t Transfer::expected(std::size_t most) const {
  if (coded_ || length_ <= received_) return 0;
  return static_cast<std::size_t>(std::min<std::int64_t>(length_ - received_, static_cast<std::int64_t>(most)));
}

// The socket of the connection libcurl chose, found by its two ports
// (libcurl reports the socket itself only once a transfer is over).
int findSocket(int local_port, const std::string& peer_ip, int peer_port) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int found = -1;
  while (dirent* e = readdir(d)) {
    int fd = std::atoi(e->d_name);
    if (fd <= 2 || fd == dirfd(d)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    auto port = [](const sockaddr_storage& ss) {
      if (ss.ss_family == AF_INET) return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port));
      if (ss.ss_family == AF_INET6) return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port));
      return -1;
    };
    if (port(local) != local_port || port(peer) != peer_port) continue;
    char ip[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, ip, sizeof ip);
    else inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, ip, sizeof ip);
    if (peer_ip.empty() || peer_ip == ip) {
      found = fd;
      break;
    }
  }
  closedir(d);
  return found;
}

int Transfer::onPrereq(void* self, char* primary_ip, char*, int primary_port, int local_port) {
  auto* t = of(self);
  if (!t->conn_reported_) {
    t->conn_reported_ = true;
    t->req_->ctx.Trace()->got_conn(findSocket(local_port, primary_ip ? primary_ip : "", primary_port));
  }
  return CURL_PREREQFUNC_OK;
}

void Transfer::reportConn() {
  if (conn_reported_) return;
  conn_reported_ = true;
  const auto& trace = req_->ctx.Trace();
  if (trace && trace->got_conn) trace->got_conn(-1);
}

size_t Transfer::onRead(char* data, size_t size, size_t n, void* self) {
  auto* t = of(self);
  t->reportConn();
  auto got = t->upload_->Read(data, size * n);
  if (!got) {
    t->upload_err_ = got.error();
    return CURL_READFUNC_ABORT;
  }
  t->uploaded_ += static_cast<std::int64_t>(*got);
  std::int64_t want = t->req_->content_length;
  if (want >= 0 && t->uploaded_ >= want && !t->upload_end_seen_) {
    // libcurl stops at the declared length; reading on shows the body's end
    // to the layers that wait for it, and catches a body longer than said.
    t->upload_end_seen_ = true;
    char extra;
    auto more = t->upload_->Read(&extra, 1);
    if (!more) {
      t->upload_err_ = more.error();
      return CURL_READFUNC_ABORT;
    }
    if (*more > 0 || t->uploaded_ > want) {
      t->upload_err_ = errors::Format("request body is longer than its declared length {}", want);
      return CURL_READFUNC_ABORT;
    }
  }
  return *got;
}

int Transfer::onSeek(void* self, curl_off_t offset, int origin) {
  auto* t = of(self);
  // Only a rewind to the start is possible: the body is opened again.
  if (offset != 0 || origin != SEEK_SET || !t->req_->get_body) return CURL_SEEKFUNC_CANTSEEK;
  auto b = t->req_->get_body();
  if (!b) return CURL_SEEKFUNC_FAIL;
  t->upload_ = *b;
  t->uploaded_ = 0;
  t->upload_end_seen_ = false;
  return CURL_SEEKFUNC_OK;
}

int Transfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = of(self);
  if (t->req_->ctx.ctx().Done() || t->cert_err_ || t->closed_.load()) return 1;
  return 0;
}

void Transfer::step(bool wait) {
  if (req_->ctx.ctx().Done() && !done_) {
    // Cancelled: the transfer ends here, its connection with it.
    done_ = true;
    result_ = CURLE_ABORTED_BY_CALLBACK;
    return;
  }
  tls_cert_loader = cert_;
  tls_cert_error = &cert_err_;
  int running = 0;
  c_->multi_perform(h_.multi, &running);
  int left = 0;
  while (CURLMsg* msg = c_->multi_info_read(h_.multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h_.easy) {
      done_ = true;
      result_ = msg->data.result;
    }
  }
  // Bytes already waiting for the reader, or a transfer paused because they
  // fill the buffer, need no wait: a paused transfer's socket is not polled,
  // so the wait would last its whole timeout.
  if (!done_ && wait && !paused_ && buf_off_ == buf_.size() && !sank_) {
    int ms = 1000;
    if (timeout_.count() > 0) {
      // Up to the limit, rounded up so that the wait ends past it.
      auto left = deadline_ - std::chrono::steady_clock::now();
      auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      ms = static_cast<int>(std::clamp<decltype(left_ms)>(left_ms, 0, 1000));
    }
    int numfds = 0;
    c_->multi_poll(h_.multi, nullptr, 0, ms, &numfds);
  }
  tls_cert_loader.reset();
  tls_cert_error = nullptr;
}

bool Transfer::expired(const char* what) {
  if (timeout_.count() <= 0 || std::chrono::steady_clock::now() < deadline_) return false;
  // The transfer ends here, its connection with it.
  timeout_err_ = responseTimeoutError(what, timeout_);
  done_ = true;
  result_ = CURLE_ABORTED_BY_CALLBACK;
  return true;
}

Error Transfer::failure() {
  const Context& ctx = req_->ctx.ctx();
  if (timeout_err_) return timeout_err_;
  if (cert_err_) return cert_err_;
  if (upload_err_) return upload_err_;
  if (ctx.Done()) return ctx.Err();
  const Request& r = *req_;
  long os_errno = 0;
  c_->easy_getinfo(h_.easy, CURLINFO_OS_ERRNO, &os_errno);
  const char* errbuf = h_.prep->errbuf;
  std::string detail = errbuf[0] ? std::string(errbuf) : std::string(c_->easy_strerror(result_));
  std::string addr = hostPort(r.url);
  // A request through a proxy that never got a connection to it failed at
  // the proxy, not at the instance: the error names the proxy's address only,
  // never its credentials.
  const auto& proxy = h_.prep->proxy;
  bool atProxy = false;
  if (proxy) {
    long connectCode = 0;
    curl_off_t connected = 0;
    c_->easy_getinfo(h_.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    c_->easy_getinfo(h_.easy, CURLINFO_CONNECT_TIME_T, &connected);
    atProxy = result_ == CURLE_COULDNT_RESOLVE_PROXY || (connectCode == 0 && connected == 0);
    if (atProxy) addr = hostPort(*proxy);
  }
  auto viaProxy = [&](std::shared_ptr<NetError> dial) {
    if (!atProxy) return Error(std::move(dial));
    dial->Addr = addr;
    auto e = std::make_shared<NetError>("proxyconnect", "proxyconnect tcp: " + dial->Text);
    e->Err = Error(std::move(dial));
    return Error(std::move(e));
  };
  switch (result_) {
    case CURLE_COULDNT_RESOLVE_HOST: return lookupError(r.url);
    case CURLE_COULDNT_RESOLVE_PROXY: {
      auto e = std::make_shared<NetError>("proxyconnect", "proxyconnect tcp: " + detail);
      if (proxy) {
        e->Err = lookupError(*proxy);
        e->Text = "proxyconnect tcp: " + e->Err.Message();
      }
      return Error(std::move(e));
    }
    case CURLE_COULDNT_CONNECT:
      if (os_errno)
        return viaProxy(std::make_shared<NetError>(
            "dial", fmt::format("dial tcp {}: connect: {}", addr, errors::ErrnoText(static_cast<int>(os_errno))), false,
            static_cast<int>(os_errno)));
      return viaProxy(std::make_shared<NetError>("dial", fmt::format("dial tcp {}: {}", addr, detail)));
    case CURLE_OPERATION_TIMEDOUT:
      return viaProxy(std::make_shared<NetError>("dial", fmt::format("dial tcp {}: i/o timeout", addr), true));
    case CURLE_GOT_NOTHING:
      return errors::WithCause(fmt::format("the server at {} closed the connection without answering", addr),
                               errs::EndOfInput);
    case CURLE_PARTIAL_FILE: return errors::Wrapf(errs::UnexpectedEndOfInput, "the answer from {} was cut short", addr);
    case CURLE_OUT_OF_MEMORY:
      // The library's word for a header line over its limit.
      if (!head_done_) return errors::Format("the answer from {} has a header that is too large", addr);
      return errors::New(detail);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: {
      const char* op = result_ == CURLE_RECV_ERROR ? "read" : "write";
      if (os_errno == ECONNRESET || os_errno == EPIPE)
        return Error::Make<NetError>(
            op, fmt::format("{} tcp {}: {}", op, addr, errors::ErrnoText(static_cast<int>(os_errno))), false,
            static_cast<int>(os_errno));
      return Error::Make<NetError>(op, detail);
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: {
      auto e = std::make_shared<NetError>("tls", "tls: " + detail);
      e->PlainHTTP = plainHTTPAnswer(detail);
      return Error(std::move(e));
    }
    default: return errors::New(detail);
  }
}

Result<ResponsePtr> Transfer::awaitHead() {
  while (!head_done_ && !done_) {
    step(true);
    if (!head_done_ && !done_ && expired("no answer")) break;
  }
  if (!head_done_) {
    Error err = failure();
    finish(false);
    return Fail(err);
  }
  reportConn();
  auto resp = std::make_shared<Response>();
  resp->status_code = status_;
  // "200 OK", or the bare code when there is no text for it.
  resp->status = std::to_string(status_);
  if (!reason_.empty()) {
    resp->status += ' ';
    resp->status += reason_;
  } else if (const std::string text = StatusText(status_); !text.empty()) {
    resp->status += ' ';
    resp->status += text;
  }
  resp->proto = proto_.empty() ? "HTTP/1.1" : proto_;
  if (!coded_) resp->content_length = length_;
  // Trailers that arrive later are not part of the answer head.
  resp->header = std::move(header_);
  header_ = Header();
  resp->request = req_;
  if (req_->method == "HEAD" || status_ == 204 || status_ == 304)
    resp->content_length = resp->content_length < 0 ? 0 : resp->content_length;
  return resp;
}

void Transfer::consumed(std::size_t k) {
  buf_off_ += k;
  if (paused_ && buf_.size() - buf_off_ < 64 * 1024) {
    paused_ = false;
    c_->easy_pause(h_.easy, CURLPAUSE_CONT);
  }
}

Transfer::Turn Transfer::turn(bool& waited, Error& err, std::string* sink, std::size_t room) {
  if (paused_) {
    paused_ = false;
    c_->easy_pause(h_.easy, CURLPAUSE_CONT);
    return Turn::kAgain;
  }
  if (done_ || released_) {
    if (!released_ && result_ == CURLE_OK) finish(true);
    if (result_ != CURLE_OK) {
      err = failure();
      finish(false);
    }
    return Turn::kEnd;
  }
  if (timeout_.count() > 0) {
    if (!waited) {
      deadline_ = std::chrono::steady_clock::now() + timeout_;
      waited = true;
    } else if (expired("no data received")) {
      return Turn::kAgain;
    }
  }
  sink_ = sink;
  sink_room_ = room;
  sank_ = false;
  step(true);
  sink_ = nullptr;
  sank_ = false;
  return Turn::kAgain;
}

Result<std::size_t> Transfer::read(char* out, std::size_t n) {
  std::lock_guard lk(read_mu_);
  // The wait limit starts with the first wait of this read.
  bool waited = false;
  for (;;) {
    if (closed_.load()) return Fail(errors::New("read on a closed answer body"));
    if (buf_off_ < buf_.size()) {
      std::size_t k = std::min(n, buf_.size() - buf_off_);
      std::memcpy(out, buf_.data() + buf_off_, k);
      consumed(k);
      return k;
    }
    Error err;
    if (turn(waited, err, nullptr, 0) == Turn::kEnd) {
      if (err) return Fail(err);
      return std::size_t{0};
    }
  }
}

// As reads one after another would, each wait for data limited alike, with
// each piece handed over from where the library received it.
Result<std::int64_t> Transfer::writeTo(const Sink& sink) {
  std::lock_guard lk(read_mu_);
  std::int64_t total = 0;
  bool waited = false;
  for (;;) {
    if (closed_.load()) return Fail(errors::New("read on a closed answer body"));
    if (buf_off_ < buf_.size()) {
      const std::size_t k = buf_.size() - buf_off_;
      Error err = sink(std::string_view(buf_).substr(buf_off_, k));
      consumed(k);
      if (err) return Fail(err);
      total += static_cast<std::int64_t>(k);
      waited = false;
      continue;
    }
    const std::int64_t before = received_;
    drain_ = &sink;
    Error err;
    const Turn t = turn(waited, err, nullptr, 0);
    drain_ = nullptr;
    if (drain_err_) {
      // The transfer ends with the sink's failure, its connection with it.
      done_ = true;
      result_ = CURLE_WRITE_ERROR;
      finish(false);
      return Fail(std::exchange(drain_err_, Error()));
    }
    total += received_ - before;
    if (received_ > before) waited = false;
    if (t == Turn::kEnd) {
      if (err) return Fail(err);
      return total;
    }
  }
}

// As reads one after another would, each wait for data limited alike, with
// the bytes that arrive while it waits put straight into `out`.
Error Transfer::appendRest(std::string& out, std::size_t limit) {
  std::lock_guard lk(read_mu_);
  std::size_t got = 0;
  bool waited = false;
  for (;;) {
    if (closed_.load()) return errors::New("read on a closed answer body");
    if (got >= limit) return {};
    if (buf_off_ < buf_.size()) {
      std::size_t k = std::min(limit - got, buf_.size() - buf_off_);
      if (out.empty() && buf_off_ == 0 && k == buf_.size()) {
        // The buffer whole is what the reader wants: it is handed over.
        out.swap(buf_);
        buf_.clear();
        buf_off_ = 0;
        consumed(0);
      } else {
        out.append(buf_, buf_off_, k);
        consumed(k);
      }
      got += k;
      waited = false;
      continue;
    }
    // Room for the rest the head announced, as far as the limit and a sane
    // size go.
    const std::size_t want = std::min(expected(16 << 20), limit - got);
    if (out.capacity() - out.size() < want) out.reserve(out.size() + want);
    const std::size_t before = out.size();
    Error err;
    if (turn(waited, err, &out, limit - got) == Turn::kEnd) return err;
    if (out.size() > before) {
      got += out.size() - before;
      waited = false;
    }
  }
}

void Transfer::close() {
  closed_.store(true);
  // A reader in the middle of a wait holds the lock: wake it, then wait for it.
  std::unique_lock lk(read_mu_, std::try_to_lock);
  if (!lk.owns_lock()) {
    if (waker_) waker_->wake();
    lk.lock();
  }
  finish(done_ && result_ == CURLE_OK);
}

void Transfer::finish(bool) {
  if (released_) return;
  released_ = true;
  if (ctx_cb_) req_->ctx.ctx().RemoveCallback(ctx_cb_);
  ctx_cb_ = 0;
  if (waker_) waker_->detach();
  if (attached_) c_->multi_remove_handle(h_.multi, h_.easy);
  attached_ = false;
  if (h_.prep) h_.prep->current = nullptr;
  pool_->give(std::move(h_));
}

}  // namespace

std::string ProxyFor(const ParsedURL& url) {
  std::lock_guard lk(proxy_mu);
  auto& e = proxyEnv();
  if (!e) e = loadProxyEnv();
  const std::optional<ParsedURL>* proxy = nullptr;
  if (url.scheme == "https") proxy = &e->https;
  else if (url.scheme == "http" && !e->cgi) proxy = &e->http;
  if (!proxy || !*proxy) return "";
  if (!useProxy(*e, url)) return "";
  return (*proxy)->String();
}

void ReloadProxyEnvironment() {
  std::lock_guard lk(proxy_mu);
  proxyEnv() = loadProxyEnv();
  proxy_generation.fetch_add(1);
}

std::optional<long> QueuedBytes(int fd) {
  if (fd < 0) return std::nullopt;
  int queued = 0;
  if (ioctl(fd, 0x5411 /* TIOCOUTQ */, &queued) != 0) return std::nullopt;
  return queued;
}

HTTPTransport::HTTPTransport(TransportConfig cfg)
    : cfg_(std::move(cfg)),
      user_agent_line_(cfg_.user_agent.empty() ? "" : "User-Agent: " + cfg_.user_agent),
      pool_(std::make_shared<Pool>()) {}
HTTPTransport::~HTTPTransport() = default;

std::shared_ptr<HTTPTransport> HTTPTransport::CloneWith(TransportConfig cfg) const {
  return std::make_shared<HTTPTransport>(std::move(cfg));
}

Result<ResponsePtr> HTTPTransport::RoundTrip(const RequestPtr& req) const {
  auto closeBody = [&] {
    if (HasBody(req->body)) (void)req->body->Close();
  };
  if (req->url.scheme != "http" && req->url.scheme != "https") {
    closeBody();
    return Fail(errors::Format("unsupported protocol scheme {}", text::Quote(req->url.scheme)));
  }
  if (req->url.host.empty()) {
    closeBody();
    return Fail(errors::New("request URL has no host"));
  }
  auto curl = shim::LoadCurl();
  if (!curl) {
    closeBody();
    return Fail(curl.error());
  }
  auto h = pool_->take(*curl);
  if (!h) {
    closeBody();
    return Fail(h.error());
  }
  auto t = std::make_shared<Transfer>(*curl, pool_, std::move(*h), req, cfg_.client_cert);
  if (cfg_.response_timeout.count() > 0 && !HasBody(req->body) && !req->ctx.Unbounded())
    t->limitWaits(cfg_.response_timeout);
  if (auto err = t->setup(cfg_.insecure, user_agent_line_)) {
    closeBody();
    return Fail(err);
  }
  auto resp = t->awaitHead();
  if (HasBody(req->body)) (void)req->body->Close();
  if (!resp) return resp;
  (*resp)->body = std::move(t);
  return resp;
}

}  // namespace vn::transport

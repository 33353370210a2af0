#include "internal/testing/fake_forge.h"

#include "internal/testing/wire.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vn::testing {
namespace {

// Compares header names without regard to case. The sizes come first because this form of
// `std::equal` takes `b` to be at least as long as `a`; the casts are there because `tolower` is
// undefined for negative values.
bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The port of a socket's own end, or of the far end with `peer`, in host byte order. It gives -1
// when there is none, as for the far end of a listening socket.
int localPort(int fd, bool peer) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (rc != 0) return -1;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return -1;
}

// The HTTP library hides the connection's socket; find it by its two ports
// and shut it down so the client sees the connection end without an answer.
void shutdownConnection(int server_port, int remote_port) {
  // The descriptor limit can be unlimited (-1) or huge; the cap bounds the scan.
  long max_fd = sysconf(_SC_OPEN_MAX);
  if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
  for (int fd = 3; fd < max_fd; ++fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    // Both ports are needed: the server's port alone would also match the listening socket and the
    // connections of other clients. A client in the same process has the two ports the other way
    // round, so its own end is left alone.
    if (localPort(fd, false) == server_port && localPort(fd, true) == remote_port) {
      // A reset rather than a polite close, as a crashed server gives.
      linger lg{1, 0};
      // Lingering for zero seconds makes the later close send a reset. The descriptor itself stays
      // open here because the library still owns it and closes it.
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      shutdown(fd, SHUT_RDWR);
    }
  }
}

// One registered route. Method and path must match exactly, while `query` lists the parameters
// that must be there and lets others pass.
struct RouteEntry {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> query;
  // Shared, not copied, by each request: a reply's captured body may be large.
  std::shared_ptr<const Handler> handler;
  // Set for `HangUnread`: the request is logged and held without its body being read, and
  // `handler` is empty.
  bool unread = false;
  // Expected: Unmet names it until a request reaches it.
  bool expected = false;
  // Set by `find` when a request selects this route, and not undone by `ClearRequests`.
  bool reached = false;
  std::string spec;  // "GET /path?query" as given
};

// Decodes a form-encoded name or value: "a+b%2Fc%" becomes "a b/c%", as 2 * 16 + 15 = 47 is the
// slash. A percent sign without two hex digits after it stays as it is.
std::string decodeQueryPart(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits first and decodes after, so an escaped "&" or "=" stays inside its value. "a=1&&b&a=2"
// gives a=1, b with an empty value, and a=2; the empty part is skipped.
std::multimap<std::string, std::string> parseQuery(std::string_view q) {
  std::multimap<std::string, std::string> out;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto part = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    out.emplace(decodeQueryPart(part.substr(0, eq)),
                eq == std::string_view::npos ? std::string() : decodeQueryPart(part.substr(eq + 1)));
  }
  return out;
}

}  // namespace

// The first header of that name in any case, or "" when there is none; `HasHeader` tells a missing
// header from an empty one.
std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalFold(k, name)) return v;
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalFold(k, name)) return true;
  return false;
}

std::vector<std::string> RecordedRequest::HeaderValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (equalFold(k, name)) out.push_back(v);
  return out;
}

// For a name sent more than once this gives one of its values; `params` holds them all. A missing
// parameter and an empty one both give "".
std::string RecordedRequest::Param(std::string_view name) const {
  auto it = params.find(std::string(name));
  return it == params.end() ? "" : it->second;
}

Reply Reply::Json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

Reply Reply::Text(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return r;
}

Reply Reply::Redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Leaves all other fields at their defaults.
Reply Reply::WithFault(Fault fault) {
  Reply r;
  r.fault = fault;
  return r;
}

// Adds and does not replace. For Content-Type `answer` uses the last one, so a later call still
// overrides the type set by `Json` or `Text`.
Reply& Reply::Header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// The state behind a forge, used by the threads of the library's pool and by the test's own. The
// handlers hold a raw pointer to it, so the server must have stopped before it goes.
struct FakeForge::Impl {
  // Has to be declared before `server`, which is bound to the object it points to; it may hold the
  // TLS subclass.
  std::unique_ptr<httplib::Server> owned;
  httplib::Server& server;
  explicit Impl(std::unique_ptr<httplib::Server> s) : owned(std::move(s)), server(*owned) {}
  ~Impl() {
    if (held >= 0) ::close(held);
  }
  std::thread thread;
  int port = 0;
  // After a stop, the port bound and not listening: a stopped forge refuses
  // connections, and no other test's server takes its port meanwhile.
  int held = -1;

  // Guards `stopping`, `routes`, `fallback` and `log`. It is not recursive, so no method may call
  // another that locks it while holding it.
  mutable std::mutex mu;
  mutable std::condition_variable cv;  // request arrivals and stopping
  bool stopping = false;
  std::vector<RouteEntry> routes;
  Handler fallback;
  // In the order the requests were recorded, which for ordinary routes is after their handlers
  // returned.
  std::vector<RecordedRequest> log;

  // Waits `d` or until the server stops; returns false when it stopped.
  bool sleepFor(std::chrono::milliseconds d) {
    std::unique_lock lk(mu);
    // The predicate is checked before waiting, so once the server has stopped this returns false
    // at once; an arriving request wakes it too, and it goes back to waiting for the rest of the
    // time.
    return !cv.wait_for(lk, d, [&] { return stopping; });
  }
  // Holds its pool thread until `Stop` sets the flag.
  void waitForStop() {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return stopping; });
  }

  // Call with `mu` held, and use the pointer no longer than that: adding a route can move the
  // entries. The search runs backwards so that the latest route wins.
  RouteEntry* findEntry(const RecordedRequest& r) {
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if (it->method != r.method || it->path != r.path) continue;
      bool ok = true;
      // A route "/x?page=2" takes "/x?limit=5&page=2" but not "/x?page=1". Where the request
      // repeats a name, one equal value is enough.
      for (const auto& [k, v] : it->query) {
        auto [b, e] = r.params.equal_range(k);
        if (std::none_of(b, e, [&](const auto& p) { return p.second == v; })) ok = false;
      }
      if (ok) return &*it;
    }
    return nullptr;
  }

  // The route for a request: its handler and whether it reads the body.
  std::pair<std::shared_ptr<const Handler>, bool> find(const RecordedRequest& r) {
    // The handler is returned as a shared pointer and called after the lock is gone, so it may
    // itself add routes or read the log.
    std::lock_guard lk(mu);
    if (auto* e = findEntry(r)) {
      e->reached = true;
      return {e->handler, !e->unread};
    }
    // Copied under the lock, since `Fallback` may put another in its place while this request is
    // served.
    if (fallback) return {std::make_shared<const Handler>(fallback), true};
    return {std::make_shared<const Handler>(
                [](const RecordedRequest&) { return Reply::Json(404, R"({"message":"Not Found"})"); }),
            true};
  }

  void record(const RecordedRequest& r) {
    std::lock_guard lk(mu);
    log.push_back(r);
    // Wakes `WaitForRequests`; waits that depend on the stop check their condition and sleep on.
    cv.notify_all();
  }

  // Takes all of a request but its body, so that the route can be chosen before any of the body is
  // read.
  static RecordedRequest head(const httplib::Request& req) {
    RecordedRequest r;
    r.at = std::chrono::steady_clock::now();
    r.method = req.method;
    // Works on the target as sent, not the library's decoded path: "/a%2Fb?x=1" gives the path
    // "/a%2Fb" and the raw query "x=1". Routes have to be written in the same form.
    auto q = req.target.find('?');
    r.path = req.target.substr(0, q);
    if (q != std::string::npos) r.raw_query = req.target.substr(q + 1);
    r.params = parseQuery(r.raw_query);
    for (const auto& [k, v] : req.headers) {
      // The library adds these itself; they were never sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace_back(k, v);
    }
    r.remote_port = req.remote_port;
    return r;
  }

  // The way of each request. `reader` is null when the library has already dealt with the body,
  // which is then in `req.body`.
  void serve(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    RecordedRequest r = head(req);
    auto [handler, read_body] = find(r);
    if (!read_body) {
      r.body_read = false;
      // Recorded before the wait, which lasts until the stop; a test can thus see that the request
      // came in while it hangs.
      record(r);
      waitForStop();
      shutdownConnection(port, r.remote_port);
      return;
    }
    if (reader && req.is_multipart_form_data()) {
      // The library hands a form over part by part; the body is written
      // again in the canonical form, with the client's boundary.
      std::string type = req.get_header_value("Content-Type");
      // "multipart/form-data; boundary=XYZ" gives "XYZ": "boundary=" is 9 characters long.
      auto at = type.find("boundary=");
      std::string boundary = at == std::string::npos ? "" : type.substr(at + 9);
      (*reader)(
          [&](const httplib::MultipartFormData& part) {
            r.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
            if (!part.filename.empty()) r.body += "; filename=\"" + part.filename + "\"";
            r.body += "\r\n";
            if (!part.content_type.empty()) r.body += "Content-Type: " + part.content_type + "\r\n";
            r.body += "\r\n";
            return true;
          },
          [&](const char* data, size_t n) {
            // The content of a part may come in several pieces. Returning true asks the library
            // for more.
            r.body.append(data, n);
            return true;
          });
      if (!boundary.empty()) r.body += "\r\n--" + boundary + "--\r\n";
    } else if (reader) {
      (*reader)([&](const char* data, size_t n) {
        r.body.append(data, n);
        return true;
      });
    } else {
      r.body = req.body;
    }
    // Logged after the handler has run: the handler does not find its own request in the log, and
    // a test that saw the request through `WaitForRequests` knows the handler is done, though the
    // answer may still be on its way.
    Reply reply = (*handler)(r);
    record(r);
    // The library compresses only a body it holds: a client that asks for
    // compression gets a copy of a kept body.
    if (reply.kept_body && req.has_header("Accept-Encoding")) {
      reply.body = *reply.kept_body;
      reply.kept_body.reset();
    }
    answer(r, std::move(reply), res);
  }

  // Turns a reply into the library's response. The delay comes first, then faults that send
  // nothing, then the head, and last the body: moved in whole, shared through a provider, or sent
  // in pieces.
  void answer(const RecordedRequest& r, Reply reply, httplib::Response& res) {
    // A stop during the delay ends the connection without an answer.
    if (reply.delay.count() > 0 && !sleepFor(reply.delay)) {
      shutdownConnection(port, r.remote_port);
      return;
    }
    switch (reply.fault) {
      case Fault::kHang:
        waitForStop();
        shutdownConnection(port, r.remote_port);
        return;
      case Fault::kDrop: shutdownConnection(port, r.remote_port); return;
      // The two mid-body faults still need a status and headers; they take effect while the body
      // is sent.
      default: break;
    }
    res.status = reply.status;
    std::string content_type;
    for (const auto& [k, v] : reply.headers) {
      // Kept apart because the library takes the type together with the content; set as a header
      // as well, it would go out twice.
      if (equalFold(k, "Content-Type")) content_type = v;
      else res.set_header(k, v);
    }
    bool pieces = reply.fault == Fault::kDropMidBody || reply.fault == Fault::kStallMidBody || reply.chunk_size > 0;
    // An empty body needs no provider and takes the plain path below, unless it is to go in
    // pieces.
    if (reply.kept_body && reply.kept_body->empty()) reply.kept_body.reset();
    if (!pieces && !reply.kept_body) {
      if (!reply.body.empty() || !content_type.empty()) {
        // The library's setter copies the body: it sets the type, the body moves in.
        res.set_content("", 0, content_type);
        res.body = std::move(reply.body);
      }
      return;
    }
    // The provider runs after this method has returned; its copy of the pointer keeps the text
    // alive until then.
    auto body = reply.kept_body ? std::move(reply.kept_body)
                                : std::make_shared<const std::string>(std::move(reply.body));
    if (!pieces) {
      res.set_content_provider(body->size(), content_type, [body](size_t offset, size_t, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, body->size() - offset);
      });
      return;
    }
    // The announced length is the full size, so a client can tell that the body broke off: of 11
    // bytes, 5 are sent. The faults without a body have returned above, so any fault left here is
    // a mid-body one.
    std::size_t cut = body->size();
    if (reply.fault != Fault::kNone) cut = body->size() / 2;
    // Without a chunk size, everything up to the cut goes out in one piece.
    std::size_t step = reply.chunk_size > 0 ? reply.chunk_size : body->size();
    Fault fault = reply.fault;
    auto delay = reply.chunk_delay;
    int remote = r.remote_port;
    res.set_content_provider(
        body->size(), content_type.empty() ? "application/octet-stream" : content_type,
        [this, body, cut, step, fault, delay, remote](size_t offset, size_t, httplib::DataSink& sink) {
          // The library calls this again with a growing offset. With 10 bytes, pieces of 2 and a
          // drop, the cut is 5: it writes 2, 2 and 1 bytes, and at offset 5 ends the connection,
          // for a stall only after the server stops.
          if (offset >= cut) {
            if (fault == Fault::kStallMidBody) waitForStop();
            shutdownConnection(port, remote);
            return false;
          }
          // The pause comes before each piece but the first. False tells the library to give up
          // the transfer.
          if (offset > 0 && delay.count() > 0 && !sleepFor(delay)) return false;
          std::size_t n = std::min({step, cut - offset, body->size() - offset});
          if (n == 0) n = cut - offset;
          return sink.write(body->data() + offset, n);
        });
  }
};

namespace {

// Guards the list of forges in this process, from the end of `start` until their destructor; one
// that was stopped but not destroyed is still in it.
std::mutex servingMu;
std::vector<const FakeForge*> serving;

}  // namespace

FakeForge::FakeForge() { start(nullptr); }

FakeForge::FakeForge(const TLSFiles& tls) { start(&tls); }

// Sets up and starts the server, over TLS when `tls` is given, and returns once it accepts
// connections. Throws when the certificate files cannot be loaded or no port can be bound.
void FakeForge::start(const TLSFiles* tls) {
  if (tls) {
    // An empty `client_ca` becomes null, and clients are then not asked for a certificate.
    auto ssl = std::make_unique<httplib::SSLServer>(tls->cert.c_str(), tls->key.c_str(),
                                                    tls->client_ca.empty() ? nullptr : tls->client_ca.c_str());
    if (!ssl->is_valid()) throw std::runtime_error("fake forge: cannot load the TLS files");
    impl_ = std::make_unique<Impl>(std::move(ssl));
    tls_ = true;
  } else {
    impl_ = std::make_unique<Impl>(std::make_unique<httplib::Server>());
  }
  // A client that hangs up early must not end the test process.
  signal(SIGPIPE, SIG_IGN);
  auto& s = impl_->server;
  // Each hanging, stalled or delayed answer occupies a thread; with a small pool a few of them
  // would keep all other requests waiting. The library takes ownership of the pool.
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // The library closes a connection after a set number of requests; the high bound keeps that from
  // happening in the middle of a test.
  s.set_keep_alive_max_count(1000000);
  // Head and body go out in separate writes; without this each answer waits
  // for the client's delayed acknowledgement.
  s.set_tcp_nodelay(true);
  s.set_keep_alive_timeout(5);
  s.set_read_timeout(30);
  s.set_write_timeout(30);
  Impl* impl = impl_.get();
  auto plain = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res, nullptr); };
  auto reading = [impl](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& rd) {
    impl->serve(req, res, &rd);
  };
  // The library sees one pattern for all paths; which route answers is decided in
  // `Impl::findEntry`. Its GET handlers also receive HEAD, whose method stays "HEAD", so such a
  // request needs a route of its own.
  const std::string any = ".*";
  s.Get(any, plain);
  s.Options(any, plain);
  s.Post(any, httplib::Server::Handler(plain));
  s.Put(any, httplib::Server::Handler(plain));
  s.Patch(any, httplib::Server::Handler(plain));
  s.Delete(any, httplib::Server::Handler(plain));
  // Where a request is expected to carry a body, the library tries these handlers first and leaves
  // the reading to them. That is what lets an unread route keep the body unread.
  s.Post(any, httplib::Server::HandlerWithContentReader(reading));
  s.Put(any, httplib::Server::HandlerWithContentReader(reading));
  s.Patch(any, httplib::Server::HandlerWithContentReader(reading));
  s.Delete(any, httplib::Server::HandlerWithContentReader(reading));
  // Binding apart from listening makes the port known before the thread starts, and a port picked
  // by the system lets several forges run side by side.
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake forge: cannot bind 127.0.0.1");
  impl_->port = port_;
  impl_->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::lock_guard lk(servingMu);
  serving.push_back(this);
}

// Leaves the list first, so that `Serving` does not hand out a forge that is being torn down.
FakeForge::~FakeForge() {
  {
    std::lock_guard lk(servingMu);
    std::erase(serving, this);
  }
  Stop();
}

const FakeForge* FakeForge::Serving(std::string_view url) {
  std::lock_guard lk(servingMu);
  for (const auto* f : serving) {
    const std::string own = f->URL();
    if (url.starts_with(own) && (url.size() == own.size() || url[own.size()] == '/')) return f;
  }
  return nullptr;
}

// Has no slash at the end, which `Serving` relies on, and stays the same after `Stop`.
std::string FakeForge::URL() const { return (tls_ ? "https://" : "http://") + HostPort(); }
std::string FakeForge::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

namespace {

// A canned list answer repeats for every page the client asks for, so a
// listing that pages until the total never ends: say so once, on stderr,
// when a third page gets the same answer.
bool repeatsAsPages(const RecordedRequest& r, const std::string& routePath, const Reply& reply) {
  // Applies to successful replies of routes that do not mention a page themselves; the body must
  // start with "[" and no total be given.
  if (reply.status / 100 != 2 || routePath.find("page=") != std::string::npos) return false;
  if (!reply.kept_body || reply.kept_body->empty() || reply.kept_body->front() != '[') return false;
  if (std::any_of(reply.headers.begin(), reply.headers.end(),
                  [](const auto& h) { return strcasecmp(h.first.c_str(), "X-Total-Count") == 0; }))
    return false;
  const std::string page = r.Param("page");
  // A page that is not a number counts as 0 and gives no warning.
  return !page.empty() && std::atoi(page.c_str()) >= 3;
}

}  // namespace

void FakeForge::Route(std::string method, std::string path, Reply reply) {
  // Each request copies the reply; with the body behind a shared pointer that copy stays cheap.
  if (!reply.kept_body) reply.kept_body = std::make_shared<const std::string>(std::move(reply.body));
  reply.body.clear();
  // Shared among the copies of the handler; `exchange` lets one request print the warning even
  // when several arrive together.
  auto warned = std::make_shared<std::atomic<bool>>(false);
  std::string spec = method + " " + path;
  Route(std::move(method), path,
        [reply = std::move(reply), path, spec = std::move(spec), warned](const RecordedRequest& r) {
          if (repeatsAsPages(r, path, reply) && !warned->exchange(true))
            std::fprintf(stderr,
                         "fake forge: %s answered page %s with its one canned list; a list route needs an "
                         "X-Total-Count header or a handler that reads ?page= (else the listing runs to its "
                         "100-page bound)\n",
                         spec.c_str(), r.Param("page").c_str());
          return reply;
        });
}

void FakeForge::Route(std::string method, std::string path, Handler handler) {
  RouteEntry e;
  // Taken before `method` is moved from; `Unmet` reports this text.
  e.spec = method + " " + path;
  e.method = std::move(method);
  auto q = path.find('?');
  e.path = path.substr(0, q);
  if (q != std::string::npos) e.query = parseQuery(path.substr(q + 1));
  e.handler = std::make_shared<const Handler>(std::move(handler));
  std::lock_guard lk(impl_->mu);
  impl_->routes.push_back(std::move(e));
}

void FakeForge::RouteSequence(std::string method, std::string path, std::vector<Reply> replies) {
  // An empty list has no last reply to repeat, and `size() - 1` below would wrap around.
  if (replies.empty()) throw std::invalid_argument("RouteSequence needs a reply");
  struct State {
    std::mutex mu;
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  auto st = std::make_shared<State>();
  st->replies = std::move(replies);
  Route(std::move(method), std::move(path), [st](const RecordedRequest&) {
    std::lock_guard lk(st->mu);
    // Three replies are given in the order 0, 1, 2, 2, 2.
    std::size_t i = std::min(st->next++, st->replies.size() - 1);
    return st->replies[i];
  });
}

void FakeForge::Expect(std::string method, std::string path, Reply reply) {
  Route(std::move(method), std::move(path), std::move(reply));
  // Locked after `Route` has returned, since `Route` takes the same mutex; the entry it added is
  // the last one.
  std::lock_guard lk(impl_->mu);
  impl_->routes.back().expected = true;
}

void FakeForge::Expect(std::string method, std::string path, Handler handler) {
  Route(std::move(method), std::move(path), std::move(handler));
  std::lock_guard lk(impl_->mu);
  impl_->routes.back().expected = true;
}

// Expected routes no request has reached, in the order they were added. One hidden behind a later
// route that matches the same requests stays unmet.
std::vector<std::string> FakeForge::Unmet() const {
  std::lock_guard lk(impl_->mu);
  std::vector<std::string> out;
  for (const auto& e : impl_->routes)
    if (e.expected && !e.reached) out.push_back(e.spec);
  return out;
}

void FakeForge::HangUnread(std::string method, std::string path) {
  // The empty handler is never called for an unread route: `serve` returns before it gets there.
  Route(std::move(method), std::move(path), Handler());
  std::lock_guard lk(impl_->mu);
  impl_->routes.back().unread = true;
}

// Replaces the earlier fallback; an empty handler brings back the plain 404.
void FakeForge::Fallback(Handler handler) {
  std::lock_guard lk(impl_->mu);
  impl_->fallback = std::move(handler);
}

std::vector<RecordedRequest> FakeForge::Requests() const {
  // The caller gets a copy, which requests arriving later do not change.
  std::lock_guard lk(impl_->mu);
  return impl_->log;
}

std::vector<RecordedRequest> FakeForge::Requests(std::string_view method, std::string_view path) const {
  std::lock_guard lk(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

std::size_t FakeForge::Count(std::string_view method, std::string_view path) const {
  return Requests(method, path).size();
}

// Counts and `WaitForRequests` start again from zero, but expectations already met stay met.
void FakeForge::ClearRequests() {
  std::lock_guard lk(impl_->mu);
  impl_->log.clear();
}

bool FakeForge::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lk(impl_->mu);
  // Requests already in the log count too. False means the time ran out; a stop does not end the
  // wait early.
  return impl_->cv.wait_for(lk, timeout, [&] { return impl_->log.size() >= n; });
}

// Sets the flag and wakes all waiting handlers before the join, which would otherwise wait forever
// for a hanging one. The destructor calls this again after an explicit stop, and the first check
// makes that a no-op.
void FakeForge::Stop() {
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->stopping && !impl_->thread.joinable()) return;
    impl_->stopping = true;
    impl_->cv.notify_all();
  }
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // After the join, when the server no longer has the port.
  holdPort();
}

void FakeForge::holdPort() {
  if (impl_->held >= 0 || port_ <= 0) return;
  // Bound but never set to listen, so connection attempts are refused. Close-on-exec keeps child
  // processes from holding the port longer than this one.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Lets the bind succeed while old connections of the stopped server are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port_));
  // Taken already: nothing to hold.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return;
  }
  // Closed by the destructor of `Impl`, which frees the port.
  impl_->held = fd;
}

}  // namespace vn::testing

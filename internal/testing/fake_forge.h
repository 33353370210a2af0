// An in-process HTTP server on 127.0.0.1 that answers from a table of canned
// replies and records every request, for tests of code that talks to a forge.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vn::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server saw it.
struct RecordedRequest {
  std::string method;
  std::string path;                                // as sent, percent-escapes kept
  std::string raw_query;                           // as sent, without the "?"
  std::multimap<std::string, std::string> params;  // decoded query parameters
  HeaderList headers;                              // names as sent
  std::string body;
  bool body_read = true;                     // false for a route that never reads the body
  std::chrono::steady_clock::time_point at;  // when the request head arrived
  int remote_port = 0;                       // the client side of the connection

  // First value of a header (names ignore case), or "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  std::vector<std::string> HeaderValues(std::string_view name) const;
  // First value of a query parameter, or "" when absent.
  std::string Param(std::string_view name) const;
};

// How a reply goes wrong, if it does.
enum class Fault {
  kNone,
  kHang,          // read the request, then never answer (until the server stops)
  kDrop,          // close the connection without any answer
  kDropMidBody,   // send the head and half the body, then close
  kStallMidBody,  // send the head and half the body, then send nothing more
};

struct Reply {
  int status = 200;
  HeaderList headers;
  std::string body;
  // When set, the body instead: sent from where it is kept, not copied, so
  // that a large answer repeated to many requests costs nothing to hand out.
  std::shared_ptr<const std::string> kept_body{};
  // Waited before answering (cut short when the server stops).
  std::chrono::milliseconds delay{0};
  Fault fault = Fault::kNone;
  // When above zero the body goes out in pieces of this size with
  // `chunk_delay` between them.
  std::size_t chunk_size = 0;
  std::chrono::milliseconds chunk_delay{0};

  // A JSON answer (Content-Type application/json).
  static Reply Json(int status, std::string body);
  // A plain-text answer.
  static Reply Text(int status, std::string body);
  // A redirect to `location`.
  static Reply Redirect(int status, std::string location);
  static Reply WithFault(Fault fault);
  Reply& Header(std::string name, std::string value);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// Serving over TLS: the server's certificate and key, and a CA whose
// client certificates the server then requires.
struct TLSFiles {
  std::string cert;
  std::string key;
  std::string client_ca;
};

class FakeForge {
 public:
  // Starts serving on an ephemeral port of 127.0.0.1.
  FakeForge();
  explicit FakeForge(const TLSFiles& tls);
  ~FakeForge();
  FakeForge(const FakeForge&) = delete;
  FakeForge& operator=(const FakeForge&) = delete;

  // "http://127.0.0.1:PORT" ("https://" with TLS)
  std::string URL() const;
  // The live forge that serves `url` (its URL, or below it), or none: how a
  // command-test harness finds the forge a fixture of its own points it at.
  static const FakeForge* Serving(std::string_view url);
  // "127.0.0.1:PORT"
  std::string HostPort() const;
  int Port() const { return port_; }

  // Answers `method` on exactly `path` (as sent, escapes kept). `path` may end
  // in "?k=v&..." to match only requests whose query holds those decoded
  // parameters. The latest matching route wins. Unmatched requests get 404
  // with {"message":"Not Found"}.
  // A list route answers every page alike, and vn pages until it holds the
  // total: give a list reply an X-Total-Count header, or route a Handler
  // that reads the "page" parameter, or the listing fails with "listing
  // exceeded 100 pages". A canned list asked for its third page says so on
  // stderr.
  void Route(std::string method, std::string path, Reply reply);
  void Route(std::string method, std::string path, Handler handler);
  // Route, for a request the test expects: Unmet names the route until a
  // request reaches it (and not a later route for the same request).
  void Expect(std::string method, std::string path, Reply reply);
  void Expect(std::string method, std::string path, Handler handler);
  // "METHOD path" of each expected route no request has reached, in the order
  // they were given.
  std::vector<std::string> Unmet() const;
  // Successive requests get successive replies; the last one repeats.
  void RouteSequence(std::string method, std::string path, std::vector<Reply> replies);
  // Requests to `method` `path` are recorded without their body, which is
  // never read, and never answered: the client's upload stalls.
  void HangUnread(std::string method, std::string path);
  // Answers every request that no route matches.
  void Fallback(Handler handler);

  // Every request so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  // Requests to `method` `path` (path without query).
  std::vector<RecordedRequest> Requests(std::string_view method, std::string_view path) const;
  std::size_t Count(std::string_view method, std::string_view path) const;
  void ClearRequests();
  // Waits until at least `n` requests arrived or `timeout` passed.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  // Stops serving; hanging replies end and their connections close. The port
  // then refuses connections for as long as the forge lives.
  void Stop();

 private:
  struct Impl;
  void start(const TLSFiles* tls);
  void holdPort();
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace vn::testing

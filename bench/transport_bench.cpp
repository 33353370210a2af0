// Sequential API reads on one kept-alive connection, through the whole
// instance client (with and without the response timeout), through the bottom
// transport alone, and made with libcurl alone; and the stack's own cost over
// an answer from memory.
//
// Each network benchmark runs against two local servers: the fake forge,
// which writes an answer's head and body in two writes (so a client that
// reads the head before the body is sent waits once more), and a server that
// writes each answer in one piece, as servers usually do for small answers.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <functional>

#include "internal/testing/fake_forge.h"
#include "internal/testing/loopback.h"
#include "internal/transport/client.h"
#include "internal/transport/curl_shim.h"
#include "internal/transport/curl_transport.h"

namespace {

using vn::testing::FakeForge;
using vn::testing::Reply;

constexpr int kRequests = 1000;
constexpr const char* kUser = R"({"id":1,"login":"ann","full_name":"Ann"})";

enum Server { kForge, kOneWrite };

// Answers every request on a connection with the same 200, written at once.
void answerInOnePiece(int fd, const std::atomic<bool>& stopping) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string answer = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ") +
                             std::to_string(std::strlen(kUser)) + "\r\n\r\n" + kUser;
  std::string in;
  char buf[4096];
  while (!stopping.load()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    auto n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    in.append(buf, static_cast<std::size_t>(n));
    // Requests without bodies: each ends at its blank line.
    for (auto end = in.find("\r\n\r\n"); end != std::string::npos; end = in.find("\r\n\r\n")) {
      in.erase(0, end + 4);
      if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) return;
    }
  }
}

std::string serverURL(Server s) {
  if (s == kOneWrite) {
    static auto* l = new vn::testing::LoopbackListener(answerInOnePiece);
    return l->URL();
  }
  static FakeForge* f = [] {
    auto* f = new FakeForge();
    f->Route("GET", "/api/v1/user", Reply::Json(200, kUser));
    return f;
  }();
  return f->URL();
}

// Runs one measured request. Not inlined: bench/transport_instructions has
// callgrind count only what runs inside it, leaving out the warm-up request
// (connection, library loading) and the server's threads.
[[gnu::noinline]] vn::Error timed(const std::function<vn::Error()>& request) { return request(); }

// One GET through the whole client.
vn::Error clientGet(const vn::Context& ctx, const vn::transport::Client& client) {
  auto r = client.Send(ctx, "GET", "user");
  if (!r) return r.error();
  auto body = vn::transport::ReadAll(*(*r)->body);
  (void)(*r)->body->Close();
  benchmark::DoNotOptimize(body);
  return {};
}

void clientGets(benchmark::State& state, const vn::transport::Client& client) {
  auto ctx = vn::Context::Background();
  // The connection and the library are set up before the first timed request.
  if (auto err = clientGet(ctx, client)) {
    state.SkipWithError(err.Message().c_str());
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      if (auto err = timed([&] { return clientGet(ctx, client); })) {
        state.SkipWithError(err.Message().c_str());
        return;
      }
    }
  }
}

void BM_ClientSequentialGets(benchmark::State& state, Server s) {
  clientGets(state, vn::transport::New(serverURL(s), "token", false).WithResponseTimeout(std::chrono::minutes(2)));
}
BENCHMARK_CAPTURE(BM_ClientSequentialGets, forge, kForge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClientSequentialGets, one_write, kOneWrite)->Unit(benchmark::kMillisecond);

void BM_ClientNoTimeout(benchmark::State& state, Server s) {
  clientGets(state, vn::transport::New(serverURL(s), "token", false));
}
BENCHMARK_CAPTURE(BM_ClientNoTimeout, forge, kForge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClientNoTimeout, one_write, kOneWrite)->Unit(benchmark::kMillisecond);

vn::Error transportGet(vn::transport::HTTPTransport& t, const vn::transport::RequestPtr& req) {
  auto r = t.RoundTrip(req);
  if (!r) return r.error();
  auto body = vn::transport::ReadAll(*(*r)->body);
  (void)(*r)->body->Close();
  benchmark::DoNotOptimize(body);
  return {};
}

void BM_TransportOnly(benchmark::State& state, Server s) {
  vn::transport::HTTPTransport t(vn::transport::TransportConfig{});
  auto req = *vn::transport::NewRequest(vn::Context::Background(), "GET", serverURL(s) + "/api/v1/user", nullptr);
  // The same request on the wire as the client's.
  req->header.Set("User-Agent", vn::transport::UserAgent());
  req->header.Set("Authorization", "token token");
  req->header.Set("Accept", "application/json");
  if (auto err = transportGet(t, req)) {
    state.SkipWithError(err.Message().c_str());
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      if (auto err = timed([&] { return transportGet(t, req); })) {
        state.SkipWithError(err.Message().c_str());
        return;
      }
    }
  }
}
BENCHMARK_CAPTURE(BM_TransportOnly, forge, kForge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransportOnly, one_write, kOneWrite)->Unit(benchmark::kMillisecond);

size_t sink(char*, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(static_cast<size_t>(size * n), 'x');
  return size * n;
}

struct curlHandles {
  const vn::transport::shim::Curl* c;
  CURLM* m;
  CURL* e;
  std::string* body;
};

vn::Error curlGet(const curlHandles& h) {
  h.body->clear();
  h.c->multi_add_handle(h.m, h.e);
  int running = 1;
  while (running) {
    h.c->multi_perform(h.m, &running);
    if (running) h.c->multi_poll(h.m, nullptr, 0, 1000, nullptr);
  }
  h.c->multi_remove_handle(h.m, h.e);
  benchmark::DoNotOptimize(*h.body);
  return {};
}

void BM_CurlSequentialGets(benchmark::State& state, Server s) {
  auto curl = vn::transport::shim::LoadCurl();
  if (!curl) {
    state.SkipWithError(curl.error().Message().c_str());
    return;
  }
  const auto* c = *curl;
  CURL* e = c->easy_init();
  std::string url = serverURL(s) + "/api/v1/user";
  // The same request on the wire as the client's.
  curl_slist* headers = c->slist_append(nullptr, ("User-Agent: " + vn::transport::UserAgent()).c_str());
  headers = c->slist_append(headers, "Authorization: token token");
  headers = c->slist_append(headers, "Accept: application/json");
  std::string body;
  c->easy_setopt(e, CURLOPT_URL, url.c_str());
  c->easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  c->easy_setopt(e, CURLOPT_WRITEFUNCTION, &sink);
  c->easy_setopt(e, CURLOPT_WRITEDATA, &body);
  // curl_easy_perform is not in the shim: drive one multi handle as curl does.
  CURLM* m = c->multi_init();
  const curlHandles h{c, m, e, &body};
  (void)curlGet(h);
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) (void)timed([&] { return curlGet(h); });
  }
  c->multi_cleanup(m);
  c->easy_cleanup(e);
  c->slist_free_all(headers);
}
BENCHMARK_CAPTURE(BM_CurlSequentialGets, forge, kForge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CurlSequentialGets, one_write, kOneWrite)->Unit(benchmark::kMillisecond);

// The stack above the network: the full client over a bottom layer that
// answers from memory.
class cannedLayer : public vn::transport::Layer {
 public:
  vn::Result<vn::transport::ResponsePtr> RoundTrip(const vn::transport::RequestPtr& req) const override {
    auto resp = std::make_shared<vn::transport::Response>();
    resp->status_code = 200;
    resp->status = "200 OK";
    resp->header.Set("Content-Type", "application/json");
    resp->body = vn::transport::BytesBody(kUser);
    resp->content_length = static_cast<std::int64_t>(std::strlen(kUser));
    resp->request = req;
    return resp;
  }
};

void BM_ClientLayersOnly(benchmark::State& state) {
  auto base = vn::transport::New("http://127.0.0.1:1", "token", false);
  base.HTTP->transport = std::make_shared<cannedLayer>();
  clientGets(state, base.WithResponseTimeout(std::chrono::minutes(2)));
}
BENCHMARK(BM_ClientLayersOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Sequential API reads on one kept-alive connection, through the whole
// instance client (with and without the response timeout), through the bottom
// transport alone, and made with libcurl alone.
#include <benchmark/benchmark.h>

#include "internal/testing/fake_forge.h"
#include "internal/transport/client.h"
#include "internal/transport/curl_shim.h"
#include "internal/transport/curl_transport.h"

namespace {

using vn::testing::FakeForge;
using vn::testing::Reply;

constexpr int kRequests = 1000;

FakeForge& forge() {
  static FakeForge* f = [] {
    auto* s = new FakeForge();
    s->Route("GET", "/api/v1/user", Reply::Json(200, R"({"id":1,"login":"ann","full_name":"Ann"})"));
    return s;
  }();
  return *f;
}

void clientGets(benchmark::State& state, const vn::transport::Client& client) {
  auto ctx = vn::Context::Background();
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      auto r = client.Send(ctx, "GET", "user");
      if (!r) {
        state.SkipWithError(r.error().Message().c_str());
        return;
      }
      auto body = vn::transport::ReadAll(*(*r)->body);
      (void)(*r)->body->Close();
      benchmark::DoNotOptimize(body);
    }
  }
}

void BM_ClientSequentialGets(benchmark::State& state) {
  clientGets(state, vn::transport::New(forge().URL(), "token", false).WithResponseTimeout(std::chrono::minutes(2)));
}
BENCHMARK(BM_ClientSequentialGets)->Unit(benchmark::kMillisecond);

void BM_ClientNoTimeout(benchmark::State& state) { clientGets(state, vn::transport::New(forge().URL(), "token", false)); }
BENCHMARK(BM_ClientNoTimeout)->Unit(benchmark::kMillisecond);

void BM_TransportOnly(benchmark::State& state) {
  auto t = std::make_shared<vn::transport::HTTPTransport>(vn::transport::TransportConfig{});
  auto req = *vn::transport::NewRequest(vn::Context::Background(), "GET", forge().URL() + "/api/v1/user", nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      auto r = t->RoundTrip(req);
      if (!r) {
        state.SkipWithError(r.error().Message().c_str());
        return;
      }
      auto body = vn::transport::ReadAll(*(*r)->body);
      (void)(*r)->body->Close();
      benchmark::DoNotOptimize(body);
    }
  }
}
BENCHMARK(BM_TransportOnly)->Unit(benchmark::kMillisecond);

size_t sink(char*, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(static_cast<size_t>(size * n), 'x');
  return size * n;
}

void BM_CurlSequentialGets(benchmark::State& state) {
  auto curl = vn::transport::shim::LoadCurl();
  if (!curl) {
    state.SkipWithError(curl.error().Message().c_str());
    return;
  }
  const auto* c = *curl;
  CURL* e = c->easy_init();
  std::string url = forge().URL() + "/api/v1/user";
  curl_slist* headers = c->slist_append(nullptr, "Authorization: token token");
  headers = c->slist_append(headers, "Accept: application/json");
  std::string body;
  c->easy_setopt(e, CURLOPT_URL, url.c_str());
  c->easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  c->easy_setopt(e, CURLOPT_WRITEFUNCTION, &sink);
  c->easy_setopt(e, CURLOPT_WRITEDATA, &body);
  // curl_easy_perform is not in the shim: drive one multi handle as curl does.
  CURLM* m = c->multi_init();
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      body.clear();
      c->multi_add_handle(m, e);
      int running = 1;
      while (running) {
        c->multi_perform(m, &running);
        if (running) c->multi_poll(m, nullptr, 0, 1000, nullptr);
      }
      c->multi_remove_handle(m, e);
      benchmark::DoNotOptimize(body);
    }
  }
  c->multi_cleanup(m);
  c->easy_cleanup(e);
  c->slist_free_all(headers);
}
BENCHMARK(BM_CurlSequentialGets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

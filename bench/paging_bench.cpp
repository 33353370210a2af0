// A counted listing of 1,000 items in pages of 50, with 20 ms per answer,
// read whole (the 19 pages after the first asked 8 at a time) and page by
// page. Target: the whole read within 0.3 of the pages one after another
// (four rounds of 20 ms against twenty).
#include <benchmark/benchmark.h>

#include "internal/services/fixture_test.h"
#include "internal/services/helpers.h"

namespace {

using namespace std::chrono_literals;
namespace services = vn::services;

struct Listing {
  vn::testing::FakeForge forge;
  vn::transport::Client client = vn::transport::New(forge.URL(), "secret", false);
  services::Ctx ctx;
  Listing() { services::test::serveListing(forge, {.total = 1000, .max = 50, .latency = 20ms}); }
};

void BM_ListingPrefetched(benchmark::State& state) {
  Listing l;
  auto fetch = services::test::itemsFetch();
  for (auto _ : state) {
    auto all = services::callAll<services::test::Item>(l.ctx, l.client, 50, fetch);
    if (!all || all->size() != 1000) state.SkipWithError("short listing");
  }
}
BENCHMARK(BM_ListingPrefetched)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListingPageByPage(benchmark::State& state) {
  Listing l;
  auto fetch = services::test::itemsFetch();
  for (auto _ : state) {
    std::size_t n = 0;
    for (int page = 1; page <= 20; ++page) {
      auto p = services::callPage<services::test::Item>(l.ctx, l.client, 50, page, fetch);
      if (!p) state.SkipWithError("page failed");
      else n += p->Items.size();
    }
    if (n != 1000) state.SkipWithError("short listing");
  }
}
BENCHMARK(BM_ListingPageByPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// What starting a short child costs, spawned alone, and tied to this
// process (listed with the watchdog that ends it should we die first),
// alone and as the leader of a session of its own. Every git call vn makes
// is a tied one. Starting a child must not cost more as our memory grows
// (as a fork would, through the copy-on-write faults of every page we write
// after it), so the bench holds `resident` MiB, written between the starts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/process/process.h"

namespace {

namespace process = vn::platform::process;

void run(benchmark::State& state, bool tied, bool session) {
  std::vector<char> resident(static_cast<std::size_t>(state.range(0)) << 20);
  std::memset(resident.data(), 1, resident.size());
  for (auto _ : state) {
    process::Command c;
    c.Path = "/bin/true";
    c.NewSession = session;
    c.DieWithParent = tied;
    auto r = process::Run(vn::Context::Background(), c);
    if (!r || !r->Success()) state.SkipWithError("true failed");
    // Written between the starts, as the parent goes on working.
    std::memset(resident.data(), 2, resident.size());
  }
}

void BM_Spawned(benchmark::State& s) { run(s, false, true); }
void BM_TiedAlone(benchmark::State& s) { run(s, true, false); }
void BM_TiedSession(benchmark::State& s) { run(s, true, true); }
BENCHMARK(BM_Spawned)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TiedAlone)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TiedSession)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

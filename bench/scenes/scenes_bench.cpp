// The fire cube's per-frame pass over the off-screen page.
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/modex_0.h"
#include "scenes/fire_zox.h"

namespace {

// One fire pass over a page with the emblem's white painted into it, as every frame does.
void BM_FirePass(benchmark::State& state) {
    std::memset(spare_page0, 0, sizeof spare_page0);
    for (auto _ : state) {
        for (int y = 60; y < 140; ++y) std::memset(spare_page0 + y * 320 + 100, 255, 120);
        fire_zox::fire_fade();
        benchmark::DoNotOptimize(spare_page0[30000]);
    }
    state.SetBytesProcessed(state.iterations() * 55000);
}
BENCHMARK(BM_FirePass);

}  // namespace

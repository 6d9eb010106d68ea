// The live window's software scaler: one frame of the VGA's picture blown up into a
// window's pixels, at the window sizes that matter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frontends/live/geometry.h"
#include "frontends/live/scale.h"

namespace {

// args: source width, source height, window width, window height
void BM_ScaleFrame(benchmark::State& state) {
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    const int ww = static_cast<int>(state.range(2)), wh = static_cast<int>(state.range(3));
    std::vector<uint8_t> src(static_cast<size_t>(sw) * sh);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 320);
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
    std::vector<uint32_t> window(static_cast<size_t>(ww) * wh);
    const zox::live::Rect dest = zox::live::fit_4_3(ww, wh);
    zox::live::Scaler scaler;
    for (auto _ : state) {
        scaler.scale(src.data(), sw, sh, palette, window.data(), ww, wh, ww, dest);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());  // frames
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dest.w) * dest.h * 4);
}
// The default window on a 1920x1080 desktop (1152x864), a 1024x768 one, full HD and 4K full
// screen; the 720x400 text screen in the default window.
BENCHMARK(BM_ScaleFrame)
    ->Args({320, 200, 1152, 864})
    ->Args({320, 200, 1024, 768})
    ->Args({320, 200, 1920, 1080})
    ->Args({320, 200, 3840, 2160})
    ->Args({720, 400, 1152, 864});

}  // namespace

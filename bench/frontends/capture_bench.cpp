// The capture's picture conversions at the video's default size, per frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "frontends/capture_video.h"

namespace {

struct Source {
    std::vector<uint8_t> pixels, palette;
    Source(int w, int h) : pixels(static_cast<size_t>(w) * h), palette(768) {
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 5);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x * 3 + y * 7);
    }
};

void BM_Yuv420_1600x1200(benchmark::State& state) {
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    Source src(sw, sh);
    zox::capture::PictureScaler scaler(1600, 1200);
    std::vector<uint8_t> y(1600 * 1200), u(800 * 600), v(800 * 600);
    for (auto _ : state) {
        scaler.to_yuv420(sw, sh, src.pixels.data(), src.palette.data(), y.data(), 1600, u.data(), 800, v.data(), 800);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_Yuv420_1600x1200)->Args({320, 200})->Args({720, 400})->Unit(benchmark::kMicrosecond);

void BM_Bgr0_1600x1200(benchmark::State& state) {
    Source src(320, 200);
    zox::capture::PictureScaler scaler(1600, 1200);
    std::vector<uint8_t> out(1600 * 1200 * 4);
    for (auto _ : state) {
        scaler.to_bgr0(320, 200, src.pixels.data(), src.palette.data(), out.data(), 1600 * 4);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Bgr0_1600x1200)->Unit(benchmark::kMicrosecond);

}  // namespace

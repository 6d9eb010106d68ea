// The per-frame work a listener that hashes pays: the hash of a picture that changed since
// the last one, and of a picture that repeats it, with a FrameHasher; and the hash of a
// picture on its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/frame_hasher.h"
#include "platform/machine.h"

namespace {

struct Picture {
    std::vector<uint8_t> pixels, palette;
    explicit Picture(int w = 320, int h = 200) : pixels(static_cast<size_t>(w) * h), palette(768) {
        uint32_t x = 12345;
        for (auto& p : pixels) p = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7);
    }
    zox::Frame frame(int w = 320, int h = 200) const {
        zox::Frame f;
        f.width = w;
        f.height = h;
        f.pixels = pixels.data();
        f.palette = palette.data();
        return f;
    }
};

// One pixel in the middle differs: only its eight are drawn again.
void BM_HashChangedPicture(benchmark::State& state) {
    Picture a, b;
    b.pixels[32000] ^= 1;
    const zox::Frame fa = a.frame(), fb = b.frame();
    zox::FrameHasher hasher;
    bool odd = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hasher.hash(odd ? fb : fa));
        odd = !odd;
    }
}
BENCHMARK(BM_HashChangedPicture)->Unit(benchmark::kMicrosecond);

// Another colour for one palette entry: every pixel's RGB is drawn again (a fade).
void BM_HashRecolouredPicture(benchmark::State& state) {
    Picture a, b;
    b.palette[5] ^= 1;
    const zox::Frame fa = a.frame(), fb = b.frame();
    zox::FrameHasher hasher;
    bool odd = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hasher.hash(odd ? fb : fa));
        odd = !odd;
    }
}
BENCHMARK(BM_HashRecolouredPicture)->Unit(benchmark::kMicrosecond);

void BM_HashRepeatedPicture(benchmark::State& state) {
    Picture a;
    const zox::Frame f = a.frame();
    zox::FrameHasher hasher;
    for (auto _ : state) benchmark::DoNotOptimize(hasher.hash(f));
}
BENCHMARK(BM_HashRepeatedPicture)->Unit(benchmark::kMicrosecond);

// Frame::hash() on its own, without a hasher's picture kept from the frame before.
void BM_HashPictureAlone(benchmark::State& state) {
    Picture a;
    const zox::Frame f = a.frame();
    for (auto _ : state) benchmark::DoNotOptimize(f.hash());
}
BENCHMARK(BM_HashPictureAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

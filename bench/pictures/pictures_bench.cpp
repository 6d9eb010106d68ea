// How fast the loaders decode: a full-screen picture file through the machine's files, the
// logo's band decode (the intro decodes the whole 320 x 281 image for every band it shows),
// and a runaway header up to the decoder's pixel limit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "pictures/pcxload2.h"
#include "pictures/unpack.h"
#include "platform/machine.h"
#include "tools/common/zoxfile.h"

namespace {

// A painting-like picture: smooth bands with some noise, so that it has runs and single pixels.
std::vector<uint8_t> picture_pixels(int w, int h) {
    std::vector<uint8_t> px;
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int base = static_cast<int>(96 + 80 * std::sin(x / 23.0) * std::cos(y / 17.0));
            px.push_back(static_cast<uint8_t>(x % 40 < 20 ? base : base + ((seed >> 16) & 7)));
        }
    }
    return px;
}

void BM_LoadPcxScreen(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "zox-pictures-bench";
    std::filesystem::create_directories(dir);
    zoxfile::Picture p;
    p.width = 320;
    p.height = 200;
    p.pixels = picture_pixels(320, 200);
    p.palette.assign(768, 0x80);
    zoxfile::write_bytes(dir / "MULBA003.ZOX", zoxfile::encode_file(p));
    std::vector<uint8_t> buffer(65536), palette(768);
    zox::MachineConfig config;
    config.current_dir = dir;
    zox::run_program(config, [&] {
        for (auto _ : state) {
            load_pcx("MULBA003.ZOX", buffer.data(), palette.data(), 0, 0, 320, 200);
            benchmark::DoNotOptimize(buffer.data());
        }
    });
    state.SetItemsProcessed(state.iterations() * 64000);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadPcxScreen)->Unit(benchmark::kMicrosecond);

// Logo-like: lettering blocks in colours 240..253 over colour 0.
std::vector<uint8_t> logo_pixels() {
    std::vector<uint8_t> px;
    for (int y = 0; y < 281; ++y)
        for (int x = 0; x < 320; ++x)
            px.push_back(static_cast<uint8_t>((x / 6 + y / 9) % 3 == 0 ? 240 + (y / 20) % 14 : 0));
    return px;
}

void BM_UnpackLogoBand(benchmark::State& state) {
    const auto px = logo_pixels();
    const auto data = zoxfile::encode_rle(px.data(), px.size());
    if (data.size() > 65532) {
        state.SkipWithError("the coded logo does not fit its 64 KB block");
        return;
    }
    std::vector<uint8_t> image(65536, 0);
    image[0] = 319 & 0xFF;
    image[1] = 319 >> 8;
    image[2] = 280 & 0xFF;
    image[3] = 280 >> 8;
    std::copy(data.begin(), data.end(), image.begin() + 4);
    std::vector<uint8_t> buffer(65536);
    for (auto _ : state) {
        unpack(image.data(), buffer.data(), 0, 100, 320, 120);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 320 * 281);
    state.counters["coded_bytes"] = static_cast<double>(data.size());
}
BENCHMARK(BM_UnpackLogoBand)->Unit(benchmark::kMicrosecond);

void BM_UnpackRunawayHeader(benchmark::State& state) {
    std::vector<uint8_t> image(65536, 0xFF);
    image[2] = 3;  // xmax FFFFh, ymax 3: the row never ends
    image[3] = 0;
    std::vector<uint8_t> buffer(65536);
    for (auto _ : state) {
        unpack(image.data(), buffer.data(), 0, 0, 320, 200);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_UnpackRunawayHeader)->Unit(benchmark::kMillisecond);

}  // namespace

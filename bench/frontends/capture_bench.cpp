// The capture's picture conversions at the video's default size, per frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "frontends/common/frame_copy.h"
#include "frontends/common/event_log.h"
#include "frontends/capture/video/writer.h"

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

void BM_Gbr_1600x1200(benchmark::State& state) {
    Source src(320, 200);
    zox::capture::PictureScaler scaler(1600, 1200);
    std::vector<uint8_t> g(1600 * 1200), b(1600 * 1200), r(1600 * 1200);
    for (auto _ : state) {
        scaler.to_gbr(320, 200, src.pixels.data(), src.palette.data(), g.data(), 1600, b.data(), 1600, r.data(), 1600);
        benchmark::DoNotOptimize(g.data());
    }
}
BENCHMARK(BM_Gbr_1600x1200)->Unit(benchmark::kMicrosecond);

// What a frame costs the machine's thread when the log is on: the shared copy of the
// picture and the hand-over to the log's workers, which hash and write it. First argument
// 0: every frame changes (one pixel); 1: the picture holds still. Second: the number of
// workers (0: the default for this machine). The wall time is the throughput; the CPU
// time is the machine thread's own share.
void BM_LogFrameHandOver(benchmark::State& state) {
    Source src(320, 200);
    zox::Frame f;
    f.pixels = src.pixels.data();
    f.palette = src.palette.data();
    std::FILE* sink = std::fopen("/dev/null", "w");
    zox::FramePool pool;
    zox::SharedFrame last;
    int64_t n = 0;
    {
        const int workers = static_cast<int>(state.range(1));
        zox::LogWriter log(sink, workers > 0 ? workers : zox::LogWriter::default_workers());
        for (auto _ : state) {
            if (state.range(0) == 0) ++src.pixels[32160];
            last = pool.share(f, last);
            log.frame(n * 14'285'714, n + 1, std::nullopt, last);
            ++n;
        }
        log.finish();
    }
    std::fclose(sink);
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_LogFrameHandOver)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- The whole show through the recording machine ------------------------------------

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "demo/zox_mulb.h"
#include "frontends/capture/run.h"
#include "platform/machine.h"

namespace {

// Arg 0: no output; 1: --video .mp4; 2: --video .mkv; 3: --log (every frame hashed).
// Reports the speed as "x_real_time".
void BM_ShowCapture(benchmark::State& state) {
    const std::filesystem::path data = ZOX_DATA_DIR;
    if (!std::filesystem::exists(data / "MULBA009.ZOX")) {
        state.SkipWithError("the show's data files are not built");
        return;
    }
    const auto out = std::filesystem::temp_directory_path() / "zox-bench-capture";
    std::filesystem::create_directories(out);
    for (auto _ : state) {
        zox::capture::CaptureOptions options;
        options.data_dir = data;
        options.progress = false;
        if (state.range(0) == 1) options.video = out / "show.mp4";
        if (state.range(0) == 2) {
            options.video = out / "show.mkv";
            options.video_format = zox::capture::VideoFormat::Mkv;
        }
        if (state.range(0) == 3) options.log = out / "show.jsonl";
        zox::capture::CaptureIo io;
        io.out = io.err = std::fopen("/dev/null", "w");
        io.video_module_dirs = {ZOX_BUILD_DIR};
        int64_t show_ns = 0;
        const auto start = std::chrono::steady_clock::now();
        const int status = zox::capture::run_capture(options, [&] {
            struct Clock {
                int64_t& end;
                ~Clock() { end = zox::current_machine().now_ns(); }
            } clock{show_ns};
            zox_mulb_main();
        }, io);
        const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fclose(io.out);
        if (status != 0) state.SkipWithError("the show did not end with status 0");
        state.counters["x_real_time"] = show_ns / 1e9 / host;
        state.counters["show_seconds"] = show_ns / 1e9;
    }
    std::filesystem::remove_all(out);
}
BENCHMARK(BM_ShowCapture)->Arg(0)->Arg(3)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

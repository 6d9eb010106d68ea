// The whole show, offline, from power-on to the credits. Each benchmark reports how many
// times faster than real time the show ran ("x_realtime": emulated seconds per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "demo/zox_mulb.h"
#include "platform/frame_hasher.h"
#include "platform/machine.h"

namespace {

// Hashes every scanned frame, as the capture's --log does, and keeps the sound's length.
struct HashingListener : zox::Listener {
    zox::FrameHasher hasher;
    uint64_t combined = 0;
    int64_t frames = 0;
    int64_t samples = 0;
    void on_frame(const zox::Machine&, const zox::Frame& f) override {
        combined = combined * 0x9E3779B97F4A7C15ULL + hasher.hash(f);
        ++frames;
    }
    void on_audio(const zox::Machine&, const int16_t*, int count) override { samples += count; }
};

// Runs the show with `listener` (may be null) and reports the speed against real time.
void run_show(benchmark::State& state, zox::Listener* listener) {
    zox::MachineConfig config;
    config.pacing = zox::Pacing::Offline;
    config.current_dir = ZOX_DATA_DIR;
    config.listener = listener;
    double emulated = 0, host = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const zox::RunResult r = zox::run_program(config, [] { zox_mulb_main(); });
        host += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        emulated += static_cast<double>(r.end_ns) * 1e-9;
        if (r.status != 0 || r.timed_out) {
            state.SkipWithError("the show did not end by itself with status 0");
            return;
        }
        state.counters["frames"] = static_cast<double>(r.frames);
    }
    state.counters["x_realtime"] = host > 0 ? emulated / host : 0;
}

void BM_ShowNoListener(benchmark::State& state) { run_show(state, nullptr); }
BENCHMARK(BM_ShowNoListener)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShowHashingFrames(benchmark::State& state) {
    HashingListener listener;
    run_show(state, &listener);
    benchmark::DoNotOptimize(listener.combined);
    if (listener.frames > 0) state.counters["hash_of_hashes"] = static_cast<double>(listener.combined >> 12);
}
BENCHMARK(BM_ShowHashingFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

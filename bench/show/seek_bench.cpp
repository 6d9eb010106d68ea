// Seeking: a fresh machine replays the show unheard up to a time, and the benchmark stops
// the clock when the first frame after it is delivered (what a viewer waits for after a
// seek key). Points: early in the intro, the start of three scenes, and the show's end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "demo/zox_mulb.h"
#include "platform/kit_testing.h"
#include "platform/machine.h"

namespace {

// Takes the first frame, then powers the machine off.
struct FirstFrame : zox::Listener {
    int64_t number = 0;
    void on_frame(const zox::Machine& m, const zox::Frame& f) override {
        if (number) return;
        number = f.number;
        benchmark::DoNotOptimize(f.hash());
        const_cast<zox::Machine&>(m).request_power_off();
    }
};

// The show's scene marks and length, from one run with nobody watching.
const zox::RunResult& whole_show() {
    static const zox::RunResult r = [] {
        zox::MachineConfig config;
        config.current_dir = ZOX_DATA_DIR;
        return zox::run_program(config, zox_mulb_main);
    }();
    return r;
}

int64_t point(int which) {
    const zox::RunResult& r = whole_show();
    auto scene = [&](const char* name) {
        for (const auto& s : r.scenes)
            if (s.name == name) return s.start_ns;
        return int64_t{-1};
    };
    switch (which) {
    case 0: return 20'000'000'000;
    case 1: return scene("shield_3d");
    case 2: return scene("web_cube");
    case 3: return scene("end_scroll");
    default: return r.end_ns;  // the show's last frame, the credits
    }
}

// The kit keeps the song it has rendered for the next run of the same module, so a replay
// mostly only copies it (BM_Seek, as a seek within what the show has rendered so far);
// BM_SeekUnrendered lets it go before each replay, which then renders the song afresh, as a
// seek far past what has been rendered does.
void seek(benchmark::State& state, bool unrendered) {
    const int64_t t = point(static_cast<int>(state.range(0)));
    if (t < 0) {
        state.SkipWithError("the show has no such scene");
        return;
    }
    zox::MachineConfig config;
    config.current_dir = ZOX_DATA_DIR;
    config.replay_to_ns = t;
    for (auto _ : state) {
        if (unrendered) {
            state.PauseTiming();
            zox::kit_testing::forget_kept_song();
            state.ResumeTiming();
        }
        FirstFrame first;
        config.listener = &first;
        zox::run_program(config, zox_mulb_main);
        if (first.number != zox::first_period_from(t)) {
            state.SkipWithError("the first frame after the replay is not the one at the seek's time");
            return;
        }
    }
    state.counters["to_s"] = static_cast<double>(t) * 1e-9;
}
void BM_Seek(benchmark::State& state) { seek(state, false); }
void BM_SeekUnrendered(benchmark::State& state) { seek(state, true); }
BENCHMARK(BM_Seek)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SeekUnrendered)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

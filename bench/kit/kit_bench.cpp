// The music kit's hot paths: the song query the scenes poll, the waits built on it, and the
// sound of one retrace period.
#include <benchmark/benchmark.h>

#include <functional>

#include "demo/midas2.h"
#include "kit/test_modules.h"
#include "platform/machine.h"
#include "platform/midas.h"

namespace {

// A 4-channel song with every channel busy, on an offline machine without listener.
void with_song(benchmark::State& state, const std::function<void()>& body) {
    kit_tests::Pattern p{};
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 4; ++c)
            if ((r + c) % 2 == 0) p[r][c] = {static_cast<uint16_t>(214 + 107 * c), 1, 0, 0};
    kit_tests::TempDir dir;
    dir.write("SONG.MOD", kit_tests::Mod{{0, 0, 0, 0}, {p}}.bytes());
    zox::MachineConfig config;
    config.current_dir = dir.path;
    config.max_ns = INT64_MAX / 2;
    const auto r = zox::run_program(config, [&] {
        reset_midas();
        midasSetDefaults();
        midasInit();
        mpModule* m = midasPlayModule("SONG.MOD", 0);
        body();
        midasStopModule(m);
        midasClose();
    });
    if (r.status != 0) state.SkipWithError("the song did not play");
}

struct Record {
    mpInformation info{};
    mpChanInfo chans[4]{};
    Record() {
        info.numChannels = 4;
        info.chans = chans;
    }
};

// One query, as a 3D scene makes once per frame or a poll loop makes back to back.
void BM_GetInformation(benchmark::State& state) {
    with_song(state, [&] {
        Record r;
        for (auto _ : state) {
            MP->GetInformation(&r.info);
            benchmark::DoNotOptimize(r.info.row);
        }
    });
}
BENCHMARK(BM_GetInformation);

// A query after other work that moves the clock on by a frame's worth of time, so that every
// query lands on a new tick.
void BM_GetInformationNewTick(benchmark::State& state) {
    with_song(state, [&] {
        Record r;
        zox::Machine& m = zox::current_machine();
        for (auto _ : state) {
            m.advance(20'000'000);
            MP->GetInformation(&r.info);
            benchmark::DoNotOptimize(r.info.row);
        }
    });
}
BENCHMARK(BM_GetInformationNewTick);

// wait_for_row for the next row: 120 ms of emulated polling per iteration.
void BM_WaitForNextRow(benchmark::State& state) {
    with_song(state, [&] {
        Record r;
        info = &r.info;
        MP->GetInformation(info);
        for (auto _ : state) {
            wait_for_row(static_cast<int16_t>((info->row + 1) % 64));
        }
        info = nullptr;
    });
}
BENCHMARK(BM_WaitForNextRow);

// The sound of one retrace period (630 stereo samples), the song rendered as it goes.
void BM_RenderRetracePeriod(benchmark::State& state) {
    with_song(state, [&] {
        zox::SoundSource* sound = zox::current_machine().sound();
        int16_t out[2 * zox::kSamplesPerFrame];
        int64_t first = 0;
        for (auto _ : state) {
            sound->render(first, zox::kSamplesPerFrame, out);
            benchmark::DoNotOptimize(out[0]);
            first += zox::kSamplesPerFrame;
        }
    });
}
BENCHMARK(BM_RenderRetracePeriod);

}  // namespace

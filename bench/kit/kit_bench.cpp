// The music kit's hot paths: the song query the scenes poll, the waits built on it, the
// sound of one retrace period, and the show's whole song as the kit's player mixes it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "demo/midas2.h"
#include "kit/test_modules.h"
#include "platform/kit_ahead.h"
#include "platform/kit_player.h"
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

// The show's module from its first order to its end, tick by tick as the kit renders it
// (samples, song state and channels). Items are seconds of music: items/s is the factor
// over real time.
std::vector<uint8_t> show_module() {
    std::ifstream in(ZOX_DATA_DIR "/MULBA009.ZOX", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_MixShowSong(benchmark::State& state) {
    const std::vector<uint8_t> bytes = show_module();
    double seconds = 0;
    std::vector<int16_t> pcm;
    std::vector<mpChanInfo> chans;
    for (auto _ : state) {
        auto player = zox::KitPlayer::load(bytes.data(), bytes.size(), nullptr);
        if (!player) {
            state.SkipWithError("the show's module does not load");
            return;
        }
        chans.resize(static_cast<size_t>(player->channels()));
        zox::KitTick tick;
        int64_t samples = 0;
        while (player->next_tick(pcm, tick, chans.data()) && !tick.turned) {
            samples += tick.length;
            pcm.clear();
        }
        seconds = static_cast<double>(samples) / zox::kSampleRate;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * seconds));
    state.counters["song_s"] = seconds;
}
BENCHMARK(BM_MixShowSong)->Unit(benchmark::kMillisecond);

// The same through the song rendered ahead on its own thread, as a run reads it: rendered
// for the first reader (Arg 0), or already kept and only copied, as a replay reads it
// (Arg 1). Time is the reader's; items are seconds of music.
void BM_ReadShowSong(benchmark::State& state) {
    const std::vector<uint8_t> bytes = show_module();
    const bool kept = state.range(0) == 1;
    double seconds = 0;
    std::vector<int16_t> pcm;
    std::vector<mpChanInfo> chans;
    auto read_all = [&](zox::KitAhead& song) {
        auto reader = song.read();
        zox::KitTick tick;
        int64_t samples = 0;
        while (reader->next_tick(pcm, tick, chans.data()) && !tick.turned) {
            samples += tick.length;
            pcm.clear();
        }
        return static_cast<double>(samples) / zox::kSampleRate;
    };
    std::unique_ptr<zox::KitAhead> song;
    for (auto _ : state) {
        if (!kept || !song) {
            state.PauseTiming();
            song.reset();
            auto player = zox::KitPlayer::load(bytes.data(), bytes.size(), nullptr);
            if (!player) {
                state.SkipWithError("the show's module does not load");
                return;
            }
            chans.resize(static_cast<size_t>(player->channels()));
            song = std::make_unique<zox::KitAhead>(std::move(player));
            if (kept) read_all(*song);
            state.ResumeTiming();
        }
        seconds = read_all(*song);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * seconds));
    state.counters["song_s"] = seconds;
}
BENCHMARK(BM_ReadShowSong)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

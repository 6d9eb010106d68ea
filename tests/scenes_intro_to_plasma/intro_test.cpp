// The logo intro: the zoom's column arithmetic, the melt, and the captions against the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "display/modex_0.h"
#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "scenes/intro.h"
#include "scenes/mulbarix.h"
#include "scenes/scenes.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

using zox::testing::run_offline;
using zox::testing::ScriptedSong;

namespace {

// A source page whose bytes tell their own offsets apart (mod 251).
void fill_source() {
    for (uint32_t i = 0; i < spare_page_memory; ++i) spare_page0[i] = static_cast<uint8_t>(1 + i % 251);
}

TEST(IntroZoom, ColumnArithmetic) {
    struct Case {
        uint16_t scale;
        int left, right;       // first and last screen column drawn
        int last_source_col;   // source column shown in the last one
    };
    const Case cases[] = {
        {1, 160, 161, 320},  // 320 is column 0 of the next source row
        {5, 158, 163, 320},
        {9, 156, 165, 319},
        {317, 2, 319, 319},  // step 129/128
    };
    for (const auto& c : cases) {
        const auto o = run_offline([&] {
            scene::fresh_state();
            bios_set_mode(0x13);
            fill_source();
            intro_scene::scale_13h_bitmap(spare_page0, 0, 81, 320, 65, c.scale);
            const auto s = scene::screen();
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x) {
                    const bool drawn = y >= 81 && y <= 146 && x >= c.left && x <= c.right;
                    if (!drawn) {
                        ASSERT_EQ(s[320 * y + x], 0) << "scale " << c.scale << " at " << x << "," << y;
                        continue;
                    }
                    // Screen row 81 + k shows source row k + 1.
                    const int k = y - 81;
                    if (x == c.left) {
                        ASSERT_EQ(s[320 * y + x], spare_page0[320 * (k + 1)]) << "scale " << c.scale;
                    }
                    if (x == c.right) {
                        ASSERT_EQ(s[320 * y + x], spare_page0[320 * (k + 1) + c.last_source_col])
                            << "scale " << c.scale << " row " << y;
                    }
                }
        });
        EXPECT_EQ(o.result.status, 0);
    }
}

TEST(IntroZoom, ZeroWidthAndWrappingBoundsEnd) {
    const auto o = run_offline([&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        fill_source();
        // A width of 0 draws one column from each row's first byte.
        intro_scene::scale_13h_bitmap(spare_page0, 0, 10, 320, 3, 0);
        const auto s = scene::screen();
        for (int y = 10; y <= 13; ++y) EXPECT_EQ(s[320 * y + 160], spare_page0[320 * (y - 9)]);
        EXPECT_EQ(s[320 * 14 + 160], 0);
        // Rows up to 65535: the loop ends at its bound instead of wrapping round forever.
        intro_scene::scale_13h_bitmap(spare_page0, 0, 65534, 320, 1, 1);
    });
    EXPECT_EQ(o.result.status, 0);
    EXPECT_FALSE(o.result.timed_out);
}

// The melt step, computed on a plain copy of the screen with 16-bit offsets, in place.
void reference_melt(std::vector<uint8_t>& m) {
    auto at = [&](int x, int y) -> uint8_t& { return m[static_cast<uint16_t>(320 * y + x)]; };
    auto step = [](int s) { return static_cast<uint8_t>(s / 4 == 0 ? 0 : s / 4 - 1); };
    for (int y = 65; y <= 134; ++y)
        for (int x = 160; x >= 1; --x)
            at(x, y) = step(at(x + 2, y) + at(x + 1, y - 1) + at(x + 4, y) + at(x - 1, y + 1));
    for (int y = 65; y <= 134; ++y)
        for (int x = 160; x <= 319; ++x)
            at(x, y) = step(at(x - 2, y) + at(x + 1, y - 1) + at(x - 4, y) + at(x - 1, y + 1));
}

TEST(IntroMelt, StaysInItsBandAndWorksInPlace) {
    std::mt19937 rng(3);
    std::vector<uint8_t> start(65536);
    for (auto& b : start) b = static_cast<uint8_t>(rng());
    const auto o = run_offline([&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        copy_to_a000(0, start.data(), 64000);
        std::vector<uint8_t> expect(start.begin(), start.begin() + 64000);
        expect.resize(65536, 0);
        for (int step = 0; step < 3; ++step) {
            intro_scene::intro_fadeout();
            reference_melt(expect);
        }
        const auto s = scene::screen();
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const int i = 320 * y + x;
                if (y < 65 || y > 134 || x == 0)
                    ASSERT_EQ(s[i], start[i]) << "outside the band at " << x << "," << y;
                else
                    ASSERT_EQ(s[i], expect[i]) << "at " << x << "," << y;
            }
    });
    EXPECT_EQ(o.result.status, 0);
}

TEST(IntroMelt, BlackStaysBlackAndFlatGreyDarkens) {
    const auto o = run_offline([&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        intro_scene::intro_fadeout();
        auto s = scene::screen();
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0; }));
        // A uniform grey darkens by at least one index everywhere in the band, and only there.
        fill_a000(0, 100, 64000);
        intro_scene::intro_fadeout();
        s = scene::screen();
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint8_t b = s[320 * y + x];
                if (y < 65 || y > 134 || x == 0)
                    ASSERT_EQ(b, 100) << x << "," << y;
                else
                    ASSERT_TRUE(b > 90 && b < 100) << x << "," << y << ": " << int(b);
            }
    });
    EXPECT_EQ(o.result.status, 0);
}

// The whole scene against a song that moves one position every 3 s of emulated time: each
// caption unfolds as soon as its position comes, is held, and melts from its own cue.
TEST(Intro, CaptionsAndMeltsFollowTheSong) {
    constexpr int64_t ns_per_row = 3'000'000'000 / 64;
    const auto script = ScriptedSong::timed(ns_per_row);
    auto song_at = [&](int64_t ns) { return script(0, ns); };
    auto reached = [&](int64_t ns, int pos, int row) {
        const auto [p, r] = song_at(ns);
        return p > pos || (p == pos && r >= row);
    };
    constexpr int64_t ms = 1'000'000;
    std::vector<uint8_t> page_after;
    const auto o = run_offline([&] {
        scene::fresh_state();
        ScriptedSong song(script);
        intro();
        page_after.assign(spare_page0, spare_page0 + 64001);
        // The DAC as the scene leaves it.
        for (int i = 0; i <= 63; ++i) EXPECT_EQ(scene::dac(i), (std::array<uint8_t, 3>{0, 0, 0})) << i;
        for (int i = 64; i <= 238; ++i) {
            const uint8_t g = static_cast<uint8_t>((i - 63) >> 2);
            EXPECT_EQ(scene::dac(i), (std::array<uint8_t, 3>{g, g, g})) << i;
        }
        for (int i = 239; i <= 255; ++i)
            EXPECT_EQ(scene::dac(i),
                      (std::array<uint8_t, 3>{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]}))
                << i;
    });
    EXPECT_EQ(o.result.status, 0);
    ASSERT_EQ(o.rec.modes, std::vector<uint8_t>{0x13});

    const auto& phases = scene::video_phases();
    ASSERT_EQ(phases.size(), 5u);  // one clear of the screen before each caption
    EXPECT_GE(phases[0].fill_ns, zox::frame_start_ns(100)) << "101 retraces after the mode set";
    for (int k = 0; k < 5; ++k) {
        const auto& p = phases[k];
        const int show = 2 * k + 2;
        ASSERT_GE(p.first_poke_ns, 0);
        ASSERT_GE(p.first_peek_ns, 0);
        EXPECT_TRUE(reached(p.first_poke_ns, show, 0)) << "caption " << k;
        EXPECT_FALSE(reached(p.first_poke_ns - ms, show, 0)) << "caption " << k << " waited too long";
        const int hold = k == 4 ? 91 : 51;
        EXPECT_GE(p.first_peek_ns - p.first_poke_ns, zox::frame_start_ns(hold - 1)) << "caption " << k;
        const int melt_pos = k == 4 ? 10 : 2 * k + 3;
        const int melt_row = k == 4 ? 48 : 0;
        EXPECT_TRUE(reached(p.first_peek_ns, melt_pos, melt_row)) << "caption " << k;
        EXPECT_FALSE(reached(p.first_peek_ns - ms, melt_pos, melt_row)) << "caption " << k;
    }
    EXPECT_TRUE(std::all_of(page_after.begin(), page_after.begin() + 64000, [](uint8_t b) { return b == 0; }));
}

// The zoom and the melt make their bytes in runs wherever a row's bytes fit before the next
// retrace. One by one (under the scene tests' watch no run is granted) the whole intro shows
// the very same frames at the same times.
TEST(Intro, ShowsTheSameFramesWithItsBytesInRunsOrOneByOne) {
    auto play = [](bool one_by_one) {
        return run_offline([one_by_one] {
            scene::fresh_state();
            if (!one_by_one) zox::dos_testing::watch_video_bytes(nullptr);
            ScriptedSong song(ScriptedSong::timed(3'000'000'000 / 64));
            intro();
        });
    };
    const auto one_by_one = play(true);
    const auto in_runs = play(false);
    EXPECT_EQ(in_runs.result.end_ns, one_by_one.result.end_ns);
    ASSERT_EQ(in_runs.rec.frames.size(), one_by_one.rec.frames.size());
    int differ = 0;
    for (size_t i = 0; i < in_runs.rec.frames.size(); ++i)
        differ += in_runs.rec.frames[i].hash != one_by_one.rec.frames[i].hash ||
                  in_runs.rec.frames[i].time_ns != one_by_one.rec.frames[i].time_ns;
    EXPECT_EQ(differ, 0) << "of " << in_runs.rec.frames.size() << " frames";
}

// Every frame the intro shows, with the logo built into the program: the captions and their
// melts stay in greys, and the melts are on screen.
TEST(Intro, EveryFrameOfTheCaptionsAndTheirMeltsIsGrey) {
    struct Watch : zox::Listener {
        long coloured = 0;         // pixels whose colour is not a grey
        int frames_coloured = 0;
        int frames_melting = 0;    // frames showing the melt's greys (entries 64..238)
        void on_frame(const zox::Machine&, const zox::Frame& f) override {
            if (f.width != 320) return;
            long here = 0;
            bool melting = false;
            for (int i = 0; i < 320 * 200; ++i) {
                const uint8_t v = f.pixels[i];
                const uint8_t* c = f.palette + 3 * v;
                if (c[0] != c[1] || c[1] != c[2]) ++here;
                melting = melting || (v >= 64 && v <= 238);
            }
            coloured += here;
            frames_coloured += here > 0;
            frames_melting += melting;
        }
    } watch;
    zox::MachineConfig config;
    config.listener = &watch;
    const auto r = zox::run_program(config, [] {
        scene::fresh_state();
        ScriptedSong song(ScriptedSong::timed(3'000'000'000 / 64));
        intro();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(watch.coloured, 0) << "in " << watch.frames_coloured << " frames";
    EXPECT_GT(watch.frames_melting, 5 * 10);
}

}  // namespace

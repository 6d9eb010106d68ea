// The fire cube: the fire pass, the palette, the emblem, and the scene against a scripted song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "display/modex_0.h"
#include "platform/dos.h"
#include "scenes/fire_zox.h"
#include "scenes/scenes.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

using zox::testing::run_offline;
using zox::testing::ScriptedSong;

namespace {

TEST(FirePass, NoWhiteLeftAndTheTailUntouched) {
    std::mt19937 rng(7);
    std::vector<uint8_t> before(spare_page_memory);
    for (auto& b : before) b = (rng() % 3 == 0) ? 255 : static_cast<uint8_t>(rng());
    std::copy(before.begin(), before.end(), spare_page0);

    fire_zox::fire_fade();

    for (uint32_t i = 0; i < 55000; ++i) ASSERT_LE(spare_page0[i], 253) << "offset " << i;
    for (uint32_t i = 55000; i < spare_page_memory; ++i) ASSERT_EQ(spare_page0[i], before[i]) << "offset " << i;
}

TEST(FirePass, AllWhiteBelowGivesTheBrightestFlame) {
    std::fill(spare_page0, spare_page0 + spare_page_memory, 255);
    fire_zox::fire_fade();
    // The first byte has no left neighbour: (0 + 3 * 255) / 4 - 1.
    EXPECT_EQ(spare_page0[0], 190);
    // Further on the running left value settles where (v + 765) / 4 - 1 = v.
    EXPECT_EQ(spare_page0[54999], 253);
    EXPECT_EQ(spare_page0[55000], 255);
}

TEST(FirePass, LeftNeighbourIsTheNewValueCarriedAcrossRowEnds) {
    std::fill(spare_page0, spare_page0 + spare_page_memory, 0);
    // Offset 319 ends row 0; its three samples below are offsets 637, 959 and 640.
    spare_page0[637] = 200;
    spare_page0[959] = 200;
    spare_page0[640] = 200;
    fire_zox::fire_fade();
    EXPECT_EQ(spare_page0[319], 149);  // 600 / 4 - 1
    // Offset 320 starts row 1 and its own samples are 0: only the carried 149 counts.
    EXPECT_EQ(spare_page0[320], 36);  // 149 / 4 - 1
    EXPECT_EQ(spare_page0[321], 8);   // 36 / 4 - 1
    // Offset 0 reads offset 640 as its sample two rows down.
    EXPECT_EQ(spare_page0[0], 49);
    EXPECT_EQ(spare_page0[1], 11);
    EXPECT_EQ(spare_page0[2], 1);
    EXPECT_EQ(spare_page0[3], 0);
}

TEST(FirePalette, Ramps) {
    struct Case {
        int entry;
        std::array<uint8_t, 3> rgb;
    };
    const Case cases[] = {
        {0, {0, 0, 0}},       {63, {0, 0, 0}},      {64, {0, 0, 0}},      {65, {0, 0, 0}},
        {66, {0, 0, 1}},      {127, {0, 0, 31}},    {128, {0, 0, 31}},    {130, {2, 1, 30}},
        {191, {63, 31, 0}},   {192, {63, 32, 0}},   {248, {63, 60, 0}},   {249, {58, 40, 0}},
        {250, {59, 45, 0}},   {251, {60, 50, 20}},  {252, {61, 55, 40}},  {253, {62, 60, 50}},
        {254, {63, 63, 63}},  {255, {63, 63, 63}},
    };
    const auto o = run_offline([&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        fire_zox::fire_cube_initz();
        for (const auto& c : cases) EXPECT_EQ(scene::dac(c.entry), c.rgb) << "entry " << c.entry;
        for (int i = 0; i < 256; ++i) EXPECT_GE(scene::dac_writes(i), 1u) << "entry " << i;
    });
    EXPECT_EQ(o.result.status, 0);
}

// The emblem's outline: inside the design box, flat, and every face convex in boundary order
// (a triangle repeats its last corner).
TEST(FireEmblem, FacesAreConvexInsideTheDesignBox) {
    for (const auto& p : fire_zox::point_table) {
        EXPECT_GE(p[0], 26);
        EXPECT_LE(p[0], 269);
        EXPECT_GE(p[1], 54);
        EXPECT_LE(p[1], 159);
        EXPECT_EQ(p[2], 0);
    }
    std::vector<bool> used(fire_zox::points, false);
    for (const auto& f : fire_zox::face_table) {
        std::vector<int> c;
        for (int k = 0; k < 4; ++k) {
            ASSERT_GE(f[k], 0);
            ASSERT_LT(f[k], fire_zox::points);
            used[f[k]] = true;
            if (c.empty() || c.back() != f[k]) c.push_back(f[k]);
        }
        ASSERT_GE(c.size(), 3u);
        int sign = 0;
        for (size_t k = 0; k < c.size(); ++k) {
            const auto* a = fire_zox::point_table[c[k]];
            const auto* b = fire_zox::point_table[c[(k + 1) % c.size()]];
            const auto* d = fire_zox::point_table[c[(k + 2) % c.size()]];
            const int cross = (b[0] - a[0]) * (d[1] - b[1]) - (b[1] - a[1]) * (d[0] - b[0]);
            ASSERT_NE(cross, 0) << "a straight corner";
            const int s = cross > 0 ? 1 : -1;
            if (sign == 0) sign = s;
            EXPECT_EQ(s, sign) << "a face that is not convex";
        }
    }
    for (int v = 0; v < fire_zox::points; ++v) EXPECT_TRUE(used[v]) << "vertex " << v;
}

// Through the growth and a whole cycle of all three angles at the largest zoom, the scene's
// own projections stay within columns 58..238 and rows -7..140, and every edge the filler
// walks keeps its product (row offset times the edge's run) within 16 bits.
TEST(FireEmblem, ProjectionStaysInItsExtentWithSixteenBitCrossings) {
    int min_x = 1000, max_x = -1000, min_y = 1000, max_y = -1000, worst_product = 0, frames_seen = 0;
    const auto look = [&] {
        ++frames_seen;
        for (int v = 0; v < fire_zox::points; ++v) {
            min_x = std::min<int>(min_x, fire_zox::sx[v]);
            max_x = std::max<int>(max_x, fire_zox::sx[v]);
            min_y = std::min<int>(min_y, fire_zox::sy[v]);
            max_y = std::max<int>(max_y, fire_zox::sy[v]);
        }
        for (const auto& f : fire_zox::face)
            for (int k = 0; k < 4; ++k) {
                const int a = f[k], b = f[(k + 1) % 4];
                const int run = fire_zox::sx[b] - fire_zox::sx[a], rise = fire_zox::sy[b] - fire_zox::sy[a];
                worst_product = std::max(worst_product, std::abs(run * rise));
            }
    };
    const auto o = run_offline([&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        // Each query comes before its frame's transform, so it sees the frame before.
        ScriptedSong song([&](int64_t call, int64_t) {
            if (call > 0) look();
            return std::make_pair(static_cast<uint16_t>(call >= 399 ? 14 : 0), uint16_t{40});
        });
        fire_cube();
        look();
    });
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(frames_seen, 400);
    EXPECT_GE(min_x, 58);
    EXPECT_LE(max_x, 238);
    EXPECT_GE(min_y, -7);
    EXPECT_LE(max_y, 140);
    EXPECT_LE(worst_product, 32767);
    // Bounds that an emblem which never grew would meet as well prove nothing.
    EXPECT_GT(max_x - min_x, 100);
    EXPECT_GT(max_y - min_y, 80);
}

struct Angles {
    int16_t time, zrot, xrot, yrot, zom;
};

// Runs the scene with a song script; `seen` gets the scene's counters at every query (the
// values that the previous frame left).
zox::testing::Outcome run_fire(ScriptedSong::Script script, std::vector<Angles>* seen,
                               std::vector<uint8_t>* screen_after = nullptr,
                               std::vector<uint8_t>* page_after = nullptr,
                               std::vector<std::vector<uint8_t>>* shown = nullptr) {
    return run_offline([&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        if (shown)
            scene::on_page_copy([&](const uint8_t* page) { shown->emplace_back(page, page + spare_page_memory); });
        ScriptedSong song([&](int64_t call, int64_t now) {
            if (seen)
                seen->push_back({fire_zox::time, fire_zox::zrot, fire_zox::xrot, fire_zox::yrot, fire_zox::zom});
            return script(call, now);
        });
        fire_cube();
        if (screen_after) *screen_after = scene::screen();
        if (page_after) page_after->assign(spare_page0, spare_page0 + spare_page_memory);
        EXPECT_EQ(song.calls(), fire_zox::time) << "one song query a frame";
    });
}

TEST(FireCube, CueAlreadyMetDrawsOneFrameThenBurnsOut) {
    std::vector<uint8_t> screen;
    const auto o = run_fire(ScriptedSong::fixed(14, 31), nullptr, &screen);
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(fire_zox::time, 1);
    EXPECT_EQ(fire_zox::zom, 0);  // 1 from the growth, back to 0 from the shrink
    EXPECT_EQ(scene::page_copies(), 1 + 81);
    const auto& calls = scene::video_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.back().fill);
    EXPECT_EQ(calls.back().offset, 0);
    EXPECT_EQ(calls.back().count, 64000u);
    EXPECT_EQ(calls.back().value, 0);
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t b) { return b == 0; }));
}

TEST(FireCube, CueAfterRowThirtyEndsTheLoopAndLeavesTheFireInThePage) {
    // Position 13 for 200 frames, then position 14: rows 0 (shrinking) until frame 300 sees 31.
    auto script = [](int64_t call, int64_t) {
        const uint16_t pos = call >= 199 ? 14 : 13;
        const uint16_t row = call >= 299 ? 31 : 0;
        return std::make_pair(pos, row);
    };
    std::vector<Angles> seen;
    std::vector<uint8_t> screen, page;
    std::vector<std::vector<uint8_t>> shown;
    const auto o = run_fire(script, &seen, &screen, &page, &shown);
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(fire_zox::time, 300);
    EXPECT_EQ(scene::page_copies(), 300 + 81);
    EXPECT_EQ(fire_zox::zom, 149 - 101);
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t b) { return b == 0; }));
    // The burn-out frames are fire passes over the last drawn frame and nothing else, and
    // the page keeps the last of them after the screen is blanked.
    ASSERT_EQ(shown.size(), 381u);
    EXPECT_TRUE(std::any_of(shown[299].begin(), shown[299].end(), [](uint8_t b) { return b != 0; }));
    std::copy(shown[299].begin(), shown[299].end(), spare_page0);
    for (int k = 1; k <= 81; ++k) {
        fire_zox::fire_fade();
        ASSERT_TRUE(std::equal(shown[299 + k].begin(), shown[299 + k].end(), spare_page0)) << "burn-out " << k;
    }
    EXPECT_TRUE(std::equal(page.begin(), page.end(), spare_page0));
    // Nothing of the emblem lands where the fire pass cannot reach (it would stay white).
    EXPECT_TRUE(std::all_of(page.begin() + 55000, page.begin() + 64000, [](uint8_t b) { return b == 0; }));

    ASSERT_EQ(seen.size(), 300u);
    // Query k is made in frame k + 1, after its time step and before its turns.
    for (int k = 0; k < 300; ++k) EXPECT_EQ(seen[k].time, k + 1);
    const auto after = [&](int frame) { return seen[frame]; };  // the counters after `frame`
    EXPECT_EQ(after(0).zrot, 45);
    EXPECT_EQ(after(1).zrot, 47);
    EXPECT_EQ(after(157).zrot, 359);
    EXPECT_EQ(after(158).zrot, 0);  // 361 becomes 0, then even values
    EXPECT_EQ(after(159).zrot, 2);
    EXPECT_EQ(after(150).xrot, 300);  // frame 150 does not tumble
    EXPECT_EQ(after(151).xrot, 302);
    EXPECT_EQ(after(179).xrot, 358);
    EXPECT_EQ(after(180).xrot, 0);
    EXPECT_EQ(after(181).xrot, 2);
    EXPECT_EQ(after(151).yrot, 2);
    EXPECT_EQ(after(149).zom, 149);
    EXPECT_EQ(after(199).zom, 149);
    EXPECT_EQ(after(200).zom, 148);
    for (const auto& a : seen) {
        EXPECT_GE(a.zrot, 0);
        EXPECT_LT(a.zrot, 360);
        EXPECT_EQ(a.zrot % 2, a.time <= 158 ? 1 : 0);
    }
}

TEST(FireCube, ShrinkCancelsGrowthAndEmptyEmblemStillBurnsOut) {
    // From the first frame at position 14 with low rows: zom stays 0, nothing is painted.
    auto script = [](int64_t call, int64_t) {
        return std::make_pair(uint16_t{14}, static_cast<uint16_t>(call >= 99 ? 40 : 3));
    };
    std::vector<Angles> seen;
    std::vector<uint8_t> page;
    const auto o = run_fire(script, &seen, nullptr, &page);
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(fire_zox::time, 100);
    for (const auto& a : seen) EXPECT_LE(a.zom, 1);  // seen between the growth and the shrink
    EXPECT_EQ(fire_zox::zom, 0);
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(scene::page_copies(), 100 + 81);
}

TEST(FireCube, EveryFrameShowsThePageAfterItsFirePass) {
    // Each copy shows the page as the fire pass left it: no 255 above offset 55000. Over a
    // full turn of all three angles at the largest zoom the emblem never reaches the rows
    // below the fire's reach, where a painted pixel would stay white for good.
    int copies = 0, white = 0, lit = 0, below = 0;
    const auto o = run_offline([&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        scene::on_page_copy([&](const uint8_t* page) {
            ++copies;
            for (int i = 0; i < 55000; ++i) {
                white += page[i] == 255;
                lit += page[i] != 0;
            }
            for (int i = 55000; i < 64000; ++i) below += page[i] != 0;
        });
        ScriptedSong song([](int64_t call, int64_t) {
            return std::make_pair(static_cast<uint16_t>(call >= 400 ? 14 : 0), uint16_t{40});
        });
        fire_cube();
    });
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(copies, 401 + 81);
    EXPECT_EQ(white, 0);
    EXPECT_GT(lit, 0);
    EXPECT_EQ(below, 0);
}

}  // namespace

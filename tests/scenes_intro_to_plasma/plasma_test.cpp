// The plasma cube: the texture, the palette cycle, the cue at position 22 and the hand-over
// of the shield's backdrop and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/modex_0.h"
#include "platform/dos.h"
#include "scenes/scenes.h"
#include "scenes/tex3.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

using zox::testing::run_offline;
using zox::testing::ScriptedSong;

namespace {

using Rgb = std::array<uint8_t, 3>;

// The texture is 128 bytes a row, packed from the start of spare_page1.
uint8_t plasma(int x, int y) { return spare_page1[128 * y + x]; }
Rgb pal1(int i) { return {spare_pal1[3 * i], spare_pal1[3 * i + 1], spare_pal1[3 * i + 2]}; }

TEST(Plasma, Texels) {
    // The filler is above the largest texel, 125, so a write past the texture shows up in the last
    // check.
    std::fill(spare_page1, spare_page1 + spare_page_memory, 0xEE);
    tex3::init_plasma();
    struct Case {
        int x, y, v;
    };
    for (const Case c : {Case{0, 0, 58}, Case{16, 0, 81}, Case{0, 16, 81}, Case{32, 0, 91}, Case{64, 64, 63},
                         Case{96, 96, 0}, Case{32, 32, 125}})
        EXPECT_EQ(plasma(c.x, c.y), c.v) << c.x << "," << c.y;
    // Together with the cases above, a count of one places the only 0 at (96, 96) and the only 125
    // at (32, 32).
    int zeros = 0, tops = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            ASSERT_LE(plasma(x, y), 125);
            // Swapping x and y changes nothing, as with the 81 at both (16, 0) and (0, 16).
            ASSERT_EQ(plasma(x, y), plasma(y, x));
            zeros += plasma(x, y) == 0;
            tops += plasma(x, y) == 125;
        }
    EXPECT_EQ(zeros, 1);
    EXPECT_EQ(tops, 1);
    EXPECT_EQ(spare_page1[16384], 0xEE) << "only the first 16384 bytes are the texture";
}

TEST(Plasma, PaletteRotationCyclesOneHundredTwentySevenColours) {
    const auto o = run_offline([&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        // A marker colour in the entry just above the 128 that init_palette fills. It must survive
        // that call, because rotate_pal then copies it down into entry 127.
        spare_pal1[3 * 128] = 5;
        spare_pal1[3 * 128 + 1] = 6;
        spare_pal1[3 * 128 + 2] = 7;
        tex3::init_palette();
        EXPECT_EQ(pal1(31), (Rgb{0, 0, 0}));
        EXPECT_EQ(pal1(63), (Rgb{0, 0, 15}));
        EXPECT_EQ(pal1(64), (Rgb{0, 0, 31}));
        EXPECT_EQ(pal1(95), (Rgb{31, 15, 16}));
        EXPECT_EQ(pal1(127), (Rgb{63, 47, 0}));
        // init_palette also uploads what it builds, so the DAC already matches before any
        // sset_pal.
        for (int i = 0; i < 128; ++i) EXPECT_EQ(scene::dac(i), pal1(i)) << i;

        std::vector<Rgb> start(128);
        for (int i = 0; i < 128; ++i) start[i] = pal1(i);
        tex3::rotate_pal();
        // One call moves entries 1..126 down by one, wraps entry 0 round to 126 and refills 127
        // from 128. Entry 128 is read but stays as it was.
        for (int i = 0; i <= 125; ++i) EXPECT_EQ(pal1(i), start[i + 1]) << i;
        EXPECT_EQ(pal1(126), start[0]);
        EXPECT_EQ(pal1(127), (Rgb{5, 6, 7}));
        EXPECT_EQ(pal1(128), (Rgb{5, 6, 7}));
        // Entry 127's own colour is gone: entry 126 had the same one, and now only one is left.
        EXPECT_EQ(std::count(start.begin(), start.end(), Rgb{63, 47, 0}), 2);
        int left = 0;
        for (int i = 0; i < 128; ++i) left += pal1(i) == Rgb{63, 47, 0};
        EXPECT_EQ(left, 1);

        // The snapshot is taken after the first call, since that one drops the old entry 127. From
        // here entries 0..126 form a closed ring.
        std::vector<Rgb> once(128);
        for (int i = 0; i < 128; ++i) once[i] = pal1(i);
        for (int n = 1; n <= 127; ++n) {
            tex3::rotate_pal();
            bool same = true;
            for (int i = 0; i < 127; ++i) same = same && pal1(i) == once[i];
            // Checked both ways: the ring has to match again after 127 calls, and at no earlier
            // one.
            EXPECT_EQ(same, n == 127) << "after " << n << " more calls";
            EXPECT_EQ(pal1(127), (Rgb{5, 6, 7}));
        }

        // The upload writes entries 1..128 and never 0.
        const uint32_t w0 = scene::dac_writes(0), w1 = scene::dac_writes(1);
        const uint32_t w128 = scene::dac_writes(128), w129 = scene::dac_writes(129);
        // Write counters taken before and after the call catch an upload that rewrites a neighbour
        // with the colour it already had, which comparing colours would miss.
        tex3::sset_pal();
        EXPECT_EQ(scene::dac_writes(0), w0);
        EXPECT_EQ(scene::dac_writes(1), w1 + 1);
        EXPECT_EQ(scene::dac_writes(128), w128 + 1);
        EXPECT_EQ(scene::dac_writes(129), w129);
        for (int i = 1; i <= 128; ++i) EXPECT_EQ(scene::dac(i), pal1(i)) << i;
    });
    EXPECT_EQ(o.result.status, 0);
}

// One run of the scene against a song scripted by call number. The scene asks once a frame, so the
// run lasts switch_call + 1 frames when `after` ends it.
struct CueCase {
    const char* name;
    int switch_call;  // calls before this one report `before`, the rest `after`
    std::pair<uint16_t, uint16_t> before, after;
    int frames;
    int16_t zom;
};

TEST(PlasmaCube, EndsOnPositionTwentyTwoPastRowThirty) {
    // zom starts at 150 and loses 2 in each frame whose query says position 22, the last frame
    // included. Forty calls at row 10 and one at row 31 give 150 - 82 = 68. When the final answer
    // is position 23, that frame takes nothing off, so 60 shrinking frames leave 30. A hundred and
    // one would take off 202, and the value stops at 0.
    const CueCase cases[] = {
        {"shrinks at 22 until row 31", 40, {22, 10}, {22, 31}, 41, 150 - 2 * 41},
        {"other positions change nothing", 30, {21, 40}, {22, 31}, 31, 148},
        {"already met", 0, {0, 0}, {22, 40}, 1, 148},
        {"shrink stops at 0", 100, {22, 0}, {22, 31}, 101, 0},
        // A song that leaves position 22 before row 31 ends the scene once it is past it.
        {"past 22 without the cue", 60, {22, 5}, {23, 0}, 61, 150 - 2 * 60},
        {"already past", 0, {0, 0}, {30, 0}, 1, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = run_offline([&] {
            scene::fresh_state();
            // Calls count from 0, so a switch_call of 40 makes frame 41 the first to see `after`.
            ScriptedSong song([&](int64_t call, int64_t) { return call < c.switch_call ? c.before : c.after; });
            bios_set_mode(0x13);
            strange_plasma_cube();
            EXPECT_EQ(song.calls(), c.frames);
            EXPECT_EQ(scene::dac(0), (Rgb{0, 0, 0}));
            for (int i = 1; i < 256; ++i) ASSERT_EQ(scene::dac(i), (Rgb{0, 0, 0})) << "faded out: " << i;
        });
        EXPECT_EQ(o.result.status, 0);
        EXPECT_EQ(tex3::time, c.frames);
        EXPECT_EQ(tex3::zom, c.zom);
        EXPECT_EQ(scene::page_copies(), c.frames);
    }
}

TEST(PlasmaCube, AnglesRiseAndTheShieldsColoursStay) {
    // The scene's variables and four DAC entries, sampled inside the song query, which comes once
    // a frame.
    struct Seen {
        int16_t time, xrot, yrot, zrot, ypos;
        Rgb d0, d127, d128, d200;
    };
    std::vector<Seen> seen;  // seen[k]: frame k + 1 at its query
    bool backdrop_under_every_frame = true;
    const auto o = run_offline([&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        // What the shield leaves: its backdrop in spare_page0 and spare_page2, colours above 128.
        for (int i = 0; i < 64000; ++i) spare_page2[i] = spare_page0[i] = static_cast<uint8_t>(130 + i % 100);
        // A second marker colour, for the entries the plasma has to leave alone.
        for (int i = 129; i < 256; ++i) set_rgb_reg(static_cast<uint8_t>(i), 10, 20, 30);
        spare_pal1[3 * 128] = 5;
        spare_pal1[3 * 128 + 1] = 6;
        spare_pal1[3 * 128 + 2] = 7;
        // Backdrop bytes run from 130 to 229, clear of the texels, so a byte above 125 must equal
        // the backdrop at its own offset: at offset 250 that is 180.
        scene::on_page_copy([&](const uint8_t* page) {
            // The solid's texels are 0..125; everything else is the backdrop.
            for (int i = 0; i < 64000; ++i)
                if (page[i] > 125 && page[i] != static_cast<uint8_t>(130 + i % 100)) backdrop_under_every_frame = false;
        });
        ScriptedSong song([&](int64_t call, int64_t) {
            seen.push_back({tex3::time, tex3::xrot, tex3::yrot, tex3::zrot, tex3::ypos, scene::dac(0),
                            scene::dac(127), scene::dac(128), scene::dac(200)});
            // Call 399 is the 400th frame and the first to report position 22. Row 31 is given
            // throughout, so position 3 alone keeps the scene running until then.
            return std::make_pair(static_cast<uint16_t>(call >= 399 ? 22 : 3), uint16_t{31});
        });
        // The steps are called one by one. init_palette has to come before sset_pal, which uploads
        // entries 1..128 and so brings the marker in entry 128 to the DAC.
        tex3::init_plasma();
        tex3::init_palette();
        tex3::sset_pal();
        tex3::tex3_init_texmap();
        tex3::tex3_cube_3d();
    });
    EXPECT_EQ(o.result.status, 0);
    ASSERT_EQ(seen.size(), 400u);
    EXPECT_TRUE(backdrop_under_every_frame);
    for (int k = 0; k < 400; ++k) {
        const auto& s = seen[k];
        // The angles as frame k left them: 1, 3, ..., 359, 1, ... (180 frames a turn).
        EXPECT_EQ(s.xrot, 1 + 2 * (k % 180)) << k;
        EXPECT_EQ(s.yrot, s.xrot);
        EXPECT_EQ(s.zrot, s.xrot);
        // Falls by one a frame from 249, reaches 101 at k = 148 and stays there.
        EXPECT_EQ(s.ypos, k < 149 ? 249 - k : 101) << k;
        EXPECT_EQ(s.d0, (Rgb{0, 0, 0}));
        EXPECT_EQ(s.d200, (Rgb{10, 20, 30}));
        EXPECT_EQ(s.d128, (Rgb{5, 6, 7}));
        // The first query still sees the colour init_palette gave entry 127; from the second on,
        // the rotation has replaced it with that of entry 128.
        if (k > 0) {
            EXPECT_EQ(s.d127, (Rgb{5, 6, 7})) << k;
        }
    }
    EXPECT_EQ(seen[0].d127, (Rgb{63, 47, 0}));
}

}  // namespace

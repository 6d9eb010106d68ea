// The shield: set-up and hand-over of the palette, the cue logic, the drop and the shrink,
// the fade-in's frames and both sides of the plate.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/modex_0.h"
#include "platform/dos.h"
#include "scenes/scenes.h"
#include "scenes/shield2.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

using zox::testing::run_offline;
using zox::testing::ScriptedSong;

namespace {

std::array<uint8_t, 3> back_colour(int i) {
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>((i * 3) & 255)};
}
std::array<uint8_t, 3> tex_colour(int i) { return {static_cast<uint8_t>(8 * i), 100, static_cast<uint8_t>(255 - 4 * i)}; }
std::array<uint8_t, 3> six_bit(std::array<uint8_t, 3> c) {
    return {static_cast<uint8_t>(c[0] >> 2), static_cast<uint8_t>(c[1] >> 2), static_cast<uint8_t>(c[2] >> 2)};
}

// The backdrop in colours 56..255 with a strip of 40 at the left; the texture sheet with side 0
// in colours 1..16, side 1 in 17..32, both with a transparent hole in the middle.
struct Pictures {
    scene::PictureDir dir;
    Pictures() {
        dir.write("MULBA001.ZOX",
                  scene::make_picture(
                      320, 200, [](int x, int y) { return static_cast<uint8_t>(x < 10 ? 40 : 56 + (x + y) % 200); },
                      back_colour));
        dir.write("MULBA002.ZOX", scene::make_picture(
                                      128, 256,
                                      [](int x, int y) {
                                          const int v = y % 128;
                                          if ((x - 64) * (x - 64) + (v - 64) * (v - 64) < 400) return uint8_t{0};
                                          return static_cast<uint8_t>(y < 128 ? 1 + (x / 8) % 16 : 17 + (v / 8) % 16);
                                      },
                                      tex_colour));
    }
    zox::MachineConfig config() const {
        zox::MachineConfig c;
        c.current_dir = dir.path();
        return c;
    }
};

TEST(Shield, CueAlreadyMetShowsOneFrameAndLeavesTheBackdrop) {
    Pictures pics;
    const auto o = run_offline(
        [&] {
            scene::fresh_state();
            ScriptedSong song(ScriptedSong::fixed(20, 31));
            bios_set_mode(0x13);
            shield_3d();
            EXPECT_EQ(song.calls(), 1);
            EXPECT_TRUE(std::equal(spare_page0, spare_page0 + 64000, spare_page2));
            EXPECT_EQ(scene::dac(0), (std::array<uint8_t, 3>{0, 0, 0}));
            for (int i = 1; i <= 32; ++i) EXPECT_EQ(scene::dac(i), six_bit(tex_colour(i))) << i;
            for (int i = 33; i <= 55; ++i) EXPECT_EQ(scene::dac(i), six_bit(back_colour(i))) << i;
            for (int i = 56; i <= 255; ++i) EXPECT_EQ(scene::dac(i), (std::array<uint8_t, 3>{0, 0, 0})) << i;
        },
        pics.config());
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(scene::page_copies(), 1);
    EXPECT_EQ(shield2::time, 1);
    EXPECT_EQ(shield2::zom, 0);
    EXPECT_EQ(shield2::ypos, 32);
    EXPECT_EQ(o.rec.opened, (std::vector<std::string>{"MULBA001.ZOX", "MULBA002.ZOX"}));
}

TEST(Shield, DropShrinkAndFadeFollowTheirFrames) {
    Pictures pics;
    struct Seen {
        int16_t time, zom, ypos;
        std::array<uint8_t, 3> dac255;
    };
    std::vector<Seen> seen;  // seen[k]: frame k + 1 at its query
    int side0 = 0, side1 = 0;
    const auto o = run_offline(
        [&] {
            scene::fresh_state();
            scene::on_page_copy([&](const uint8_t* page) {
                int a = 0, b = 0;
                for (int i = 0; i < 64000; ++i) {
                    a += page[i] >= 1 && page[i] <= 16;
                    b += page[i] >= 17 && page[i] <= 32;
                }
                side0 += a > 200 && a > 4 * b;
                side1 += b > 200 && b > 4 * a;
            });
            ScriptedSong song([&](int64_t call, int64_t) {
                seen.push_back({shield2::time, shield2::zom, shield2::ypos, scene::dac(255)});
                const uint16_t pos = call >= 100 ? 20 : 0;
                const uint16_t row = call >= 400 ? 31 : 0;
                return std::make_pair(pos, row);
            });
            bios_set_mode(0x13);
            shield_3d();
            for (int i = 56; i <= 255; ++i) EXPECT_EQ(scene::dac(i), six_bit(back_colour(i))) << i;
        },
        pics.config());
    EXPECT_EQ(o.result.status, 0);
    ASSERT_EQ(seen.size(), 401u);
    EXPECT_EQ(shield2::time, 401);
    EXPECT_EQ(scene::page_copies(), 401);
    EXPECT_EQ(seen[0].ypos, 31);
    EXPECT_EQ(seen[0].zom, 1);
    EXPECT_EQ(seen[88].ypos, 93);
    EXPECT_EQ(seen[99].zom, 100);
    EXPECT_EQ(seen[99].ypos, 93);
    // From position 20 the growth cancels the shrink before frame 200 while the plate sinks.
    EXPECT_EQ(seen[150].zom, 101);
    EXPECT_EQ(seen[150].ypos, 93 + 50);
    EXPECT_EQ(seen[200].zom, 99);
    for (const auto& s : seen) EXPECT_LE(s.ypos, 220);
    EXPECT_EQ(shield2::zom, 0);
    EXPECT_EQ(shield2::ypos, 220);
    // Entries 56..255 stay black until frame 151 and have their colours by frame 213.
    EXPECT_EQ(seen[149].dac255, (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(seen[150].dac255, (std::array<uint8_t, 3>{1, 0, 1}));
    EXPECT_NE(seen[211].dac255, six_bit(back_colour(255)));
    EXPECT_EQ(seen[212].dac255, six_bit(back_colour(255)));
    // The plate turns: each side is on top in some frames (summed keys tell them apart).
    EXPECT_GT(side0, 10);
    EXPECT_GT(side1, 10);
}

}  // namespace

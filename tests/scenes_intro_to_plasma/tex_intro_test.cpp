// The texture-mapped intro: the flat picture blit, the cue logic, the hold at frame 90 and
// the angle rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/modex_0.h"
#include "platform/dos.h"
#include "render/tex_inc.h"
#include "scenes/scenes.h"
#include "scenes/tex_into.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

using zox::testing::run_offline;
using zox::testing::ScriptedSong;

namespace {

// Three 128 x 128 images stacked, told apart by their values (image n uses 10n + 10 .. 10n + 19).
uint8_t texel(int image, int x, int y) { return static_cast<uint8_t>(10 * image + 10 + (x * 7 + y * 3) % 10); }

struct Pictures {
    scene::PictureDir dir;
    Pictures() {
        dir.write("MULBA000.ZOX", scene::make_picture(
                                      128, 384, [](int x, int y) { return texel(y / 128, x, y % 128); },
                                      [](int i) {
                                          return std::array<uint8_t, 3>{static_cast<uint8_t>(i), 64, 200};
                                      }));
    }
    zox::MachineConfig config() const {
        zox::MachineConfig c;
        c.current_dir = dir.path();
        return c;
    }
};

TEST(TexIntro, FlatPictureBlitAndItsWrappingOffsets) {
    const auto o = run_offline([&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        for (uint32_t i = 0; i < spare_page_memory; ++i) spare_page1[i] = static_cast<uint8_t>(1 + i % 253);
        for (const int16_t cnt : {int16_t{0x4000}, int16_t{-128}}) {
            fill_a000(0, 0, 64000);
            tex_into::draw_iremembe(cnt);
            const auto s = scene::screen();
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x) {
                    const uint8_t got = s[320 * y + x];
                    if (y < 36 || y > 163 || x < 96 || x > 223) {
                        ASSERT_EQ(got, 0) << x << "," << y;
                    } else {
                        const uint16_t src = static_cast<uint16_t>(cnt + 128 * (y - 36) + (x - 96));
                        ASSERT_EQ(got, spare_page1[src]) << "cnt " << cnt << " at " << x << "," << y;
                    }
                }
        }
    });
    EXPECT_EQ(o.result.status, 0);
}

TEST(TexIntro, CueAlreadyMetDrawsOneFrameAfterTheFade) {
    Pictures pics;
    int64_t wait_done_ns = 0;
    const auto o = run_offline(
        [&] {
            scene::fresh_state();
            ScriptedSong song([&](int64_t call, int64_t now) {
                if (call == 0) wait_done_ns = now;
                return std::make_pair(uint16_t{18}, uint16_t{0});
            });
            bios_set_mode(0x13);
            tex_intro();
            EXPECT_EQ(song.calls(), 2);  // the wait for position 15 and the one frame
            // The picture's palette is in the DAC after the fade, and the page is cleared.
            EXPECT_EQ(scene::dac(40), (std::array<uint8_t, 3>{10, 16, 50}));
            EXPECT_TRUE(std::all_of(spare_page0, spare_page0 + 64000, [](uint8_t b) { return b == 0; }));
        },
        pics.config());
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(scene::page_copies(), 1);
    EXPECT_EQ(tex_into::time, 1);
    EXPECT_EQ(tex_into::yrot, 1);
    EXPECT_EQ(tex_into::zom, 259);  // position 18 is past 17: the one frame shrinks
    // The fade and the pause: 512 + 51 retraces between the wait and the frame.
    const auto& calls = scene::video_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_GE(calls.back().ns - wait_done_ns, zox::frame_start_ns(512 + 50));
    EXPECT_LE(calls.back().ns - wait_done_ns, zox::frame_start_ns(512 + 54));
    // Image 0 went to the screen, row by row, before the fade.
    int rows = 0;
    for (const auto& c : calls) rows += !c.fill && c.count == 128;
    EXPECT_EQ(rows, 128);
}

TEST(TexIntro, HoldsTheSidePictureAtFrameNinety) {
    Pictures pics;
    std::vector<int64_t> copy_ns;
    std::vector<std::vector<uint8_t>> frames;  // frames 0 and 89
    bool checked = false;
    const auto o = run_offline(
        [&] {
            scene::fresh_state();
            scene::on_page_copy([&](const uint8_t* page) {
                if (copy_ns.size() == 0 || copy_ns.size() == 89) frames.emplace_back(page, page + 64000);
                copy_ns.push_back(scene::now_ns());
            });
            ScriptedSong song([&](int64_t call, int64_t now) {
                if (call == 90) {  // frame 89: no hold before it
                    EXPECT_EQ(copy_ns.size(), 89u);
                    EXPECT_LT(now - copy_ns.back(), zox::frame_start_ns(2));
                }
                if (call == 91) {  // frame 90, right after the hold
                    checked = true;
                    EXPECT_EQ(copy_ns.size(), 90u);
                    EXPECT_GE(now - copy_ns.back(), zox::frame_start_ns(70));
                    const auto s = scene::screen();
                    for (int y = 0; y < 128; ++y)
                        for (int x = 0; x < 128; ++x)
                            EXPECT_EQ(s[320 * (36 + y) + 96 + x], texel(1, x, y)) << x << "," << y;
                }
                return std::make_pair(static_cast<uint16_t>(call > 100 ? 18 : 15), uint16_t{0});
            });
            bios_set_mode(0x13);
            tex_intro();
        },
        pics.config());
    EXPECT_EQ(o.result.status, 0);
    EXPECT_TRUE(checked);
    // Only faces nearer than depth -8 are drawn: the front face alone in frame 0 (yrot 1),
    // the x = +50 face alone in frame 89 (yrot 90), whose corners then lie exactly on
    // columns 95 and 225 and rows 35 and 165 (the right and bottom ends are not painted).
    ASSERT_EQ(frames.size(), 2u);
    for (int n = 0; n < 2; ++n) {
        const int image = n;
        int left = 320, right = -1, top = 200, bottom = -1;
        for (int i = 0; i < 64000; ++i) {
            const uint8_t v = frames[n][i];
            if (v == 0) continue;
            ASSERT_EQ(v / 10, image + 1) << "frame " << (n ? 89 : 0) << " shows image " << v / 10 - 1;
            left = std::min(left, i % 320);
            right = std::max(right, i % 320);
            top = std::min(top, i / 320);
            bottom = std::max(bottom, i / 320);
        }
        if (n == 1) {
            EXPECT_EQ(left, 95);
            EXPECT_EQ(right, 224);
            EXPECT_EQ(top, 35);
            EXPECT_EQ(bottom, 164);
        }
    }
    EXPECT_EQ(tex_into::time, 101);
    EXPECT_EQ(scene::page_copies(), 101);
}

TEST(TexIntro, AnglesSkipZeroAndTheShrinkStopsAtZero) {
    Pictures pics;
    struct Seen {
        int16_t time, yrot, xrot, zrot, zom;
    };
    std::vector<Seen> seen;  // seen[k]: frame k, at its query
    const auto o = run_offline(
        [&] {
            scene::fresh_state();
            ScriptedSong song([&](int64_t call, int64_t) {
                if (call > 0)
                    seen.push_back({tex_into::time, tex_into::yrot, tex_into::xrot, tex_into::zrot, tex_into::zom});
                const uint16_t pos = call > 800 ? 18 : (call >= 500 ? 17 : 15);
                return std::make_pair(pos, uint16_t{0});
            });
            bios_set_mode(0x13);
            tex_intro();
        },
        pics.config());
    EXPECT_EQ(o.result.status, 0);
    ASSERT_EQ(seen.size(), 801u);
    for (int k = 0; k < 801; ++k) {
        EXPECT_EQ(seen[k].time, k);
        EXPECT_EQ(seen[k].yrot, k % 359 + 1) << "frame " << k;
        EXPECT_GE(seen[k].zom, 0);
    }
    // xrot and zrot as frame f left them: seen[f + 1].
    auto x_after = [&](int f) { return seen[f + 1].xrot; };
    auto z_after = [&](int f) { return seen[f + 1].zrot; };
    EXPECT_EQ(x_after(269), 0);
    EXPECT_EQ(z_after(269), 0);
    EXPECT_EQ(x_after(270), 2);
    EXPECT_EQ(x_after(448), 358);
    EXPECT_EQ(x_after(449), 1);
    EXPECT_EQ(x_after(450), 3);
    EXPECT_EQ(x_after(628), 359);
    EXPECT_EQ(x_after(629), 1);
    EXPECT_EQ(z_after(270), 1);
    EXPECT_EQ(z_after(628), 359);
    EXPECT_EQ(z_after(629), 1);
    for (int f = 270; f < 800; ++f) {
        EXPECT_NE(x_after(f), 0);
        EXPECT_NE(z_after(f), 0);
    }
    EXPECT_EQ(seen[499].zom, 260);  // frame 499 is the first at position 17
    EXPECT_EQ(seen[500].zom, 259);
    EXPECT_EQ(tex_into::zom, 0);
    EXPECT_EQ(scene::page_copies(), 801);
}

}  // namespace

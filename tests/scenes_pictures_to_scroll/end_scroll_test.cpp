// The end scroller: the 800-row strip of black, two pictures and black, scrolled one row a
// frame for 600 frames in the first picture's colours, then 255 volume steps.
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/machine.h"
#include "scenes/scenes.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

using namespace scene;
using zox::testing::ScriptedSong;

namespace {

// Each row names itself: the left half holds row + 1, the right half the picture's mark.
zoxfile::Picture scroll_picture(uint8_t mark, bool first) {
    return make_picture(
        320, 200, [mark](int x, int y) { return x < 160 ? uint8_t(y + 1) : mark; },
        [first](int i) {
            return first ? std::array<uint8_t, 3>{uint8_t(i), uint8_t(i), uint8_t(255 - i)}
                         : std::array<uint8_t, 3>{uint8_t(255 - i), 0, uint8_t(i)};
        });
}

TEST(EndScroll, ScrollsTheStripOneRowAFrameThenFadesTheMusic) {
    const zoxfile::Picture first = scroll_picture(201, true), second = scroll_picture(202, false);
    PictureDir dir;
    dir.write("MULBA007.ZOX", first);
    dir.write("MULBA008.ZOX", second);
    ScriptedSong song(ScriptedSong::fixed(0, 0));

    std::vector<uint8_t> dac;
    int64_t returned_ns = 0;
    zox::MachineConfig config;
    config.current_dir = dir.path();
    auto out = zox::testing::run_offline(
        [&] {
            fresh_state();
            bios_set_mode(0x13);
            end_scroll();
            returned_ns = zox::current_machine().now_ns();
            dac = scene::dac();
        },
        config, true);
    ASSERT_EQ(out.result.status, 0) << out.rec.err;
    EXPECT_EQ(out.rec.opened, (std::vector<std::string>{"MULBA007.ZOX", "MULBA008.ZOX"}));

    // Both pictures are shown in the first one's colours.
    EXPECT_EQ(dac, dac_palette(first));

    std::vector<uint16_t> volumes;
    for (int v = 255; v >= 1; v--) volumes.push_back(uint16_t(v));
    EXPECT_EQ(song.volumes, volumes);

    // Row r of the strip: 0..199 black, then the two pictures, then black.
    const auto strip = [&](int r, int x) -> uint8_t {
        if (r < 200 || r >= 600) return 0;
        const zoxfile::Picture& p = r < 400 ? first : second;
        return p.pixels[320 * ((r - 200) % 200) + x];
    };
    // The strip row at the top of a frame, read from the rows' own names.
    const auto top_of = [&](const zox::testing::FrameRecord& f) {
        for (int y = 0; y < 200; y++) {
            const uint8_t left = f.pixels[320 * y], right = f.pixels[320 * y + 319];
            if (left == 0) continue;
            return y > 0 ? 200 - y : (right == 201 ? 200 : 400) + left - 1;
        }
        return 0;
    };

    std::vector<int> tops;
    const zox::testing::FrameRecord* last = nullptr;
    for (const auto& f : out.rec.frames) {
        // Only what the scene showed until it returned.
        if (f.mode != zox::VideoMode::Unchained || f.time_ns > returned_ns) continue;
        const int top = top_of(f);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++)
                ASSERT_EQ(f.pixels[320 * y + x], strip(top + y, x)) << "frame " << f.number << " at " << x << ", " << y;
        tops.push_back(top);
        last = &f;
    }
    ASSERT_FALSE(tops.empty());
    // Black until the scroll starts, then one row a frame up to row 599, which is held
    // through the 255 volume steps (a retrace after each, the last one included).
    size_t k = 0;
    while (k < tops.size() && tops[k] == 0) k++;
    ASSERT_EQ(tops.size() - k, 599u + 255u);
    for (int line = 1; line <= 599; line++, k++) ASSERT_EQ(tops[k], line);
    for (; k < tops.size(); k++) ASSERT_EQ(tops[k], 599);

    // The last frame: one pixel row of the second picture (its row 199) at the top.
    for (int x = 0; x < 320; x++) EXPECT_EQ(last->pixels[x], second.pixels[320 * 199 + x]);
    for (int i = 320; i < 64000; i++) ASSERT_EQ(last->pixels[i], 0);
}

}  // namespace

// The web cube: its rocking angles and rise, its cue (position 26 or later, row past 40,
// shrinking by 2 a frame), and what it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "display/modex_0.h"
#include "platform/dos.h"
#include "render/sincos.h"
#include "render/tex_inc.h"
#include "render/transform.h"
#include "scenes/scenes.h"
#include "scenes/web_cude.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

using namespace scene;
using zox::testing::ScriptedSong;

namespace {

// A web of colours 1..32 with square holes of colour 0; palette entry 0 is not black.
zoxfile::Picture web_texture() {
    return make_picture(
        128, 128,
        [](int x, int y) { return ((x / 16 + y / 16) % 2 == 0) ? uint8_t(1 + (x + y) % 32) : uint8_t(0); },
        [](int i) { return std::array<uint8_t, 3>{uint8_t(16 + 7 * i), uint8_t(32 + 3 * i), uint8_t(48 + 5 * i)}; });
}

struct FrameState {
    int16_t time, x_rot, y_rot, xrot, yrot, zrot, ypos, zom;
};

struct SceneRun : scene::Played {
    std::vector<FrameState> frames;  // the scene's state at each song query
};

// Runs web_cube with `song(call)` giving the song state at each query. Before the scene the
// DAC entries are all (1, 2, 3) and spare_page0 holds `page0` everywhere.
SceneRun run_web_cube(const std::function<std::pair<uint16_t, uint16_t>(int64_t)>& song,
                 uint8_t page0 = 0) {
    PictureDir dir;
    dir.write("MULBA004.ZOX", web_texture());
    SceneRun run;
    static_cast<scene::Played&>(run) = play_3d_scene(
        dir.path(), web_cube, {web_cude::sx, web_cude::sy, web_cude::sz, 8}, page0,
        [] {
            for (int i = 0; i < 256; i++) set_rgb_reg(uint8_t(i), 1, 2, 3);
        },
        [&](int64_t call) {
            using namespace web_cude;
            run.frames.push_back({web_cude::time, x_rot, y_rot, xrot, yrot, zrot, ypos, zom});
            return song(call);
        });
    return run;
}

TEST(WebCube, CueAlreadyMetDrawsExactlyOneFrame) {
    SceneRun run = run_web_cube([](int64_t) { return std::make_pair(uint16_t(26), uint16_t(41)); }, 7);
    ASSERT_EQ(run.out.result.status, 0) << run.out.rec.err;
    EXPECT_EQ(run.calls, 1);
    ASSERT_EQ(run.frames.size(), 1u);

    // FrameState 1: the phases have made their first step, the cube starts one row up from 300.
    const FrameState& f = run.frames[0];
    EXPECT_EQ(f.time, 1);
    EXPECT_EQ(f.x_rot, 1);
    EXPECT_EQ(f.y_rot, 2);
    EXPECT_EQ(f.xrot, 130);
    EXPECT_EQ(f.yrot, 255);
    EXPECT_EQ(f.zrot, 255);
    EXPECT_EQ(f.ypos, 299);
    EXPECT_EQ(f.zom, 100);
    EXPECT_EQ(web_cude::zom, 98);
    EXPECT_EQ(web_cude::exit, 1);

    // The cube is still below the screen on frame 1, and the frame was built over what
    // spare_page0 held; the page is cleared once it has been shown.
    EXPECT_EQ(run.screen, std::vector<uint8_t>(64000, 7));
    EXPECT_TRUE(std::all_of(spare_page0, spare_page0 + 64001, [](uint8_t b) { return b == 0; }));

    // DAC entries 0..32 take the texture's colours, the rest keep what they had.
    const std::vector<uint8_t> pal = dac_palette(web_texture());
    EXPECT_EQ(std::vector<uint8_t>(run.dac.begin(), run.dac.begin() + 99),
              std::vector<uint8_t>(pal.begin(), pal.begin() + 99));
    for (int i = 33; i < 256; i++) {
        EXPECT_EQ(run.dac[3 * i], 1) << "entry " << i;
        EXPECT_EQ(run.dac[3 * i + 1], 2) << "entry " << i;
        EXPECT_EQ(run.dac[3 * i + 2], 3) << "entry " << i;
    }
    const int8_t square[2][4] = {{0, 127, 127, 0}, {0, 0, 127, 127}};
    EXPECT_EQ(std::memcmp(tex_point, square, sizeof square), 0);
}

TEST(WebCube, CueNeedsPosition26AndRowPast40AndShrinksFromPosition26) {
    struct Case {
        uint16_t pos, row;
        int held;      // frames at (pos, row) before the song gives (26, 41)
        int16_t zom;   // zoom after the last frame
    };
    const Case cases[] = {
        {0, 63, 20, 98},      // rows past 40 at an early position do nothing
        {25, 63, 20, 98},
        {26, 40, 20, 58},     // position 26 shrinks but row 40 does not end
        {27, 0, 20, 58},
        {65535, 40, 20, 58},  // positions compare unsigned
        {30, 10, 60, 0},      // the shrink stops at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " row " << c.row << " for " << c.held);
        SceneRun run = run_web_cube([&](int64_t call) {
            return call < c.held ? std::make_pair(c.pos, c.row) : std::make_pair(uint16_t(26), uint16_t(41));
        });
        ASSERT_EQ(run.out.result.status, 0) << run.out.rec.err;
        EXPECT_EQ(run.calls, c.held + 1);
        EXPECT_EQ(web_cude::zom, c.zom);
        for (const FrameState& f : run.frames) EXPECT_GE(f.zom, 0);
        if (c.zom == 0) {
            // Every vertex on the centre: nothing drawn, the frame is plain colour 0.
            EXPECT_EQ(run.screen, std::vector<uint8_t>(64000, 0));
        }
    }
}

TEST(WebCube, RocksWithTheSinePhasesAndRisesForThe199FirstFrames) {
    SceneRun run = run_web_cube([](int64_t call) {
        return call < 720 ? std::make_pair(uint16_t(3), uint16_t(50)) : std::make_pair(uint16_t(26), uint16_t(41));
    });
    ASSERT_EQ(run.frames.size(), 721u);
    const auto& fr = run.frames;
    for (size_t k = 0; k < fr.size(); k++) {
        const FrameState& f = fr[k];
        ASSERT_EQ(f.time, int16_t(k + 1));
        ASSERT_TRUE(f.x_rot >= 0 && f.x_rot < 360 && f.y_rot >= 0 && f.y_rot < 360);
        for (int16_t a : {f.xrot, f.yrot, f.zrot}) ASSERT_TRUE(a >= 0 && a <= 256) << "frame " << k + 1;
        EXPECT_EQ(f.ypos, k < 199 ? 299 - int(k) : 101) << "frame " << k + 1;
        if (k >= 360) {
            EXPECT_EQ(f.xrot, fr[k - 360].xrot);
            EXPECT_EQ(f.zrot, fr[k - 360].zrot);
        }
        if (k >= 180) {
            EXPECT_EQ(f.yrot, fr[k - 180].yrot);
        }
    }
    // A quarter period after frame 0 of the phase: sin 90 and cos 90 (frame 90), and the
    // turning points of the swing.
    EXPECT_EQ(fr[89].xrot, 256);
    EXPECT_EQ(fr[89].zrot, 128);
    EXPECT_EQ(fr[89].yrot, 0);   // y_rot = 180: cos 180 = -128
    EXPECT_EQ(fr[269].xrot, 0);  // x_rot = 270
    EXPECT_EQ(fr[359].x_rot, 0); // frame 360: the phase wraps to 0
    EXPECT_EQ(fr[359].xrot, 128);
    EXPECT_EQ(fr[359].zrot, 256);

    // Over the whole timeline the cube stays within these columns and rows: the columns
    // within the screen, the rows within the filler's 400-row tables.
    EXPECT_EQ(run.sx_min, 93);
    EXPECT_EQ(run.sx_max, 225);
    EXPECT_EQ(run.sy_min, 37);
    EXPECT_EQ(run.sy_max, 349);
}

TEST(WebCube, ProjectsWithItsAngleRolesAndDrawsFarthestFirst) {
    // FrameState 10: x_rot 10, y_rot 20; xrot = si[10] + 128 = 150, yrot = co[20] + 128 = 248,
    // zrot = co[10] + 128 = 254; centre row 290; the cue frame shrinks zom to 98.
    SceneRun run = run_web_cube([](int64_t call) {
        return call < 9 ? std::make_pair(uint16_t(0), uint16_t(0)) : std::make_pair(uint16_t(26), uint16_t(41));
    });
    ASSERT_EQ(run.calls, 10);
    for (int i = 0; i < 8; i++) {
        int16_t x, y, z;
        transform_vertex(web_cude::cube_point[i][0], web_cude::cube_point[i][1], web_cude::cube_point[i][2],
                         150, 254, 248, 98, 160, 290, x, y, z);
        EXPECT_EQ(web_cude::sx[i], x) << "vertex " << i;
        EXPECT_EQ(web_cude::sy[i], y) << "vertex " << i;
        EXPECT_EQ(web_cude::sz[i], z) << "vertex " << i;
    }
    // d_sort holds the six faces, their mean depths never rising along it.
    std::vector<int> seen;
    int prev = 1 << 20;
    for (int k = 0; k < 6; k++) {
        const int16_t* c = web_cude::face[d_sort[k]];
        const int key = int16_t(web_cude::sz[c[0]] + web_cude::sz[c[1]] + web_cude::sz[c[2]] + web_cude::sz[c[3]]) >> 2;
        EXPECT_LE(key, prev);
        prev = key;
        seen.push_back(d_sort[k]);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(WebCube, DrawsOnlyTheWebsColoursWithinTheProjectedCube) {
    // FrameState 200: the cube has risen to the middle.
    SceneRun run = run_web_cube([](int64_t call) {
        return call < 199 ? std::make_pair(uint16_t(0), uint16_t(0)) : std::make_pair(uint16_t(26), uint16_t(41));
    });
    ASSERT_EQ(run.calls, 200);
    const int16_t* sx = web_cude::sx;
    const int16_t* sy = web_cude::sy;
    const int x0 = *std::min_element(sx, sx + 8), x1 = *std::max_element(sx, sx + 8);
    const int y0 = *std::min_element(sy, sy + 8), y1 = *std::max_element(sy, sy + 8);
    ASSERT_GE(y0, 0);
    ASSERT_LE(y1, 199);
    int painted = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const uint8_t c = run.screen[320 * y + x];
            if (c == 0) continue;
            painted++;
            ASSERT_LE(c, 32) << x << ", " << y;
            ASSERT_TRUE(x >= x0 && x < x1 && y >= y0 && y < y1) << x << ", " << y;
        }
    // A good part of the cube's outline is web, the rest holes.
    EXPECT_GT(painted, (x1 - x0) * (y1 - y0) / 8);
    EXPECT_LT(painted, (x1 - x0) * (y1 - y0));
}

}  // namespace

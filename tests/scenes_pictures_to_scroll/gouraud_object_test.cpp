// The Gouraud object: the torus model, the fade-up, rise and spin, the exact-position-28 cue
// with its guard for a song gone past it, and the closing fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/modex_0.h"
#include "platform/dos.h"
#include "render/transform.h"
#include "scenes/gouradec.h"
#include "scenes/scenes.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

using namespace scene;
using zox::testing::ScriptedSong;

namespace {

TEST(TorusModel, VerticesFollowTheRingRuleAndItsTables) {
    const auto rnd = [](double v) { return int(std::floor(v + 0.5)); };
    const double deg = std::acos(-1.0) / 180.0;
    const int r_of_k[10] = {100, 94, 79, 61, 46, 40, 46, 61, 79, 94};
    const int z_of_k[10] = {0, 18, 29, 29, 18, 0, -18, -29, -29, -18};
    // (x, y) by radius (100, 94, 79, 61, 46, 40) and ring.
    const int xy[6][10][2] = {
        {{100, 0}, {81, 59}, {31, 95}, {-31, 95}, {-81, 59}, {-100, 0}, {-81, -59}, {-31, -95}, {31, -95}, {81, -59}},
        {{94, 0}, {76, 55}, {29, 89}, {-29, 89}, {-76, 55}, {-94, 0}, {-76, -55}, {-29, -89}, {29, -89}, {76, -55}},
        {{79, 0}, {64, 46}, {24, 75}, {-24, 75}, {-64, 46}, {-79, 0}, {-64, -46}, {-24, -75}, {24, -75}, {64, -46}},
        {{61, 0}, {49, 36}, {19, 58}, {-19, 58}, {-49, 36}, {-61, 0}, {-49, -36}, {-19, -58}, {19, -58}, {49, -36}},
        {{46, 0}, {37, 27}, {14, 44}, {-14, 44}, {-37, 27}, {-46, 0}, {-37, -27}, {-14, -44}, {14, -44}, {37, -27}},
        {{40, 0}, {32, 24}, {12, 38}, {-12, 38}, {-32, 24}, {-40, 0}, {-32, -24}, {-12, -38}, {12, -38}, {32, -24}},
    };
    for (int j = 0; j < 10; j++)
        for (int k = 0; k < 10; k++) {
            SCOPED_TRACE(testing::Message() << "ring " << j << " step " << k);
            const int16_t* p = gouradec::torus_point[10 * j + k];
            // The rule itself.
            const int r = rnd(70 + 30 * std::cos(36 * k * deg));
            EXPECT_EQ(p[0], rnd(r * std::cos(36 * j * deg)));
            EXPECT_EQ(p[1], rnd(r * std::sin(36 * j * deg)));
            EXPECT_EQ(p[2], rnd(30 * std::sin(36 * k * deg)));
            // Its tables: k and 10 - k share a radius.
            EXPECT_EQ(r, r_of_k[k]);
            EXPECT_EQ(p[2], z_of_k[k]);
            const int row = k <= 5 ? k : 10 - k;
            EXPECT_EQ(p[0], xy[row][j][0]);
            EXPECT_EQ(p[1], xy[row][j][1]);
        }
    const auto vertex = [](int i) {
        const int16_t* p = gouradec::torus_point[i];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(vertex(12), (std::vector<int>{64, 46, 29}));
    EXPECT_EQ(vertex(57), (std::vector<int>{-61, 0, -29}));
    EXPECT_EQ(vertex(90), (std::vector<int>{81, -59, 0}));
}

TEST(TorusModel, FacesJoinEachRingToTheNext) {
    const auto corners = [](int f) {
        const int16_t* c = gouradec::torus_face[f];
        return std::vector<int>{c[0], c[1], c[2], c[3]};
    };
    EXPECT_EQ(corners(0), (std::vector<int>{0, 1, 11, 10}));
    EXPECT_EQ(corners(9), (std::vector<int>{9, 0, 10, 19}));
    EXPECT_EQ(corners(90), (std::vector<int>{90, 91, 1, 0}));
    EXPECT_EQ(corners(99), (std::vector<int>{99, 90, 0, 9}));
    int uses[100] = {};
    for (int j = 0; j < 10; j++)
        for (int k = 0; k < 10; k++) {
            const int n = (j + 1) % 10, k1 = (k + 1) % 10;
            EXPECT_EQ(corners(10 * j + k), (std::vector<int>{10 * j + k, 10 * j + k1, 10 * n + k1, 10 * n + k}));
            for (int c : corners(10 * j + k)) uses[c]++;
        }
    for (int i = 0; i < 100; i++) EXPECT_EQ(uses[i], 4) << "vertex " << i;
}

// Background in colours 0..140 only, so that every torus pixel (141..240) stands out;
// palette components reach 63, entry 0 is not black.
zoxfile::Picture backdrop() {
    return make_picture(
        320, 200, [](int x, int y) { return uint8_t((x + 2 * y) % 141); },
        [](int i) { return std::array<uint8_t, 3>{uint8_t(255 - i), uint8_t(i), uint8_t(100 + i / 2)}; });
}

struct FrameState {
    int16_t time, xrot, yrot, zrot, ypos, zom;
    int64_t machine_frame;
    std::vector<uint8_t> dac;  // read only on the frames asked for
};

struct SceneRun : scene::Played {
    std::vector<FrameState> frames;  // the scene's state at each song query
};

SceneRun run_gourade(const std::function<std::pair<uint16_t, uint16_t>(int64_t)>& song,
                std::vector<int64_t> dac_calls = {}, uint8_t page0 = 0) {
    PictureDir dir;
    dir.write("MULBA005.ZOX", backdrop());
    SceneRun run;
    static_cast<scene::Played&>(run) = play_3d_scene(
        dir.path(), gourade_3d, {gouradec::sx, gouradec::sy, gouradec::sz, 100}, page0, nullptr,
        [&](int64_t call) {
            using namespace gouradec;
            FrameState f{gouradec::time, xrot, yrot, zrot, ypos, zom, frames_now(), {}};
            if (std::find(dac_calls.begin(), dac_calls.end(), call) != dac_calls.end()) f.dac = scene::dac();
            run.frames.push_back(std::move(f));
            return song(call);
        });
    return run;
}

// After the scene: the last frame is followed by the 64 passes of the fade-down (the rest
// of the frame, its copy and the first pass may cross up to two retraces before the first
// wait). They leave entry 0 where the fade-up had brought it, one step a
// frame, and all other entries black.
void expect_closing_fade(const SceneRun& run) {
    ASSERT_FALSE(run.frames.empty());
    EXPECT_GE(run.end_frame - run.frames.back().machine_frame, 64);
    EXPECT_LE(run.end_frame - run.frames.back().machine_frame, 66);
    const std::vector<uint8_t> pal = dac_palette(backdrop());
    const int steps = std::min<int>(int(run.frames.size()), 254);
    for (int c = 0; c < 3; c++) EXPECT_EQ(run.dac[c], std::min<int>(pal[c], steps)) << "entry 0, component " << c;
    EXPECT_EQ(std::vector<uint8_t>(run.dac.begin() + 3, run.dac.end()), std::vector<uint8_t>(765, 0));
    EXPECT_EQ(std::memcmp(spare_page0, spare_page1, 64000), 0) << "the background waits in spare_page0";
}

TEST(GouraudObject, CueAlreadyMetDrawsOneFrameThenFades) {
    SceneRun run = run_gourade([](int64_t) { return std::make_pair(uint16_t(28), uint16_t(41)); }, {0}, 9);
    ASSERT_EQ(run.out.result.status, 0) << run.out.rec.err;
    EXPECT_EQ(run.calls, 1);
    EXPECT_EQ(gouradec::zom, 148);
    EXPECT_EQ(gouradec::exit, 1);
    // FrameState 1: the torus is still below the screen, drawn over what spare_page0 held.
    EXPECT_EQ(run.screen, std::vector<uint8_t>(64000, 9));
    // One fade step had been made when the song was asked: every colour at most 1.
    const std::vector<uint8_t> pal = dac_palette(backdrop());
    ASSERT_EQ(run.frames[0].dac.size(), 768u);
    for (int i = 0; i < 768; i++) EXPECT_EQ(run.frames[0].dac[i], std::min<uint8_t>(pal[i], 1)) << "byte " << i;
    expect_closing_fade(run);
}

TEST(GouraudObject, OnlyPosition28ShrinksAndEndsAndASongPastItEndsTheScene) {
    struct Case {
        const char* what;
        uint16_t pos, row;
        int held;       // frames at (pos, row) before the final state
        uint16_t final_pos, final_row;
        int16_t zom;    // zoom after the last frame
    };
    const Case cases[] = {
        {"an earlier position with a late row does nothing", 27, 63, 20, 28, 41, 148},
        {"position 0", 0, 63, 20, 28, 41, 148},
        {"position 28, row 40 shrinks without ending", 28, 40, 20, 28, 41, 108},
        {"the shrink stops at 0", 28, 10, 80, 28, 41, 0},
        {"a song already past 28 ends after one frame", 29, 0, 0, 29, 0, 150},
        {"positions compare unsigned", 0, 0, 0, 65535, 63, 150},
        {"28 passed on a row up to 40, then 29", 28, 10, 5, 29, 0, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneRun run = run_gourade([&](int64_t call) {
            return call < c.held ? std::make_pair(c.pos, c.row) : std::make_pair(c.final_pos, c.final_row);
        });
        ASSERT_EQ(run.out.result.status, 0) << run.out.rec.err;
        EXPECT_EQ(run.calls, c.held + 1);
        EXPECT_EQ(gouradec::zom, c.zom);
        for (const FrameState& f : run.frames) EXPECT_GE(f.zom, 0);
        if (c.zom == 0) {
            // Every vertex on the centre: the last frame is the background alone.
            EXPECT_EQ(run.screen, backdrop().pixels);
        }
        expect_closing_fade(run);
    }
}

TEST(GouraudObject, FadesUpOverFrames1To63AndRisesAndSpinsTogether) {
    SceneRun run = run_gourade(
        [](int64_t call) { return call < 329 ? std::make_pair(uint16_t(27), uint16_t(63)) : std::make_pair(uint16_t(28), uint16_t(41)); },
        {0, 61, 62, 253});
    ASSERT_EQ(run.frames.size(), 330u);
    const std::vector<uint8_t> pal = dac_palette(backdrop());
    // The song is asked after the frame's fade step: frame 63 has made 63 steps.
    EXPECT_NE(run.frames[61].dac, pal);
    EXPECT_EQ(run.frames[62].dac, pal);
    EXPECT_EQ(run.frames[253].dac, pal);
    for (size_t k = 0; k < run.frames.size(); k++) {
        const FrameState& f = run.frames[k];
        ASSERT_EQ(f.time, int16_t(k + 1));
        EXPECT_EQ(f.ypos, k < 199 ? 299 - int(k) : 101) << "frame " << k + 1;
        // The angles step after the query: at frame k + 1 they hold frame k's values.
        EXPECT_EQ(f.xrot, f.yrot);
        EXPECT_EQ(f.yrot, f.zrot);
        EXPECT_EQ(f.xrot, 1 + 3 * int(k % 120)) << "frame " << k + 1;
    }
    // Over the whole timeline (the spin repeats every 120 frames once the torus has risen):
    // columns within the screen, rows within the filler's tables, depths within the range
    // whose shading indices 141..240 the background's palette ramps.
    EXPECT_EQ(run.sx_min, 94);
    EXPECT_EQ(run.sx_max, 225);
    EXPECT_EQ(run.sy_min, 35);
    EXPECT_EQ(run.sy_max, 356);
    EXPECT_EQ(run.sz_min, -100);
    EXPECT_EQ(run.sz_max, 98);
}

TEST(GouraudObject, ShadesTheTorusByDepthOverTheBackground) {
    // FrameState 200: the torus in the middle; its angles 1 + 3 * (200 mod 120) = 241, zoom 148.
    SceneRun run = run_gourade([](int64_t call) {
        return call < 199 ? std::make_pair(uint16_t(20), uint16_t(0)) : std::make_pair(uint16_t(28), uint16_t(41));
    });
    ASSERT_EQ(run.calls, 200);
    for (int i = 0; i < 100; i++) {
        int16_t x, y, z;
        const int16_t* p = gouradec::torus_point[i];
        transform_vertex(p[0], p[1], p[2], 241, 241, 241, 148, 160, 101, x, y, z);
        ASSERT_EQ(gouradec::sx[i], x) << "vertex " << i;
        ASSERT_EQ(gouradec::sy[i], y) << "vertex " << i;
        ASSERT_EQ(gouradec::sz[i], z) << "vertex " << i;
    }
    const int16_t *sx = gouradec::sx, *sy = gouradec::sy, *sz = gouradec::sz;
    const int x0 = *std::min_element(sx, sx + 100), x1 = *std::max_element(sx, sx + 100);
    const int y0 = *std::min_element(sy, sy + 100), y1 = *std::max_element(sy, sy + 100);
    const std::vector<uint8_t> bg = backdrop().pixels;
    int painted = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const uint8_t c = run.screen[320 * y + x];
            if (c == bg[320 * y + x]) continue;
            painted++;
            ASSERT_TRUE(c >= 141 && c <= 240) << "colour " << int(c) << " at " << x << ", " << y;
            ASSERT_TRUE(x >= x0 && x < x1 && y >= y0 && y < y1) << x << ", " << y;
        }
    EXPECT_GT(painted, 5000);
    // The nearest vertex lies on the nearest faces, drawn last: its pixel shows its own
    // depth's colour (190 - z / 2), give or take the ramp between neighbouring corners.
    const int near = int(std::min_element(sz, sz + 100) - sz);
    const int c = run.screen[320 * sy[near] + sx[near]];
    EXPECT_NEAR(c, 190 - (sz[near] >> 1), 8) << "vertex " << near;
}

}  // namespace

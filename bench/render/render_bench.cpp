// The fillers, the transform and the sort, alone and as whole frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "display/modex_0.h"
#include "render/flat.h"
#include "render/gour_inc.h"
#include "render/tex_inc.h"
#include "render/transform.h"

namespace {

// Vertex 10 * j + k is step k around the tube in ring j, and torus_face holds four of these
// indices per face. make_torus() must have filled both tables before a benchmark uses them.
int16_t torus_point[100][3];
int16_t torus_face[100][4];

// The Gouraud object's torus: 10 rings of 10 vertices, tube 30 around a circle of 70.
void make_torus() {
    const double pi = 3.14159265358979323846;
    for (int j = 0; j < 10; j++)
        for (int k = 0; k < 10; k++) {
            // Distance from the torus axis, rounded before it is projected on x and y: 100 at k =
            // 0 (outer rim), 40 at k = 5 (inner rim).
            const double r = std::round(70 + 30 * std::cos(36 * k * pi / 180));
            int16_t* p = torus_point[10 * j + k];
            p[0] = static_cast<int16_t>(std::lround(r * std::cos(36 * j * pi / 180)));
            p[1] = static_cast<int16_t>(std::lround(r * std::sin(36 * j * pi / 180)));
            p[2] = static_cast<int16_t>(std::lround(30 * std::sin(36 * k * pi / 180)));
            // The corners go round the quad to the next tube step and the next ring. The % 10
            // closes both circles: face 99 gets vertices 99, 90, 0 and 9.
            int16_t* f = torus_face[10 * j + k];
            f[0] = static_cast<int16_t>(10 * j + k);
            f[1] = static_cast<int16_t>(10 * j + (k + 1) % 10);
            f[2] = static_cast<int16_t>(10 * ((j + 1) % 10) + (k + 1) % 10);
            f[3] = static_cast<int16_t>(10 * ((j + 1) % 10) + k);
        }
}

const int16_t cube_point[8][3] = {{-50, -50, 50}, {50, -50, 50}, {50, 50, 50}, {-50, 50, 50},
                                  {-50, -50, -50}, {50, -50, -50}, {50, 50, -50}, {-50, 50, -50}};
// Indices into cube_point, in order round each side: {0, 1, 2, 3} is the side at z = 50, {5, 1, 2,
// 6} the one at x = 50.
const int16_t cube_face[6][4] = {{4, 5, 6, 7}, {5, 1, 2, 6}, {0, 1, 2, 3},
                                 {0, 4, 7, 3}, {4, 5, 1, 0}, {3, 2, 6, 7}};

// Transformed vertices of the current frame, shared by the sort and Gouraud frame benchmarks. The
// torus fills all 100 entries, the cube just the first 8.
int16_t sx[100], sy[100], sz[100];

void set_texture() {
    // Corner coordinates in drawing order; 127 is also the largest value an int8_t holds.
    const int8_t u[4] = {0, 127, 127, 0}, v[4] = {0, 0, 127, 127};
    std::memcpy(tex_point[0], u, 4);
    std::memcpy(tex_point[1], v, 4);
    for (uint32_t i = 0; i < spare_page_memory; i++) spare_page1[i] = static_cast<uint8_t>((i * 7) ^ (i >> 7));
}

// Counts the bytes of the 320 x 200 picture in spare_page0 that differ from the given page. A
// pixel painted in the value already there is not counted.
int64_t painted(const uint8_t* before) {
    int64_t n = 0;
    for (int i = 0; i < 64000; i++) n += spare_page0[i] != before[i];
    return n;
}

// The fire scene's emblem size: a turned quad about 180 columns by 150 rows.
void BM_draw_13h_poly(benchmark::State& state) {
    std::memset(spare_page0, 0, spare_page_memory);
    draw_13h_poly(70, 20, 250, 40, 230, 170, 60, 140, 255);
    // Counted once, outside the timed loop: each iteration draws the same quad, so items per
    // second are pixels per second.
    const int64_t px = painted(spare_page2);
    for (auto _ : state) {
        draw_13h_poly(70, 20, 250, 40, 230, 170, 60, 140, 255);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * px);
    state.SetLabel("pixels");
}
BENCHMARK(BM_draw_13h_poly);

// Transform, depth keys (mean of four corners) and the sort: the cube (6 faces) or the torus (100).
void BM_transform_sort(benchmark::State& state) {
    make_torus();
    const int faces = static_cast<int>(state.range(0));
    const int points = faces == 6 ? 8 : 100;
    const int16_t(*pt)[3] = faces == 6 ? cube_point : torus_point;
    const int16_t(*fc)[4] = faces == 6 ? cube_face : torus_face;
    int16_t rot = 1;
    for (auto _ : state) {
        // The angle runs 1, 4, ... 358 and then returns to 1 (358 + 3 is past 359), which gives
        // 120 different poses.
        rot = static_cast<int16_t>(rot + 3 >= 360 ? 1 : rot + 3);
        for (int i = 0; i < points; i++)
            transform_vertex(pt[i][0], pt[i][1], pt[i][2], rot, rot, rot, 150, 160, 100, sx[i], sy[i], sz[i]);
        // The sum is formed in int, so four int16_t depths cannot overflow it. The shift rounds
        // down: a sum of -5 gives -2, where / 4 would give -1. These keys must be in z_face before
        // depth_sort() runs.
        for (int f = 0; f < faces; f++)
            z_face[f] = static_cast<int16_t>((sz[fc[f][0]] + sz[fc[f][1]] + sz[fc[f][2]] + sz[fc[f][3]]) >> 2);
        depth_sort(static_cast<int16_t>(faces));
        benchmark::DoNotOptimize(d_sort);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
BENCHMARK(BM_transform_sort)->Arg(6)->Arg(100);

// One span routine over 128-pixel rows with u and v both running across the texture.
template <int type>
void BM_span(benchmark::State& state) {
    set_texture();
    for (int y = 0; y < 200; y++) {
        // Bytes 0 and 2 close in on each other, from 0 and 127 in row 0 to 63 and 64 in row 63,
        // and start over in row 64; bytes 1 and 3 stay at 5 and 120.
        const uint8_t t[4] = {static_cast<uint8_t>(y % 64), 5, static_cast<uint8_t>(127 - y % 64), 120};
        std::memcpy(tex[y], t, 4);
    }
    int64_t pixels = 0;
    for (auto _ : state) {
        for (uint16_t y = 0; y < 200; y++) {
            // type is a template constant, so the tests cost nothing in the timed loop.
            if (type == 0) tex_hline(96, 224, y, 16384);
            if (type == 1) tex_hline_blp(96, 224, y, 16384);
            if (type == 2) tex3_hline(96, 224, y);
        }
        pixels += 200 * 128;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(pixels);
    state.SetLabel("pixels");
}
BENCHMARK(BM_span<0>)->Name("BM_tex_hline");
BENCHMARK(BM_span<1>)->Name("BM_tex_hline_blp");
BENCHMARK(BM_span<2>)->Name("BM_tex3_hline");

// A cube face turned by 30 degrees, about 130 by 130 pixels, opaque (0) or transparent (1).
void BM_draw_tex_poly(benchmark::State& state) {
    set_texture();
    const uint8_t type = static_cast<uint8_t>(state.range(0));
    std::memset(spare_page0, 0, spare_page_memory);
    // The zeroed page is the reference for painted(), so the count below is of nonzero pixels.
    std::memset(spare_page2, 0, spare_page_memory);
    // Drawn with type 0 whatever the argument, so both variants are rated by the same pixel count.
    draw_tex_poly(128, 12, 224, 68, 192, 164, 96, 132, 0, 0);
    const int64_t px = painted(spare_page2);
    for (auto _ : state) {
        draw_tex_poly(128, 12, 224, 68, 192, 164, 96, 132, 0, type);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * px);
    state.SetLabel("pixels");
}
BENCHMARK(BM_draw_tex_poly)->Arg(0)->Arg(1);

void BM_draw_gourade_line(benchmark::State& state) {
    for (int y = 0; y < 200; y++) {
        // The left value climbs from 141 to 190 while the right one falls from 240 to 191, so
        // every row has a rising ramp: 99 steps in row 0, 1 step in row 49.
        gour[y][0] = static_cast<uint8_t>(141 + y % 50);
        gour[y][1] = static_cast<uint8_t>(240 - y % 50);
    }
    int64_t pixels = 0;
    for (auto _ : state) {
        for (uint16_t y = 0; y < 200; y++) draw_gourade_line(110, 210, y);
        pixels += 200 * 100;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(pixels);
    state.SetLabel("pixels");
}
BENCHMARK(BM_draw_gourade_line);

// A whole Gouraud frame: backdrop copy, 100 vertices, 100 keys, the sort and 100 faces.
void BM_gourade_frame(benchmark::State& state) {
    make_torus();
    for (uint32_t i = 0; i < 64000; i++) spare_page1[i] = static_cast<uint8_t>(i % 97);
    int16_t rot = 1;
    for (auto _ : state) {
        rot = static_cast<int16_t>(rot + 3 >= 360 ? 1 : rot + 3);
        // The fresh backdrop wipes the previous pose; without it the faces of earlier frames would
        // stay in the picture.
        std::memcpy(spare_page0, spare_page1, 64000);
        for (int i = 0; i < 100; i++)
            transform_vertex(torus_point[i][0], torus_point[i][1], torus_point[i][2], rot, rot, rot, 150, 160,
                             101, sx[i], sy[i], sz[i]);
        for (int f = 0; f < 100; f++) {
            const int16_t* c = torus_face[f];
            z_face[f] = static_cast<int16_t>((sz[c[0]] + sz[c[1]] + sz[c[2]] + sz[c[3]]) >> 2);
        }
        depth_sort(100);
        // d_sort holds face numbers, so the faces are painted in the order the sort left there,
        // each later one over those before it.
        for (int k = 0; k < 100; k++) {
            const int16_t* c = torus_face[d_sort[k]];
            draw_gourade_poly(sx[c[0]], sy[c[0]], sz[c[0]], sx[c[1]], sy[c[1]], sz[c[1]], sx[c[2]], sy[c[2]],
                              sz[c[2]], sx[c[3]], sy[c[3]], sz[c[3]]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
BENCHMARK(BM_gourade_frame);

}  // namespace

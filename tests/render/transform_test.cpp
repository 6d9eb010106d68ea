// The sine tables, the vertex transform and the depth sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "render/sincos.h"
#include "render/transform.h"

namespace {

// 128·f(a°) truncated toward zero; the values that are exact integers (sin 30° = 1/2 and the
// like) are taken exactly rather than from a rounded floating-point product.
int16_t truncated(long double v) {
    long double r = std::round(v);
    if (std::fabs(v - r) < 1e-9L) return static_cast<int16_t>(r);
    return static_cast<int16_t>(std::trunc(v));
}

TEST(SineTables, EveryEntryIs128TimesTheFunctionTruncated) {
    const long double pi = 3.14159265358979323846264338327950288L;
    for (int a = 0; a <= 360; a++) {
        const long double r = a * pi / 180;
        int16_t s = truncated(128 * std::sin(r));
        if (a == 210) s = -63;
        EXPECT_EQ(si[a], s) << "si[" << a << "]";
        EXPECT_EQ(co[a], truncated(128 * std::cos(r))) << "co[" << a << "]";
    }
}

TEST(SineTables, ExactPointsAndTheOddEntry) {
    EXPECT_EQ(si[30], 64);
    EXPECT_EQ(si[150], 64);
    EXPECT_EQ(si[210], -63);
    EXPECT_EQ(si[330], -64);
    EXPECT_EQ(co[60], 64);
    EXPECT_EQ(co[240], -64);
    EXPECT_EQ(si[90], 128);
    EXPECT_EQ(co[180], -128);
    EXPECT_EQ(si[360], 0);
    EXPECT_EQ(co[360], 128);
}

struct projected {
    int16_t sx, sy, sz;
};

projected run(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c, int16_t zom,
              int16_t cx, int16_t cy) {
    projected p{};
    transform_vertex(x, y, z, a, b, c, zom, cx, cy, p.sx, p.sy, p.sz);
    return p;
}

struct transform_case {
    const char* what;
    int16_t x, y, z, a, b, c, zom, cx, cy;
    int16_t sx, sy, sz;
};

// Hand-worked results.
const transform_case transform_cases[] = {
    {"unturned corner", -40, -40, 0, 0, 0, 0, 250, 160, 100, 120, 60, 0},
    // a = 1: x·co − y·si = 1·127 − 64·2 = −1, and −1 >> 7 is −1 (a division would give 0).
    {"shift floors", 1, 64, 0, 1, 0, 0, 250, 160, 100, 159, 163, 0},
    // xx = −130, zz + 250 = 129: the divide truncates to −1 (a floor would give −2).
    {"divide truncates", -130, 0, -121, 0, 0, 0, 1, 160, 100, 159, 100, -121},
    // 200·260 = 52000 does not fit 16 bits; the projection product is wider.
    {"wide projection product", 200, 0, 0, 0, 0, 0, 260, 160, 100, 368, 100, 0},
    // 300·128 = 38400 wraps to −27136 in the 16-bit product: tx = −212.
    {"16-bit turn product wraps", 300, 0, 0, 0, 0, 0, 250, 0, 0, -212, 0, 0},
    // Quarter turns in each plane.
    {"a turns x toward y", 50, 0, 0, 90, 0, 0, 250, 160, 100, 160, 150, 0},
    {"b turns y toward z", 0, 50, 0, 0, 90, 0, 250, 160, 100, 160, 100, 50},
    {"c turns z toward x", 0, 0, 50, 0, 0, 90, 250, 160, 100, 210, 100, 0},
    {"c turns x toward -z", 50, 0, 0, 0, 0, 90, 250, 160, 100, 160, 100, -50},
    {"nearer is larger", 50, 50, -50, 0, 0, 0, 200, 160, 100, 210, 150, -50},
};

TEST(VertexTransform, HandWorkedCases) {
    for (const auto& t : transform_cases) {
        projected p = run(t.x, t.y, t.z, t.a, t.b, t.c, t.zom, t.cx, t.cy);
        EXPECT_EQ(p.sx, t.sx) << t.what;
        EXPECT_EQ(p.sy, t.sy) << t.what;
        EXPECT_EQ(p.sz, t.sz) << t.what;
    }
}

TEST(VertexTransform, ZeroZoomPutsEveryVertexOnTheCentre) {
    const int16_t v[][3] = {{-50, -50, 50}, {50, 50, -50}, {81, -59, 0}, {0, 0, 0}, {-100, 90, 99}};
    for (auto& p : v)
        for (int16_t ang : {0, 1, 45, 210, 359}) {
            projected r = run(p[0], p[1], p[2], ang, static_cast<int16_t>(360 - ang), ang, 0, 160, 70);
            EXPECT_EQ(r.sx, 160);
            EXPECT_EQ(r.sy, 70);
        }
}

TEST(VertexTransform, AnglesOutsideTheTableTurnModulo360) {
    const int16_t v[3] = {37, -21, 45};
    const int16_t pairs[][2] = {{370, 10}, {720, 0}, {-10, 350}, {-360, 0}, {32767, 7}, {-32768, 352}};
    for (auto& p : pairs) {
        projected out = run(v[0], v[1], v[2], p[0], p[0], p[0], 200, 160, 100);
        projected in = run(v[0], v[1], v[2], p[1], p[1], p[1], 200, 160, 100);
        EXPECT_EQ(out.sx, in.sx) << p[0];
        EXPECT_EQ(out.sy, in.sy) << p[0];
        EXPECT_EQ(out.sz, in.sz) << p[0];
    }
    // 360 itself is a table entry and equals 0.
    projected a = run(v[0], v[1], v[2], 360, 360, 360, 200, 160, 100);
    projected b = run(v[0], v[1], v[2], 0, 0, 0, 200, 160, 100);
    EXPECT_EQ(a.sx, b.sx);
    EXPECT_EQ(a.sy, b.sy);
}

TEST(VertexTransform, EyePlaneVertexGoesToTheCentre) {
    // zz + 250 = 0 has no projection: the vertex is put on the centre, its depth kept.
    projected p = run(20, 30, -250, 0, 0, 0, 250, 160, 100);
    EXPECT_EQ(p.sx, 160);
    EXPECT_EQ(p.sy, 100);
    EXPECT_EQ(p.sz, -250);
    // z = 32767: 32767·128 wraps to -128 in 16 bits, so the depth comes out as -1.
    projected q = run(0, 0, 32767, 0, 0, 0, 32767, 0, 0);
    EXPECT_EQ(q.sz, -1);
    EXPECT_EQ(q.sx, 0);
}

void sort(const std::vector<int16_t>& keys) {
    for (size_t i = 0; i < keys.size(); i++) z_face[i] = keys[i];
    depth_sort(static_cast<int16_t>(keys.size()));
}

TEST(DepthSort, FarthestFirstLowerNumberFirstOnTies) {
    reset_transform();
    sort({5, 9, 9, 2});
    EXPECT_EQ(d_sort[0], 1);
    EXPECT_EQ(d_sort[1], 2);
    EXPECT_EQ(d_sort[2], 0);
    EXPECT_EQ(d_sort[3], 3);
    for (int f = 0; f < 4; f++) EXPECT_EQ(z_face[f], -32000) << "keys are taken";
}

TEST(DepthSort, EveryFaceExactlyOnceInKeyOrder) {
    std::mt19937 rng(7);
    for (int faces : {1, 2, 6, 99, 100}) {
        std::vector<int16_t> keys(faces);
        for (auto& k : keys) k = static_cast<int16_t>(static_cast<int>(rng() % 281) - 140);
        sort(keys);
        std::vector<int> seen(faces, 0);
        for (int i = 0; i < faces; i++) {
            ASSERT_GE(d_sort[i], 0);
            ASSERT_LT(d_sort[i], faces);
            seen[d_sort[i]]++;
            if (i > 0) {
                const int16_t prev = keys[d_sort[i - 1]], cur = keys[d_sort[i]];
                EXPECT_TRUE(prev > cur || (prev == cur && d_sort[i - 1] < d_sort[i]));
            }
        }
        for (int f = 0; f < faces; f++) EXPECT_EQ(seen[f], 1) << "face " << f << " of " << faces;
    }
}

TEST(DepthSort, KeysAtOrBelowTheMarkNeverWin) {
    // No key above -32000: every slot gets face 0.
    reset_transform();
    sort({-32000, -32768, -32001});
    EXPECT_EQ(d_sort[0], 0);
    EXPECT_EQ(d_sort[1], 0);
    EXPECT_EQ(d_sort[2], 0);
    // One live key wins the first slot; the rest fall to face 0.
    sort({-32000, 4, -32100});
    EXPECT_EQ(d_sort[0], 1);
    EXPECT_EQ(d_sort[1], 0);
    EXPECT_EQ(d_sort[2], 0);
}

TEST(DepthSort, FaceCountsOutsideTheTables) {
    reset_transform();
    for (int i = 0; i < 100; i++) z_face[i] = static_cast<int16_t>(i);
    depth_sort(30000);  // taken as 100
    for (int i = 0; i < 100; i++) EXPECT_EQ(d_sort[i], 99 - i);
    d_sort[0] = 77;
    depth_sort(0);
    depth_sort(-5);
    EXPECT_EQ(d_sort[0], 77) << "nothing to sort";
}

}  // namespace

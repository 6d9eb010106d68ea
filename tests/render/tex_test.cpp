// The texture-mapped polygon filler.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "page_helpers.h"
#include "render/tex_inc.h"

namespace {

using render_test::fill_page0;
using render_test::painted_columns;
using render_test::painted_count;
using render_test::run_of;

constexpr uint8_t bg = 0xEE;

// Texel (u, v) of the texture at offset 0; never 0 and never the background.
uint8_t texel(int u, int v) { return static_cast<uint8_t>(1 + (u * 5 + v * 11) % 200); }

// A byte for every address of spare_page1, never 0, that tells addresses apart.
uint8_t byte_at(uint32_t i) { return static_cast<uint8_t>(((i * 2654435761u) >> 24) | 1); }

struct quad {
    int16_t x1, y1, x2, y2, x3, y3, x4, y4;
};

void draw(const quad& q, uint16_t off, uint8_t type) {
    draw_tex_poly(q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, q.x4, q.y4, off, type);
}

class TexFiller : public ::testing::Test {
protected:
    void SetUp() override {
        reset_tex_inc();
        const int8_t u[4] = {0, 127, 127, 0}, v[4] = {0, 0, 127, 127};
        std::memcpy(tex_point[0], u, 4);
        std::memcpy(tex_point[1], v, 4);
        std::memset(spare_page1, 0, spare_page_memory);
        for (int v2 = 0; v2 < 128; v2++)
            for (int u2 = 0; u2 < 128; u2++) spare_page1[128 * v2 + u2] = texel(u2, v2);
        fill_page0(bg);
    }
    uint8_t px(int x, int y) const { return spare_page0[320 * y + x]; }
};

const quad square{10, 10, 20, 10, 20, 20, 10, 20};
const quad one_to_one{10, 10, 137, 10, 137, 137, 10, 137};
const quad one_larger{10, 10, 138, 10, 138, 138, 10, 138};

TEST_F(TexFiller, RowsAndColumnsAreHalfOpen) {
    draw(square, 0, 0);
    for (int y = 10; y < 20; y++) EXPECT_EQ(painted_columns(y, bg), run_of(10, 19)) << y;
    EXPECT_EQ(painted_count(bg), 100);
}

TEST_F(TexFiller, A127PixelQuadCopiesOneTexelPerPixel) {
    draw(one_to_one, 0, 0);
    for (int k = 0; k < 127; k++)
        for (int j = 0; j < 127; j++) ASSERT_EQ(px(10 + j, 10 + k), texel(j, k)) << j << "," << k;
    EXPECT_EQ(painted_count(bg), 127 * 127) << "row 137 and column 137 stay unpainted";
}

TEST_F(TexFiller, A128PixelQuadRepeatsTheFirstTexelRow) {
    draw(one_larger, 0, 0);
    for (int x = 10; x < 138; x++) EXPECT_EQ(px(x, 11), px(x, 10)) << x;
    EXPECT_EQ(px(10, 10), texel(0, 0));
    EXPECT_EQ(px(11, 10), texel(0, 0)) << "columns 10 and 11 both show texel column 0";
    EXPECT_EQ(px(12, 10), texel(1, 0));
    EXPECT_EQ(px(10, 12), texel(0, 1));
    EXPECT_EQ(painted_count(bg), 128 * 128);
}

TEST_F(TexFiller, ReorderedCornersWithTheirTexturePaintTheSame) {
    const quad quads[] = {
        square,
        one_to_one,
        {30, 20, 150, 40, 140, 160, 20, 120},   // skewed
        {160, 35, 225, 100, 160, 165, 95, 100}, // a face turned by 45 degrees
        {100, 50, 101, 150, 99, 151, 98, 60},   // thin
    };
    for (const quad& q : quads) {
        const int16_t c[4][2] = {{q.x1, q.y1}, {q.x2, q.y2}, {q.x3, q.y3}, {q.x4, q.y4}};
        int8_t base[2][4];
        std::memcpy(base, tex_point, sizeof base);
        fill_page0(bg);
        draw(q, 0, 0);
        std::vector<uint8_t> first(spare_page0, spare_page0 + 64000);
        // order[k] is the original corner that becomes corner k + 1
        const int orders[][4] = {{3, 2, 1, 0}, {1, 2, 3, 0}, {2, 1, 0, 3}};
        for (const auto& order : orders) {
            for (int k = 0; k < 4; k++) {
                tex_point[0][k] = base[0][order[k]];
                tex_point[1][k] = base[1][order[k]];
            }
            fill_page0(bg);
            draw_tex_poly(c[order[0]][0], c[order[0]][1], c[order[1]][0], c[order[1]][1], c[order[2]][0],
                          c[order[2]][1], c[order[3]][0], c[order[3]][1], 0, 0);
            EXPECT_EQ(std::memcmp(first.data(), spare_page0, 64000), 0)
                << "quad at " << q.x1 << "," << q.y1 << " order " << order[0] << order[1] << order[2] << order[3];
        }
        std::memcpy(tex_point, base, sizeof base);
    }
}

TEST_F(TexFiller, TransparentTexelsLeaveThePixel) {
    for (uint32_t i = 0; i < 64000; i++) spare_page0[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> before(spare_page0, spare_page0 + spare_page_memory);
    std::memset(spare_page1, 0, spare_page_memory);
    draw(one_to_one, 0, 1);
    EXPECT_EQ(std::memcmp(before.data(), spare_page0, spare_page_memory), 0) << "an all-zero texture";

    // Zero on every odd texel column: those pixels keep what they had.
    for (int v = 0; v < 128; v++)
        for (int u = 0; u < 128; u++) spare_page1[128 * v + u] = u % 2 ? 0 : texel(u, v);
    draw(one_to_one, 0, 1);
    for (int k = 0; k < 127; k++)
        for (int j = 0; j < 127; j++) {
            const int at = 320 * (10 + k) + 10 + j;
            ASSERT_EQ(spare_page0[at], j % 2 ? before[at] : texel(j, k)) << j << "," << k;
        }
}

TEST_F(TexFiller, AdditiveTypeAddsModulo256AndIgnoresTheOffset) {
    for (uint32_t i = 0; i < 64000; i++) spare_page0[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> before(spare_page0, spare_page0 + spare_page_memory);
    draw(one_to_one, 16384, 2);
    draw(one_to_one, 16384, 2);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const int at = 320 * y + x;
            const bool inside = x >= 10 && x < 137 && y >= 10 && y < 137;
            const uint8_t want = inside ? static_cast<uint8_t>(before[at] + 2 * texel(x - 10, y - 10)) : before[at];
            ASSERT_EQ(spare_page0[at], want) << x << "," << y;
        }
}

TEST_F(TexFiller, UnknownTypesPaintNothingButStillWalkTheEdges) {
    for (int type : {3, 4, 128, 255}) {
        poly[50][0] = poly[50][1] = 0;
        draw({10, 40, 60, 40, 60, 90, 10, 90}, 0, static_cast<uint8_t>(type));
        EXPECT_EQ(painted_count(bg), 0) << type;
        EXPECT_EQ(poly[50][0], 10);
        EXPECT_EQ(poly[50][1], 60);
    }
}

TEST_F(TexFiller, TexelAddressingOfEachType) {
    for (uint32_t i = 0; i < spare_page_memory; i++) spare_page1[i] = byte_at(i);
    struct address_case {
        const char* what;
        uint16_t off;
        uint8_t type;
        uint32_t base;  // texel (U, V) is the byte at (128·V + U + base) mod 65536
    };
    const address_case cases[] = {
        {"opaque, whole rows", 16384, 0, 16384},
        {"opaque adds an odd offset after masking", 16384 + 64, 0, 16384 + 64},
        {"transparent masks the offset with v", 16384 + 64, 1, 16384},
        {"transparent, whole rows", 32768, 1, 32768},
        {"opaque wraps at 64 KB", 0xFF80, 0, 0xFF80},
        {"transparent wraps at 64 KB", 0xFF00, 1, 0xFF00},
    };
    for (const auto& c : cases) {
        fill_page0(bg);
        draw(one_to_one, c.off, c.type);
        for (int k = 0; k < 127; k += 7)
            for (int j = 0; j < 127; j += 3)
                ASSERT_EQ(px(10 + j, 10 + k), byte_at((128 * k + j + c.base) & 0xFFFF)) << c.what << " " << j << "," << k;
    }
}

TEST_F(TexFiller, SpanInterpolatesFromTheLeftEndAndStopsBeforeTheRight) {
    // u 0 -> 100 and v 0 -> 50 over 50 pixels: pixel i shows texel (2i, i).
    const uint8_t ends[4] = {0, 0, 100, 50};
    std::memcpy(tex[5], ends, 4);
    tex_hline(20, 70, 5, 0);
    for (int i = 0; i < 50; i++) EXPECT_EQ(px(20 + i, 5), texel(2 * i, i)) << i;
    EXPECT_EQ(painted_columns(5, bg), run_of(20, 69));
    tex_hline(30, 30, 6, 0);
    EXPECT_TRUE(painted_columns(6, bg).empty());

    // Coordinates above 127 read as unsigned: u = 200 spills into the next texture row.
    for (uint32_t i = 0; i < spare_page_memory; i++) spare_page1[i] = byte_at(i);
    const uint8_t wide[4] = {200, 3, 200, 3};
    std::memcpy(tex[7], wide, 4);
    tex_hline(40, 41, 7, 0);
    EXPECT_EQ(px(40, 7), byte_at(128 * 3 + 200));
}

TEST_F(TexFiller, SpansAreCutAtTheRowEndKeepingTheirTexels) {
    // A span from 300 to 340 keeps its 40-pixel slope (u 0 -> 80, two texels a pixel) but stops
    // at column 319 instead of running into the next row.
    const uint8_t ends[4] = {0, 0, 80, 0};
    std::memcpy(tex[5], ends, 4);
    tex_hline(300, 340, 5, 0);
    EXPECT_EQ(painted_columns(5, bg), run_of(300, 319));
    EXPECT_EQ(px(300, 5), texel(0, 0));
    EXPECT_EQ(px(319, 5), texel(38, 0));
    EXPECT_EQ(painted_count(bg), 20);
    // Rows past the page are not drawn, whatever the table holds.
    tex_hline(0, 100, 200, 0);
    tex_hline(0, 100, 399, 0);
    EXPECT_EQ(painted_count(bg), 20);
    // A corner beyond column 319 (the edge walk's x reaches up to 511) is cut the same way.
    fill_page0(bg);
    draw({250, 10, 400, 10, 400, 20, 250, 20}, 0, 0);
    for (int y = 10; y < 20; y++) EXPECT_EQ(painted_columns(y, bg), run_of(250, 319)) << y;
    EXPECT_EQ(painted_count(bg), 700);
}

TEST_F(TexFiller, RowsOffThePageAreWalkedButNotDrawn) {
    poly[300][0] = 1234;
    draw({10, 250, 60, 250, 60, 300, 10, 300}, 0, 0);
    EXPECT_EQ(painted_count(bg), 0);
    // Rows beyond 199 are never reset: their left ends keep the zero they started with, their
    // right ends move out to the polygon's.
    for (int y = 250; y < 300; y++) {
        EXPECT_EQ(poly[y][0], 0) << y;
        EXPECT_EQ(poly[y][1], 60) << y;
    }
    EXPECT_EQ(tex[250][2], 127);
    EXPECT_EQ(tex[250][3], 0);
    EXPECT_EQ(tex[299][3], (49 * (127 * 128 / 50)) >> 7);
    EXPECT_EQ(poly[300][0], 1234) << "the bottom corner row is not walked";

    // The top row 199 is also the clipped bottom row: nothing is drawn.
    draw({10, 199, 60, 199, 60, 260, 10, 260}, 0, 0);
    EXPECT_EQ(painted_count(bg), 0);
    // One row higher, rows 198 and 199 are drawn.
    draw({10, 198, 60, 198, 60, 260, 10, 260}, 0, 0);
    EXPECT_EQ(painted_columns(198, bg), run_of(10, 59));
    EXPECT_EQ(painted_columns(199, bg), run_of(10, 59));
    EXPECT_EQ(painted_count(bg), 100);
}

TEST_F(TexFiller, EachCallResetsTheTopRowsOfTheTable) {
    draw({10, 10, 60, 10, 60, 40, 10, 40}, 0, 0);
    fill_page0(bg);
    // A smaller quad within the first one's rows: stale ends must not widen its rows.
    draw({30, 20, 40, 20, 40, 30, 30, 30}, 0, 0);
    EXPECT_EQ(painted_columns(25, bg), run_of(30, 39));
    EXPECT_TRUE(painted_columns(15, bg).empty());
    for (int y = 0; y < 200; y++) {
        if (y >= 20 && y < 30) continue;
        EXPECT_EQ(poly[y][0], 32000) << y;
        EXPECT_EQ(poly[y][1], -32000) << y;
    }
}

TEST_F(TexFiller, EarlierEdgeKeepsAnEndOnEqualX) {
    // Edges 1->2 and 4->1 both run down column 10 over rows 10..19. The first keeps both ends,
    // with its texture coordinates: u 0 -> 127 along it, v 0.
    draw({10, 10, 10, 20, 30, 20, 10, 20}, 0, 0);
    const int u15 = (5 * (127 * 128 / 10)) >> 7;
    EXPECT_EQ(tex[15][0], u15);
    EXPECT_EQ(tex[15][1], 0);
    EXPECT_EQ(tex[15][2], u15);
    EXPECT_EQ(tex[15][3], 0);
    // Walked the other way round the other edge is first.
    for (int y = 0; y < 200; y++) poly[y][0] = 32000, poly[y][1] = -32000;
    do_side(10, 20, 10, 10, 3, 0);
    do_side(10, 10, 10, 20, 0, 1);
    EXPECT_EQ(tex[15][0], 0);
    EXPECT_EQ(tex[15][1], u15);
}

TEST_F(TexFiller, EdgeWalkStepsOverRowsOutsideTheTable) {
    for (int y = 0; y < 400; y++) poly[y][0] = 32000, poly[y][1] = -32000;
    // From row -100 to 100: x runs 0 -> 200, one column a row; u 0 -> 127 in steps of 81/128.
    do_side(0, -100, 200, 100, 0, 1);
    for (int y = 0; y < 100; y++) {
        ASSERT_EQ(poly[y][0], y + 100) << y;
        ASSERT_EQ(poly[y][1], y + 100) << y;
        ASSERT_EQ(tex[y][0], (81 * (y + 100)) >> 7) << y;
    }
    EXPECT_EQ(poly[100][0], 32000);
    // From row 300 to 500: rows 300..399 only, x 0 -> 100 at half a column a row.
    do_side(100, 500, 0, 300, 1, 0);
    for (int y = 300; y < 400; y++) ASSERT_EQ(poly[y][1], (y - 300) / 2) << y;
}

}  // namespace

// The Gouraud polygon filler.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "page_helpers.h"
#include "render/gour_inc.h"
#include "render/tex_inc.h"

namespace {

using render_test::fill_page0;
using render_test::painted_columns;
using render_test::painted_count;
using render_test::run_of;

constexpr uint8_t bg = 0x11;

class GourFiller : public ::testing::Test {
protected:
    void SetUp() override {
        reset_tex_inc();
        reset_gour_inc();
        fill_page0(bg);
    }
    uint8_t px(int x, int y) const { return spare_page0[320 * y + x]; }
    std::vector<uint8_t> row(int y, int from, int to) const {
        return std::vector<uint8_t>(spare_page0 + 320 * y + from, spare_page0 + 320 * y + to);
    }
};

std::vector<uint8_t> ramp(int first, int step, int n) {
    std::vector<uint8_t> v;
    for (int i = 0; i < n; i++) v.push_back(static_cast<uint8_t>(first + step * i));
    return v;
}

TEST_F(GourFiller, ColourRampsAcrossRows) {
    draw_gourade_poly(10, 10, 0, 20, 10, 40, 20, 20, 40, 10, 20, 0);
    EXPECT_EQ(col[0], 190);
    EXPECT_EQ(col[1], 170);
    EXPECT_EQ(col[2], 170);
    EXPECT_EQ(col[3], 190);
    for (int y = 10; y < 20; y++) EXPECT_EQ(row(y, 10, 20), ramp(190, -2, 10)) << y;
    // Half-open: rows 10..19, columns 10..19.
    for (int y = 10; y < 20; y++) EXPECT_EQ(painted_columns(y, bg), run_of(10, 19)) << y;
    EXPECT_EQ(painted_count(bg), 100);
}

TEST_F(GourFiller, ColourRampsDownTheRows) {
    draw_gourade_poly(10, 10, 0, 20, 10, 0, 20, 20, -40, 10, 20, -40);
    for (int y = 10; y < 20; y++)
        EXPECT_EQ(row(y, 10, 20), std::vector<uint8_t>(10, static_cast<uint8_t>(190 + 2 * (y - 10)))) << y;
    EXPECT_EQ(painted_count(bg), 100);
}

TEST_F(GourFiller, EqualDepthsPaintOneFlatColour) {
    const int cases[][2] = {{0, 190}, {-7, 194}, {7, 187}, {-1, 191}, {-128, 254}, {127, 127}};
    for (const auto& c : cases) {
        fill_page0(bg);
        const int16_t z = static_cast<int16_t>(c[0]);
        draw_gourade_poly(30, 40, z, 90, 45, z, 80, 100, z, 35, 90, z);
        int painted = 0;
        for (int i = 0; i < 64000; i++)
            if (spare_page0[i] != bg) {
                painted++;
                ASSERT_EQ(spare_page0[i], c[1]) << "z " << c[0] << " at " << i;
            }
        EXPECT_GT(painted, 2500) << "z " << c[0];
    }
}

TEST_F(GourFiller, RowFillTakesTheDifferenceAsSigned8Bit) {
    // 250 -> 10 is +16 modulo 256: the ramp climbs through 255 to 0.
    gour[5][0] = 250;
    gour[5][1] = 10;
    draw_gourade_line(100, 116, 5);
    EXPECT_EQ(row(5, 100, 116), ramp(250, 1, 16));
    EXPECT_EQ(px(116, 5), bg);
    // 10 -> 250 is -16: the ramp falls through 0 to 255.
    gour[6][0] = 10;
    gour[6][1] = 250;
    draw_gourade_line(100, 116, 6);
    EXPECT_EQ(row(6, 100, 116), ramp(10, -1, 16));
    // 8 fraction bits: 100 -> 227 over 255 pixels steps 127/256 a pixel, and pixel 254 reads
    // 100 + 254·127/256 = 226 (a 7-bit step, 63/128, would give 225).
    gour[7][0] = 100;
    gour[7][1] = 227;
    draw_gourade_line(0, 255, 7);
    EXPECT_EQ(px(0, 7), 100);
    EXPECT_EQ(px(128, 7), 163);
    EXPECT_EQ(px(254, 7), 226);
    EXPECT_EQ(px(255, 7), bg);
    for (int i = 0; i < 255; i++) EXPECT_EQ(px(i, 7), (100 * 256 + i * 127) >> 8) << i;
    draw_gourade_line(50, 50, 8);
    EXPECT_TRUE(painted_columns(8, bg).empty());
    // Cut at the row end, keeping the slope of the whole row: 100 -> 140 over 40 pixels.
    gour[9][0] = 100;
    gour[9][1] = 140;
    draw_gourade_line(300, 340, 9);
    EXPECT_EQ(painted_columns(9, bg), run_of(300, 319));
    EXPECT_EQ(px(319, 9), 119);
    EXPECT_TRUE(painted_columns(10, bg).empty());
}

TEST_F(GourFiller, EndsAreComparedUnsigned) {
    // A left end of -5 reads as 65531: farther right than any x, so the edge replaces it; as a
    // right end it is already beyond x = 10 and stays.
    poly[250][0] = -5;
    poly[250][1] = -5;
    col[0] = 150;
    col[1] = 160;
    do_gourade_side(10, 250, 10, 251, 0, 1);
    EXPECT_EQ(poly[250][0], 10);
    EXPECT_EQ(poly[250][1], -5);
    EXPECT_EQ(gour[250][0], 150);
}

TEST_F(GourFiller, EarlierEdgeKeepsAnEndOnEqualX) {
    // Edges 1->2 (colour 190 -> 170) and 4->1 (190 -> 210) both run down column 10.
    draw_gourade_poly(10, 10, 0, 10, 20, 40, 30, 20, 0, 10, 20, -40);
    EXPECT_EQ(gour[15][0], 180);
    EXPECT_EQ(gour[15][1], 180);
}

TEST_F(GourFiller, ClippedRowsAndTheTableReset) {
    // Top row 199 is also the clipped bottom row: nothing drawn, the edges still walked.
    draw_gourade_poly(10, 199, 0, 60, 199, 0, 60, 260, 0, 10, 260, 0);
    EXPECT_EQ(painted_count(bg), 0);
    EXPECT_EQ(poly[230][1], 60);
    EXPECT_EQ(gour[230][1], 190);
    for (int y = 0; y < 199; y++) {
        EXPECT_EQ(poly[y][0], 32000) << y;
        EXPECT_EQ(poly[y][1], 0) << y;
    }
    // Wholly above the page.
    draw_gourade_poly(10, -50, 0, 60, -50, 0, 60, -1, 0, 10, -1, 0);
    EXPECT_EQ(painted_count(bg), 0);
    // Straddling row 199: rows 195..199.
    draw_gourade_poly(10, 195, 0, 60, 195, 0, 60, 260, 0, 10, 260, 0);
    for (int y = 195; y < 200; y++) EXPECT_EQ(painted_columns(y, bg), run_of(10, 59)) << y;
    EXPECT_EQ(painted_count(bg), 250);
}

}  // namespace

// The flat polygon filler.
#include <gtest/gtest.h>

#include "page_helpers.h"
#include "render/flat.h"

namespace {

using render_test::fill_page0;
using render_test::painted_columns;
using render_test::painted_count;
using render_test::run_of;

// Must differ from every colour drawn here, because the helpers recognise a painted pixel only by
// its differing from this byte.
constexpr uint8_t bg = 0xEE;

struct quad {
    int16_t x1, y1, x2, y2, x3, y3, x4, y4;
};

// Takes the colour as 16 bits so that a test can pass more than a byte and see what the filler
// keeps.
void draw(const quad& q, int16_t color) {
    draw_13h_poly(q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, q.x4, q.y4, color);
}

// A polygon and the column run (first, last, inclusive) expected on each of its rows; rows not
// listed stay untouched.
struct row_run {
    int y, first, last;
};

// Checks the listed rows exactly, then compares their sum with a count over the whole 64 KB page.
// That total is what catches paint on an unlisted row or past the picture.
void expect_rows(const char* what, std::initializer_list<row_run> rows, uint8_t color) {
    int total = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(painted_columns(r.y, bg), run_of(r.first, r.last)) << what << ", row " << r.y;
        for (int x = r.first; x <= r.last; x++) EXPECT_EQ(spare_page0[320 * r.y + x], color);
        // Both ends are inclusive, so 10 to 13 counts as 4; a run with last below first adds
        // nothing.
        total += r.last >= r.first ? r.last - r.first + 1 : 0;
    }
    EXPECT_EQ(painted_count(bg), total) << what;
}

// The bottom row 20 is painted but the right column 20 is not, which makes 11 * 10 = 110 pixels.
TEST(FlatFiller, SquareIsElevenRowsOfTenInEitherWinding) {
    const quad cw{10, 10, 20, 10, 20, 20, 10, 20};
    const quad ccw{10, 20, 20, 20, 20, 10, 10, 10};
    for (const quad& q : {cw, ccw}) {
        fill_page0(bg);
        draw(q, 7);
        for (int y = 10; y <= 20; y++) EXPECT_EQ(painted_columns(y, bg), run_of(10, 19)) << y;
        EXPECT_EQ(painted_count(bg), 110);
        EXPECT_EQ(spare_page0[320 * 15 + 12], 7);
    }
}

TEST(FlatFiller, DiamondHasPointedEnds) {
    fill_page0(bg);
    // The right end is exclusive. On row 11 the edges stand at 49 and 51, painting 49 and 50; on
    // rows 10 and 30 both meet at 50, so the run is empty.
    draw({50, 10, 60, 20, 50, 30, 40, 20}, 9);
    EXPECT_TRUE(painted_columns(10, bg).empty());
    EXPECT_TRUE(painted_columns(30, bg).empty());
    EXPECT_EQ(painted_columns(20, bg), run_of(40, 59));
    EXPECT_EQ(painted_columns(11, bg), run_of(49, 50));
    EXPECT_EQ(painted_columns(15, bg), run_of(45, 54));
    EXPECT_EQ(painted_columns(29, bg), run_of(49, 50));
}

TEST(FlatFiller, ClipsAndDegenerateCases) {
    struct flat_case {
        const char* what;
        quad q;
        std::initializer_list<row_run> rows;
    };
    // Right ends are clamped to 319 and then excluded, so a clipped polygon stops at column 318.
    // Rows are clamped to 0 to 199 with both kept, and a polygon lying on a single row paints
    // nothing.
    const flat_case cases[] = {
        {"one row", {10, 50, 60, 50, 80, 50, 30, 50}, {}},
        {"cut at column 0", {-20, 10, 30, 10, 30, 12, -20, 12}, {{10, 0, 29}, {11, 0, 29}, {12, 0, 29}}},
        {"stops at column 318", {300, 10, 400, 10, 400, 11, 300, 11}, {{10, 300, 318}, {11, 300, 318}}},
        {"right edge on 319", {310, 10, 319, 10, 319, 11, 310, 11}, {{10, 310, 318}, {11, 310, 318}}},
        {"wholly left", {-50, 10, -10, 10, -10, 20, -50, 20}, {}},
        {"wholly right", {330, 10, 400, 10, 400, 20, 330, 20}, {}},
        {"wholly above", {10, -30, 20, -30, 20, -1, 10, -1}, {}},
        {"wholly below", {10, 200, 20, 200, 20, 260, 10, 260}, {}},
        {"straddles row 199",
         {10, 196, 14, 196, 14, 260, 10, 260},
         {{196, 10, 13}, {197, 10, 13}, {198, 10, 13}, {199, 10, 13}}},
        {"straddles row 0", {10, -5, 14, -5, 14, 1, 10, 1}, {{0, 10, 13}, {1, 10, 13}}},
    };
    for (const auto& c : cases) {
        fill_page0(bg);
        draw(c.q, 3);
        expect_rows(c.what, c.rows, 3);
    }
}

TEST(FlatFiller, ConcaveRowRunsBetweenOutermostCrossingsAndColourIsItsLowByte) {
    // An arrow head with its notch at (15, 20): on row 15 the edges cross at 12, 12, 17 and 19,
    // and the notch between the two lobes is filled too.
    fill_page0(bg);
    // The colour is wider than a byte: 0x1F5 must come out as 0xF5.
    draw({10, 10, 15, 20, 20, 10, 15, 30}, 0x1F5);
    EXPECT_EQ(painted_columns(15, bg), run_of(12, 18));
    EXPECT_EQ(painted_columns(20, bg), run_of(13, 17));
    EXPECT_EQ(spare_page0[320 * 15 + 15], 0xF5);
}

TEST(FlatFiller, HlineRuns) {
    fill_page0(bg);
    // The arguments are start column, end column, row and colour. The end is exclusive, so equal
    // ends paint nothing.
    draw_13h_hline(5, 5, 40, 1);
    EXPECT_EQ(painted_count(bg), 0) << "an empty run";
    // The last pixel lands at 320 * 199 + 319 = 63999, the final byte of the picture.
    draw_13h_hline(0, 320, 199, 2);
    EXPECT_EQ(painted_columns(199, bg), run_of(0, 319));
    EXPECT_EQ(painted_count(bg), 320) << "offset 64000 is not written";
}

TEST(FlatFiller, HlineOutsideTheCallersBoundsStaysInThePage) {
    // The run starts at the 16-bit offset 320·y + x_start and wraps around the 64 KB page.
    fill_page0(bg);
    draw_13h_hline(300, 340, 204, 4);  // 65280 + 300 = 65580 -> 44
    // The run is 340 - 300 = 40 bytes long, so it covers offsets 44 to 83. Scanning the whole page
    // also shows that nothing was left at the unwrapped end.
    for (uint32_t i = 0; i < spare_page_memory; i++)
        ASSERT_EQ(spare_page0[i], i >= 44 && i < 84 ? 4 : bg) << i;
    fill_page0(bg);
    draw_13h_hline(10, 5, 0, 4);  // reversed: empty
    EXPECT_EQ(painted_count(bg), 0);
    // Row 65535 starts at 65216 modulo 65536. The run of 65535 bytes wraps round and leaves just
    // one byte, at offset 65215.
    draw_13h_hline(0, 65535, 65535, 5);
    EXPECT_EQ(painted_count(bg), 65535);
}

}  // namespace

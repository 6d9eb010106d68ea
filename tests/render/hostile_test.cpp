// Calls far outside what the scenes pass: nothing may be read or written outside the tables
// and pages (the sanitizer build checks every access), and the polygon fillers never write past
// the 64,000 bytes of the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "display/modex_0.h"
#include "render/flat.h"
#include "render/gour_inc.h"
#include "render/tex_inc.h"
#include "render/transform.h"

namespace {

// Values on both sides of the limits where clipping or indexing changes: the 200 rows and 320
// columns of the picture, the 400 rows of the edge table, and the ends of the 16-bit range.
const int16_t extremes[] = {-32768, -32767, -1000, -400, -1, 0, 1, 199, 200, 255, 256, 319, 320,
                            399, 400, 401, 511, 512, 1000, 32000, 32767};

class Hostile : public ::testing::Test {
protected:
    // A fixed seed, and a new fixture for each test, make a failing sequence repeat exactly.
    std::mt19937 rng{12345};
    // Half the draws come from the list above and half from the whole 16-bit range, so limits meet
    // each other often without crowding out ordinary values.
    int16_t any() {
        return rng() % 2 ? extremes[rng() % std::size(extremes)] : static_cast<int16_t>(rng());
    }
    void SetUp() override {
        reset_tex_inc();
        reset_gour_inc();
        // The low bit keeps every texel non-zero; a zero texel would be skipped by the transparent
        // filler and its write never tried.
        for (uint32_t i = 0; i < spare_page_memory; i++) spare_page1[i] = static_cast<uint8_t>(i | 1);
        std::memset(spare_page0, 0, spare_page_memory);
        // Marks the 1536 bytes behind the picture, so that a write there shows up even though it
        // is still inside the page's memory.
        std::memset(spare_page0 + 64000, 0x5A, spare_page_memory - 64000);
    }
    // Finds a stray write only if it changed the marker byte. It runs once after a whole batch, so
    // the message names the routine or batch but not the call.
    void expect_tail_untouched(const char* what) {
        for (uint32_t i = 64000; i < spare_page_memory; i++)
            ASSERT_EQ(spare_page0[i], 0x5A) << what << " wrote offset " << i;
    }
};

TEST_F(Hostile, PolygonFillersWithExtremeCorners) {
    for (int n = 0; n < 3000; n++) {
        int16_t v[12];
        for (auto& c : v) c = any();
        // Changes one corner's texture coordinates per round, negative ones included, so the other
        // three carry over from earlier rounds.
        for (int k = 0; k < 2; k++) tex_point[k][n % 4] = static_cast<int8_t>(rng());
        draw_tex_poly(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], static_cast<uint16_t>(rng()),
                      static_cast<uint8_t>(n % 4));
        // Shares the corner positions in v[0] to v[7] with the other fillers and takes its depths
        // from v[8] to v[11].
        draw_gourade_poly(v[0], v[1], v[8], v[2], v[3], v[9], v[4], v[5], v[10], v[6], v[7], v[11]);
        draw_13h_poly(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    }
    expect_tail_untouched("a polygon filler");
}

TEST_F(Hostile, WideAndTallEdgesStayOnThePage) {
    // Edges over 255 columns wrap their 16-bit slopes; edges over 400 rows are cut to the table.
    draw_tex_poly(0, -32768, 319, -32768, 319, 32767, 0, 32767, 0xFFFF, 0);
    draw_tex_poly(-32768, 0, 32767, 0, 32767, 199, -32768, 199, 0, 1);
    draw_gourade_poly(0, -32768, -32768, 319, -32768, 32767, 319, 32767, 0, 0, 32767, 1);
    draw_13h_poly(-32768, -32768, 32767, -32768, 32767, 32767, -32768, 32767, 255);
    expect_tail_untouched("a huge polygon");
}

TEST_F(Hostile, DirectSpanAndEdgeCalls) {
    const uint16_t xs[] = {0, 1, 100, 319, 320, 321, 511, 512, 32767, 32768, 65535};
    const uint16_t ys[] = {0, 199, 200, 399, 400, 65535};
    for (uint16_t a : xs)
        for (uint16_t b : xs)
            for (uint16_t y : ys) {
                // The products exceed 16 bits for large ends; the cast reduces them modulo 65536,
                // which spreads the texture offsets over the page.
                tex_hline(a, b, y, static_cast<uint16_t>(a * 3 + b));
                tex_hline_blp(a, b, y, static_cast<uint16_t>(a + b * 5));
                tex3_hline(a, b, y);
                draw_gourade_line(a, b, y);
            }
    // Must come before the row-routine calls at the end of this test, since those paint the marked
    // tail on purpose.
    expect_tail_untouched("a span routine");

    // A quad has corners 0 to 3; the other values check that the edge walkers cope with an index
    // outside that range.
    const int16_t corners[] = {-32768, -1, 0, 1, 3, 4, 7, 32767};
    for (int16_t c1 : corners)
        for (int16_t c2 : corners)
            for (int n = 0; n < 20; n++) {
                do_side(any(), any(), any(), any(), c1, c2);
                do_gourade_side(any(), any(), any(), any(), c1, c2);
            }
    // The flat filler's row routine wraps inside the 64 KB page whatever it is given.
    draw_13h_hline(65535, 0, 65535, 1);
    draw_13h_hline(0, 65535, 65535, 1);
    // Starts at 320 * 204 + 65000 = 130280, which wraps to 64744, and runs for 535 bytes.
    draw_13h_hline(65000, 65535, 204, 1);
}

TEST_F(Hostile, TransformAndSortWithExtremeValues) {
    for (int n = 0; n < 20000; n++) {
        int16_t sx, sy, sz;
        // The results are not compared, because the point is that no input combination trips the
        // sanitizer.
        transform_vertex(any(), any(), any(), any(), any(), any(), any(), any(), any(), sx, sy, sz);
    }
    for (int i = 0; i < 100; i++) z_face[i] = any();
    depth_sort(32767);
    // Runs on whatever order the first call left, with no reset between.
    depth_sort(-32768);
    // Whatever the sort was given, its entries must remain valid indices into the 100 faces filled
    // above.
    for (int i = 0; i < 100; i++) {
        EXPECT_GE(d_sort[i], 0);
        EXPECT_LT(d_sort[i], 100);
    }
}

}  // namespace

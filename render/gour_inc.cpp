// The Gouraud polygon filler: corner colours from depth, interpolated down the edges (7
// fraction bits) and across each row (8 fraction bits), into spare_page0. It shares the row
// table poly with the texture filler.
//
// Guards against calls the scene never makes, as in the texture filler: the edge walk writes
// only table rows 0..399 (rows outside are stepped over with the same 16-bit steps); corner
// numbers index col modulo 4; a row fill is drawn only on rows 0..199 and up to column 319,
// with its slope taken from the whole row, and is empty when its right end is not right of its
// left end.
#include "render/gour_inc.h"

#include <algorithm>

#include "display/modex_0.h"
#include "render/tex_inc.h"

uint8_t gour[400][2];
int16_t col[4];

namespace {
inline int16_t w16(int32_t v) { return static_cast<int16_t>(v); }
inline int16_t div16(int16_t a, int16_t b) { return w16(static_cast<int32_t>(a) / b); }
}  // namespace

void do_gourade_side(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t c1, int16_t c2) {
    if (y1 == y2) return;
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(c1, c2);
    }
    c1 &= 3;
    c2 &= 3;

    const int16_t dy = w16(y2 - y1);
    const uint16_t cinc = static_cast<uint16_t>(div16(w16((col[c2] - col[c1]) * 128), dy));
    uint16_t cc = static_cast<uint16_t>(col[c1] * 128);
    const uint16_t xinc = static_cast<uint16_t>(div16(w16(w16(x2 - x1) * 128), dy));
    uint16_t xx = static_cast<uint16_t>(x1 * 128);

    int32_t first = std::max<int32_t>(y1, 0);
    int32_t end = std::min<int32_t>(y2, 400);
    if (first >= end) return;
    if (first > y1) {
        uint32_t k = static_cast<uint32_t>(first - y1);
        xx = static_cast<uint16_t>(xx + k * xinc);
        cc = static_cast<uint16_t>(cc + k * cinc);
    }

    int16_t* p = poly[first];
    uint8_t* g = gour[first];
    for (int32_t y = first; y < end; y++, p += 2, g += 2) {
        const uint16_t x = static_cast<uint16_t>(xx >> 7);
        const uint8_t c = static_cast<uint8_t>(static_cast<int16_t>(cc) >> 7);
        if (static_cast<uint16_t>(p[0]) > x) {
            p[0] = static_cast<int16_t>(x);
            g[0] = c;
        }
        if (static_cast<uint16_t>(p[1]) < x) {
            p[1] = static_cast<int16_t>(x);
            g[1] = c;
        }
        cc = static_cast<uint16_t>(cc + cinc);
        xx = static_cast<uint16_t>(xx + xinc);
    }
}

void draw_gourade_line(uint16_t x1, uint16_t x2, uint16_t yy) {
    if (yy > 199 || x2 <= x1 || x1 >= 320) return;
    const int n = std::min<int>(x2, 320) - x1;
    const int8_t d = static_cast<int8_t>(gour[yy][1] - gour[yy][0]);
    const uint16_t ccolinc = static_cast<uint16_t>(div16(w16(d * 256), static_cast<int16_t>(x2 - x1)));
    const uint16_t ccol = static_cast<uint16_t>(gour[yy][0] * 256);
    uint8_t* dst = spare_page0 + 320 * yy + x1;
    // Eight pixels at a time: lane k carries ccol of pixel i + k; the 16-bit lanes wrap exactly
    // as the running value does.
    typedef uint16_t u16x8 __attribute__((vector_size(16)));
    u16x8 cc;
    for (int k = 0; k < 8; k++) cc[k] = static_cast<uint16_t>(ccol + k * ccolinc);
    const uint16_t step8 = static_cast<uint16_t>(8 * ccolinc);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const u16x8 hi = cc >> 8;
        for (int k = 0; k < 8; k++) dst[i + k] = static_cast<uint8_t>(hi[k]);
        cc += step8;
    }
    for (uint16_t c = cc[0]; i < n; i++) {
        dst[i] = static_cast<uint8_t>(c >> 8);
        c = static_cast<uint16_t>(c + ccolinc);
    }
}

void draw_gourade_poly(int16_t x1, int16_t y1, int16_t z1, int16_t x2, int16_t y2, int16_t z2,
                       int16_t x3, int16_t y3, int16_t z3, int16_t x4, int16_t y4, int16_t z4) {
    for (int y = 0; y < 200; y++) {
        poly[y][0] = 32000;
        poly[y][1] = 0;
    }
    col[0] = w16(190 - (z1 >> 1));
    col[1] = w16(190 - (z2 >> 1));
    col[2] = w16(190 - (z3 >> 1));
    col[3] = w16(190 - (z4 >> 1));
    int16_t maxy = std::max({y1, y2, y3, y4});
    int16_t miny = std::min({y1, y2, y3, y4});

    do_gourade_side(x1, y1, x2, y2, 0, 1);
    do_gourade_side(x2, y2, x3, y3, 1, 2);
    do_gourade_side(x3, y3, x4, y4, 2, 3);
    do_gourade_side(x4, y4, x1, y1, 3, 0);

    if (maxy > 199) maxy = 199;
    if (maxy < 0) return;
    if (miny < 0) miny = 0;
    if (miny > 199) return;
    if (miny == maxy) return;

    for (int16_t loop = miny; loop <= maxy; loop++) {
        const int16_t l = poly[loop][0], r = poly[loop][1];
        if (l < r)
            draw_gourade_line(static_cast<uint16_t>(l), static_cast<uint16_t>(r),
                              static_cast<uint16_t>(loop));
    }
}

void reset_gour_inc() {
    for (int y = 0; y < 400; y++) gour[y][0] = gour[y][1] = 0;
    for (int k = 0; k < 4; k++) col[k] = 0;
}

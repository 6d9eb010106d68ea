// The texture-mapped polygon filler. The edge walk records, per row, the outermost x seen with
// the texture coordinates there; the span routines then draw each row from spare_page1 (rows of
// 128 texels) into spare_page0. Running values carry 7 fraction bits.
//
// Guards against calls the scenes never make (each one leaves every scene's picture as it is):
// - the edge walk writes only table rows 0..399; rows of an edge outside them are stepped over
//   (the running values are advanced by the same 16-bit steps, so the rows inside get exactly
//   the values a row-by-row walk would give them);
// - corner numbers index tex_point modulo 4;
// - a span is drawn only on rows 0..199 and only up to column 319; its slopes still come from
//   the whole span, so the pixels that are drawn keep their texels. A span whose right end is
//   not right of its left end is empty;
// - texel addresses are 16-bit and wrap inside the 64 KB of spare_page1.
// The edge walk's x is unsigned with 9 integer bits, so a span never reaches past column 511 and
// a scene's span (corners within 0..319) is never cut.
#include "render/tex_inc.h"

#include <algorithm>
#include <cstring>

#include "display/modex_0.h"

int16_t poly[400][2];
uint8_t tex[400][4];
int8_t tex_point[2][4];

namespace {

inline int16_t w16(int32_t v) { return static_cast<int16_t>(v); }

// Signed 16-bit division truncating toward zero; b is never 0 here. -32768 / -1 wraps.
inline int16_t div16(int16_t a, int16_t b) { return w16(static_cast<int32_t>(a) / b); }

// Clips a span call to the page: returns the number of pixels to draw (0 for none).
inline int span_pixels(uint16_t x1, uint16_t x2, uint16_t yy) {
    if (yy > 199 || x2 <= x1 || x1 >= 320) return 0;
    return std::min<int>(x2, 320) - x1;
}

}  // namespace

void do_side(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t c1, int16_t c2) {
    if (y1 == y2) return;
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(c1, c2);
    }
    c1 &= 3;
    c2 &= 3;

    const int16_t dy = w16(y2 - y1);
    const int16_t ua = tex_point[0][c1], ub = tex_point[0][c2];
    const int16_t va = tex_point[1][c1], vb = tex_point[1][c2];
    const uint16_t xfade = static_cast<uint16_t>(div16(w16((ub - ua) * 128), dy));
    uint16_t nx = static_cast<uint16_t>(ua * 128);
    const uint16_t yfade = static_cast<uint16_t>(div16(w16((vb - va) * 128), dy));
    uint16_t ny = static_cast<uint16_t>(va * 128);
    const uint16_t xinc = static_cast<uint16_t>(div16(w16(w16(x2 - x1) * 128), dy));
    uint16_t xx = static_cast<uint16_t>(x1 * 128);

    // Rows y1 .. y2-1, limited to the table.
    int32_t first = std::max<int32_t>(y1, 0);
    int32_t end = std::min<int32_t>(y2, 400);
    if (first >= end) return;
    if (first > y1) {
        uint32_t k = static_cast<uint32_t>(first - y1);
        xx = static_cast<uint16_t>(xx + k * xinc);
        nx = static_cast<uint16_t>(nx + k * xfade);
        ny = static_cast<uint16_t>(ny + k * yfade);
    }

    int16_t* p = poly[first];
    uint8_t* t = tex[first];
    for (int32_t y = first; y < end; y++, p += 2, t += 4) {
        const int16_t x = static_cast<int16_t>(xx >> 7);
        if (p[0] > x) {
            p[0] = x;
            t[0] = static_cast<uint8_t>(static_cast<int16_t>(nx) >> 7);
            t[1] = static_cast<uint8_t>(static_cast<int16_t>(ny) >> 7);
        }
        if (p[1] < x) {
            p[1] = x;
            t[2] = static_cast<uint8_t>(static_cast<int16_t>(nx) >> 7);
            t[3] = static_cast<uint8_t>(static_cast<int16_t>(ny) >> 7);
        }
        xx = static_cast<uint16_t>(xx + xinc);
        nx = static_cast<uint16_t>(nx + xfade);
        ny = static_cast<uint16_t>(ny + yfade);
    }
}

namespace {

// The running values of one span: u and v with 7 fraction bits and their steps.
struct span {
    uint16_t xx, x_inc, y_, y_inc;
};

inline span span_start(uint16_t x1, uint16_t x2, uint16_t yy) {
    const uint8_t* t = tex[yy];
    const int16_t n = static_cast<int16_t>(x2 - x1);
    span s;
    s.x_inc = static_cast<uint16_t>(div16(w16((t[2] - t[0]) * 128), n));
    s.y_inc = static_cast<uint16_t>(div16(w16((t[3] - t[1]) * 128), n));
    s.xx = static_cast<uint16_t>(t[0] * 128);
    s.y_ = static_cast<uint16_t>(t[1] * 128);
    return s;
}

// Eight pixels at a time: lane k carries u and v of pixel i + k, and the 16-bit lanes wrap
// exactly as the running values do.
typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint8_t u8x8 __attribute__((vector_size(8)));

// Walks the n texels of a span, from u and v (v already carrying any offset that is masked
// with it), at the address (v AND FF80h) + (u >> 7) + add. put8 gets eight pixels and their
// eight texels at a time, put one pixel and its texel.
template <class Put8, class Put>
inline void walk_texels(uint8_t* dst, int n, uint16_t u, uint16_t v, uint16_t du, uint16_t dv,
                        uint16_t add, Put8 put8, Put put) {
    u16x8 uu, vv;
    for (int k = 0; k < 8; k++) {
        uu[k] = static_cast<uint16_t>(u + k * du);
        vv[k] = static_cast<uint16_t>(v + k * dv);
    }
    const uint16_t du8 = static_cast<uint16_t>(8 * du), dv8 = static_cast<uint16_t>(8 * dv);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const u16x8 at = (vv & 0xFF80) + (uu >> 7) + add;
        // The eight texels as one word, texel k in byte k (little-endian, as the host and the
        // browser are).
        uint64_t word = 0;
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++) word |= static_cast<uint64_t>(spare_page1[at[k]]) << (8 * k);
        u8x8 texels;
        std::memcpy(&texels, &word, 8);
        u8x8 pixels;
        std::memcpy(&pixels, dst + i, 8);
        pixels = put8(pixels, texels);
        std::memcpy(dst + i, &pixels, 8);
        uu += du8;
        vv += dv8;
    }
    u = uu[0];
    v = vv[0];
    for (; i < n; i++) {
        put(dst[i], spare_page1[static_cast<uint16_t>((v & 0xFF80u) + (u >> 7) + add)]);
        u = static_cast<uint16_t>(u + du);
        v = static_cast<uint16_t>(v + dv);
    }
}

}  // namespace

// Opaque: texel at (v AND FF80h) + (u >> 7) + off.
void tex_hline(uint16_t x1, uint16_t x2, uint16_t yy, uint16_t off) {
    const int n = span_pixels(x1, x2, yy);
    if (n == 0) return;
    const span s = span_start(x1, x2, yy);
    walk_texels(spare_page0 + 320 * yy + x1, n, s.xx, s.y_, s.x_inc, s.y_inc, off,
                [](u8x8, u8x8 t) { return t; }, [](uint8_t& d, uint8_t t) { d = t; });
}

// Transparent: texel at ((v + off) AND FF80h) + (u >> 7); a texel of 0 leaves the pixel.
void tex_hline_blp(uint16_t x1, uint16_t x2, uint16_t yy, uint16_t off) {
    const int n = span_pixels(x1, x2, yy);
    if (n == 0) return;
    const span s = span_start(x1, x2, yy);
    walk_texels(spare_page0 + 320 * yy + x1, n, s.xx, static_cast<uint16_t>(s.y_ + off), s.x_inc, s.y_inc, 0,
                // Where a texel is 0 the mask keeps the pixel; elsewhere the texel replaces it.
                [](u8x8 d, u8x8 t) { return (d & reinterpret_cast<u8x8>(t == 0)) | t; },
                [](uint8_t& d, uint8_t t) {
                    if (t != 0) d = t;
                });
}

// Additive: old pixel + texel at (v AND FF80h) + (u >> 7), modulo 256.
void tex3_hline(uint16_t x1, uint16_t x2, uint16_t yy) {
    const int n = span_pixels(x1, x2, yy);
    if (n == 0) return;
    const span s = span_start(x1, x2, yy);
    walk_texels(spare_page0 + 320 * yy + x1, n, s.xx, s.y_, s.x_inc, s.y_inc, 0,
                [](u8x8 d, u8x8 t) { return d + t; }, [](uint8_t& d, uint8_t t) { d = static_cast<uint8_t>(d + t); });
}

void draw_tex_poly(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                   int16_t x4, int16_t y4, uint16_t off, uint8_t type) {
    for (int y = 0; y < 200; y++) {
        poly[y][0] = 32000;
        poly[y][1] = -32000;
    }
    int16_t maxy = std::max({y1, y2, y3, y4});
    int16_t miny = std::min({y1, y2, y3, y4});

    do_side(x1, y1, x2, y2, 0, 1);
    do_side(x2, y2, x3, y3, 1, 2);
    do_side(x3, y3, x4, y4, 2, 3);
    do_side(x4, y4, x1, y1, 3, 0);

    if (maxy > 199) maxy = 199;
    if (maxy < 0) return;
    if (miny < 0) miny = 0;
    if (miny > 199) return;
    if (miny == maxy) return;

    for (int16_t loop = miny; loop <= maxy; loop++) {
        const int16_t l = poly[loop][0], r = poly[loop][1];
        if (l >= r) continue;
        const uint16_t a = static_cast<uint16_t>(l), b = static_cast<uint16_t>(r);
        const uint16_t yy = static_cast<uint16_t>(loop);
        switch (type) {
            case 0: tex_hline(a, b, yy, off); break;
            case 1: tex_hline_blp(a, b, yy, off); break;
            case 2: tex3_hline(a, b, yy); break;
            default: return;
        }
    }
}

void reset_tex_inc() {
    for (int y = 0; y < 400; y++) {
        poly[y][0] = poly[y][1] = 0;
        for (int k = 0; k < 4; k++) tex[y][k] = 0;
    }
    for (int k = 0; k < 4; k++) tex_point[0][k] = tex_point[1][k] = 0;
}

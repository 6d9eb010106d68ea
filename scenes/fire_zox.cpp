// The fire cube.
#include "scenes/fire_zox.h"

#include <cstring>

#include "demo/midas2.h"
#include "display/modex_0.h"
#include "platform/dos.h"
#include "platform/midas.h"
#include "render/flat.h"
#include "render/transform.h"
#include "scenes/scenes.h"

namespace fire_zox {

// ZOX in flame-cut block letters, 98 rows tall, on the grid's centre (160, 100). The Z and
// the X are whole: the Z a top bar, a diagonal and a foot, the X two crossing strokes. The
// O is the hexagon they close between them: the Z's top bar and foot run on to the X, so
// the Z's diagonal is the O's left side and the X's left arms its right side, and the
// flames rising from the foot light the counter. Every stroke is about 24 units thick.
// Where a bar runs into an X stroke the two share the cut between them and list it from
// the same corner, so that both fillers find the same crossings and leave no seam; the
// diagonal overlaps the bars.
const int16_t point_table[points][3] = {
    {62, 54, 0},    // 0  top bar, left end, top
    {182, 54, 0},   // 1  top bar, right end: the falling stroke's top corner
    {165, 76, 0},   // 2  top bar, right end, bottom: on the falling stroke's left edge
    {62, 76, 0},    // 3  top bar, left end, bottom
    {250, 152, 0},  // 4  falling stroke, foot right
    {218, 152, 0},  // 5  falling stroke, foot left
    {62, 130, 0},   // 6  foot, left end, top
    {165, 130, 0},  // 7  foot, right end, top: on the rising stroke's left edge
    {182, 152, 0},  // 8  foot, right end, bottom: the rising stroke's bottom corner
    {62, 152, 0},   // 9  foot, left end, bottom
    {218, 54, 0},   // 10 rising stroke, tip left
    {250, 54, 0},   // 11 rising stroke, tip right
    {100, 76, 0},   // 12 diagonal, top left, under the top bar
    {130, 76, 0},   // 13 diagonal, top right
    {88, 136, 0},   // 14 diagonal, right edge, ending inside the foot
};

const int16_t face_table[faces][4] = {
    {0, 1, 2, 3},     // top bar of the Z and the O
    {1, 2, 5, 4},     // X falling stroke
    {6, 7, 8, 9},     // foot of the Z and the O
    {7, 8, 11, 10},   // X rising stroke
    {12, 13, 14, 6},  // Z diagonal
};

int16_t point[points][3];
int16_t face[faces][4];
int16_t sx[points], sy[points];
int16_t zrot = 0, xrot = 0, yrot = 0;
int16_t zom = 0;
int16_t time = 0;
int16_t exit = 0;
int16_t x_pos = 0, y_pos = 0;

void fire_cube_initz() {
    for (int i = 0; i < 64; ++i) {
        const uint8_t h = static_cast<uint8_t>(i >> 1);
        set_rgb_reg(static_cast<uint8_t>(i), 0, 0, 0);
        set_rgb_reg(static_cast<uint8_t>(64 + i), 0, 0, h);
        set_rgb_reg(static_cast<uint8_t>(128 + i), static_cast<uint8_t>(i), h,
                    static_cast<uint8_t>(31 - h));
        set_rgb_reg(static_cast<uint8_t>(192 + i), 63, static_cast<uint8_t>(32 + h), 0);
    }
    set_rgb_reg(255, 63, 63, 63);
    set_rgb_reg(254, 63, 63, 63);
    set_rgb_reg(253, 62, 60, 50);
    set_rgb_reg(252, 61, 55, 40);
    set_rgb_reg(251, 60, 50, 20);
    set_rgb_reg(250, 59, 45, 0);
    set_rgb_reg(249, 58, 40, 0);
}

namespace {

constexpr uint32_t fire_bytes = 55000;
constexpr uint32_t fire_chains = 8;
constexpr uint32_t fire_chain_bytes = fire_bytes / fire_chains;

// Scratch of one pass: the sum of the three bytes each byte is averaged with, less 4.
int16_t fire_below[fire_bytes];

// One step of the pass: the average of four, one index darker unless it is already 0. For a
// sum s of four, (s >> 2) - 1 but not below 0 is (s - 4) >> 2 but not below 0, and the 4 is
// taken off with the three bytes below.
inline uint8_t fire_step(int left, int below_less_4) {
    const int v = left + below_less_4;
    return static_cast<uint8_t>(v > 0 ? v >> 2 : 0);
}

// Eight 16-bit lanes: one lane per piece of the chain, or eight bytes of one piece.
typedef int16_t s16x8 __attribute__((vector_size(16)));
typedef uint8_t u8x8 __attribute__((vector_size(8)));
typedef uint8_t u8x16 __attribute__((vector_size(16)));

// Bytes 0..7 or 8..15 of v as 16-bit lanes.
inline s16x8 widen_low(u8x16 v) {
    const u8x16 zero = {};
    return reinterpret_cast<s16x8>(
        __builtin_shufflevector(v, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}
inline s16x8 widen_high(u8x16 v) {
    const u8x16 zero = {};
    return reinterpret_cast<s16x8>(
        __builtin_shufflevector(v, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}

// fire_step in every lane.
inline s16x8 fire_steps(s16x8 left, s16x8 below_less_4) {
    const s16x8 v = left + below_less_4, zero = {};
    return (v > zero ? v : zero) >> 2;
}

// Rows become columns: afterwards r[j][k] is what r[k][j] was.
inline void transpose(s16x8* r) {
#define FIRE_LOW(a, b, i0, i1, i2, i3, i4, i5, i6, i7) __builtin_shufflevector(a, b, i0, i1, i2, i3, i4, i5, i6, i7)
    const s16x8 a0 = FIRE_LOW(r[0], r[1], 0, 8, 1, 9, 2, 10, 3, 11), a1 = FIRE_LOW(r[0], r[1], 4, 12, 5, 13, 6, 14, 7, 15);
    const s16x8 a2 = FIRE_LOW(r[2], r[3], 0, 8, 1, 9, 2, 10, 3, 11), a3 = FIRE_LOW(r[2], r[3], 4, 12, 5, 13, 6, 14, 7, 15);
    const s16x8 a4 = FIRE_LOW(r[4], r[5], 0, 8, 1, 9, 2, 10, 3, 11), a5 = FIRE_LOW(r[4], r[5], 4, 12, 5, 13, 6, 14, 7, 15);
    const s16x8 a6 = FIRE_LOW(r[6], r[7], 0, 8, 1, 9, 2, 10, 3, 11), a7 = FIRE_LOW(r[6], r[7], 4, 12, 5, 13, 6, 14, 7, 15);
    const s16x8 b0 = FIRE_LOW(a0, a2, 0, 1, 8, 9, 2, 3, 10, 11), b1 = FIRE_LOW(a0, a2, 4, 5, 12, 13, 6, 7, 14, 15);
    const s16x8 b2 = FIRE_LOW(a1, a3, 0, 1, 8, 9, 2, 3, 10, 11), b3 = FIRE_LOW(a1, a3, 4, 5, 12, 13, 6, 7, 14, 15);
    const s16x8 b4 = FIRE_LOW(a4, a6, 0, 1, 8, 9, 2, 3, 10, 11), b5 = FIRE_LOW(a4, a6, 4, 5, 12, 13, 6, 7, 14, 15);
    const s16x8 b6 = FIRE_LOW(a5, a7, 0, 1, 8, 9, 2, 3, 10, 11), b7 = FIRE_LOW(a5, a7, 4, 5, 12, 13, 6, 7, 14, 15);
    r[0] = FIRE_LOW(b0, b4, 0, 1, 2, 3, 8, 9, 10, 11), r[1] = FIRE_LOW(b0, b4, 4, 5, 6, 7, 12, 13, 14, 15);
    r[2] = FIRE_LOW(b1, b5, 0, 1, 2, 3, 8, 9, 10, 11), r[3] = FIRE_LOW(b1, b5, 4, 5, 6, 7, 12, 13, 14, 15);
    r[4] = FIRE_LOW(b2, b6, 0, 1, 2, 3, 8, 9, 10, 11), r[5] = FIRE_LOW(b2, b6, 4, 5, 6, 7, 12, 13, 14, 15);
    r[6] = FIRE_LOW(b3, b7, 0, 1, 2, 3, 8, 9, 10, 11), r[7] = FIRE_LOW(b3, b7, 4, 5, 6, 7, 12, 13, 14, 15);
#undef FIRE_LOW
}

}  // namespace

// Every byte is the average of the byte just stored before it and three bytes further on
// (318, 321 and 640 ahead), which this pass has not reached yet. The sums of those three
// are taken first; the chain through the stored bytes is then walked as eight pieces side
// by side, each started from a guess, and each piece is corrected from the true end of
// the piece before it until it meets its guessed values again. The result is that of one
// walk from the first byte to the last.
//
// The eight pieces walk in the eight lanes of one vector, eight bytes at a time: the next
// eight sums of every piece are turned so that each step's sums lie in one vector, and the
// eight results are turned back into eight bytes of every piece.
void fire_fade() {
    uint8_t* const p = spare_page0;
    // Sixteen sums at a time (55,000 is a multiple of 8, so the last step takes the 8 left).
    for (uint32_t i = 0; i < fire_bytes; i += 16) {
        u8x16 a, b, c;
        std::memcpy(&a, p + i + 318, 16);
        std::memcpy(&b, p + i + 640, 16);
        std::memcpy(&c, p + i + 321, 16);
        const s16x8 low = widen_low(a) + widen_low(b) + widen_low(c) - 4;
        std::memcpy(fire_below + i, &low, 16);
        if (i + 8 < fire_bytes) {
            const s16x8 high = widen_high(a) + widen_high(b) + widen_high(c) - 4;
            std::memcpy(fire_below + i + 8, &high, 16);
        }
    }

    s16x8 left;
    left[0] = 0;
    for (uint32_t k = 1; k < fire_chains; ++k) {
        // A guess that is nearly always right: the chain forgets its past within a few bytes.
        uint8_t guess = 0;
        for (uint32_t i = k * fire_chain_bytes - 32; i < k * fire_chain_bytes; ++i) guess = fire_step(guess, fire_below[i]);
        left[k] = guess;
    }
    uint32_t j = 0;
    for (; j + 8 <= fire_chain_bytes; j += 8) {
        s16x8 r[8];
#pragma GCC unroll 8
        for (uint32_t k = 0; k < fire_chains; ++k) std::memcpy(&r[k], fire_below + k * fire_chain_bytes + j, 16);
        transpose(r);
#pragma GCC unroll 8
        for (int step = 0; step < 8; ++step) r[step] = left = fire_steps(left, r[step]);
        transpose(r);
#pragma GCC unroll 8
        for (uint32_t k = 0; k < fire_chains; ++k) {
            const u8x8 bytes = __builtin_convertvector(r[k], u8x8);
            std::memcpy(p + k * fire_chain_bytes + j, &bytes, 8);
        }
    }
    for (; j < fire_chain_bytes; ++j)
        for (uint32_t k = 0; k < fire_chains; ++k) {
            const uint32_t i = k * fire_chain_bytes + j;
            left[k] = fire_step(left[k], fire_below[i]);
            p[i] = static_cast<uint8_t>(left[k]);
        }
    for (uint32_t k = 1; k < fire_chains; ++k) {
        uint8_t v = p[k * fire_chain_bytes - 1];
        for (uint32_t i = k * fire_chain_bytes; i < (k + 1) * fire_chain_bytes; ++i) {
            v = fire_step(v, fire_below[i]);
            if (v == p[i]) break;  // from here on the piece is what one walk gives
            p[i] = v;
        }
    }
}

namespace {

int16_t wrap_angle(int16_t a) { return a >= 360 ? 0 : a; }

void show_page() { copy_to_a000(0, spare_page0, 64000); }

}  // namespace

}  // namespace fire_zox

void fire_cube() {
    using namespace fire_zox;
    using fire_zox::exit;
    using fire_zox::time;

    time = 0;
    zom = 0;
    exit = 0;
    std::memcpy(point, point_table, sizeof point);
    std::memcpy(face, face_table, sizeof face);
    zrot = 45;
    xrot = 300;
    yrot = 0;
    x_pos = 160;
    y_pos = 70;

    fire_cube_initz();

    for (auto& v : point) {
        v[0] = static_cast<int16_t>(v[0] - 160);
        v[1] = static_cast<int16_t>(v[1] - 100);
    }

    while (exit == 0) {
        time = static_cast<int16_t>(time + 1);
        if (time < 150) zom = static_cast<int16_t>(zom + 1);

        MP->GetInformation(info);
        if (info->pos >= 14) {
            if (info->row > 30) exit = 1;
            if (zom > 0) zom = static_cast<int16_t>(zom - 1);
        }

        zrot = wrap_angle(static_cast<int16_t>(zrot + 2));
        if (time > 150) {
            xrot = wrap_angle(static_cast<int16_t>(xrot + 2));
            yrot = wrap_angle(static_cast<int16_t>(yrot + 2));
        }

        for (int v = 0; v < points; ++v) {
            int16_t sz;
            transform_vertex(point[v][0], point[v][1], point[v][2], zrot, xrot, yrot, zom, x_pos,
                             y_pos, sx[v], sy[v], sz);
        }

        for (const auto& f : face)
            draw_13h_poly(sx[f[0]], sy[f[0]], sx[f[1]], sy[f[1]], sx[f[2]], sy[f[2]], sx[f[3]],
                          sy[f[3]], 255);

        fire_fade();
        show_page();
    }

    for (int i = 0; i < 81; ++i) {
        fire_fade();
        show_page();
    }
    fill_a000(0, 0, 64000);
}

void reset_fire_zox() {
    using namespace fire_zox;
    using fire_zox::exit;
    using fire_zox::time;

    std::memset(point, 0, sizeof point);
    std::memset(face, 0, sizeof face);
    std::memset(sx, 0, sizeof sx);
    std::memset(sy, 0, sizeof sy);
    zrot = xrot = yrot = 0;
    zom = 0;
    time = 0;
    exit = 0;
    x_pos = y_pos = 0;
}

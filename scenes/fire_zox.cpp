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

// ZOX in flame-cut block letters, 90 rows tall, centred on the grid's centre (160, 100):
// the Z is a top stroke thinning to the right into a diagonal that widens into its foot,
// the O a solid diamond, the X two strokes that taper upward like flames. A triangle is a
// quad whose last corner repeats.
const int16_t point_table[points][3] = {
    // Z
    {62, 60, 0},    // 0  top stroke, top left
    {124, 60, 0},   // 1  top right corner, where the stroke turns down
    {62, 86, 0},    // 2  top stroke, bottom left
    {124, 150, 0},  // 3  foot, right end
    {62, 150, 0},   // 4  foot, left end
    // O
    {160, 60, 0},   // 5  top
    {190, 105, 0},  // 6  right
    {160, 150, 0},  // 7  bottom
    {130, 105, 0},  // 8  left
    // X
    {198, 150, 0},  // 9  rising stroke, foot left
    {226, 150, 0},  // 10 rising stroke, foot right
    {258, 60, 0},   // 11 rising stroke, tip
    {230, 150, 0},  // 12 falling stroke, foot left
    {258, 150, 0},  // 13 falling stroke, foot right
    {198, 60, 0},   // 14 falling stroke, tip
};

const int16_t face_table[faces][4] = {
    {0, 1, 2, 2},      // Z top stroke
    {1, 3, 4, 4},      // Z diagonal and foot
    {5, 6, 7, 8},      // O
    {9, 10, 11, 11},   // X rising stroke
    {12, 13, 14, 14},  // X falling stroke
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

void fire_fade() {
    uint8_t* const p = spare_page0;
    uint8_t left = 0;  // what this pass stored one byte back
    for (uint32_t i = 0; i < 55000; ++i) {
        const unsigned s = left + p[i + 318] + p[i + 640] + p[i + 321];
        unsigned v = s >> 2;
        if (v != 0) --v;
        left = static_cast<uint8_t>(v);
        p[i] = left;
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

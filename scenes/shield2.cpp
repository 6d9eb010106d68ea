// The shield.
#include "scenes/shield2.h"

#include <cstring>

#include "demo/midas2.h"
#include "display/fade.h"
#include "display/modex_0.h"
#include "pictures/pcxload2.h"
#include "pictures/unpack.h"
#include "platform/dos.h"
#include "platform/midas.h"
#include "render/sincos.h"
#include "render/tex_inc.h"
#include "render/transform.h"
#include "scenes/scenes.h"

namespace shield2 {

// The plate: two 80-unit squares one unit apart, face 1 at z = 0 and face 0 at z = -1.
const int16_t point_table[20][3] = {
    {-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0},
    {-40, -40, -1}, {40, -40, -1}, {40, 40, -1}, {-40, 40, -1},
};

// Corners run around the boundary, so they pair up with the four texture corners in tex_point. The
// eight unfilled rows are zero and stay out of use because `faces` is 2.
const int8_t face_table[10][4] = {
    {4, 5, 6, 7},
    {0, 1, 2, 3},
};

int16_t point[20][3];
int8_t face[10][4];
int16_t points = 0, faces = 0;
int16_t time = 0;
int16_t zom = 0;
int16_t ypos = 300;  // frame 1 sets it before any use
int16_t xrot = 0, yrot = 0, zrot = 0;
int16_t exit = 0;
int16_t sx[24], sy[24], sz[24];

void init_shield() {
    // The backdrop's palette has to go in first, because the plate's colours then replace its low
    // entries. The plate's two sides lie one above the other in a single 128 x 256 picture, 16,384
    // bytes each.
    load_pcx("MULBA001.ZOX", spare_page2, spare_pal2, 0, 0, 320, 200);
    set_pal(spare_pal2, 0, 255);
    load_pcx("MULBA002.ZOX", spare_page1, spare_pal1, 0, 0, 128, 256);
    set_pal(spare_pal1, 0, 32);

    const int8_t u[4] = {0, 127, 127, 0};
    const int8_t v[4] = {0, 0, 127, 127};
    for (int k = 0; k < 4; ++k) {
        tex_point[0][k] = u[k];
        tex_point[1][k] = v[k];
    }

    std::memset(spare_pal0, 0, sizeof spare_pal0);
    // Entries 1 to 55 keep their loaded colours, so the plate and part of the backdrop show at
    // once; the rest waits in black for the fade in shield_3d.
    for (int i = 56; i <= 255; ++i) set_rgb_reg(static_cast<uint8_t>(i), 0, 0, 0);
    set_rgb_reg(0, 0, 0, 0);
}

namespace {

// An overshoot is dropped, not carried over: stepping by 2 from 1 reaches 359, then 361 becomes 0,
// and from there the angle stays on even degrees.
int16_t turn(int16_t a, int16_t by) {
    a = static_cast<int16_t>(a + by);
    return a >= 360 ? 0 : a;
}

}  // namespace

}  // namespace shield2

void shield_3d() {
    using namespace shield2;
    using shield2::exit;
    using shield2::time;

    std::memcpy(point, point_table, sizeof point);
    std::memcpy(face, face_table, sizeof face);
    points = 8;
    faces = 2;
    xrot = yrot = zrot = 1;
    zom = 0;
    time = 0;
    exit = 0;

    init_shield();

    for (;;) {
        time = static_cast<int16_t>(time + 1);
        if (time > 150 && time < 250) fade_up2();
        // The drop reads the sine table by frame number; a frame count that has wrapped
        // past 32767 is no index into it.
        if (time > 0 && time < 90) ypos = static_cast<int16_t>((si[time] >> 1) + 30);
        // This growth covers 199 frames. If the cue below comes earlier, its decrement cancels the
        // growth and the size holds until frame 200.
        if (time < 200) zom = static_cast<int16_t>(zom + 1);

        MP->GetInformation(info);
        if (info->pos >= 20) {
            // The flag is tested at the end of the loop, so the frame that meets the cue is still
            // drawn and shown.
            if (info->row > 30) exit = 1;
            if (zom > 0) {
                zom = static_cast<int16_t>(zom - 1);
                ypos = static_cast<int16_t>(ypos + 1);
            }
        }
        if (ypos > 220) ypos = 220;

        for (int v = 0; v < points; ++v)
            transform_vertex(point[v][0], point[v][1], point[v][2], zrot, xrot, yrot, zom, 160,
                             ypos, sx[v], sy[v], sz[v]);

        // Summed, not averaged: the two sides lie one unit apart.
        for (int f = 0; f < faces; ++f) {
            const int c1 = face[f][0], c2 = face[f][1], c3 = face[f][2], c4 = face[f][3];
            z_face[f] = static_cast<int16_t>(sz[c1] + sz[c2] + sz[c3] + sz[c4]);
        }
        // Turns the depths in z_face into a drawing order in d_sort, so z_face must be complete
        // for all `faces` by now.
        depth_sort(faces);

        for (int k = 0; k < faces; ++k) {
            // The face number also picks the picture: face 0 reads from offset 0, face 1 from
            // 16,384, the lower half of the texture.
            const int16_t f = d_sort[k];
            const int c1 = face[f][0], c2 = face[f][1], c3 = face[f][2], c4 = face[f][3];
            draw_tex_poly(sx[c1], sy[c1], sx[c2], sy[c2], sx[c3], sy[c3], sx[c4], sy[c4],
                          static_cast<uint16_t>(f * 16384), 1);
        }

        copy_to_a000(0, spare_page0, 64000);
        // Laying the backdrop over the page wipes the old plate and prepares the next frame in one
        // copy.
        std::memcpy(spare_page0, spare_page2, 64000);

        xrot = turn(xrot, 1);
        yrot = turn(yrot, 2);
        zrot = turn(zrot, 1);

        if (exit != 0) return;
    }
}

void reset_shield2() {
    using namespace shield2;
    using shield2::exit;
    using shield2::time;

    std::memset(point, 0, sizeof point);
    std::memset(face, 0, sizeof face);
    points = faces = 0;
    time = 0;
    zom = 0;
    // Unlike the other counters, this one starts at 300, not 0.
    ypos = 300;
    xrot = yrot = zrot = 0;
    exit = 0;
    std::memset(sx, 0, sizeof sx);
    std::memset(sy, 0, sizeof sy);
    std::memset(sz, 0, sizeof sz);
}

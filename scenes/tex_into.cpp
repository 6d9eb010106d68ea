// The texture-mapped intro.
#include "scenes/tex_into.h"

#include <cstring>

#include "demo/midas2.h"
#include "display/fade.h"
#include "display/modex_0.h"
#include "pictures/pcxload2.h"
#include "platform/dos.h"
#include "platform/midas.h"
#include "render/tex_inc.h"
#include "render/transform.h"
#include "scenes/scenes.h"

namespace tex_into {

const int16_t point[8][3] = {
    {-50, -50, 50}, {50, -50, 50}, {50, 50, 50}, {-50, 50, 50},
    {-50, -50, -50}, {50, -50, -50}, {50, 50, -50}, {-50, 50, -50},
};

// The fifth number is a byte offset into spare_page1, where each 128 x 128 image takes 0x4000
// bytes. Image 2 starts at 0x8000, which as a signed 16-bit value is -32768; the cast to uint16_t
// at the draw restores 32768.
const int16_t face[6][5] = {
    {4, 5, 6, 7, 0},       // the front at the start: image 0
    {5, 1, 2, 6, 0x4000},  // x = +50: image 1
    {0, 1, 2, 3, -32768},  // the others: image 2
    {0, 4, 7, 3, -32768},
    {4, 5, 1, 0, -32768},
    {3, 2, 6, 7, -32768},
};

int16_t xrot = 0, yrot = 0, zrot = 0;
int16_t zom = 0;
int16_t time = 0;
int16_t exit = 0;
int16_t sx[8], sy[8], sz[8];

void init_tex_intro() {
    load_pcx("MULBA000.ZOX", spare_page1, spare_pal1, 0, 0, 128, 384);
    // The DAC is blacked here so that the first picture can be placed unseen before fade_up
    // reveals it.
    for (int i = 0; i < 256; ++i) set_rgb_reg(static_cast<uint8_t>(i), 0, 0, 0);
    std::memset(spare_pal0, 0, sizeof spare_pal0);
    const int8_t u[4] = {0, 127, 127, 0};
    const int8_t v[4] = {0, 0, 127, 127};
    for (int k = 0; k < 4; ++k) {
        tex_point[0][k] = u[k];
        tex_point[1][k] = v[k];
    }
}

void draw_iremembe(int16_t cnt) {
    // Texel offsets are 16-bit, so a row may wrap to the start of the page.
    uint8_t row[128];
    uint16_t src = static_cast<uint16_t>(cnt);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) row[x] = spare_page1[static_cast<uint16_t>(src + x)];
        // The square is centred: 36 rows remain above and below it, 96 columns on either side. Row
        // 0 goes to offset 320 * 36 + 96 = 11,616.
        copy_to_a000(static_cast<uint16_t>(320 * (36 + y) + 96), row, 128);
        src = static_cast<uint16_t>(src + 128);
    }
}

}  // namespace tex_into

void tex_intro() {
    using namespace tex_into;
    using tex_into::exit;
    using tex_into::time;

    xrot = yrot = zrot = 0;
    zom = 260;
    exit = 0;
    time = 0;

    init_tex_intro();
    wait_for_pos(15);
    // Drawn flat at the place the cube's front face will take, so that the still picture can pass
    // over into the cube.
    draw_iremembe(0);
    fade_up();
    for (int i = 0; i < 51; ++i) sync();

    do {
        yrot = static_cast<int16_t>(yrot + 1);
        if (yrot >= 360) yrot = 1;

        // `time` trails yrot by one here: yrot is already 91, but the frame on screen was drawn at
        // 90, with the side face turned to the front. Its flat picture goes over it and holds for
        // 71 syncs.
        if (time == 90) {
            draw_iremembe(0x4000);
            for (int i = 0; i < 71; ++i) sync();
        }

        MP->GetInformation(info);
        if (info->pos >= 17 && zom > 0) zom = static_cast<int16_t>(zom - 1);
        // Position 18 ends the scene whatever the scale has reached; the shrinking has just the
        // length of position 17.
        if (info->pos >= 18) exit = 1;

        // The other two axes join in once yrot has passed 270, so until then the cube turns about
        // one axis.
        if (time >= 270) {
            xrot = static_cast<int16_t>(xrot + 2);
            if (xrot >= 360) xrot = 1;
            zrot = static_cast<int16_t>(zrot + 1);
            if (zrot >= 360) zrot = 1;
        }
        time = static_cast<int16_t>(time + 1);

        for (int v = 0; v < 8; ++v)
            transform_vertex(point[v][0], point[v][1], point[v][2], xrot, zrot, yrot, zom, 160,
                             100, sx[v], sy[v], sz[v]);

        // Nearer faces have negative depth, as the front at z = -50 shows. Opposite faces lie on
        // opposite sides of the centre, so at most one of each pair passes the test, and no
        // sorting is needed. The margin of 8 also drops faces almost edge-on.
        for (const auto& f : face) {
            const int16_t depth =
                static_cast<int16_t>(static_cast<int16_t>(sz[f[0]] + sz[f[1]] + sz[f[2]] + sz[f[3]]) >> 2);
            if (depth < -8)
                draw_tex_poly(sx[f[0]], sy[f[0]], sx[f[1]], sy[f[1]], sx[f[2]], sy[f[2]], sx[f[3]],
                              sy[f[3]], static_cast<uint16_t>(f[4]), 0);
        }

        copy_to_a000(0, spare_page0, 64000);
        // The page is cleared after it is shown, so the next frame starts on black.
        std::memset(spare_page0, 0, 64000);
    } while (exit == 0);
}

void reset_tex_into() {
    using namespace tex_into;
    using tex_into::exit;
    using tex_into::time;

    xrot = yrot = zrot = 0;
    zom = 0;
    time = 0;
    exit = 0;
    std::memset(sx, 0, sizeof sx);
    std::memset(sy, 0, sizeof sy);
    std::memset(sz, 0, sizeof sz);
}

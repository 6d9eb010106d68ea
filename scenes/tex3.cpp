// The plasma cube.
#include "scenes/tex3.h"

#include <cstring>

#include "demo/midas2.h"
#include "display/fade.h"
#include "display/modex_0.h"
#include "platform/dos.h"
#include "platform/midas.h"
#include "render/sincos.h"
#include "render/tex_inc.h"
#include "render/transform.h"
#include "scenes/scenes.h"

namespace tex3 {

// The square at z = 50 is 60 units wide and the one at z = -50 is 100, which makes the sides
// slope.
const int8_t point[8][3] = {
    {-30, -30, 50}, {30, -30, 50}, {30, 30, 50}, {-30, 30, 50},
    {-50, -50, -50}, {50, -50, -50}, {50, 50, -50}, {-50, 50, -50},
};

const int8_t face[6][4] = {
    {0, 1, 2, 3},  // the small square
    {0, 4, 7, 3},
    {4, 5, 6, 7},  // the large square
    {5, 1, 2, 6},
    {4, 5, 1, 0},
    {3, 2, 6, 7},
};

int16_t xrot = 0, yrot = 0, zrot = 0;
int16_t zom = 0;
int16_t ypos = 0;
int16_t time = 0;
int16_t exit = 0;
int16_t sx[8], sy[8], sz[8];

// Sums three waves into a colour per texel. The factor 2.8125 is 360 / 128, so x and y each run
// through one full turn (index 0 to 357) and the first two waves meet at the texture's edges.
void init_plasma() {
    uint16_t tempz = 0;
    for (int16_t tempy = 0; tempy < 128; ++tempy)
        for (int16_t tempx = 0; tempx < 128; ++tempx) {
            const int16_t a = static_cast<int16_t>(si[static_cast<int>(tempx * 2.8125f)] / 2);
            const int16_t b = static_cast<int16_t>(si[static_cast<int>(tempy * 2.8125f)] / 2);
            const int16_t c = static_cast<int16_t>(si[(tempx + tempy) >> 1] / 10);
            const int16_t v = static_cast<int16_t>((a + b + c + 2) / 2);
            // With a sine table of about -128 to 128, the lowest sum is near (-64 - 64 + 12 + 2) /
            // 2 = -57. Adding 57 brings it to 0, so the cast to a byte does not wrap; the highest
            // values end near 125.
            spare_page1[tempz] = static_cast<uint8_t>(v + 57);
            tempz = static_cast<uint16_t>(tempz + 1);
        }
}

namespace {

// Writes the DAC and spare_pal1 together, since rotate_pal and sset_pal later work from the copy
// alone.
void set_entry(int i, uint8_t r, uint8_t g, uint8_t b) {
    set_rgb_reg(static_cast<uint8_t>(i), r, g, b);
    spare_pal1[3 * i] = r;
    spare_pal1[3 * i + 1] = g;
    spare_pal1[3 * i + 2] = b;
}

}  // namespace

// Four bands of 32: black, black to dark blue, blue turning reddish, then orange. For i = 31 the
// third band ends at (31, 15, 16) and the fourth at (63, 47, 0).
void init_palette() {
    for (int i = 0; i < 32; ++i) set_entry(i, 0, 0, 0);
    for (int i = 0; i < 32; ++i) set_entry(32 + i, 0, 0, static_cast<uint8_t>(i >> 1));
    for (int i = 0; i < 32; ++i)
        set_entry(64 + i, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 1),
                  static_cast<uint8_t>(31 - (i >> 1)));
    for (int i = 0; i < 32; ++i) set_entry(96 + i, 63, static_cast<uint8_t>(32 + (i >> 1)), 0);
}

// Starts at 1 so that register 0 stays black while the colours rotate through entry 0 of the copy.
void sset_pal() {
    for (int i = 1; i <= 128; ++i)
        set_rgb_reg(static_cast<uint8_t>(i), spare_pal1[3 * i], spare_pal1[3 * i + 1],
                    spare_pal1[3 * i + 2]);
}

void rotate_pal() {
    // Entry 0 is parked in 127, and the loop moves it on to 126 before 127 itself takes the colour
    // of 128. Entries 0 to 126 therefore form the cycle, back in place after 127 calls, while 127
    // matches the unchanging 128.
    std::memcpy(&spare_pal1[3 * 127], &spare_pal1[0], 3);
    for (int i = 0; i <= 127; ++i) std::memcpy(&spare_pal1[3 * i], &spare_pal1[3 * (i + 1)], 3);
}

void tex3_init_texmap() {
    const int8_t u[4] = {0, 127, 127, 0};
    const int8_t v[4] = {0, 0, 127, 127};
    for (int k = 0; k < 4; ++k) {
        tex_point[0][k] = u[k];
        tex_point[1][k] = v[k];
    }
}

void tex3_cube_3d() {
    using tex3::exit;
    using tex3::time;

    xrot = yrot = zrot = 1;
    zom = 150;
    exit = 0;
    ypos = 250;
    time = 0;

    do {
        time = static_cast<int16_t>(time + 1);
        // Runs for 149 frames, taking the centre from row 250 up to 101.
        if (time < 150) ypos = static_cast<int16_t>(ypos - 1);

        MP->GetInformation(info);
        if (info->pos == 22) {
            if (info->row > 30) exit = 1;
            // From 150 in steps of 2 the scale lands exactly on 0 after 75 frames, so it does not
            // turn negative.
            if (zom > 0) zom = static_cast<int16_t>(zom - 2);
        } else if (info->pos > 22) {
            // A song whose position 22 ends before row 31 would never meet the cue; once it
            // is past that position the scene is over.
            exit = 1;
        }

        for (int v = 0; v < 8; ++v)
            transform_vertex(point[v][0], point[v][1], point[v][2], xrot, zrot, yrot, zom, 160,
                             ypos, sx[v], sy[v], sz[v]);

        // The sum is cut to 16 bits before the shift divides it by four, giving the mean depth of
        // the face.
        for (int f = 0; f < 6; ++f)
            z_face[f] = static_cast<int16_t>(
                static_cast<int16_t>(sz[face[f][0]] + sz[face[f][1]] + sz[face[f][2]] + sz[face[f][3]]) >> 2);
        depth_sort(6);

        for (int k = 0; k < 6; ++k) {
            const int8_t* f = face[d_sort[k]];
            draw_tex_poly(sx[f[0]], sy[f[0]], sx[f[1]], sy[f[1]], sx[f[2]], sy[f[2]], sx[f[3]],
                          sy[f[3]], 0, 0);
        }

        copy_to_a000(0, spare_page0, 64000);
        // spare_page2 still holds the backdrop loaded by init_shield; this scene does not load it,
        // so it relies on the shield having run before.
        std::memcpy(spare_page0, spare_page2, 64000);

        rotate_pal();
        sset_pal();

        auto turn = [](int16_t a) -> int16_t {
            // From a start of 1 the angle takes the odd values up to 359 and then returns to 1, a
            // turn of 180 frames. All three angles start and step alike, so they stay equal.
            return static_cast<uint16_t>(a) < 358 ? static_cast<int16_t>(a + 2) : int16_t{1};
        };
        xrot = turn(xrot);
        yrot = turn(yrot);
        zrot = turn(zrot);
    } while (exit == 0);
}

}  // namespace tex3

void strange_plasma_cube() {
    using namespace tex3;
    // The texture, palette and texture corners must all be ready before the frame loop, which
    // draws from them at once. The fade comes last, on the final frame left on screen.
    init_plasma();
    init_palette();
    sset_pal();
    tex3_init_texmap();
    tex3_cube_3d();
    fade_down_screen_asm();
}

void reset_tex3() {
    using namespace tex3;
    using tex3::exit;
    using tex3::time;

    xrot = yrot = zrot = 0;
    zom = 0;
    ypos = 0;
    time = 0;
    exit = 0;
    std::memset(sx, 0, sizeof sx);
    std::memset(sy, 0, sizeof sy);
    std::memset(sz, 0, sizeof sz);
}

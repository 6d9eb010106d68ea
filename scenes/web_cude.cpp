/*
 * Runs one scene as a single frame loop in web_cube, after copying the constant model into working
 * arrays and having init_spider load the texture, colours and texture corners. Each frame advances
 * two phase counters, derives the angles from them, projects the corners into sx, sy and sz, sorts
 * the faces by depth and draws them into spare_page0, which is then copied to the screen and
 * cleared. The song position starts the shrinking and, by its row, the end. State lives in
 * namespace globals, which web_cube sets up on entry and reset_web_cude returns to zero.
 */
#include "scenes/web_cude.h"

#include "demo/midas2.h"
#include "display/modex_0.h"
#include "pictures/pcxload2.h"
#include "platform/dos.h"
#include "render/sincos.h"
#include "render/tex_inc.h"
#include "render/transform.h"
#include "scenes/scenes.h"

namespace web_cude {

const int16_t cube_point[8][3] = {
    {-80, -80, 80},  {80, -80, 80},  {80, 80, 80},  {-80, 80, 80},
    {-80, -80, -80}, {80, -80, -80}, {80, 80, -80}, {-80, 80, -80},
};

// Keep the corners in boundary order: they are matched one by one with the texture corners set in
// init_spider.
const int16_t cube_face[6][4] = {
    {0, 1, 2, 3},  // z = 80
    {0, 4, 7, 3},  // x = -80
    {4, 5, 6, 7},  // z = -80
    {5, 1, 2, 6},  // x = 80
    {4, 5, 1, 0},  // y = -80
    {3, 2, 6, 7},  // y = 80
};

int16_t point[8][3];
int16_t face[6][4];
int16_t points, faces;

int16_t time;
int16_t x_rot, y_rot;
int16_t xrot, yrot, zrot;
int16_t zom;
int16_t xpos, ypos;
int16_t exit;
int16_t sx[100], sy[100], sz[100];

}  // namespace web_cude

using namespace web_cude;

void init_spider() {
    load_pcx("MULBA004.ZOX", spare_page1, spare_pal1, 0, 0, 128, 128);
    // Only the web's own colours: the rest of the DAC stays as the last scene left it.
    set_ppal(spare_pal1, 0, 32);
    // Row 0 of tex_point holds the horizontal and row 1 the vertical coordinates, running round
    // the 128 x 128 texture from its top left corner.
    tex_point[0][0] = 0;
    tex_point[0][1] = 127;
    tex_point[0][2] = 127;
    tex_point[0][3] = 0;
    tex_point[1][0] = 0;
    tex_point[1][1] = 0;
    tex_point[1][2] = 127;
    tex_point[1][3] = 127;
}

void web_cube() {
    // The scene's own names, not the C library's.
    using web_cude::exit;
    using web_cude::time;

    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 3; j++) point[i][j] = cube_point[i][j];
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 4; j++) face[i][j] = cube_face[i][j];
    points = 8;
    faces = 6;
    xrot = yrot = zrot = 0;
    x_rot = y_rot = 0;
    zom = 100;
    ypos = 300;
    xpos = 160;
    time = 0;
    exit = 0;

    init_spider();

    do {
        time = int16_t(time + 1);
        // One phase takes 360 frames to come round and the other 180. xrot and zrot share x_rot
        // through sine and cosine, so they swing a quarter period apart.
        x_rot = int16_t(x_rot + 1);
        if (x_rot >= 360) x_rot = 0;
        y_rot = int16_t(y_rot + 2);
        if (y_rot >= 360) y_rot = 0;

        // The angles swing between 0 and 256 degrees, so the cube rocks rather than spins.
        xrot = int16_t(si[x_rot] + 128);
        yrot = int16_t(co[y_rot] + 128);
        zrot = int16_t(co[x_rot] + 128);

        // Lifts the centre from 300 to 101 over the first 199 frames.
        if (time < 200) ypos = int16_t(ypos - 1);

        MP->GetInformation(info);
        if (info->pos >= 26) {
            if (info->row > 40) exit = 1;
            // Starting from 100, the scale reaches 0 after 50 frames of the cue.
            if (zom > 0) zom = int16_t(zom - 2);
        }
        if (zom < 0) zom = 0;

        for (int i = 0; i < points; i++)
            transform_vertex(point[i][0], point[i][1], point[i][2], xrot, zrot, yrot, zom, xpos,
                             ypos, sx[i], sy[i], sz[i]);

        // The mean depth of the four corners stands for the whole face in the sort.
        for (int f = 0; f < faces; f++)
            z_face[f] = int16_t(int16_t(sz[face[f][0]] + sz[face[f][1]] + sz[face[f][2]] +
                                        sz[face[f][3]]) >> 2);
        depth_sort(faces);

        // Every face is drawn, farthest first: the far ones show through the holes.
        for (int k = 0; k < faces; k++) {
            const int16_t* c = face[d_sort[k]];
            draw_tex_poly(sx[c[0]], sy[c[0]], sx[c[1]], sy[c[1]], sx[c[2]], sy[c[2]], sx[c[3]],
                          sy[c[3]], 0, 1);
        }

        copy_to_a000(0, spare_page0, 64000);
        // Without this the previous cube would remain visible around and through the new one.
        for (int i = 0; i < 64000; i++) spare_page0[i] = 0;
    } while (exit == 0);
}

void reset_web_cude() {
    using web_cude::exit;
    using web_cude::time;

    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 3; j++) point[i][j] = 0;
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 4; j++) face[i][j] = 0;
    points = faces = 0;
    time = 0;
    x_rot = y_rot = 0;
    xrot = yrot = zrot = 0;
    zom = 0;
    xpos = ypos = 0;
    exit = 0;
    for (int i = 0; i < 100; i++) sx[i] = sy[i] = sz[i] = 0;
}

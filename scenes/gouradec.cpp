#include "scenes/gouradec.h"

#include "demo/midas2.h"
#include "display/fade.h"
#include "display/modex_0.h"
#include "pictures/pcxload2.h"
#include "pictures/unpack.h"
#include "platform/dos.h"
#include "render/gour_inc.h"
#include "render/transform.h"
#include "scenes/scenes.h"

namespace gouradec {

// Ten rings of ten vertices. Vertex 10 j + k lies in the half-plane at 36 j degrees around
// the z axis, 36 k degrees around a tube of radius 30 whose centre circle has radius 70:
// r = round(70 + 30 cos 36k), z = round(30 sin 36k), x = round(r cos 36j), y = round(r sin 36j).
// k = 0 is the outermost point, k = 5 the innermost, k = 1..4 on the positive-z side.
const int16_t torus_point[100][3] = {
    // ring 0, at 0 degrees
    {100, 0, 0}, {94, 0, 18}, {79, 0, 29}, {61, 0, 29}, {46, 0, 18},
    {40, 0, 0}, {46, 0, -18}, {61, 0, -29}, {79, 0, -29}, {94, 0, -18},
    // ring 1, at 36 degrees
    {81, 59, 0}, {76, 55, 18}, {64, 46, 29}, {49, 36, 29}, {37, 27, 18},
    {32, 24, 0}, {37, 27, -18}, {49, 36, -29}, {64, 46, -29}, {76, 55, -18},
    // ring 2, at 72 degrees
    {31, 95, 0}, {29, 89, 18}, {24, 75, 29}, {19, 58, 29}, {14, 44, 18},
    {12, 38, 0}, {14, 44, -18}, {19, 58, -29}, {24, 75, -29}, {29, 89, -18},
    // ring 3, at 108 degrees
    {-31, 95, 0}, {-29, 89, 18}, {-24, 75, 29}, {-19, 58, 29}, {-14, 44, 18},
    {-12, 38, 0}, {-14, 44, -18}, {-19, 58, -29}, {-24, 75, -29}, {-29, 89, -18},
    // ring 4, at 144 degrees
    {-81, 59, 0}, {-76, 55, 18}, {-64, 46, 29}, {-49, 36, 29}, {-37, 27, 18},
    {-32, 24, 0}, {-37, 27, -18}, {-49, 36, -29}, {-64, 46, -29}, {-76, 55, -18},
    // ring 5, at 180 degrees
    {-100, 0, 0}, {-94, 0, 18}, {-79, 0, 29}, {-61, 0, 29}, {-46, 0, 18},
    {-40, 0, 0}, {-46, 0, -18}, {-61, 0, -29}, {-79, 0, -29}, {-94, 0, -18},
    // ring 6, at 216 degrees
    {-81, -59, 0}, {-76, -55, 18}, {-64, -46, 29}, {-49, -36, 29}, {-37, -27, 18},
    {-32, -24, 0}, {-37, -27, -18}, {-49, -36, -29}, {-64, -46, -29}, {-76, -55, -18},
    // ring 7, at 252 degrees
    {-31, -95, 0}, {-29, -89, 18}, {-24, -75, 29}, {-19, -58, 29}, {-14, -44, 18},
    {-12, -38, 0}, {-14, -44, -18}, {-19, -58, -29}, {-24, -75, -29}, {-29, -89, -18},
    // ring 8, at 288 degrees
    {31, -95, 0}, {29, -89, 18}, {24, -75, 29}, {19, -58, 29}, {14, -44, 18},
    {12, -38, 0}, {14, -44, -18}, {19, -58, -29}, {24, -75, -29}, {29, -89, -18},
    // ring 9, at 324 degrees
    {81, -59, 0}, {76, -55, 18}, {64, -46, 29}, {49, -36, 29}, {37, -27, 18},
    {32, -24, 0}, {37, -27, -18}, {49, -36, -29}, {64, -46, -29}, {76, -55, -18},
};

// Face 10 j + k joins ring j to ring j + 1 between steps k and k + 1 around the tube.
const int16_t torus_face[100][4] = {
    {0, 1, 11, 10}, {1, 2, 12, 11}, {2, 3, 13, 12}, {3, 4, 14, 13}, {4, 5, 15, 14},
    {5, 6, 16, 15}, {6, 7, 17, 16}, {7, 8, 18, 17}, {8, 9, 19, 18}, {9, 0, 10, 19},
    {10, 11, 21, 20}, {11, 12, 22, 21}, {12, 13, 23, 22}, {13, 14, 24, 23}, {14, 15, 25, 24},
    {15, 16, 26, 25}, {16, 17, 27, 26}, {17, 18, 28, 27}, {18, 19, 29, 28}, {19, 10, 20, 29},
    {20, 21, 31, 30}, {21, 22, 32, 31}, {22, 23, 33, 32}, {23, 24, 34, 33}, {24, 25, 35, 34},
    {25, 26, 36, 35}, {26, 27, 37, 36}, {27, 28, 38, 37}, {28, 29, 39, 38}, {29, 20, 30, 39},
    {30, 31, 41, 40}, {31, 32, 42, 41}, {32, 33, 43, 42}, {33, 34, 44, 43}, {34, 35, 45, 44},
    {35, 36, 46, 45}, {36, 37, 47, 46}, {37, 38, 48, 47}, {38, 39, 49, 48}, {39, 30, 40, 49},
    {40, 41, 51, 50}, {41, 42, 52, 51}, {42, 43, 53, 52}, {43, 44, 54, 53}, {44, 45, 55, 54},
    {45, 46, 56, 55}, {46, 47, 57, 56}, {47, 48, 58, 57}, {48, 49, 59, 58}, {49, 40, 50, 59},
    {50, 51, 61, 60}, {51, 52, 62, 61}, {52, 53, 63, 62}, {53, 54, 64, 63}, {54, 55, 65, 64},
    {55, 56, 66, 65}, {56, 57, 67, 66}, {57, 58, 68, 67}, {58, 59, 69, 68}, {59, 50, 60, 69},
    {60, 61, 71, 70}, {61, 62, 72, 71}, {62, 63, 73, 72}, {63, 64, 74, 73}, {64, 65, 75, 74},
    {65, 66, 76, 75}, {66, 67, 77, 76}, {67, 68, 78, 77}, {68, 69, 79, 78}, {69, 60, 70, 79},
    {70, 71, 81, 80}, {71, 72, 82, 81}, {72, 73, 83, 82}, {73, 74, 84, 83}, {74, 75, 85, 84},
    {75, 76, 86, 85}, {76, 77, 87, 86}, {77, 78, 88, 87}, {78, 79, 89, 88}, {79, 70, 80, 89},
    {80, 81, 91, 90}, {81, 82, 92, 91}, {82, 83, 93, 92}, {83, 84, 94, 93}, {84, 85, 95, 94},
    {85, 86, 96, 95}, {86, 87, 97, 96}, {87, 88, 98, 97}, {88, 89, 99, 98}, {89, 80, 90, 99},
    {90, 91, 1, 0}, {91, 92, 2, 1}, {92, 93, 3, 2}, {93, 94, 4, 3}, {94, 95, 5, 4},
    {95, 96, 6, 5}, {96, 97, 7, 6}, {97, 98, 8, 7}, {98, 99, 9, 8}, {99, 90, 0, 9},
};

int16_t point[100][3];
int16_t face[100][4];
int16_t points, faces;

int16_t time;
int16_t xrot, yrot, zrot;
int16_t zom;
int16_t xpos, ypos;
int16_t exit;
int16_t sx[100], sy[100], sz[100];

}  // namespace gouradec

using namespace gouradec;

void init_gourade() {
    load_pcx("MULBA005.ZOX", spare_page1, spare_pal1, 0, 0, 320, 200);
    set_pal(spare_pal1, 0, 255);
    // Everything starts black and fades up to the picture's colours frame by frame.
    for (int i = 0; i < 256; i++) set_rgb_reg(uint8_t(i), 0, 0, 0);
    for (int i = 0; i < 768; i++) spare_pal0[i] = 0;
}

void gourade_3d() {
    // The scene's own names, not the C library's.
    using gouradec::exit;
    using gouradec::time;

    for (int i = 0; i < 100; i++)
        for (int j = 0; j < 3; j++) point[i][j] = torus_point[i][j];
    for (int i = 0; i < 100; i++)
        for (int j = 0; j < 4; j++) face[i][j] = torus_face[i][j];
    points = 100;
    faces = 100;
    xrot = yrot = zrot = 1;
    zom = 150;
    xpos = 160;
    ypos = 300;
    time = 0;
    exit = 0;

    init_gourade();

    do {
        time = int16_t(time + 1);
        if (time < 255) fade_up_gou();
        if (time < 200) ypos = int16_t(ypos - 1);

        MP->GetInformation(info);
        // The torus shrinks only while the song is at position 28 itself and leaves on its
        // second half. A song that has gone past 28 will not bring the cue back before it
        // loops, if ever: the scene ends there rather than wait for it.
        if (info->pos == 28) {
            if (info->row > 40) exit = 1;
            if (zom > 0) zom = int16_t(zom - 2);
        } else if (info->pos > 28) {
            exit = 1;
        }

        xrot = int16_t(xrot + 3);
        if (xrot >= 360) xrot = 1;
        yrot = int16_t(yrot + 3);
        if (yrot >= 360) yrot = 1;
        zrot = int16_t(zrot + 3);
        if (zrot >= 360) zrot = 1;

        for (int i = 0; i < points; i++)
            transform_vertex(point[i][0], point[i][1], point[i][2], xrot, zrot, yrot, zom, xpos,
                             ypos, sx[i], sy[i], sz[i]);

        for (int f = 0; f < faces; f++)
            z_face[f] = int16_t(int16_t(sz[face[f][0]] + sz[face[f][1]] + sz[face[f][2]] +
                                        sz[face[f][3]]) >> 2);
        depth_sort(faces);

        // No culling: every face is shaded, farthest first, over the background.
        for (int k = 0; k < faces; k++) {
            const int16_t* c = face[d_sort[k]];
            draw_gourade_poly(sx[c[0]], sy[c[0]], sz[c[0]], sx[c[1]], sy[c[1]], sz[c[1]],
                              sx[c[2]], sy[c[2]], sz[c[2]], sx[c[3]], sy[c[3]], sz[c[3]]);
        }

        copy_to_a000(0, spare_page0, 64000);
        for (int i = 0; i < 64000; i++) spare_page0[i] = spare_page1[i];
    } while (exit == 0);

    fade_down_screen_asm();
}

void reset_gouradec() {
    using gouradec::exit;
    using gouradec::time;

    for (int i = 0; i < 100; i++) {
        for (int j = 0; j < 3; j++) point[i][j] = 0;
        for (int j = 0; j < 4; j++) face[i][j] = 0;
        sx[i] = sy[i] = sz[i] = 0;
    }
    points = faces = 0;
    time = 0;
    xrot = yrot = zrot = 0;
    zom = 0;
    xpos = ypos = 0;
    exit = 0;
}

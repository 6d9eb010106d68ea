// The texture-mapped intro: a picture fades in, becomes the front face of a cube, the cube
// turns a quarter, holds the side face's picture flat, tumbles on and shrinks away.
#pragma once

#include <cstdint>

namespace tex_into {

extern const int16_t point[8][3];
extern const int16_t face[6][5];  // four vertices, then the texture's offset in spare_page1

extern int16_t xrot, yrot, zrot;
extern int16_t zom;
extern int16_t time;
extern int16_t exit;
extern int16_t sx[8], sy[8], sz[8];

void init_tex_intro();
// Copies the 128 x 128 texels at spare_page1[cnt] to screen rows 36..163, columns 96..223.
void draw_iremembe(int16_t cnt);

}  // namespace tex_into

void reset_tex_into();

// The plasma cube: a truncated pyramid with a computed plasma texture tumbles over the
// shield's backdrop while the plasma's colours cycle, then shrinks away and fades out.
#pragma once

#include <cstdint>

namespace tex3 {

extern const int8_t point[8][3];
extern const int8_t face[6][4];

extern int16_t xrot, yrot, zrot;
extern int16_t zom;
extern int16_t ypos;
extern int16_t time;
extern int16_t exit;
extern int16_t sx[8], sy[8], sz[8];

void init_plasma();       // the 128 x 128 plasma into spare_page1[0..16383]
void init_palette();      // the plasma palette into DAC and spare_pal1, entries 0..127
void sset_pal();          // spare_pal1 entries 1..128 to the DAC
void rotate_pal();        // spare_pal1 entries 0..127 one place towards 0
void tex3_init_texmap();  // the texture corners
void tex3_cube_3d();      // the frame loop

}  // namespace tex3

void reset_tex3();

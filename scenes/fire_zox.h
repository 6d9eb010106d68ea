// The fire cube: the ZOX emblem grows, spins and tumbles in colour 255 while a fire pass
// smears the page upward, then burns out.
#pragma once

#include <cstdint>

namespace fire_zox {

constexpr int points = 15;
constexpr int faces = 5;

// The emblem as laid out on the 320 x 200 design grid (z = 0: it is flat).
extern const int16_t point_table[points][3];
extern const int16_t face_table[faces][4];

extern int16_t point[points][3];  // the working copy, centred on the grid's centre
extern int16_t face[faces][4];
extern int16_t sx[points], sy[points];
extern int16_t zrot, xrot, yrot;
extern int16_t zom;
extern int16_t time;
extern int16_t exit;
extern int16_t x_pos, y_pos;

void fire_cube_initz();  // the fire palette into all 256 DAC entries
void fire_fade();        // one fire pass over the first 55,000 bytes of spare_page0

}  // namespace fire_zox

void reset_fire_zox();

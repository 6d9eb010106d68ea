// The shield: a two-sided textured plate spins in front of a backdrop that fades in, drops
// in from the top, and shrinks and sinks away with the song.
#pragma once

#include <cstdint>

namespace shield2 {

// The model as stored: room for 20 vertices and 10 faces.
extern const int16_t point_table[20][3];
extern const int8_t face_table[10][4];

extern int16_t point[20][3];
extern int8_t face[10][4];
extern int16_t points, faces;
extern int16_t time;
extern int16_t zom;
extern int16_t ypos;
extern int16_t xrot, yrot, zrot;
extern int16_t exit;
extern int16_t sx[24], sy[24], sz[24];

void init_shield();

}  // namespace shield2

void reset_shield2();

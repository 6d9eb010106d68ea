// The vertex transform and the depth sort that every 3D scene shares.
#pragma once

#include <cstdint>

// Turns (x, y, z) by a (x-y plane), b (y-z plane), c (z-x plane), whole degrees 0..360,
// and projects it with zoom `zom` onto the centre (cx, cy): 16-bit products and sums,
// flooring >> 7, 32-bit projection products and a truncating division by zz + 250.
void transform_vertex(int16_t x, int16_t y, int16_t z, int16_t a, int16_t b, int16_t c,
                      int16_t zom, int16_t cx, int16_t cy,
                      int16_t& sx, int16_t& sy, int16_t& sz);

extern int16_t z_face[100];
extern int16_t d_sort[100];

// Sorts z_face[0..faces-1], farthest first, into d_sort, as a selection sort does; destroys
// the keys.
void depth_sort(int16_t faces);

void reset_transform();

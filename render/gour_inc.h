// The Gouraud polygon filler: depth-shaded colour ramps into spare_page0.
#pragma once

#include <cstdint>

extern uint8_t gour[400][2];  // per row: colour at the left end, at the right end
extern int16_t col[4];        // colours of corners 1..4

void do_gourade_side(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t c1, int16_t c2);
void draw_gourade_line(uint16_t x1, uint16_t x2, uint16_t yy);
void draw_gourade_poly(int16_t x1, int16_t y1, int16_t z1, int16_t x2, int16_t y2, int16_t z2,
                       int16_t x3, int16_t y3, int16_t z3, int16_t x4, int16_t y4, int16_t z4);

void reset_gour_inc();

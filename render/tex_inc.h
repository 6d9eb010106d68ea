// The texture-mapped polygon filler: spare_page1 (rows of 128 texels) into spare_page0.
#pragma once

#include <cstdint>

extern int16_t poly[400][2];   // per row: left end, right end (shared with the Gouraud filler)
extern uint8_t tex[400][4];    // per row: u, v at the left end; u, v at the right end
extern int8_t tex_point[2][4]; // u (row 0) and v (row 1) of corners 1..4

void do_side(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t c1, int16_t c2);
void tex_hline(uint16_t x1, uint16_t x2, uint16_t yy, uint16_t off);
void tex_hline_blp(uint16_t x1, uint16_t x2, uint16_t yy, uint16_t off);
void tex3_hline(uint16_t x1, uint16_t x2, uint16_t yy);
void draw_tex_poly(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                   int16_t x4, int16_t y4, uint16_t off, uint8_t type);

void reset_tex_inc();

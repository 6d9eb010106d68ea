// The flat polygon filler into spare_page0.
#pragma once

#include <cstdint>

void draw_13h_hline(uint16_t x_start, uint16_t x_end, uint16_t y, uint8_t color);
void draw_13h_poly(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                   int16_t x4, int16_t y4, int16_t color);

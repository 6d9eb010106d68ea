// The picture file loader: run-length coded 256-colour pictures with a four-word window
// header and an 8-bit palette trailer.
#pragma once

#include <cstdint>

// Decodes `the_filename` into `the_buffer` (65,536 bytes, addressed by 16-bit offsets),
// keeping the window x_start..x_end, y_start..y_end (inclusive) with a row stride of
// x_end - x_start, and its palette, scaled to 6 bits, into `the_palette` (768 bytes).
void load_pcx(const char* the_filename, uint8_t* the_buffer, uint8_t* the_palette,
              uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end);

// Writes entries start..end (inclusive) of a 768-byte 6-bit palette to the DAC.
void set_ppal(const uint8_t* the_palette, uint8_t start, uint8_t end);

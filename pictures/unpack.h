// The in-memory picture unpacker: the same run-length code as the file loader, from an
// image in memory (xmax, ymax words, then the coded pixels, no palette).
#pragma once

#include <cstdint>

// `the_pcx` is read with a 16-bit index, so it must point to 65,536 readable bytes (an image
// and whatever follows it in its 64 KB segment). `the_buffer` is 65,536 bytes as for load_pcx.
// As there, decoding stops at rle.h's limit of 2^26 pixels, far beyond any real image: it
// ends the images whose xmax or ymax is FFFFh, which would never end.
void unpack(const uint8_t* the_pcx, uint8_t* the_buffer, uint16_t x_start, uint16_t y_start,
            uint16_t x_end, uint16_t y_end);

// Writes entries start..end (inclusive) of a 768-byte 6-bit palette to the DAC.
void set_pal(const uint8_t* the_palette, uint8_t start, uint8_t end);

/*
 * Decodes a picture held in memory by feeding its bytes to the shared run-length decoder, and
 * separately sends a range of palette entries to the DAC.
 */
#include "pictures/unpack.h"

#include "display/modex_0.h"
#include "pictures/rle.h"

void unpack(const uint8_t* the_pcx, uint8_t* the_buffer, uint16_t x_start, uint16_t y_start,
            uint16_t x_end, uint16_t y_end) {
    const uint16_t xmax = static_cast<uint16_t>(the_pcx[0] | (the_pcx[1] << 8));
    const uint16_t ymax = static_cast<uint16_t>(the_pcx[2] | (the_pcx[3] << 8));
    // The read index is 16-bit and wraps within the image's 64 KB block.
    uint16_t index = 4;
    auto next_byte = [the_pcx, &index]() -> uint8_t {
        const uint8_t b = the_pcx[index];
        index = static_cast<uint16_t>(index + 1);
        return b;
    };
    // The header has no xmin or ymin, so the walk starts at (0, 0).
    rle_decode(next_byte, the_buffer, 0, 0, xmax, ymax, x_start, y_start, x_end, y_end);
}

void set_pal(const uint8_t* the_palette, uint8_t start, uint8_t end) {
    // The counter is wider than `end`: with end = 255 an 8-bit one would wrap to 0 and never leave
    // the loop.
    for (uint16_t i = start; i <= end; ++i) {
        set_rgb_reg(static_cast<uint8_t>(i), the_palette[3 * i], the_palette[3 * i + 1],
                    the_palette[3 * i + 2]);
    }
}

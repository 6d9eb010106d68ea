// The run-length decoder shared by the picture file loader, the in-memory unpacker and the
// picture tool: packets are read from a byte source, pixels walk the picture's rows and
// only those inside the window are kept.
//
// A byte b up to C0h is one pixel of colour b; a byte above C0h is followed by a colour v
// that is repeated b - C0h times (1 to 63). Positions advance along a row up to xmax, then
// go back to column 0 (not xmin) of the next row, so a run may carry on from one row into
// the next. The end test (y <= ymax) is made before each packet only, so the run that passes
// the end of row ymax is completed.
//
// A pixel (x, y) is kept when x_start <= x <= x_end and y_start <= y <= y_end (both bounds
// inclusive) at offset (y - y_start) * (x_end - x_start) + (x - x_start), taken modulo
// 65,536: the stride is x_end - x_start, so the pixel at (x_end, y) lands on the first byte
// of the next buffer row. The buffer must be 65,536 bytes; no offset can leave it.
//
// A header whose xmax is FFFFh never finishes a row (x wraps from FFFFh to 0 without ever
// being above xmax), and one whose ymax is FFFFh never finishes its last row. No packet is
// therefore started once rle_pixel_limit pixels have been decoded: 2^26 pixels are a
// thousand 64 KB buffers' worth, or an 8192 x 8192 picture, far more than any picture whose
// window fits the 64 KB buffer ever needs, and a runaway header stops within a fraction of
// a second instead of never.
#pragma once

#include <cstdint>

constexpr uint32_t rle_pixel_limit = uint32_t{1} << 26;

struct rle_result {
    uint32_t pixels = 0;   // pixels decoded, kept or dropped
    uint32_t packets = 0;  // packets read
    uint32_t runs = 0;     // of them, runs (a byte above C0h and its colour)
    uint16_t x = 0;        // the position after the last pixel
    uint16_t y = 0;
    bool stopped = false;  // the pixel limit ended the decoding before row ymax was done
};

// Walks the coded data from (x, y) to the end of row ymax and hands every decoded pixel to
// `put(x, y, v)`. `next_byte()` gives the next byte of the coded data (the caller decides
// what lies past its end).
template <typename NextByte, typename Put>
rle_result rle_walk(NextByte&& next_byte, Put&& put, uint16_t x, uint16_t y, uint16_t xmax,
                    uint16_t ymax) {
    rle_result r;
    while (y <= ymax) {
        if (r.pixels >= rle_pixel_limit) {
            r.stopped = true;
            break;
        }
        const uint8_t b = next_byte();
        uint8_t v = b;
        uint16_t count = 1;
        if (b > 0xC0) {
            v = next_byte();
            count = static_cast<uint16_t>(b - 0xC0);
            ++r.runs;
        }
        ++r.packets;
        r.pixels += count;
        for (; count != 0; --count) {
            put(x, y, v);
            x = static_cast<uint16_t>(x + 1);
            if (x > xmax) {
                x = 0;
                y = static_cast<uint16_t>(y + 1);
            }
        }
    }
    r.x = x;
    r.y = y;
    return r;
}

// Decodes into `the_buffer`, keeping the window x_start..x_end, y_start..y_end.
template <typename NextByte>
rle_result rle_decode(NextByte&& next_byte, uint8_t* the_buffer, uint16_t x, uint16_t y,
                      uint16_t xmax, uint16_t ymax, uint16_t x_start, uint16_t y_start,
                      uint16_t x_end, uint16_t y_end) {
    const uint32_t stride = static_cast<uint16_t>(x_end - x_start);
    auto store = [=](uint16_t px, uint16_t py, uint8_t v) {
        if (px >= x_start && px <= x_end && py >= y_start && py <= y_end) {
            const uint32_t row = static_cast<uint16_t>(py - y_start);
            const uint32_t col = static_cast<uint16_t>(px - x_start);
            the_buffer[static_cast<uint16_t>(row * stride + col)] = v;
        }
    };
    return rle_walk(next_byte, store, x, y, xmax, ymax);
}

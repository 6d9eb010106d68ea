// The picture file loader: run-length coded 256-colour pictures with a four-word window
// header and an 8-bit palette trailer.
//
// The file: xmin, ymin, xmax, ymax (little-endian words), the run-length coded pixels from
// (xmin, ymin) to the end of row ymax (see rle.h), one separator byte (read and ignored) and
// 256 palette entries of 8-bit red, green, blue. Bytes past the end of the file read as FFh.
//
// A picture that cannot be opened, or that is shorter than its 8-byte header, ends the show
// at once: text mode, one line on standard error naming the file
//     "ZEZOR Error...  Can't open picture MULBA003.ZOX\n"
//     "ZEZOR Error...  Picture too short: MULBA003.ZOX\n"
// the music kit closed (midasClose) and exit status 2 (DOS's "file not found"; 0, 1 and 3
// are the memory, music-kit and shutdown exits). A file cut short after its header is
// decoded to the end of row ymax with FFh in place of the missing bytes. A header that
// never ends a row (xmax FFFFh) or its last row (ymax FFFFh) is decoded up to the limit of
// rle.h, 2^26 pixels, after which the separator and palette are read as usual.
#pragma once

#include <cstdint>

namespace pcxload2 {
constexpr int picture_error_status = 2;
}

// Decodes `the_filename` into `the_buffer` (65,536 bytes, addressed by 16-bit offsets),
// keeping the window x_start..x_end, y_start..y_end (inclusive) with a row stride of
// x_end - x_start, and its palette, scaled to 6 bits, into `the_palette` (768 bytes).
void load_pcx(const char* the_filename, uint8_t* the_buffer, uint8_t* the_palette,
              uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end);

// Writes entries start..end (inclusive) of a 768-byte 6-bit palette to the DAC.
void set_ppal(const uint8_t* the_palette, uint8_t start, uint8_t end);

// The picture tool's work: decoding a picture file exactly as the show's loader does,
// making a picture file from a PNG, and describing a picture file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/rle.h"
#include "tools/common/zoxfile.h"
#include "tools/zoxpic/png_io.h"

namespace zoxpic {

struct Header {
    uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// The loader's window, bounds inclusive; the stride is x_end - x_start.
struct Window {
    uint16_t x_start = 0, y_start = 0, x_end = 0, y_end = 0;
};

// Throws std::runtime_error when the file is shorter than its 8-byte header.
Header read_header(const std::vector<uint8_t>& file);

// 0, 0, xmax + 1, ymax: the stride is the picture's width. Throws when xmax is FFFFh.
Window default_window(const Header& h);

struct Decoded {
    Header header;
    Window window;
    rle_result rle;
    size_t data_end = 0;        // file offset just past the image data (may lie past the end)
    size_t bytes_past_end = 0;  // bytes read past the end of the file, image and palette
    int separator = -1;         // the separator byte, -1 when it lies past the end
    std::vector<uint8_t> buffer;          // the 65,536-byte buffer as the loader leaves it
    std::array<uint8_t, 768> palette6{};  // the palette as the loader keeps it
};

// Decodes the file into a zeroed 65,536-byte buffer as load_pcx does.
Decoded decode(const std::vector<uint8_t>& file, const Window& window);

// 6-bit DAC value to 8 bits by bit replication: v * 4 + v / 16 (0 -> 0, 32 -> 130, 63 -> 255).
uint8_t scale_6_to_8(uint8_t v);

// The window as a picture: stride x_end - x_start columns, y_end - y_start + 1 rows, read from
// the buffer; the palette scaled to 8 bits. Throws when the window is empty or larger than the
// buffer.
zoxfile::Picture window_picture(const Decoded& d);

struct EncodeOptions {
    int first = 0;  // the colour range the picture must keep to
    int last = 255;
};

// A picture file's picture from a PNG: an indexed PNG keeps its indices and palette (when every
// index lies in the colour range), anything else is quantised into the range with
// libimagequant. Throws for pictures the loader cannot decode.
zoxfile::Picture picture_from_png(const PngImage& png, const EncodeOptions& options);

// The largest picture `encode` makes: both words below FFFFh and no more pixels than the
// decoder's limit.
constexpr int max_side = 65535;

// A description of the file for `info`; `clean` is set when the data ends exactly with row
// ymax, the separator is 0Ch and the palette ends the file.
std::string describe(const std::vector<uint8_t>& file, const std::string& name, bool* clean);

std::vector<uint8_t> read_file(const std::string& path);

}  // namespace zoxpic

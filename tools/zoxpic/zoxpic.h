// The picture tool's work: decoding a picture file exactly as the show's loader does,
// making a picture file from a PNG, and describing a picture file.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "pictures/rle.h"
#include "tools/common/scene_files.h"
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
    std::bitset<256> allowed = std::bitset<256>().set();  // the colours the pixels may use
    bool entry0_black = false;  // palette entry 0 black, no pixel of colour 0 but black ones
    bool transparent0 = false;  // colour 0 for the see-through pixels (alpha below 128), only for them
    int ramp_first = -1, ramp_last = -1;  // entries that hold a dark-to-bright shading ramp
    // Pixels are mapped to these colours (8-bit) instead of a palette of their own: for a
    // picture that is shown in another file's palette.
    std::optional<std::array<uint8_t, 768>> fixed_palette;
};

// The options that make a picture for one of the show's files.
EncodeOptions options_for(const zoxfile::SceneFile& file);

// A picture file's picture from a PNG: an indexed PNG keeps its indices and palette (when every
// index is allowed and the rules hold), anything else is quantised into the allowed colours
// with libimagequant. Throws for pictures the loader cannot decode, and for true-colour
// pictures above quantise_pixel_limit.
zoxfile::Picture picture_from_png(const PngImage& png, const EncodeOptions& options);

// libimagequant 2.17 leaks memory for pictures of more than 2^22 pixels (2048 x 2048), so
// none larger is handed to it. No scene shows more than 64,000 pixels of a picture.
constexpr uint64_t quantise_pixel_limit = uint64_t{1} << 22;

// The PNG scaled to fit `width` x `height` with FFmpeg's scaler: a picture of that very shape
// (within 1%) fills it; any other keeps its shape as the screen shows it (a 320 x 200
// picture at 4:3, so `pixel_aspect` 1.2; textures 1) and is centred on see-through black.
PngImage resize_to_fit(const PngImage& png, int width, int height, double pixel_aspect);

// What the scene would show wrongly of this picture file, one line each; empty when it shows
// the picture as intended. `palette_source` is the file whose palette shows this one
// (file.palette_from), when it is at hand.
struct CheckResult {
    std::vector<std::string> wrong;
    std::vector<std::string> notes;
};
CheckResult check(const std::vector<uint8_t>& file, const zoxfile::SceneFile& as,
                  const std::vector<uint8_t>* palette_source);

// The largest picture `encode` makes: both words below FFFFh and no more pixels than the
// decoder's limit.
constexpr int max_side = 65535;

// A description of the file for `info`; `clean` is set when the data ends exactly with row
// ymax, the separator is 0Ch and the palette ends the file.
std::string describe(const std::vector<uint8_t>& file, const std::string& name, bool* clean,
                     std::vector<std::string>* faults = nullptr);

// The most that zoxpic reads from any input, picture or PNG: far above any file the show
// can use, and small enough that /dev/zero or a runaway pipe cannot fill the memory.
constexpr uint64_t input_byte_limit = uint64_t{64} << 20;

// The whole of `path`, at most `input_byte_limit` bytes. A regular file's size is checked
// before anything is read; a device or a pipe is read up to the limit. A folder, a missing
// file or a larger input is refused with a message that names it.
std::vector<uint8_t> read_file(const std::filesystem::path& path);

}  // namespace zoxpic

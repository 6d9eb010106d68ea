// PNG files of the show's pictures: RGB (a screenshot of the window) or 8-bit indexed with
// the DAC's 256 colours (the capture's frames).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace zox {

// How hard the compressor works: Fast for the many frames of a capture (level 1, no
// filters), Default for a single screenshot (libpng's own choice, smaller files).
enum class PngEffort { Fast, Default };

struct PngPicture {
    int width = 0, height = 0;
    // RGB: width * height * 3 bytes. Indexed: width * height palette indices.
    const uint8_t* pixels = nullptr;
    // Indexed: 256 * 3 bytes of 8-bit RGB. Null for an RGB picture.
    const uint8_t* palette = nullptr;

    static PngPicture rgb(int width, int height, const uint8_t* rgb) { return {width, height, rgb, nullptr}; }
    static PngPicture indexed(int width, int height, const uint8_t* pixels, const uint8_t* palette_rgb) {
        return {width, height, pixels, palette_rgb};
    }
};

// Writes `picture` to `file` (not closed). False, with libpng's reason in `error`, when
// the picture could not be written; the caller then drops what was written.
bool write_png(std::FILE* file, const PngPicture& picture, PngEffort effort, std::string& error);
// Writes `picture` as the file `path`. False, with "path: reason" in `error`, when the file
// cannot be written.
bool write_png(const std::filesystem::path& path, const PngPicture& picture, PngEffort effort, std::string& error);

}  // namespace zox

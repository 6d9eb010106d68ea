// The show's picture file: four little-endian window words (xmin, ymin, xmax, ymax), the
// run-length coded pixels row after row, one separator byte (0Ch) and a 768-byte 8-bit
// palette. Used by the asset generators and the picture tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zoxfile {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;   // width * height palette indices, rows top to bottom
    std::vector<uint8_t> palette;  // 768 bytes, 8-bit R, G, B
};

// The run-length code of `count` pixels: a value up to C0h stands for itself, anything
// above is coded as a run (C1h..FFh, then the value), runs at most 63 long. Runs may
// cross row ends, as the loaders allow.
std::vector<uint8_t> encode_rle(const uint8_t* pixels, size_t count);

// The whole file for a picture whose window starts at (0, 0). Both sides are at most 65,535:
// an xmax or ymax of FFFFh never ends a row or the picture for the loaders.
std::vector<uint8_t> encode_file(const Picture& picture);

// Writes `bytes` to `path`; throws std::runtime_error on failure.
void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace zoxfile

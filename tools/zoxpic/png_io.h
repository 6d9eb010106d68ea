// Reading and writing PNG files for the picture tool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zoxpic {

struct PngImage {
    int width = 0;
    int height = 0;
    bool indexed = false;                // a palette PNG: `indices` and `palette` hold it
    std::vector<uint8_t> indices;        // width * height
    std::array<uint8_t, 768> palette{};  // 8-bit R, G, B; entries past the PNG's own are 0
    int palette_entries = 0;
    std::vector<uint8_t> rgba;           // width * height * 4, for every PNG (composited over black)
    std::vector<uint8_t> alpha;          // width * height, the PNG's own opacity (255 where it has none)
};

// What libpng may be asked for by a PNG: its sides, the buffer of one chunk, and how many
// ancillary chunks it keeps.
constexpr uint32_t max_png_side = 65535;
constexpr size_t max_png_chunk = 8u << 20;
constexpr uint32_t max_png_chunks = 1000;

// Throws std::runtime_error with a readable message for anything that is not a readable PNG
// or is larger than `max_pixels`.
PngImage read_png(const std::filesystem::path& path, uint64_t max_pixels);
// The same from the file's bytes; `name` goes into the messages.
PngImage read_png_bytes(std::vector<uint8_t> data, const std::string& name, uint64_t max_pixels);

// An 8-bit palette PNG with all 256 entries.
void write_indexed_png(const std::filesystem::path& path, int width, int height,
                       const uint8_t* pixels, const uint8_t* palette);

}  // namespace zoxpic

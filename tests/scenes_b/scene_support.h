// What the scene tests share: picture files in a private folder, a fresh demo state, and
// reading back the DAC and the mode 13h screen through the machine's own ports and memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/picture_files.h"
#include "tools/common/zoxfile.h"

namespace scenes_b {

using zox::testing::PictureDir;

// The smallest and largest projected column, row and depth over every frame taken.
struct Extent {
    int sx_min = 1 << 20, sx_max = -(1 << 20), sy_min = 1 << 20, sy_max = -(1 << 20);
    int sz_min = 1 << 20, sz_max = -(1 << 20);
    void take(const int16_t* sx, const int16_t* sy, const int16_t* sz, int points);
};

using zox::testing::make_picture;

// The 6-bit palette that the loader makes of a picture's 8-bit one.
std::vector<uint8_t> dac_palette(const zoxfile::Picture& picture);

// Every global of the demo back to its load-time state (run inside the program).
void fresh_state();

// Inside a running program: the 768 bytes of the DAC, read through ports 3C7h/3C9h.
std::vector<uint8_t> read_dac();
// Inside a running program, in mode 13h: the 64,000 bytes of the visible screen.
std::vector<uint8_t> read_screen();
// The number of retrace periods the machine has scanned so far.
int64_t frames_now();

}  // namespace scenes_b

// What the scene tests share: a log of the block moves and stores into video memory, picture
// files in a private folder, a fresh demo state and direct looks at the machine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/picture_files.h"
#include "tools/common/zoxfile.h"

namespace scenes_a {

// One copy_to_a000 or fill_a000 call of the program, seen through the linker's --wrap.
struct VideoCall {
    bool fill = false;
    uint16_t offset = 0;
    uint32_t count = 0;
    const uint8_t* source = nullptr;  // copies only
    uint8_t value = 0;                // fills only
    int64_t ns = 0;                   // emulated time when the call was made
};

// Every call since the last fresh_state().
const std::vector<VideoCall>& video_calls();
// Called for every whole-page copy (offset 0, 64,000 bytes) with the bytes being shown.
void on_page_copy(std::function<void(const uint8_t* page)> hook);
// Whole-page copies from spare_page0 since the last fresh_state(): the frames a scene showed.
int page_copies();

// What follows each fill_a000: when the first single-byte write and read came after it.
struct VideoPhase {
    int64_t fill_ns = 0;
    int64_t first_poke_ns = -1;
    int64_t first_peek_ns = -1;
};
const std::vector<VideoPhase>& video_phases();

// Every global of the demo back to its load-time state and the log emptied (run inside the
// program, before the scene).
void fresh_state();

// Inside a running program: the 64,000 bytes of the mode 13h screen and one DAC entry,
// looked at directly (no emulated cost).
std::vector<uint8_t> screen();
std::array<uint8_t, 3> dac(int entry);
int64_t now_ns();
uint32_t dac_writes(int entry);

using zox::testing::PictureDir;

using zox::testing::make_picture;

// Writes 320 x 200 palette-index pictures as an RGB PNG (for looking at frames).
void write_png(const std::filesystem::path& path, const uint8_t* pixels, const uint8_t* rgb768);

}  // namespace scenes_a

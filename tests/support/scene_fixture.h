// What the scene tests share: a fresh demo state, picture files in a private folder, a log
// of the block moves and stores into video memory, looks at the screen, the DAC and the
// clocks of the running machine, and PNG files of frames for looking at them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/picture_files.h"
#include "tools/common/zoxfile.h"

namespace scene {

using zox::testing::make_picture;
using zox::testing::PictureDir;

// Every global of the demo back to its load-time state and the video log emptied (run
// inside the program, before the scene).
void fresh_state();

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

// Inside a running program, looked at directly (no emulated cost, no port state changed):
// the 64,000 bytes of the mode 13h screen, the whole DAC (768 bytes) or one of its entries,
// how often an entry has been written, the emulated time and the retrace periods scanned.
std::vector<uint8_t> screen();
std::vector<uint8_t> dac();
std::array<uint8_t, 3> dac(int entry);
uint32_t dac_writes(int entry);
int64_t now_ns();
int64_t frames_now();

// The 6-bit palette that the loader makes of a picture's 8-bit one.
std::vector<uint8_t> dac_palette(const zoxfile::Picture& picture);

// The smallest and largest projected column, row and depth over every frame taken.
struct Extent {
    int sx_min = 1 << 20, sx_max = -(1 << 20), sy_min = 1 << 20, sy_max = -(1 << 20);
    int sz_min = 1 << 20, sz_max = -(1 << 20);
    void take(const int16_t* sx, const int16_t* sy, const int16_t* sz, int points);
};

// The projected vertices a 3D scene leaves in its sx, sy and sz tables.
struct Projection {
    const int16_t* sx;
    const int16_t* sy;
    const int16_t* sz;
    int points;
};

// What a 3D scene did: the extent of its projected vertices over every frame drawn, the
// song queries it made, the screen and DAC after it, and the retrace periods scanned when
// it returned.
struct Played : Extent {
    zox::testing::Outcome out;
    int64_t calls = 0;
    std::vector<uint8_t> screen, dac;
    int64_t end_frame = 0;
};

// Plays `scene` on an offline machine with the pictures in `dir`, from a fresh state in mode
// 13h with spare_page0 holding `page0` everywhere and `before` run just ahead of the scene.
// `query(call)` answers each song query (it may look at the scene's state first); a scene
// that misses its cue fails after 300 s of emulated time, not at 30 minutes.
Played play_3d_scene(const std::filesystem::path& dir, void (*scene)(), const Projection& projection,
                     uint8_t page0, const std::function<void()>& before,
                     const std::function<std::pair<uint16_t, uint16_t>(int64_t call)>& query);

// Writes width x height RGB pixels (3 bytes each) as a PNG file; false if it cannot.
bool write_png(const std::filesystem::path& path, int width, int height, const uint8_t* rgb);
// Writes a 320 x 200 picture of palette indices in the colours of `rgb768` (8-bit RGB).
bool write_png(const std::filesystem::path& path, const uint8_t* pixels, const uint8_t* rgb768);

}  // namespace scene

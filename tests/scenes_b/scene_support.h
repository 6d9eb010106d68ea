// What the scene tests share: picture files in a private folder, a fresh demo state, and
// reading back the DAC and the mode 13h screen through the machine's own ports and memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/common/zoxfile.h"

namespace scenes_b {

// A folder of its own under the system's temporary folder, removed with the object.
class PictureDir {
public:
    PictureDir();
    ~PictureDir();
    PictureDir(const PictureDir&) = delete;
    PictureDir& operator=(const PictureDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `picture` as `name` in the show's picture format.
    void write(const std::string& name, const zoxfile::Picture& picture) const;

private:
    std::filesystem::path path_;
};

// A width x height picture with pixel(x, y) and palette entry i = colour(i) (8-bit RGB).
zoxfile::Picture make_picture(int width, int height,
                              const std::function<uint8_t(int x, int y)>& pixel,
                              const std::function<std::array<uint8_t, 3>(int i)>& colour);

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

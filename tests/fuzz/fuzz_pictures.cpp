// Arbitrary bytes as a picture file for load_pcx (in several windows) and as an in-memory
// picture for unpack: whatever the bytes, decoding ends, stays inside its buffers, and a
// file too short for its header ends the program with the picture error.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "display/modex_0.h"
#include "pictures/pcxload2.h"
#include "pictures/unpack.h"
#include "platform/machine.h"

namespace {

const std::filesystem::path& dir() {
    static const std::filesystem::path d = [] {
        auto p = std::filesystem::temp_directory_path() / ("zox_fuzz_pictures_" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return d;
}

struct Window {
    uint16_t x0, y0, x1, y1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Headers whose rows never end (xmax or ymax FFFFh) or that ask for millions of pixels
    // take the decoder's pixel limit to stop; the unit tests cover them, and here they would
    // only slow the search down.
    if (size >= 8) {
        const uint32_t xmax = data[4] | data[5] << 8, ymin = data[2] | data[3] << 8, ymax = data[6] | data[7] << 8;
        const uint64_t rows = ymax >= ymin ? ymax - ymin + 1 : 0;
        if (xmax == 0xFFFF || ymax == 0xFFFF || (xmax + 1) * rows > (1u << 20)) return -1;
    }
    {
        std::ofstream f(dir() / "FUZZ.ZOX", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The show's own windows, and one taken from the input's last bytes.
    Window windows[] = {{0, 0, 320, 200}, {0, 0, 128, 384}, {0, 0, 0, 0}};
    if (size >= 16) {
        const uint8_t* t = data + size - 8;  // the window
        windows[2] = {static_cast<uint16_t>(t[0] | t[1] << 8), static_cast<uint16_t>(t[2] | t[3] << 8),
                      static_cast<uint16_t>(t[4] | t[5] << 8), static_cast<uint16_t>(t[6] | t[7] << 8)};
    }
    zox::MachineConfig config;
    config.current_dir = dir();
    for (const Window& w : windows) {
        const auto r = zox::run_program(config, [&] {
            load_pcx("FUZZ.ZOX", spare_page0, spare_pal0, w.x0, w.y0, w.x1, w.y1);
        });
        if (size < 8 && r.status != pcxload2::picture_error_status) __builtin_trap();
        if (size >= 8 && r.status != 0) __builtin_trap();
    }
    // The same bytes as an image in memory, in its 64 KB segment.
    static uint8_t segment[65536];
    std::memset(segment, 0, sizeof segment);
    std::memcpy(segment, data, size < sizeof segment ? size : sizeof segment);
    const uint32_t uxmax = segment[0] | segment[1] << 8, uymax = segment[2] | segment[3] << 8;
    if (uxmax == 0xFFFF || uymax == 0xFFFF || (uxmax + 1) * uint64_t{uymax + 1} > (1u << 20)) return 0;
    zox::run_program(config, [&] {
        unpack(segment, spare_page1, windows[2].x0, windows[2].y0, windows[2].x1, windows[2].y1);
        unpack(segment, spare_page1, 0, 100, 320, 120);
    });
    return 0;
}

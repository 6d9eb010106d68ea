// Arbitrary bytes as a picture file for load_pcx (in several windows) and as an in-memory
// picture for unpack: whatever the bytes, decoding ends, stays inside its buffers, and a
// file too short for its header ends the program with the picture error. One machine runs
// input after input, each input is decoded once (its last byte picks the loader and the
// window), and headers are held to 64 Ki pixels, so that the search stays in the thousands
// of inputs a second.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "display/modex_0.h"
#include "pictures/pcxload2.h"
#include "pictures/unpack.h"
#include "fuzz/fuzz_machine.h"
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

constexpr uint64_t kMaxPixels = 65536;  // a screen picture has 64,000

struct Window {
    uint16_t x0, y0, x1, y1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Headers whose rows never end (xmax or ymax FFFFh) or that ask for many more pixels
    // than any picture has take the decoder's pixel limit to stop; the unit tests cover them,
    // and here they would only slow the search down.
    if (size >= 8) {
        const uint32_t xmax = data[4] | data[5] << 8, ymin = data[2] | data[3] << 8, ymax = data[6] | data[7] << 8;
        const uint64_t rows = ymax >= ymin ? ymax - ymin + 1 : 0;
        if (xmax == 0xFFFF || ymax == 0xFFFF || (xmax + 1) * rows > kMaxPixels) return -1;
    }
    // One window per input: one of the show's own, or one taken from the input's last bytes.
    Window windows[] = {{0, 0, 320, 200}, {0, 0, 128, 384}, {0, 0, 0, 0}};
    size_t choices = 2;
    if (size >= 16) {
        const uint8_t* t = data + size - 8;  // the window
        windows[2] = {static_cast<uint16_t>(t[0] | t[1] << 8), static_cast<uint16_t>(t[2] | t[3] << 8),
                      static_cast<uint16_t>(t[4] | t[5] << 8), static_cast<uint16_t>(t[6] | t[7] << 8)};
        choices = 3;
    }
    const uint8_t pick = size ? data[size - 1] : 0;
    const Window w = windows[pick % choices];
    // The file loader, or (one input in four of those long enough) the same bytes as an image
    // in memory, in its 64 KB segment.
    static uint8_t segment[65536];
    const bool in_memory = size >= 8 && pick % 4 == 3;
    if (in_memory) {
        std::memset(segment, 0, sizeof segment);
        std::memcpy(segment, data, size < sizeof segment ? size : sizeof segment);
        const uint32_t uxmax = segment[0] | segment[1] << 8, uymax = segment[2] | segment[3] << 8;
        if (uxmax == 0xFFFF || uymax == 0xFFFF || (uxmax + 1) * uint64_t{uymax + 1} > kMaxPixels) return 0;
    } else {
        // One file, rewritten in place for every input.
        static const int fd = ::open((dir() / "FUZZ.ZOX").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
            (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
            __builtin_trap();
    }
    // A file too short for its header ends the program with the picture error; any other
    // input decodes and returns.
    static zox_fuzz::MachineWorker& machine = *new zox_fuzz::MachineWorker(dir());  // never destroyed: its thread waits on it
    const int status = machine.run([&] {
        if (in_memory)
            unpack(segment, spare_page1, w.x0, w.y0, w.x1, w.y1);
        else
            load_pcx("FUZZ.ZOX", spare_page0, spare_pal0, w.x0, w.y0, w.x1, w.y1);
    });
    if (size < 8 && status != pcxload2::picture_error_status) __builtin_trap();
    if (size >= 8 && status != 0) __builtin_trap();
    return 0;
}

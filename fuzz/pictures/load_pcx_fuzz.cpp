// load_pcx on any file and window, run on the machine, and checked against the picture
// tool's decoder: both must leave the same buffer and palette.
//
// Input: one control byte, the window's four words, then the file. Unless the control byte
// is 0, the file's header words are cut to 9 bits, so that most runs explore packets and
// windows instead of decoding up to the pixel limit (a second or so under the sanitizers).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "pictures/pcxload2.h"
#include "platform/machine.h"
#include "tools/zoxpic/zoxpic.h"

namespace {

// The process's own directory for the file under test, removed when the process ends.
struct FuzzDir {
    std::filesystem::path path;
    FuzzDir() : path(std::filesystem::temp_directory_path() / ("zox-fuzz-load-pcx-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~FuzzDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& fuzz_dir() {
    static const FuzzDir dir;
    return dir.path;
}

uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const zoxpic::Window w{word_at(data + 1), word_at(data + 3), word_at(data + 5), word_at(data + 7)};
    std::vector<uint8_t> file(data + 9, data + size);
    if (data[0] != 0) {
        for (size_t i = 1; i < 8 && i < file.size(); i += 2) file[i] &= 1;
    }
    {
        std::ofstream f(fuzz_dir() / "FUZZ.ZOX", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    std::vector<uint8_t> buffer(65536, 0), palette(768, 0);
    bool returned = false;
    zox::MachineConfig config;
    config.current_dir = fuzz_dir();
    const zox::RunResult r = zox::run_program(config, [&] {
        load_pcx("FUZZ.ZOX", buffer.data(), palette.data(), w.x_start, w.y_start, w.x_end, w.y_end);
        returned = true;
    });
    if (file.size() < 8) {
        // Too short for its header: the show ends with the picture's exit status.
        if (returned || r.status != pcxload2::picture_error_status) std::abort();
        return 0;
    }
    if (!returned || r.status != 0) std::abort();
    const zoxpic::Decoded d = zoxpic::decode(file, w);
    if (d.buffer != buffer) std::abort();
    if (!std::equal(palette.begin(), palette.end(), d.palette6.begin())) std::abort();
    return 0;
}

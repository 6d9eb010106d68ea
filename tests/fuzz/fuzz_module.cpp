// Arbitrary bytes as the music module: the kit loads them as the demo does and plays three
// seconds of emulated time, querying the song as the scenes do. Whatever the bytes, the kit
// either refuses them with its error (status 1) or plays them with a position that never
// goes back (rows may: a pattern loop plays them again), and never reads or writes outside
// its buffers.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_machine.h"
#include "platform/machine.h"
#include "platform/midas.h"

namespace {

const std::filesystem::path& dir() {
    static const std::filesystem::path d = [] {
        auto p = std::filesystem::temp_directory_path() / ("zox_fuzz_module_" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = ::open((dir() / "MULBA009.ZOX").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        __builtin_trap();

    static zox_fuzz::MachineWorker& machine = *new zox_fuzz::MachineWorker(dir());  // never destroyed
    bool went_back = false;
    const int status = machine.run([&] {
        reset_midas();
        midasSetDefaults();
        midasInit();
        mpModule* m = midasPlayModule("MULBA009.ZOX", 0);
        // The demo's own records, from the kit's heap, sized as the demo sizes them.
        void* record = nullptr;
        void* chans = nullptr;
        if (memAlloc(20, &record) != 0) __builtin_trap();
        auto* info = static_cast<mpInformation*>(record);
        info->numChannels = m->numChans;
        if (m->numChans != 0 && memAlloc(static_cast<uint16_t>(m->numChans * 11), &chans) != 0) __builtin_trap();
        info->chans = static_cast<mpChanInfo*>(chans);
        uint16_t last = 0;
        for (int i = 0; i < 100; ++i) {
            zox::current_machine().advance(30'000'000);
            MP->GetInformation(info);
            went_back = went_back || info->pos < last;
            last = info->pos;
            if (i == 50) MP->SetMasterVolume(static_cast<uint16_t>(size));
        }
        midasStopModule(m);
        midasClose();
    });
    if (status != 0 && status != 1) __builtin_trap();
    if (went_back) __builtin_trap();
    return 0;
}

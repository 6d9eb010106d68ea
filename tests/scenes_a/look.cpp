// Renders the first five scenes from the built pictures to PNG files, for looking at them:
//   scenes_a_look OUT_DIR [EVERY_NTH_FRAME] [MS_PER_ROW]
// The song is scripted: one row every MS_PER_ROW of emulated time (64 rows a position).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "display/modex_0.h"
#include "platform/machine.h"
#include "scenes/scenes.h"
#include "scenes_a/support.h"
#include "support/machine_fixture.h"

namespace {

// Receives frames from the running machine and writes the chosen ones to dir. With every at 35,
// frames 35, 70 and 105 are among those saved.
struct Saver : zox::Listener {
    std::filesystem::path dir;
    int every = 35;
    void on_frame(const zox::Machine&, const zox::Frame& f) override {
        // write_png reads rows of exactly 320 indices, so a frame of another width is dropped
        // before its pixels are used.
        if (f.width != 320 || f.number % every != 0) return;
        char name[64];
        std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(f.number));
        scenes_a::write_png(dir / name, f.pixels, f.palette);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scenes_a_look OUT_DIR [EVERY_NTH_FRAME] [MS_PER_ROW]\n");
        return 2;
    }
    Saver saver;
    saver.dir = argv[1];
    std::filesystem::create_directories(saver.dir);
    if (argc > 2) saver.every = std::atoi(argv[2]);
    const int64_t ns_per_row = (argc > 3 ? std::atoll(argv[3]) : 110) * 1'000'000;

    zox::MachineConfig config;
    config.current_dir = ZOX_DATA_DIR;
    config.listener = &saver;
    const auto r = zox::run_program(config, [&] {
        scenes_a::fresh_state();
        zox::testing::ScriptedSong song(zox::testing::ScriptedSong::timed(ns_per_row));
        intro();
        fire_cube();
        tex_intro();
        shield_3d();
        strange_plasma_cube();
    });
    std::printf("%lld frames, %.1f s\n", static_cast<long long>(r.frames), r.end_ns / 1e9);
    return r.status;
}

// Renders the first five scenes from the built pictures to PNG files, for looking at them:
//   scenes_intro_to_plasma_look OUT_DIR [EVERY_NTH_FRAME] [MS_PER_ROW]
// The song is scripted: one row every MS_PER_ROW of emulated time (64 rows a position).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "display/modex_0.h"
#include "render/flat.h"
#include "render/transform.h"
#include "scenes/fire_zox.h"
#include "platform/machine.h"
#include "scenes/scenes.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

namespace {

// Listener handed to the machine through config.listener; it keeps a sample of the frames as PNG
// files, each with the palette that came with that frame.
struct Saver : zox::Listener {
    std::filesystem::path dir;
    int every = 35;
    void on_frame(const zox::Machine&, const zox::Frame& f) override {
        // Frames of another width are skipped. With the default of 35, frames 35, 70 and 105 are
        // written.
        if (f.width != 320 || f.number % every != 0) return;
        char name[64];
        // Zero padding makes the order by name the order in time: frame 35 becomes
        // frame-000035.png.
        std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(f.number));
        if (!scene::write_png(dir / name, f.pixels, f.palette)) std::fprintf(stderr, "cannot write %s\n", name);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scenes_intro_to_plasma_look OUT_DIR [EVERY_NTH_FRAME] [MS_PER_ROW]\n");
        return 2;
    }
    // Here argv[2] is a path prefix, to which "-flat.png" and "-fire.png" are appended, not a
    // directory.
    if (std::string(argv[1]) == "--emblem" && argc > 2) {
        // The emblem face on, unturned, over three frames of fire.
        std::vector<uint8_t> rgb(768);
        // Index i becomes grey i, so brightness in the picture reads directly as the byte on the
        // page.
        for (int i = 0; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i);
        std::fill(spare_page0, spare_page0 + 65536, 0);
        for (int pass = 0; pass < 3; ++pass) {
            int16_t sx[fire_zox::points], sy[fire_zox::points], sz;
            // The table's points lie around (160, 100). Subtracting that centre turns them about
            // the origin, and the transform gets the same centre back among its last arguments.
            for (int v = 0; v < fire_zox::points; ++v)
                transform_vertex(static_cast<int16_t>(fire_zox::point_table[v][0] - 160),
                                 static_cast<int16_t>(fire_zox::point_table[v][1] - 100), 0, 0, 0, 0, 250, 160, 100,
                                 sx[v], sy[v], sz);
            for (const auto& f : fire_zox::face_table)
                draw_13h_poly(sx[f[0]], sy[f[0]], sx[f[1]], sy[f[1]], sx[f[2]], sy[f[2]], sx[f[3]], sy[f[3]], 255);
            // Saved before the first fire_fade, so this picture holds the bare faces. The page is
            // not cleared between passes, so later ones draw over what the fire left.
            if (pass == 0 && !scene::write_png(std::string(argv[2]) + "-flat.png", spare_page0, rgb.data())) return 1;
            fire_zox::fire_fade();
        }
        return scene::write_png(std::string(argv[2]) + "-fire.png", spare_page0, rgb.data()) ? 0 : 1;
    }
    Saver saver;
    saver.dir = argv[1];
    std::filesystem::create_directories(saver.dir);
    if (argc > 2) saver.every = std::atoi(argv[2]);
    // Milliseconds to nanoseconds. The default of 110 makes a position of 64 rows last 7.04 s.
    const int64_t ns_per_row = (argc > 3 ? std::atoll(argv[3]) : 110) * 1'000'000;

    zox::MachineConfig config;
    config.current_dir = ZOX_DATA_DIR;
    config.listener = &saver;
    const auto r = zox::run_program(config, [&] {
        scene::fresh_state();
        zox::testing::ScriptedSong song(zox::testing::ScriptedSong::timed(ns_per_row));
        // One song spans all five scenes, and their order matters: strange_plasma_cube takes over
        // the backdrop and colours that shield_3d leaves.
        intro();
        fire_cube();
        tex_intro();
        shield_3d();
        strange_plasma_cube();
    });
    std::printf("%lld frames, %.1f s\n", static_cast<long long>(r.frames), r.end_ns / 1e9);
    return r.status;
}

// Renders frames of the five scenes to PNG, to look at them:
//   scenes_pictures_to_scroll_look DATA_DIR OUT_DIR
// DATA_DIR holds the show's pictures (MULBA003..MULBA008); the song is scripted so that each
// scene plays through to its cue.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "display/modex_0.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "scenes/scenes.h"
#include "support/scene_fixture.h"
#include "support/machine_fixture.h"

namespace {

// Writes every `every`-th scanned frame after the scene has started.
struct Shooter : zox::Listener {
    std::filesystem::path dir;
    std::string name;
    int64_t first = 0, every = 1;
    bool armed = false;
    int written = 0;
    void on_frame(const zox::Machine&, const zox::Frame& f) override {
        if (!armed || (f.number - first) % every != 0) return;
        std::vector<uint8_t> rgb(static_cast<size_t>(f.width) * f.height * 3);
        f.to_rgb(rgb.data());
        char file[128];
        std::snprintf(file, sizeof file, "%s-%05lld.png", name.c_str(), static_cast<long long>(f.number - first));
        if (scene::write_png(dir / file, f.width, f.height, rgb.data())) written++;
    }
};

void shoot(const std::filesystem::path& data, const std::filesystem::path& out, const std::string& name,
           int64_t every, void (*scene)(), zox::testing::ScriptedSong::Script script) {
    Shooter shooter;
    shooter.dir = out;
    shooter.name = name;
    shooter.every = every;
    zox::testing::ScriptedSong song(std::move(script));
    zox::MachineConfig config;
    config.current_dir = data;
    config.listener = &shooter;
    config.max_ns = 600LL * 1000000000;
    const zox::RunResult r = zox::run_program(config, [&] {
        scene::fresh_state();
        bios_set_mode(0x13);
        for (int i = 0; i < 256; i++) set_rgb_reg(uint8_t(i), 0, 0, 0);
        shooter.first = scene::frames_now();
        shooter.armed = true;
        scene();
    });
    std::printf("%-20s status %d, %lld frames, %d written\n", name.c_str(), r.status,
                static_cast<long long>(r.frames), shooter.written);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scenes_pictures_to_scroll_look DATA_DIR OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path data = argv[1], out = argv[2];
    std::filesystem::create_directories(out);
    using Pos = std::pair<uint16_t, uint16_t>;
    shoot(data, out, "show_trac", 64, show_trac, zox::testing::ScriptedSong::fixed(24, 0));
    // Rising and rocking for 300 frames, then the cue position with one row a frame.
    shoot(data, out, "web_cube", 20, web_cube, [](int64_t call, int64_t) {
        return call < 300 ? Pos(25, 0) : Pos(26, uint16_t(call - 300));
    });
    shoot(data, out, "gourade_3d", 20, gourade_3d, [](int64_t call, int64_t) {
        return call < 300 ? Pos(27, 0) : Pos(28, uint16_t((call - 300) / 2));
    });
    shoot(data, out, "show_another_piccy", 64, show_another_piccy, zox::testing::ScriptedSong::fixed(30, 0));
    shoot(data, out, "end_scroll", 50, end_scroll, zox::testing::ScriptedSong::fixed(30, 0));
    return 0;
}

// The live window around two small programs, for the tests under Xvfb:
//   live_probe picture   a white-framed red 320x200 picture with sound, until stopped
//   live_probe ends      a text screen, then the program exits with status 5
//   live_probe ends-past the same, started at 60 s, past its end, with no table of scenes
//   live_probe scenes    scene "red" (the red picture with a white line moving down its
//                        left third), and from 20 s scene "green" (the picture green); the
//                        table of scenes comes only once a file "table-ready" is in the
//                        current folder
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "frontends/live/app.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "programs.h"

namespace {

void framed_picture(uint8_t r, uint8_t g, uint8_t b) {
    bios_set_mode(0x13);
    const uint8_t colours[3][3] = {{0, 0, 0}, {63, 63, 63}, {r, g, b}};
    outportb(0x3C8, 0);
    for (const auto& c : colours)
        for (uint8_t v : c) outportb(0x3C9, v);
    static uint8_t page[64000];
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) page[y * 320 + x] = (x < 2 || x >= 318 || y < 2 || y >= 198) ? 1 : 2;
    copy_to_a000(0, page, sizeof page);
}

void picture_program() {
    framed_picture(63, 0, 0);
    zox::frontends_testing::RampSound sound;
    zox::current_machine().attach_sound(&sound);
    struct Detach {
        zox::frontends_testing::RampSound* s;
        ~Detach() {
            if (zox::machine_running()) zox::current_machine().detach_sound(s);
        }
    } detach{&sound};
    zox::frontends_testing::endless_program();
}

void ends_program() {
    bios_set_mode(0x03);
    dos_write(dos_stdout, "THE END\n");
    for (int i = 0; i < 20; ++i) {
        while (inportb(0x3DA) & 8) {
        }
        while (!(inportb(0x3DA) & 8)) {
        }
    }
    dos_exit(5);
}

void two_scenes_program() {
    dos_scene("red");
    framed_picture(63, 0, 0);
    uint8_t line[100], red[100];
    std::memset(line, 1, sizeof line);
    std::memset(red, 2, sizeof red);
    for (int i = 0; i < 20 * 70; ++i) {
        copy_to_a000(static_cast<uint16_t>((2 + (i + 195) % 196) * 320 + 2), red, sizeof red);
        copy_to_a000(static_cast<uint16_t>((2 + i % 196) * 320 + 2), line, sizeof line);
        while (inportb(0x3DA) & 8) {
        }
        while (!(inportb(0x3DA) & 8)) {
        }
    }
    dos_scene("green");
    framed_picture(0, 63, 0);
    zox::frontends_testing::endless_program();
}

int two_scenes() {
    std::promise<zox::SceneTable> promise;
    zox::live::LiveSetup setup;
    setup.scenes = promise.get_future().share();
    std::thread([promise = std::move(promise)]() mutable {
        while (!std::filesystem::exists("table-ready")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        zox::SceneTable table;
        table.scenes = {{"red", 0}, {"green", 20'000'000'000}};
        table.length_ns = 40'000'000'000;
        promise.set_value(std::move(table));
    }).detach();
    return zox::live::live_main(two_scenes_program, setup);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "ends") == 0) return zox::live::live_main(ends_program);
    if (argc > 1 && std::strcmp(argv[1], "ends-past") == 0) {
        zox::live::LiveSetup setup;
        setup.start_ns = 60'000'000'000;
        return zox::live::live_main(ends_program, setup);
    }
    if (argc > 1 && std::strcmp(argv[1], "scenes") == 0) return two_scenes();
    return zox::live::live_main(picture_program);
}
